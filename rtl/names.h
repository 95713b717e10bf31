// Names in the native description: letters, digits and '_', starting with a letter, at most
// kMaxNameLength characters, unique within their scope.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace v2c {

inline constexpr std::size_t kMaxNameLength = 64;

// A Verilog module name as --top takes it: a simple identifier.
bool isModuleName(const std::string& name);

// Names close to a misspelt one (case aside, by edit distance or containment), closest first:
// at most five.
std::vector<std::string> closeNames(const std::string& name, const std::vector<std::string>& candidates);

// "unknown register 'x'; close names: a, b", or the design's names when none is close (what:
// "register", "input").
std::string unknownName(const char* what, const std::string& name, const std::vector<std::string>& candidates);

// True when the text is a valid name as it stands.
bool isValidName(std::string_view name);

// A valid name made from a Yosys or Verilog name: every other character becomes '_', runs of
// '_' shrink to one, leading '_' and trailing '_' go, a leading digit gets an "n" in front, and
// "SCAN" becomes "Scan" (the engine and the front end give "SCAN" a meaning of their own).
// Empty when nothing usable is left.
std::string sanitizeName(std::string_view raw);

// The names already given in one scope (the items of a circuit, or its primary ports).
class NameScope {
 public:
  // pattern: a prefix whose names followed by digits only are kept free for other tools
  // (for example "dft_mux" for the test multiplexers that the front end inserts).
  void reservePattern(std::string prefix);
  void reserve(const std::string& name) { used.insert(name); }
  bool isFree(const std::string& name) const;
  // base itself when free, else base + "_2", "_3", ... (shortened to stay within the limit).
  std::string claim(const std::string& base);

 private:
  std::unordered_set<std::string> used;
  std::unordered_set<std::string> reservedPrefixes;
};

}  // namespace v2c
