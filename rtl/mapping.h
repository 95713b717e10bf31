// Word-level mapping of a Yosys netlist to the native description: one item per cell, the
// module's ports as primary ports, and a link from every driving port to every driven port
// that shares a bit with it.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "netlist.h"

namespace v2c {

// The item kinds the importer writes, in the order of the header's counts.
enum class Kind { ADD, SUB, MUL, DIV, COMP, REG, MUX };
inline constexpr int kKindCount = 7;
const char* kindKeyword(Kind kind);  // "ADD", "SUB", ...

enum class PortType { In, Out, Inout, Clk, Sel };
const char* portTypeKeyword(PortType type);  // "in", "out", "inout", "clk", "sel"

struct Port {
  std::string name;
  PortType type = PortType::In;
  int width = 0;
  std::vector<int> bits;  // the netlist bits it carries (empty for a register pin Yosys lacks)
};

struct Item {
  std::string name;
  Kind kind = Kind::ADD;
  std::vector<Port> ports;
};

// A port of the circuit: item index and port index, or kPrimary and the primary port's index.
inline constexpr int kPrimary = -1;
struct PortRef {
  int item = kPrimary;
  int port = 0;
};

struct Link {
  PortRef from;
  std::vector<PortRef> to;
};

struct Design {
  std::string circuit;
  std::vector<Port> primary;
  std::vector<Item> items;
  std::vector<Link> links;

  std::array<int, kKindCount> countByKind() const;
  const Port& port(const PortRef& ref) const {
    return ref.item == kPrimary ? primary[ref.port] : items[ref.item].ports[ref.port];
  }
};

// The pin that clocks a register cell of this type: "CLK" or "C" (an edge), "EN" or "E" (a
// level), "" (none: $sr, $ff); nullptr when the type is not a register.
const char* registerClockPin(const std::string& type);

// Maps the module into out under the given circuit name (a valid name). False, with one message
// per unsupported cell type (its name and how many cells have it), when a cell has no mapping.
bool mapModule(const Module& module, const std::string& circuit, Design& out, std::vector<std::string>& errors);

}  // namespace v2c
