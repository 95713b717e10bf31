// The gate-level circuit that faultcov simulates: nets, simple gates, positive-edge D flip-flops
// on one clock, the primary input and output bits, and the word-level registers by name.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "gate_type.h"

namespace fc {

// Nets 0, 1 and 2 are the constants 0, 1 and x; every other net is a netlist bit.
inline constexpr int kConst0 = 0, kConst1 = 1, kConstX = 2, kFirstNet = 3;

struct Gate {
  GateType type = GateType::Buf;
  std::array<int, 3> in{};
  int out = 0;
  std::string name;  // the cell's name in the netlist
};

struct FlipFlop {
  int d = 0;
  int q = 0;
  std::string name;
};

// A primary input or output bit.
struct PortBit {
  std::string name;  // "a" for a one-bit port, else "a[3]" with the port's own index
  int net = 0;
};

// A word-level register: the flip-flop of each bit (-1 where synthesis removed it).
struct Register {
  std::string name;
  std::vector<int> flipFlops;
};

enum class Driver : std::uint8_t { None, Constant, Input, Gate, FlipFlop };

// One place that reads a net: a gate pin, a flip-flop's D pin, or a primary output.
struct Reader {
  enum class Kind : std::uint8_t { GatePin, FlipFlopD, Output };
  Kind kind;
  int index;    // gate, flip-flop or output index
  int pin = 0;  // gate pin
};

class Circuit {
 public:
  Circuit() : netBit(kFirstNet, -1) {}

  std::string name;                  // the design's name (the circuit name verilog2cir gives)
  std::vector<long long> netBit;     // per net: its bit number in the netlist (-1 for the constants)
  std::vector<Gate> gates;           // in netlist order
  std::vector<FlipFlop> flipFlops;   // in netlist order
  std::vector<PortBit> inputs;       // the primary input bits but the clock, in port order
  std::vector<PortBit> outputs;      // the primary output bits, in port order
  std::string clockName;             // empty when the design has no flip-flop
  int clockNet = -1;
  std::vector<Register> registers;  // in the importer's item order

  // Filled by finish(): drivers, readers, and the gates in an order where each comes after
  // the gates that drive its inputs.
  std::vector<Driver> driver;
  std::vector<int> driverIndex;                 // gate, flip-flop or input index
  std::vector<std::vector<Reader>> readers;     // per net, gate pins in gate order, then D pins, then outputs
  std::vector<int> order;                       // gate indices, inputs before outputs
  std::vector<int> level;                       // per gate: 1 + the highest level of its driving gates
  int levels = 0;

  int netCount() const { return static_cast<int>(netBit.size()); }
  // A new net for the netlist bit (the caller keeps bits unique).
  int addNet(long long bit);
  // The site name of a net: "n<bit>".
  std::string netName(int net) const;

  // Computes drivers, readers and the evaluation order. False with a message when a net has two
  // drivers or the gates form a loop.
  bool finish(std::string& error);
};

// The three values, as the good machine stores them.
inline constexpr std::uint8_t kV0 = 0, kV1 = 1, kVX = 2;

// The value of a gate for three-valued inputs (unused inputs ignored).
std::uint8_t evalGate(GateType type, std::uint8_t a, std::uint8_t b, std::uint8_t s);

}  // namespace fc
