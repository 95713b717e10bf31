#include "names.h"

#include "text.h"

namespace v2c {

namespace {

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isNameChar(char c) { return isLetter(c) || isDigit(c) || c == '_'; }

void trimTrailingUnderscores(std::string& s) {
  while (!s.empty() && s.back() == '_') s.pop_back();
}

}  // namespace

bool isValidName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameLength || !isLetter(name.front())) return false;
  for (char c : name)
    if (!isNameChar(c)) return false;
  return true;
}

std::string sanitizeName(std::string_view raw) {
  std::string s;
  s.reserve(raw.size());
  for (char c : raw) {
    char mapped = isNameChar(c) ? c : '_';
    if (mapped == '_' && (s.empty() || s.back() == '_')) continue;  // no leading or doubled '_'
    s.push_back(mapped);
  }
  trimTrailingUnderscores(s);
  if (s.empty()) return s;
  if (isDigit(s.front())) s = cat("n", s);
  for (std::size_t at = s.find("SCAN"); at != std::string::npos; at = s.find("SCAN", at + 4))
    s.replace(at, 4, "Scan");
  if (s.size() > kMaxNameLength) {
    s.resize(kMaxNameLength);
    trimTrailingUnderscores(s);
  }
  return s;
}

void NameScope::reservePattern(std::string prefix) { reservedPrefixes.insert(std::move(prefix)); }

bool NameScope::isFree(const std::string& name) const {
  if (used.count(name)) return false;
  for (const auto& prefix : reservedPrefixes) {
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    bool digitsOnly = true;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) digitsOnly = digitsOnly && isDigit(name[i]);
    if (digitsOnly) return false;
  }
  return true;
}

std::string NameScope::claim(const std::string& base) {
  std::string name = base.substr(0, kMaxNameLength);
  for (unsigned long n = 2; !isFree(name); ++n) {
    std::string suffix = cat("_", std::to_string(n));
    std::string stem = base.substr(0, kMaxNameLength - suffix.size());
    trimTrailingUnderscores(stem);
    name = cat(stem, suffix);
  }
  used.insert(name);
  return name;
}

}  // namespace v2c
