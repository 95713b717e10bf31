// A scan layout as scaninsert takes it: chains in order, each a list of register names in
// shifting order (the first register is nearest SCAN_IN). Read from the engine's JSON result
// file or from a chain list given on the command line.
#pragma once

#include <string>
#include <vector>

namespace scan {

struct Layout {
  std::vector<std::vector<std::string>> chains;
  std::string circuit;  // the circuit the engine analysed (engine JSON only; may be empty)
};

// "R1,R2;R3": chains separated by ';', registers by ','; blanks around names are dropped. An
// empty text is a layout without chains. False with a message for an empty chain or name.
bool parseChainList(const std::string& text, Layout& out, std::string& error);

// The chains of an engine result file (layout.chains[*].registers, in order). False with a
// message when the text is not such a file.
bool parseEngineJson(const std::string& text, Layout& out, std::string& error);

// The file read and parsed as above; the message names the file.
bool readLayoutFile(const std::string& path, Layout& out, std::string& error);

// False with a message when a name is given twice.
bool checkRepeats(const Layout& layout, std::string& error);

int registerCount(const Layout& layout);

}  // namespace scan
