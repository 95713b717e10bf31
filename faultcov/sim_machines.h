// What the three fault simulations share (sequence, independent tests, fanout-free regions):
// the steps of a test set, the circuit in the compact form the simulations walk, the good
// machines (one test at a time, and 64 independent tests side by side), the groups of up to 64
// faults, a thread's workspace and one cycle of the faulty machines. For the simulator's own
// files only.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "circuit.h"
#include "faults.h"
#include "logic.h"
#include "patterns.h"
#include "simulator.h"
#include "thread_pool.h"

namespace fc::sim {

// One clock cycle of the sequence.
struct Step {
  int test;   // from 1; 0 for an initialisation cycle
  int cycle;  // within the test (or the initialisation)
  bool first;  // the test's scan load comes before it
  bool last;   // the scanned flip-flops are observed after it
};

inline std::vector<Step> stepsOf(const TestSet& tests) {
  std::vector<Step> steps;
  steps.reserve(static_cast<std::size_t>(tests.totalCycles()));
  for (int c = 0; c < tests.initCycles(); ++c) steps.push_back({0, c, false, false});
  for (int t = 0; t < tests.tests(); ++t)
    for (int c = 0; c < tests.cycles(t); ++c) steps.push_back({t + 1, c, c == 0, c == tests.cycles(t) - 1});
  return steps;
}

// The circuit as the event-driven simulation walks it: gates in a compact form, and per net
// the gates and flip-flops that read it, each list in one array.
struct Topology {
  struct Op {
    GateType type;
    int level;
    std::array<int, 3> in;
    int out;
  };
  std::vector<Op> ops;  // per gate
  std::vector<int> gateStart, gateReaders, flipFlopStart, flipFlopReaders;
  std::vector<std::uint8_t> isOutput;

  explicit Topology(const Circuit& c) : isOutput(c.netCount(), 0) {
    for (std::size_t g = 0; g < c.gates.size(); ++g) ops.push_back({c.gates[g].type, c.level[g], c.gates[g].in, c.gates[g].out});
    for (int net = 0; net < c.netCount(); ++net) {
      gateStart.push_back(static_cast<int>(gateReaders.size()));
      flipFlopStart.push_back(static_cast<int>(flipFlopReaders.size()));
      for (const Reader& r : c.readers[net]) {
        if (r.kind == Reader::Kind::GatePin && (gateReaders.size() == static_cast<std::size_t>(gateStart.back()) || gateReaders.back() != r.index))
          gateReaders.push_back(r.index);
        if (r.kind == Reader::Kind::FlipFlopD) flipFlopReaders.push_back(r.index);
        if (r.kind == Reader::Kind::Output) isOutput[net] = 1;
      }
    }
    gateStart.push_back(static_cast<int>(gateReaders.size()));
    flipFlopStart.push_back(static_cast<int>(flipFlopReaders.size()));
  }
};

// The gates in evaluation order, compact, for the good machines.
inline std::vector<Topology::Op> orderedOps(const Circuit& c) {
  std::vector<Topology::Op> ops;
  ops.reserve(c.order.size());
  for (int g : c.order) ops.push_back({c.gates[g].type, c.level[g], c.gates[g].in, c.gates[g].out});
  return ops;
}

// The three-valued gate functions as tables: index a + 3 b + 9 s.
using GateTable = std::array<std::uint8_t, 27>;
inline const std::array<GateTable, kGateTypeCount>& gateTables() {
  static const std::array<GateTable, kGateTypeCount> tables = [] {
    std::array<GateTable, kGateTypeCount> t{};
    for (int type = 0; type < kGateTypeCount; ++type)
      for (std::uint8_t s = 0; s < 3; ++s)
        for (std::uint8_t b = 0; b < 3; ++b)
          for (std::uint8_t a = 0; a < 3; ++a) t[type][a + 3 * b + 9 * s] = evalGate(static_cast<GateType>(type), a, b, s);
    return t;
  }();
  return tables;
}

// The good machine, one cycle at a time: the value of every net in a row of bytes.
class GoodMachine {
 public:
  GoodMachine(const Circuit& c, const std::vector<int>& scanned, const TestSet& tests)
      : circuit(c), scanned(scanned), set(&tests), state(c.flipFlops.size(), kVX), tables(gateTables()),
        ordered(orderedOps(c)) {}

