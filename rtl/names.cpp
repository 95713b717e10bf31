/*
 * Makes valid, unique names out of foreign ones and words the message for a name that is not
 * known. Naming takes two steps: sanitizeName turns the text into a valid name or an empty string,
 * which the caller must replace, then NameScope::claim makes it differ from the names already
 * given. A scope remembers used names and reserved prefixes, so reservations must come before the
 * claims they should affect. For messages, unknownName asks closeNames, which ranks candidates by
 * editDistance on lowercased text.
 */
#include "names.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "text.h"

namespace v2c {

namespace {

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isNameChar(char c) { return isLetter(c) || isDigit(c) || c == '_'; }

void trimTrailingUnderscores(std::string& s) {
  while (!s.empty() && s.back() == '_') s.pop_back();
}

std::string joined(const std::vector<std::string>& names) {
  std::string s;
  for (const auto& n : names) s += (s.empty() ? "" : ", ") + n;
  return s;
}

// Counts the single-character insertions, deletions and substitutions that turn a into b. One row
// is enough: after pass i, row[j] is the distance between the first i characters of a and the
// first j of b.
std::size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // The previous pass's row[j - 1], kept here because this pass has already overwritten it.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string lower(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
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
  // With leading '_' gone, the front is a letter or a digit: "_3x" becomes "n3x".
  if (isDigit(s.front())) s = cat("n", s);
  for (std::size_t at = s.find("SCAN"); at != std::string::npos; at = s.find("SCAN", at + 4))
    s.replace(at, 4, "Scan");
  // Checked last because the "n" can add a 65th character. The cut can leave a '_' at the end,
  // hence the second trim.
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
    // Only digits after the prefix make a name reserved: with "dft_mux", "dft_mux7" is refused,
    // but "dft_mux" and "dft_mux_2" stay free.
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
    // The stem gives way to the suffix: a 64-character base keeps 62 characters before "_2".
    std::string stem = base.substr(0, kMaxNameLength - suffix.size());
    trimTrailingUnderscores(stem);
    name = cat(stem, suffix);
  }
  used.insert(name);
  return name;
}

bool isModuleName(const std::string& name) {
  if (name.empty() || name.size() > 1024) return false;
  if (!(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_')) return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$')) return false;
  return true;
}

std::vector<std::string> closeNames(const std::string& name, const std::vector<std::string>& candidates) {
  std::vector<std::pair<std::size_t, std::string>> scored;
  const std::string key = lower(name);
  for (const auto& c : candidates) {
    std::string lc = lower(c);
    std::size_t d = editDistance(key, lc);
    bool contains = !key.empty() && (lc.find(key) != std::string::npos || key.find(lc) != std::string::npos);
    // The limit grows with the name: 2 edits up to 8 characters, 4 for 12. Containment passes at
    // any distance and counts as at most 1, so "count" finds "u_count_reg" ahead of names two
    // edits away.
    if (d <= std::max<std::size_t>(2, key.size() / 3) || contains) scored.push_back({contains ? std::min<std::size_t>(d, 1) : d, c});
  }
  std::sort(scored.begin(), scored.end());
  std::vector<std::string> out;
  for (std::size_t i = 0; i < scored.size() && i < 5; ++i) out.push_back(scored[i].second);
  return out;
}

std::string unknownName(const char* what, const std::string& name, const std::vector<std::string>& candidates) {
  std::string text = std::string("unknown ") + what + " '" + name + "'";
  if (candidates.empty()) return text + "; the design has none";
  std::vector<std::string> close = closeNames(name, candidates);
  if (!close.empty()) return text + "; close names: " + joined(close);
  if (candidates.size() <= 20) return text + "; the design has: " + joined(candidates);
  // There are more than 20 candidates here, so begin() + 10 is in range.
  return text + "; the design has " + std::to_string(candidates.size()) + " of them (" +
         joined(std::vector<std::string>(candidates.begin(), candidates.begin() + 10)) + ", ...)";
}

}  // namespace v2c
