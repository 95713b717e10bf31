// A scan layout named by register item names, read from a JSON file: an engine result file
// "<circuit>.json" or a hand-written one with the same "layout" record.
#pragma once

#include <string>
#include <vector>

struct NamedLayout {
  bool given = false;  // MORVEL_LAYOUT was set
  std::string file;
  bool ordered = false;  // "scan_type": "ordered"; unordered when absent
  // The chains in build order, each its register item names in shifting order.
  std::vector<std::vector<std::string>> chains;
};

// Reads the layout of the JSON file at path. On any problem: false, with the reason in why.
bool readLayoutFile(const std::string& path, NamedLayout& layout, std::string& why);

// Reads the layout named by MORVEL_LAYOUT, if set, for the analysis task with the given
// notation argument (which must be "-1" then). Reports every problem through error and
// returns false.
bool layoutFromEnvironment(const char* notation, NamedLayout& layout);