  // The next tests of the sequence: the state stays where the tests before left it.
  void use(const TestSet& tests) { set = &tests; }

  void step(const Step& s, std::uint8_t* row) {
    const Circuit& c = circuit;
    const TestSet& tests = *set;
    if (s.first) {
      const std::uint8_t* load = tests.scan(s.test - 1);
      for (std::size_t k = 0; k < scanned.size(); ++k) state[scanned[k]] = load[k];
    }
    std::fill(row, row + c.netCount(), kVX);
    row[kConst0] = kV0;
    row[kConst1] = kV1;
    const std::uint8_t* in = s.test == 0 ? tests.initInputs(s.cycle) : tests.inputs(s.test - 1, s.cycle);
    for (std::size_t i = 0; i < c.inputs.size(); ++i) row[c.inputs[i].net] = in[i];
    for (std::size_t f = 0; f < c.flipFlops.size(); ++f) row[c.flipFlops[f].q] = state[f];
    for (const Topology::Op& gate : ordered) {
      const GateTable& t = tables[static_cast<int>(gate.type)];
      switch (gateInputCount(gate.type)) {
        case 1: row[gate.out] = t[row[gate.in[0]]]; break;
        case 2: row[gate.out] = t[row[gate.in[0]] + 3 * row[gate.in[1]]]; break;
        default: row[gate.out] = t[row[gate.in[0]] + 3 * row[gate.in[1]] + 9 * row[gate.in[2]]]; break;
      }
    }
    for (std::size_t f = 0; f < c.flipFlops.size(); ++f) state[f] = row[c.flipFlops[f].d];
  }

 private:
  const Circuit& circuit;
  const std::vector<int>& scanned;
  const TestSet* set;
  std::vector<std::uint8_t> state;
  const std::array<GateTable, kGateTypeCount>& tables;
  std::vector<Topology::Op> ordered;
};

// Up to 64 faults simulated together, one per bit of every word.
struct Group {
  std::vector<int> faults;                      // per slot
  Word live = 0;                                // slots still to simulate
  std::vector<std::pair<int, Value>> diffs;     // flip-flops whose state differs from the good machine's

  struct Force {
    int where;  // net, gate * 3 + pin, or flip-flop
    Word sa0 = 0, sa1 = 0;
  };
  std::vector<Force> stems, pins, dPins;
  std::vector<int> sourceStems;  // indices into stems of nets driven by an input or a flip-flop
  std::vector<int> seeds;        // gates evaluated in every cycle: they read or drive a faulty site
};

inline void addForce(std::vector<Group::Force>& forces, int where, std::uint8_t value, Word slot) {
  auto it = std::find_if(forces.begin(), forces.end(), [&](const Group::Force& f) { return f.where == where; });
  if (it == forces.end()) it = forces.insert(forces.end(), Group::Force{where});
  (value ? it->sa1 : it->sa0) |= slot;
}

// slots: the machines that carry the faults; by default fault k is in slot k alone, with
// everySlot the one fault of the group is in all 64 (64 tests of one fault side by side).
inline void prepareForces(const Circuit& c, const FaultList& list, Group& g, bool everySlot = false) {
  g.stems.clear();
  g.pins.clear();
  g.dPins.clear();
  g.sourceStems.clear();
  g.seeds.clear();
  for (std::size_t k = 0; k < g.faults.size(); ++k) {
    const Fault& f = list.faults[g.faults[k]];
    const Site& site = list.sites[f.site];
    const Word slot = everySlot ? kAll : Word{1} << k;
    if (site.kind == Site::Kind::Stem) addForce(g.stems, site.net, f.value, slot);
    else if (site.reader == Reader::Kind::GatePin) addForce(g.pins, site.index * 3 + site.pin, f.value, slot);
    else addForce(g.dPins, site.index, f.value, slot);
  }
  for (std::size_t i = 0; i < g.stems.size(); ++i) {
    int net = g.stems[i].where;
    if (c.driver[net] == Driver::Gate) g.seeds.push_back(c.driverIndex[net]);
    else g.sourceStems.push_back(static_cast<int>(i));
  }
  for (const auto& p : g.pins) g.seeds.push_back(p.where / 3);
}

// Where a fault of a fanout-free region (below) needs the root simulated: inverted, at 0 or at
// 1 where the good value is x.
struct RootMasks {
  Word inverted = 0, zero = 0, one = 0;
};

// What one thread needs to simulate a group: values of the nets the faults touch this cycle,
// the installed forces, and the gates waiting by level. Aligned to a cache line, so that the
// threads' workspaces share none.
struct alignas(64) Workspace {
  explicit Workspace(const Circuit& c)
      : nets(c.netCount()), netForce(c.netCount(), -1), pinForce(c.gates.size() * 3, -1),
        dForce(c.flipFlops.size(), -1), gateForced(c.gates.size(), 0), gateStamp(c.gates.size(), 0), diffStamp(c.flipFlops.size(), 0),
        diffValue(c.flipFlops.size()), nextStamp(c.flipFlops.size(), 0), buckets(std::max(c.levels, 1)),
        lowest(static_cast<int>(buckets.size())) {}

