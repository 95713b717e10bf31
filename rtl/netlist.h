// The top module of a Yosys JSON netlist, as the mapping needs it: ports, cells and the public
// net names, with every signal bit renumbered densely and every constant bit marked.
#pragma once

#include <string>
#include <vector>

namespace v2c {

// A signal bit is a number from 0 to Module::nbits - 1; constant bits ('0', '1', 'x', 'z') are
// kConstBit.
inline constexpr int kConstBit = -1;

enum class Direction { Input, Output, Inout };

// A module port or a cell pin.
struct Pin {
  std::string name;
  Direction dir = Direction::Input;
  std::vector<int> bits;
};

struct Cell {
  std::string name;
  std::string type;
  bool publicName = false;  // named in the source (Yosys' hide_name 0)
  std::vector<Pin> pins;    // in Yosys' pin-name order
};

// A net with a public name. Bit i of the net is its index offset + i, or offset + width - 1 - i
// when the net is declared with ascending indices (upto).
struct Net {
  std::string name;
  std::vector<int> bits;
  long offset = 0;
  bool upto = false;
};

struct Module {
  std::string name;
  std::vector<Pin> ports;   // in declaration order
  std::vector<Cell> cells;  // in the order Yosys lists them
  std::vector<Net> nets;
  int nbits = 0;
};

struct Netlist {
  std::string creator;  // the Yosys version line
  Module top;
};

// Reads Yosys' JSON text and takes its top module: the one Yosys marked as top, else the one
// named wantedTop, else the only module that is not a black box. False with a message in error
// when the text is not such a netlist.
bool readYosysJson(const std::string& text, const std::string& wantedTop, Netlist& out, std::string& error);

}  // namespace v2c
