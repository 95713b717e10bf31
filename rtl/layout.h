// A scan layout as the Verilog tools take it (scaninsert's chains, faultcov's scanned
// registers): chains in order, each a list of register names in shifting order (the first
// register is nearest SCAN_IN). Read from the engine's JSON result file or from a chain list
// given on the command line, with one set of rules for both: a chain without registers, a name
// that is empty or not a string, and a register named twice are errors. Whether the names are
// registers of the design is for the tool to check (names.h: unknownName).
#pragma once

#include <string>
#include <vector>

namespace v2c {

struct Layout {
  std::vector<std::vector<std::string>> chains;
  std::string circuit;  // the circuit the engine analysed (engine JSON only; may be empty)
};

// "R1,R2;R3": chains separated by ';', registers by ','; blanks around names are dropped. An
// empty text is a layout without chains. False with a message for an empty chain or name, or a
// register named twice.
bool parseChainList(const std::string& text, Layout& out, std::string& error);

// The chains of an engine result file (layout.chains[*].registers, in order). False with a
// message when the text is not such a file, or breaks a rule above ("names register 'r' twice
// (in chains 0 and 1)").
bool parseEngineJson(const std::string& text, Layout& out, std::string& error);

// The file read and parsed as above; the message names the file.
bool readLayoutFile(const std::string& path, Layout& out, std::string& error);

// False with a message when a name is given twice (parseChainList checks it).
bool checkRepeats(const Layout& layout, std::string& error);

int registerCount(const Layout& layout);

}  // namespace v2c
