/*
 * Turns scan chains, given as a text list or as JSON, into a Layout of register names per chain.
 * parseChainList and parseEngineJson both start from an empty Layout, fill it chain by chain and
 * finish with a search for repeats, so a Layout they accept has no empty chain, no empty name and
 * no name twice. readLayoutFile loads a file and hands its text to the JSON reader. On false,
 * error says why and out may hold only part of the chains.
 */
#include "layout.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

namespace v2c {

namespace {

using json = nlohmann::json;

std::string trimmed(const std::string& s) {
  std::size_t from = s.find_first_not_of(" \t");
  // Needed because substr throws when it is given npos as its start.
  if (from == std::string::npos) return {};
  return s.substr(from, s.find_last_not_of(" \t") - from + 1);
}

// Empty parts are kept, so "a,,b" gives "a", "" and "b" and the caller can refuse the missing
// name. Text without a separator gives one part.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (std::size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, from)) {
    parts.push_back(text.substr(from, at - from));
    from = at + 1;
  }
  parts.push_back(text.substr(from));
  return parts;
}

std::string chainLabel(std::size_t c) { return "chain " + std::to_string(c); }

// The first name given twice and where ("in chain 0", "in chains 1 and 2"); false when none is.
bool findRepeat(const Layout& layout, std::string& name, std::string& where) {
  std::map<std::string, std::size_t> chainOf;
  for (std::size_t c = 0; c < layout.chains.size(); ++c)
    for (const auto& n : layout.chains[c]) {
      // emplace leaves an existing entry alone, so it->second is the chain where the name came
      // first. With chains "a,b" and "c,a" the second a is reported "in chains 0 and 1".
      auto [it, fresh] = chainOf.emplace(n, c);
      if (fresh) continue;
      name = n;
      where = it->second == c ? "in " + chainLabel(c) : "in chains " + std::to_string(it->second) + " and " + std::to_string(c);
      return true;
    }
  return false;
}

}  // namespace

bool parseChainList(const std::string& text, Layout& out, std::string& error) {
  out = Layout();
  // Blank text is a valid layout without chains. Once there is text, each part must hold
  // something: "a;" fails with "chain 1 is empty".
  if (trimmed(text).empty()) return true;
  std::vector<std::string> chains = split(text, ';');
  for (std::size_t c = 0; c < chains.size(); ++c) {
    if (trimmed(chains[c]).empty()) {
      error = chainLabel(c) + " is empty";
      return false;
    }
    std::vector<std::string> names;
    for (const auto& part : split(chains[c], ',')) {
      names.push_back(trimmed(part));
      if (names.back().empty()) {
        error = chainLabel(c) + " has an empty register name";
        return false;
      }
    }
    out.chains.push_back(std::move(names));
  }
  return checkRepeats(out, error);
}

bool parseEngineJson(const std::string& text, Layout& out, std::string& error) {
  out = Layout();
  // The false turns exceptions off; bad input then comes back as a discarded value.
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded()) {
    error = "is not JSON";
    return false;
  }
  // The error texts in this function start with a verb because readLayoutFile puts the file's name
  // in front of them.
  const char* notEngine = "is not an engine JSON result file (it needs format_version and layout.chains)";
  // contains is asked before doc["layout"], since operator[] on this non-const value would add a
  // missing key. For format_version only its presence counts.
  if (!doc.is_object() || !doc.contains("format_version") || !doc.contains("layout") || !doc["layout"].is_object()) {
    error = notEngine;
    return false;
  }
  const json& layout = doc["layout"];
  if (!layout.contains("chains")) {
    error = "has no scan chains (no layout.chains)";
    return false;
  }
  if (!layout["chains"].is_array()) {
    error = notEngine;
    return false;
  }
  // The circuit name is optional: when it is missing or not a string, out.circuit stays as
  // Layout() made it.
  if (doc.contains("circuit") && doc["circuit"].is_string()) out.circuit = doc["circuit"].get<std::string>();
  const json& chains = layout["chains"];
  for (std::size_t c = 0; c < chains.size(); ++c) {
    const json& chain = chains[c];
    if (!chain.is_object() || !chain.contains("registers") || !chain["registers"].is_array()) {
      error = "has a " + chainLabel(c) + " without a register list";
      return false;
    }
    std::vector<std::string> names;
    for (const json& name : chain["registers"]) {
      // is_string comes first because get would throw on another type. dump shows the value as
      // JSON, so an empty name appears as "".
      if (!name.is_string() || name.get<std::string>().empty()) {
        error = "has a register name in " + chainLabel(c) + " that is not a name: " + name.dump();
        return false;
      }
      names.push_back(name.get<std::string>());
    }
    // A chain without registers is refused, yet an empty chains array passes and gives a layout
    // without chains.
    if (names.empty()) {
      error = "has an empty " + chainLabel(c);
      return false;
    }
    out.chains.push_back(std::move(names));
  }
  // Calls findRepeat directly, as the text of checkRepeats would not read well after the file's
  // name.
  std::string name, where;
  if (!findRepeat(out, name, where)) return true;
  error = "names register '" + name + "' twice (" + where + ")";
  return false;
}

bool readLayoutFile(const std::string& path, Layout& out, std::string& error) {
  std::error_code ec;
  // Opening a folder can succeed on Linux and fail only when it is read, so it is ruled out first.
  if (std::filesystem::is_directory(path, ec)) {
    error = "cannot read the layout '" + path + "': it is a folder";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read the layout '" + path + "': " + std::strerror(errno);
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (parseEngineJson(text.str(), out, error)) return true;
  error = "the layout '" + path + "' " + error;
  return false;
}

bool checkRepeats(const Layout& layout, std::string& error) {
  std::string name, where;
  if (!findRepeat(layout, name, where)) return true;
  error = "register '" + name + "' is named twice (" + where + ")";
  return false;
}

// Counts names over all chains; an empty layout gives 0.
int registerCount(const Layout& layout) {
  int n = 0;
  for (const auto& chain : layout.chains) n += static_cast<int>(chain.size());
  return n;
}

}  // namespace v2c