  // A net's faulty values, valid in the cycle of its stamp (together, so one access finds both).
  struct Net {
    Value value;
    std::uint32_t stamp = 0;
  };
  std::vector<Net> nets;
  std::vector<int> netForce, pinForce, dForce;  // index into the group's forces, or -1
  std::vector<std::uint8_t> gateForced;          // a pin of the gate has a force
  std::vector<std::uint32_t> gateStamp;
  std::vector<std::uint32_t> diffStamp;
  std::vector<Value> diffValue;
  std::vector<std::uint32_t> nextStamp;
  std::vector<std::vector<int>> buckets;
  int lowest = 0, highest = -1;  // the levels that may hold waiting gates
  std::vector<int> touched;
  std::vector<std::pair<int, Value>> nextDiffs;
  std::vector<std::pair<int, RootMasks>> regionFaults;  // under full scan: the region's faults still live
  std::uint32_t stamp = 0;

  // Queues the gate (of that level) once per cycle.
  void schedule(int gate, int level) {
    if (gateStamp[gate] == stamp) return;
    gateStamp[gate] = stamp;
    buckets[level].push_back(gate);
    lowest = std::min(lowest, level);
    highest = std::max(highest, level);
  }
};

// Good values of one cycle: a byte per net, the same in every machine (faults side by side), or
// a value per net (tests side by side).
struct ByteRow {
  const std::uint8_t* values;
  Value operator[](int net) const { return broadcast(values[net]); }
};
struct ValueRow {
  const Value* values;
  Value operator[](int net) const { return values[net]; }
};

// Where the faulty machines differ from the good one: detected where the good value is 0 or 1
// and the faulty the other, possibly detected where the good value is x and the faulty not.
struct Differences {
  Word detected = 0, possibly = 0;
  void compare(Value faulty, Value good) {
    detected |= (good.one & faulty.zero) | (good.zero & faulty.one);
    possibly |= ~(good.one | good.zero) & (faulty.one | faulty.zero);
  }
};

// One cycle of the faulty machines of a group, event by event from the fault sites and the
// flip-flops whose state differs from the good machine's.
class FaultyCycle {
 public:
  FaultyCycle(const Circuit& c, const std::vector<int>& scanned) : c(c), t(c), isScanned(c.flipFlops.size(), false) {
    for (int f : scanned) isScanned[f] = true;
  }

  // Installs (or removes) the group's forces in the workspace.
  void install(const Group& g, Workspace& ws, bool on) const {
    mark(ws.netForce, g.stems, on);
    mark(ws.pinForce, g.pins, on);
    for (const auto& p : g.pins) ws.gateForced[p.where / 3] = on;
    mark(ws.dForce, g.dPins, on);
  }

