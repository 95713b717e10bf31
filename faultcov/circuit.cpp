/*
 * Turns a filled-in netlist into a circuit ready for levelized evaluation. finish() first records
 * one driver per net, then lists the readers of each net, and last walks those readers to put the
 * gates in evaluation order. The steps share the Circuit's tables and build on each other, so
 * their order matters, and the first failure stops the run with a message in error. Rerunning
 * finish() after an edit rebuilds the tables from scratch.
 */
#include "circuit.h"

#include <algorithm>

#include "logic.h"

namespace fc {

// The table is indexed by the enum's number, so a new GateType needs its name at the same position
// here.
const char* gateTypeName(GateType type) {
  static const char* const names[kGateTypeCount] = {"BUF", "NOT", "AND",  "NAND",  "OR", "NOR",
                                                    "XOR", "XNOR", "ANDNOT", "ORNOT", "MUX"};
  return names[static_cast<int>(type)];
}

const char* gatePinName(GateType, int pin) {
  static const char* const names[] = {"A", "B", "S"};
  return names[pin];
}

// The constructor already holds the three constants, so the first call returns 3.
int Circuit::addNet(long long bit) {
  netBit.push_back(bit);
  return netCount() - 1;
}

std::string Circuit::netName(int net) const {
  std::string name = "n";
  name += std::to_string(netBit[net]);
  return name;
}

namespace {

bool setDriver(Circuit& c, int net, Driver kind, int index, std::string& error) {
  if (c.driver[net] != Driver::None) {
    error = "net " + c.netName(net) + " has more than one driver";
    return false;
  }
  c.driver[net] = kind;
  c.driverIndex[net] = index;
  return true;
}

bool findDrivers(Circuit& c, std::string& error) {
  c.driver.assign(c.netCount(), Driver::None);
  c.driverIndex.assign(c.netCount(), -1);
  // Marking the constants first makes setDriver reject a gate, input or flip-flop that drives one
  // of them. A net nobody drives keeps None and is no error.
  for (int n = 0; n < kFirstNet && n < c.netCount(); ++n) c.driver[n] = Driver::Constant;
  if (c.clockNet >= 0 && !setDriver(c, c.clockNet, Driver::Input, -1, error)) return false;
  for (int i = 0; i < static_cast<int>(c.inputs.size()); ++i)
    if (!setDriver(c, c.inputs[i].net, Driver::Input, i, error)) return false;
  for (int g = 0; g < static_cast<int>(c.gates.size()); ++g)
    if (!setDriver(c, c.gates[g].out, Driver::Gate, g, error)) return false;
  for (int f = 0; f < static_cast<int>(c.flipFlops.size()); ++f)
    if (!setDriver(c, c.flipFlops[f].q, Driver::FlipFlop, f, error)) return false;
  return true;
}

void findReaders(Circuit& c) {
  c.readers.assign(c.netCount(), {});
  for (int g = 0; g < static_cast<int>(c.gates.size()); ++g)
    for (int p = 0; p < gateInputCount(c.gates[g].type); ++p)
      c.readers[c.gates[g].in[p]].push_back({Reader::Kind::GatePin, g, p});
  for (int f = 0; f < static_cast<int>(c.flipFlops.size()); ++f)
    c.readers[c.flipFlops[f].d].push_back({Reader::Kind::FlipFlopD, f, 0});
  for (int o = 0; o < static_cast<int>(c.outputs.size()); ++o)
    c.readers[c.outputs[o].net].push_back({Reader::Kind::Output, o, 0});
}

// Kahn's order over the gates that drive gate inputs.
bool orderGates(Circuit& c, std::string& error) {
  const int n = static_cast<int>(c.gates.size());
  // Counts pins, not driving gates: a gate with A and B on the same gate-driven net waits for 2,
  // and that net's two reader entries bring it back to 0.
  std::vector<int> waiting(n, 0);
  c.level.assign(n, 0);
  c.order.clear();
  c.order.reserve(n);
  for (int g = 0; g < n; ++g) {
    for (int p = 0; p < gateInputCount(c.gates[g].type); ++p)
      if (c.driver[c.gates[g].in[p]] == Driver::Gate) ++waiting[g];
    if (waiting[g] == 0) c.order.push_back(g);
  }
  for (std::size_t next = 0; next < c.order.size(); ++next) {
    const Gate& gate = c.gates[c.order[next]];
    for (const Reader& r : c.readers[gate.out]) {
      if (r.kind != Reader::Kind::GatePin) continue;
      // A gate is queued at its last driven pin, so its level is final by then: drivers at levels
      // 0 and 2 give 3.
      c.level[r.index] = std::max(c.level[r.index], c.level[c.order[next]] + 1);
      if (--waiting[r.index] == 0) c.order.push_back(r.index);
    }
  }
  // Gates on a loop, or fed by one, never reach zero and stay out of the order.
  if (static_cast<int>(c.order.size()) != n) {
    for (int g = 0; g < n; ++g)
      if (waiting[g] > 0) {
        error = "the gates form a combinational loop (through cell " + c.gates[g].name + ")";
        return false;
      }
  }
  c.levels = 0;
  for (int l : c.level) c.levels = std::max(c.levels, l + 1);
  return true;
}

}  // namespace

bool Circuit::finish(std::string& error) {
  if (!findDrivers(*this, error)) return false;
  findReaders(*this);
  // Flip-flop clock pins are not recorded as readers, so any entry here is a gate pin, a D pin or
  // an output.
  if (clockNet >= 0 && !readers[clockNet].empty()) {
    error = "the clock '" + clockName + "' also feeds logic or an output; only a clock that drives nothing but flip-flops is supported";
    return false;
  }
  return orderGates(*this, error);
}

std::uint8_t evalGate(GateType type, std::uint8_t a, std::uint8_t b, std::uint8_t s) {
  // Evaluates through the word-wide form, so both share one set of gate rules; a result with
  // neither one nor zero set is x.
  Value v = evalGateV(type, broadcast(a), broadcast(b), broadcast(s));
  return v.one ? kV1 : v.zero ? kV0 : kVX;
}

}  // namespace fc
