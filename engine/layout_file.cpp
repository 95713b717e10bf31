// Reading a scan layout from a JSON file (MORVEL_LAYOUT).
#include "layout_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "defs.h"
#include "error.h"

namespace {

// A layout file is small; a larger file is surely something else.
constexpr long long kMaxLayoutFileBytes = 64LL * 1024 * 1024;

// Text of a name as it may appear in a message: control characters shown as '?'.
std::string shown(const std::string& text) {
  // Cutting to MAX_STR_LEN - 1 characters keeps a message bounded however long the text from the
  // file or command line is.
  std::string s = text.substr(0, MAX_STR_LEN - 1);
  // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would compare as negative,
  // fall below 0x20 and turn into '?'.
  for (char& ch : s)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) ch = '?';
  return s;
}

// Appends to layout.chains without clearing it, so the caller empties it first. On failure the
// chains read so far stay in layout. An empty outer list is accepted and gives no chains, while an
// empty chain is an error.
bool readChains(const nlohmann::json& chains, NamedLayout& layout, std::string& why) {
  if (!chains.is_array()) {
    why = "'layout.chains' must be a list of chains";
    return false;
  }
  for (std::size_t c = 0; c < chains.size(); ++c) {
    // A chain is a list of names, or an object whose "registers" is one (as the engine writes).
    const nlohmann::json* names = &chains[c];
    if (names->is_object()) {
      auto it = names->find("registers");
      if (it == names->end()) {
        why = "chain " + std::to_string(c + 1) + " has no 'registers' list";
        return false;
      }
      names = &*it;
    }
    if (!names->is_array()) {
      why = "chain " + std::to_string(c + 1) + " is not a list of register names";
      return false;
    }
    if (names->empty()) {
      why = "chain " + std::to_string(c + 1) + " is empty";
      return false;
    }
    std::vector<std::string>& chain = layout.chains.emplace_back();
    for (const auto& name : *names) {
      if (!name.is_string() || name.get_ref<const std::string&>().empty()) {
        why = "chain " + std::to_string(c + 1) + " holds something that is not a register name";
        return false;
      }
      chain.push_back(name.get<std::string>());
    }
  }
  return true;
}

}  // namespace

bool readLayoutFile(const std::string& path, NamedLayout& layout, std::string& why) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    why = "it cannot be opened: " + std::string(std::strerror(errno));
    return false;
  }
  // Tested before the open, since opening a FIFO for reading would block until a writer came.
  if (!S_ISREG(st.st_mode)) {
    why = "it is not a regular file";
    return false;
  }
  if (st.st_size > kMaxLayoutFileBytes) {
    why = "it is larger than 64 MB";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = "it cannot be opened: " + std::string(std::strerror(errno));
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  // The false argument turns parse exceptions off; bad input gives a discarded value instead,
  // tested next.
  nlohmann::json doc = nlohmann::json::parse(text.str(), nullptr, false);
  if (doc.is_discarded()) {
    why = "it is not valid JSON";
    return false;
  }
  // The order of the tests counts: operator[] on this non-const doc would throw for a list and
  // insert a null for a missing key.
  if (!doc.is_object() || !doc.contains("layout") || !doc["layout"].is_object()) {
    why = "it has no 'layout' object";
    return false;
  }
  const nlohmann::json& record = doc["layout"];
  std::string scanType = "unordered";
  if (auto it = record.find("scan_type"); it != record.end()) {
    if (!it->is_string()) {
      why = "'layout.scan_type' must be \"ordered\", \"unordered\" or \"none\"";
      return false;
    }
    scanType = it->get<std::string>();
    if (scanType != "ordered" && scanType != "unordered" && scanType != "none") {
      why = "'layout.scan_type' must be \"ordered\", \"unordered\" or \"none\", not '" +
            shown(scanType) + "'";
      return false;
    }
  }
  // "none" reads as not ordered, just like "unordered"; only scanType still tells them apart for
  // the check after the chains are read.
  layout.ordered = scanType == "ordered";
  layout.chains.clear();
  auto chains = record.find("chains");
  if (chains == record.end()) {
    why = "it has no 'layout.chains' list";
    return false;
  }
  if (!readChains(*chains, layout, why)) return false;
  // "none" still needs a "chains" list, but an empty one: "chains": [] passes, [["R1"]] fails.
  if (scanType == "none" && !layout.chains.empty()) {
    why = "'layout.scan_type' is \"none\" but the layout has chains";
    return false;
  }
  return true;
}

// True with layout.given false means the variable is unset and the notation argument alone
// decides. Each false return has already called error, so the caller need not report again.
bool layoutFromEnvironment(const char* notation, NamedLayout& layout) {
  const char* path = std::getenv("MORVEL_LAYOUT");
  layout = NamedLayout();
  if (path == nullptr) return true;
  layout.given = true;
  layout.file = path;
  // The text is compared, not its numeric value, so "-01" is refused too.
  if (std::strcmp(notation, "-1") != 0) {
    error("MORVEL_LAYOUT gives the layout: the scan notation must be -1, not '%s'!\n",
          shown(notation).c_str());
    return false;
  }
  // A variable set to nothing arrives here as "", not as a null pointer, and gets a message of its
  // own.
  if (layout.file.empty()) {
    error("MORVEL_LAYOUT is empty: it must name a layout file (JSON)!\n");
    return false;
  }
  std::string why;
  if (!readLayoutFile(layout.file, layout, why)) {
    error("Can't use layout file '%s' (MORVEL_LAYOUT): %s!\n", shown(layout.file).c_str(),
          why.c_str());
    return false;
  }
  return true;
}