  template <class Row>
  Differences run(Group& g, Workspace& ws, const Step& step, const Row& row) const {
    ++ws.stamp;
    ws.touched.clear();
    seedSources(g, ws, step, row);
    propagate(g, ws, row);
    Differences d;
    if (step.test > 0)
      for (int net : ws.touched)
        if (t.isOutput[net]) d.compare(ws.nets[net].value, row[net]);
    clock(g, ws, step, row, d);
    return d;
  }

 private:
  const Circuit& c;
  Topology t;
  std::vector<bool> isScanned;

  static void mark(std::vector<int>& table, const std::vector<Group::Force>& forces, bool on) {
    for (std::size_t i = 0; i < forces.size(); ++i) table[forces[i].where] = on ? static_cast<int>(i) : -1;
  }

  template <class Row>
  static Value current(const Workspace& ws, const Row& row, int net) {
    const Workspace::Net& n = ws.nets[net];
    return n.stamp == ws.stamp ? n.value : row[net];
  }

  void schedule(Workspace& ws, int gate) const { ws.schedule(gate, t.ops[gate].level); }

  template <class Row>
  void setNet(Workspace& ws, const Row& row, int net, Value v) const {
    if (v == row[net]) return;
    ws.nets[net] = {v, ws.stamp};
    ws.touched.push_back(net);
    for (int i = t.gateStart[net]; i < t.gateStart[net + 1]; ++i) schedule(ws, t.gateReaders[i]);
  }

  template <class Row>
  Value pinValue(const Group& g, const Workspace& ws, const Row& row, int gate, int pin) const {
    Value v = current(ws, row, t.ops[gate].in[pin]);
    if (!ws.gateForced[gate]) return v;
    int f = ws.pinForce[gate * 3 + pin];
    return f < 0 ? v : force(v, g.pins[f].sa0, g.pins[f].sa1);
  }

  template <class Row>
  void evaluate(const Group& g, Workspace& ws, const Row& row, int gate) const {
    const Topology::Op& gt = t.ops[gate];
    const int n = gateInputCount(gt.type);
    Value a = pinValue(g, ws, row, gate, 0);
    Value b = n > 1 ? pinValue(g, ws, row, gate, 1) : Value{};
    Value s = n > 2 ? pinValue(g, ws, row, gate, 2) : Value{};
    Value v = evalGateV(gt.type, a, b, s);
    int f = ws.netForce[gt.out];
    if (f >= 0) v = force(v, g.stems[f].sa0, g.stems[f].sa1);
    setNet(ws, row, gt.out, v);
  }

  template <class Row>
  void seedSources(Group& g, Workspace& ws, const Step& step, const Row& row) const {
    if (step.first)
      std::erase_if(g.diffs, [&](const std::pair<int, Value>& d) { return isScanned[d.first]; });
    for (const auto& [f, v] : g.diffs) {
      ws.diffStamp[f] = ws.stamp;
      ws.diffValue[f] = v;
    }
    for (const auto& [f, v] : g.diffs)
      if (ws.netForce[c.flipFlops[f].q] < 0) setNet(ws, row, c.flipFlops[f].q, v);
    for (int i : g.sourceStems) {
      const Group::Force& stem = g.stems[i];
      Value v = row[stem.where];
      if (c.driver[stem.where] == Driver::FlipFlop) {
        int f = c.driverIndex[stem.where];
        if (ws.diffStamp[f] == ws.stamp) v = ws.diffValue[f];
      }
      setNet(ws, row, stem.where, force(v, stem.sa0, stem.sa1));
    }
    for (int gate : g.seeds) schedule(ws, gate);
  }

  template <class Row>
  void propagate(const Group& g, Workspace& ws, const Row& row) const {
    // A gate only schedules gates of higher levels, so the range grows upwards as it goes.
    for (int level = ws.lowest; level <= ws.highest; ++level) {
      auto& bucket = ws.buckets[level];
      for (std::size_t i = 0; i < bucket.size(); ++i) evaluate(g, ws, row, bucket[i]);
      bucket.clear();
    }
    ws.lowest = static_cast<int>(ws.buckets.size());
    ws.highest = -1;
  }

  // The next state of every flip-flop the faults reach; the scanned ones are observed after
  // the test's last cycle.
  template <class Row>
  void clock(Group& g, Workspace& ws, const Step& step, const Row& row, Differences& d) const {
    ws.nextDiffs.clear();
    auto next = [&](int f) {
      if (ws.nextStamp[f] == ws.stamp) return;
      ws.nextStamp[f] = ws.stamp;
      int dNet = c.flipFlops[f].d;
      Value v = current(ws, row, dNet);
      if (int k = ws.dForce[f]; k >= 0) v = force(v, g.dPins[k].sa0, g.dPins[k].sa1);
      if (v == row[dNet]) return;
      ws.nextDiffs.push_back({f, v});
      if (step.last && step.test > 0 && isScanned[f]) d.compare(v, row[dNet]);
    };
    for (int net : ws.touched)
      for (int i = t.flipFlopStart[net]; i < t.flipFlopStart[net + 1]; ++i) next(t.flipFlopReaders[i]);
    for (const auto& p : g.dPins) next(p.where);
    g.diffs.swap(ws.nextDiffs);
  }
};

// The threads that simulate together: a fixed pool, the calling thread among them.
using Workers = common::ThreadPool;

// With every flip-flop scanned (or every test starting at x) and every test as long, no test
// depends on another.
inline bool independentTests(const Circuit& circuit, const std::vector<int>& scanned, const TestSet& tests, bool restart = false) {
  if (tests.tests() == 0 || (!restart && scanned.size() != circuit.flipFlops.size())) return false;
  for (int t = 1; t < tests.tests(); ++t)
    if (tests.cycles(t) != tests.cycles(0)) return false;
  return true;
}

// The good machine for up to 64 independent tests side by side: a row of values per cycle.
class ParallelGoodMachine {
 public:
  ParallelGoodMachine(const Circuit& c, const std::vector<int>& scanned, const TestSet& tests)
      : c(c), scanned(scanned), set(&tests), state(c.flipFlops.size()), ordered(orderedOps(c)) {}

  int cycles() const { return set->cycles(0); }
  // Another set of tests for the same circuit.
  void use(const TestSet& tests) { set = &tests; }

  void compute(int first, int count, Value* rows) {
    const TestSet& tests = *set;
    const std::size_t nets = static_cast<std::size_t>(c.netCount());
    std::fill(state.begin(), state.end(), Value{});
    for (std::size_t k = 0; k < scanned.size(); ++k) state[scanned[k]] = pack(count, [&](int t) { return tests.scan(first + t)[k]; });
    for (int cycle = 0; cycle < cycles(); ++cycle) {
      Value* row = rows + cycle * nets;
      std::fill(row, row + nets, Value{});
      row[kConst0] = broadcast(kV0);
      row[kConst1] = broadcast(kV1);
      for (std::size_t i = 0; i < c.inputs.size(); ++i)
        row[c.inputs[i].net] = pack(count, [&](int t) { return tests.inputs(first + t, cycle)[i]; });
      for (std::size_t f = 0; f < c.flipFlops.size(); ++f) row[c.flipFlops[f].q] = state[f];
      for (const Topology::Op& gate : ordered) row[gate.out] = evalGateV(gate.type, row[gate.in[0]], row[gate.in[1]], row[gate.in[2]]);
      for (std::size_t f = 0; f < c.flipFlops.size(); ++f) state[f] = row[c.flipFlops[f].d];
    }
  }

 private:
  // The bits of count tests in one value; the unused machines are x.
  template <class Bit>
  static Value pack(int count, Bit bit) {
    Value v;
    for (int t = 0; t < count; ++t) (bit(t) ? v.one : v.zero) |= Word{1} << t;
    return v;
  }

  const Circuit& c;
  const std::vector<int>& scanned;
  const TestSet* set;
  std::vector<Value> state;
  std::vector<Topology::Op> ordered;
};

}  // namespace fc::sim
