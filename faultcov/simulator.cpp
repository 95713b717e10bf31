#include "simulator.h"

#include <algorithm>
#include <array>
#include <bit>
#include <functional>
#include <memory>
#include <optional>

#include "logic.h"
#include "thread_pool.h"

namespace fc {

namespace {

// One clock cycle of the sequence.
struct Step {
  int test;   // from 1; 0 for an initialisation cycle
  int cycle;  // within the test (or the initialisation)
  bool first;  // the test's scan load comes before it
  bool last;   // the scanned flip-flops are observed after it
};

std::vector<Step> stepsOf(const TestSet& tests) {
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
std::vector<Topology::Op> orderedOps(const Circuit& c) {
  std::vector<Topology::Op> ops;
  ops.reserve(c.order.size());
  for (int g : c.order) ops.push_back({c.gates[g].type, c.level[g], c.gates[g].in, c.gates[g].out});
  return ops;
}

// The three-valued gate functions as tables: index a + 3 b + 9 s.
using GateTable = std::array<std::uint8_t, 27>;
const std::array<GateTable, kGateTypeCount>& gateTables() {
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

void addForce(std::vector<Group::Force>& forces, int where, std::uint8_t value, Word slot) {
  auto it = std::find_if(forces.begin(), forces.end(), [&](const Group::Force& f) { return f.where == where; });
  if (it == forces.end()) it = forces.insert(forces.end(), Group::Force{where});
  (value ? it->sa1 : it->sa0) |= slot;
}

// slots: the machines that carry the faults; by default fault k is in slot k alone, with
// everySlot the one fault of the group is in all 64 (64 tests of one fault side by side).
void prepareForces(const Circuit& c, const FaultList& list, Group& g, bool everySlot = false) {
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

std::vector<Group> groupsOf(const Circuit& c, const FaultList& list) {
  std::vector<Group> groups;
  for (int f = 0; f < list.collapsed(); ++f) {
    if (f % 64 == 0) groups.emplace_back();
    groups.back().faults.push_back(f);
  }
  for (auto& g : groups) {
    g.live = g.faults.size() == 64 ? kAll : (Word{1} << g.faults.size()) - 1;
    prepareForces(c, list, g);
  }
  return groups;
}

int liveCount(const std::vector<Group>& groups) {
  int n = 0;
  for (const auto& g : groups) n += std::popcount(g.live);
  return n;
}

// Packs the faults still live into as few groups as possible, each keeping the state its
// machine has reached. goodState: the good machine's flip-flop state at this point.
std::vector<Group> repack(const Circuit& c, const FaultList& list, const std::vector<Group>& groups,
                          const std::vector<std::uint8_t>& goodState) {
  std::vector<Group> packed;
  struct Bit {
    int ff, slot;
    Value v;
  };
  std::vector<std::vector<Bit>> bits;
  int placed = 0;
  for (const auto& g : groups) {
    std::array<std::pair<int, int>, 64> target{};  // new group and slot of each live slot
    for (Word m = g.live; m; m &= m - 1) {
      int k = std::countr_zero(m);
      if (placed % 64 == 0) {
        packed.emplace_back();
        bits.emplace_back();
      }
      packed.back().faults.push_back(g.faults[k]);
      target[k] = {static_cast<int>(packed.size()) - 1, placed % 64};
      ++placed;
    }
    for (const auto& [f, v] : g.diffs) {
      Value goodV = broadcast(goodState[f]);
      Word differs = ((v.one ^ goodV.one) | (v.zero ^ goodV.zero)) & g.live;
      for (Word m = differs; m; m &= m - 1) {
        int k = std::countr_zero(m);
        Word one = (v.one >> k) & 1, zero = (v.zero >> k) & 1;
        bits[target[k].first].push_back({f, target[k].second, {one, zero}});
      }
    }
  }
  for (std::size_t n = 0; n < packed.size(); ++n) {
    Group& g = packed[n];
    g.live = g.faults.size() == 64 ? kAll : (Word{1} << g.faults.size()) - 1;
    std::sort(bits[n].begin(), bits[n].end(), [](const Bit& a, const Bit& b) { return a.ff < b.ff; });
    for (const Bit& b : bits[n]) {
      if (g.diffs.empty() || g.diffs.back().first != b.ff) g.diffs.push_back({b.ff, broadcast(goodState[b.ff])});
      Value& v = g.diffs.back().second;
      Word slot = Word{1} << b.slot;
      v.one = (v.one & ~slot) | (b.v.one << b.slot);
      v.zero = (v.zero & ~slot) | (b.v.zero << b.slot);
    }
    prepareForces(c, list, g);
  }
  return packed;
}

// Cycles per block of good values: a few megabytes of rows.
std::size_t blockCycles(const Circuit& c) {
  std::size_t n = (std::size_t{4} << 20) / static_cast<std::size_t>(c.netCount());
  return std::clamp<std::size_t>(n, 16, 256);
}

void record(Group& g, int test, const Differences& d, std::vector<FaultStatus>& status) {
  Word detected = d.detected & g.live;
  for (Word m = detected; m; m &= m - 1) status[g.faults[std::countr_zero(m)]] = {Status::Detected, test};
  g.live &= ~detected;
  for (Word m = d.possibly & g.live; m; m &= m - 1) {
    FaultStatus& s = status[g.faults[std::countr_zero(m)]];
    if (s.status == Status::Undetected) s = {Status::Possibly, test};
  }
}

// The tests as one sequence, 64 faults side by side: the good machine one cycle at a time,
// block by block (the first thread computes the next block while the others start on this
// one), every group of faults over the block, then the groups packed again as faults drop.
// The sequence may come in parts: the machines keep their state from one part to the next.
class SequenceRun {
 public:
  SequenceRun(const Circuit& circuit, const std::vector<int>& scanned, const FaultList& faults, const TestSet& tests,
              int threads)
      : circuit(circuit), faults(faults), groups(groupsOf(circuit, faults)), goodMachine(circuit, scanned, tests),
        faulty(circuit, scanned), block(blockCycles(circuit)), nets(static_cast<std::size_t>(circuit.netCount())),
        rows(2, std::vector<std::uint8_t>(block * nets)), workers(threads), goodState(circuit.flipFlops.size()) {
    for (int t = 0; t < workers.size(); ++t) spaces.emplace_back(circuit);
  }

  // The next part of the sequence; its tests are numbered from 1 in status.
  void run(const TestSet& tests, const SimOptions& options, std::vector<FaultStatus>& status) {
    const std::vector<Step> steps = stepsOf(tests);
    goodMachine.use(tests);
    auto computeBlock = [&](std::size_t from, std::vector<std::uint8_t>& into) {
      for (std::size_t s = from; s < std::min(from + block, steps.size()); ++s)
        goodMachine.step(steps[s], into.data() + (s - from) * nets);
    };
    auto runGroup = [&](Group& g, Workspace& ws, std::size_t from, const std::uint8_t* blockRows) {
      if (!g.live) return;
      faulty.install(g, ws, true);
      for (std::size_t s = from; s < std::min(from + block, steps.size()) && g.live; ++s) {
        Differences d = faulty.run(g, ws, steps[s], ByteRow{blockRows + (s - from) * nets});
        if (d.detected | d.possibly) record(g, steps[s].test, d, status);
      }
      faulty.install(g, ws, false);
    };

    if (groups.empty()) return;
    computeBlock(0, rows[0]);
    for (std::size_t from = 0; from < steps.size() && !groups.empty(); from += block) {
      common::WorkQueue queue(groups.size());
      const std::uint8_t* blockRows = rows[(from / block) % 2].data();
      workers.run([&](int t) {
        if (t == 0 && from + block < steps.size()) computeBlock(from + block, rows[(from / block + 1) % 2]);
        for (std::size_t g; queue.next(g);) runGroup(groups[g], spaces[t], from, blockRows);
      });
      const std::size_t last = std::min(from + block, steps.size()) - 1 - from;
      for (std::size_t f = 0; f < circuit.flipFlops.size(); ++f) goodState[f] = blockRows[last * nets + circuit.flipFlops[f].d];
      std::erase_if(groups, [](const Group& g) { return g.live == 0; });
      const std::size_t needed = (static_cast<std::size_t>(liveCount(groups)) + 63) / 64;
      if (needed * 4 <= groups.size() * 3) groups = repack(circuit, faults, groups, goodState);
      if (options.progress) options.progress(static_cast<double>(std::min(from + block, steps.size())) / steps.size());
    }
  }

 private:
  const Circuit& circuit;
  const FaultList& faults;
  std::vector<Group> groups;
  GoodMachine goodMachine;
  FaultyCycle faulty;
  std::size_t block, nets;
  std::vector<std::vector<std::uint8_t>> rows;
  Workers workers;
  std::vector<Workspace> spaces;
  std::vector<std::uint8_t> goodState;
};

void simulateSequence(const Circuit& circuit, const std::vector<int>& scanned, const FaultList& faults,
                      const TestSet& tests, const SimOptions& options, std::vector<FaultStatus>& status) {
  SequenceRun(circuit, scanned, faults, tests, options.threads).run(tests, options, status);
}

// With every flip-flop scanned (or every test starting at x) and every test as long, no test
// depends on another.
bool independentTests(const Circuit& circuit, const std::vector<int>& scanned, const TestSet& tests, bool restart = false) {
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

// Independent tests, 64 side by side per fault. The tests go in batches of one block of 64
// per thread: the threads compute the batch's good values together, then take the faults not
// yet detected, each through the batch's blocks in order until it is detected.
void simulateIndependent(const Circuit& circuit, const std::vector<int>& scanned, const FaultList& faults,
                         const TestSet& tests, const SimOptions& options, std::vector<FaultStatus>& status) {
  FaultyCycle faulty(circuit, scanned);
  const std::size_t nets = static_cast<std::size_t>(circuit.netCount());
  Workers workers(options.threads);
  const int batch = workers.size();
  std::vector<ParallelGoodMachine> good(batch, ParallelGoodMachine(circuit, scanned, tests));
  const int cycles = good[0].cycles();
  std::vector<std::vector<Value>> rows(batch, std::vector<Value>(static_cast<std::size_t>(cycles) * nets));
  std::vector<Workspace> spaces;
  for (int t = 0; t < batch; ++t) spaces.emplace_back(circuit);
  struct alignas(64) Scratch {
    Group group;
  };
  std::vector<Scratch> scratch(batch);
  std::vector<int> live;  // the faults not yet detected
  for (int f = 0; f < faults.collapsed(); ++f)
    if (status[f].status != Status::Detected) live.push_back(f);

  // The fault over the block of tests from first; true when a test detects it.
  auto simulate = [&](int f, int first, const Value* blockRows, Group& g, Workspace& ws) {
    const int count = std::min(64, tests.tests() - first);
    const Word valid = count == 64 ? kAll : (Word{1} << count) - 1;
    g.diffs.clear();
    Differences all;
    for (int cycle = 0; cycle < cycles; ++cycle) {
      Differences d = faulty.run(g, ws, Step{1, cycle, cycle == 0, cycle == cycles - 1}, ValueRow{blockRows + cycle * nets});
      all.detected |= d.detected & valid;
      all.possibly |= d.possibly & valid;
    }
    if (all.detected) status[f] = {Status::Detected, first + 1 + std::countr_zero(all.detected)};
    else if (all.possibly && status[f].status == Status::Undetected) status[f] = {Status::Possibly, first + 1 + std::countr_zero(all.possibly)};
    return all.detected != 0;
  };

  for (int first = 0; first < tests.tests() && !live.empty(); first += 64 * batch) {
    const int blocks = std::min(batch, (tests.tests() - first + 63) / 64);
    workers.run([&](int t) {
      if (t < blocks) good[t].compute(first + 64 * t, std::min(64, tests.tests() - first - 64 * t), rows[t].data());
    });
    // Faults are taken a few at a time: fewer turns at the counter, and neighbouring results
    // written by one thread.
    constexpr std::size_t kTake = 16;
    common::WorkQueue queue(live.size(), kTake);
    workers.run([&](int t) {
      Group& g = scratch[t].group;
      for (std::size_t from, to; queue.next(from, to);)
        for (std::size_t i = from; i < to; ++i) {
          g.faults.assign(1, live[i]);
          prepareForces(circuit, faults, g, true);
          faulty.install(g, spaces[t], true);
          for (int b = 0; b < blocks && !simulate(live[i], first + 64 * b, rows[b].data(), g, spaces[t]); ++b) {
          }
          faulty.install(g, spaces[t], false);
        }
    });
    std::erase_if(live, [&](int f) { return status[f].status == Status::Detected; });
    if (options.progress) options.progress(std::min(1.0, static_cast<double>(first + 64 * batch) / tests.tests()));
  }
}

// ---- One capture cycle under full scan: fanout-free regions --------------------------------
//
// A net read by exactly one gate pin belongs to the region of that gate's output; every other
// net is the root of a region. A fault inside a region reaches the rest of the circuit only
// through the root, so per block of 64 tests each fault's value at the root is computed along
// its one path, and the root's own effect on the observed nets is simulated once for all the
// faults of the region. The root's value that a fault gives a test is one of: the good value
// (no effect), the good value inverted, x where the good value is 0 or 1 (three-valued logic
// being monotone, every net then keeps its good value or becomes x: nothing is detected), or 0
// or 1 where the good value is x. So the root is simulated inverted, and only when a fault
// needs it, at 0 and at 1 where its good value is x; each in the tests where some fault of the
// region needs it.

struct Regions {
  struct Link {
    int gate, pin;
  };
  struct Region {
    int root = -1;  // -1: the D pin faults, observed directly
    std::vector<int> faults;
  };
  std::vector<Link> next;              // per net not a root: its one reader
  std::vector<std::uint8_t> isRoot;    // per net
  std::vector<std::uint8_t> observed;  // per net: a primary output or read by a D pin
  std::vector<Region> regions;

  Regions(const Circuit& c, const FaultList& list)
      : next(c.netCount(), Link{-1, 0}), isRoot(c.netCount(), 1), observed(c.netCount(), 0) {
    for (int net = 0; net < c.netCount(); ++net) {
      const auto& readers = c.readers[net];
      for (const Reader& r : readers) observed[net] |= r.kind != Reader::Kind::GatePin;
      if (readers.size() != 1 || readers[0].kind != Reader::Kind::GatePin) continue;
      isRoot[net] = 0;
      next[net] = {readers[0].index, readers[0].pin};
    }
    std::vector<int> regionOf(c.netCount(), -1);
    regions.emplace_back();  // the D pin faults
    for (int f = 0; f < list.collapsed(); ++f) {
      const Site& site = list.sites[list.faults[f].site];
      if (site.kind == Site::Kind::Branch && site.reader == Reader::Kind::FlipFlopD) {
        regions[0].faults.push_back(f);
        continue;
      }
      int root = site.kind == Site::Kind::Stem ? site.net : c.gates[site.index].out;
      while (!isRoot[root]) root = c.gates[next[root].gate].out;
      if (regionOf[root] < 0) {
        regionOf[root] = static_cast<int>(regions.size());
        regions.push_back({root, {}});
      }
      regions[regionOf[root]].faults.push_back(f);
    }
  }
};

class RegionSimulator {
 public:
  RegionSimulator(const Circuit& c, const FaultList& list) : c(c), list(list), t(c), regions(c, list) {}

  const std::vector<Regions::Region>& all() const { return regions.regions; }

  // The region's faults not yet detected over the block of tests from first (good values
  // good); true while some of them stay undetected.
  bool run(const Regions::Region& region, int first, Word valid, const Value* good, Workspace& ws,
           std::vector<FaultStatus>& status) const {
    std::vector<std::pair<int, RootMasks>>& local = ws.regionFaults;
    local.clear();
    RootMasks any;
    for (int f : region.faults) {
      if (status[f].status == Status::Detected) continue;
      RootMasks m = region.root < 0 ? RootMasks{} : masksAtRoot(f, region.root, good, valid);
      any.inverted |= m.inverted;
      any.zero |= m.zero;
      any.one |= m.one;
      local.push_back({f, m});
    }
    if (local.empty()) return false;
    Differences inverted, zero, one;
    if (region.root >= 0) {
      const Value g = good[region.root];
      if (any.inverted) inverted = fromRoot(region.root, notV(g), any.inverted, good, ws);
      if (any.zero) zero = fromRoot(region.root, broadcast(kV0), any.zero, good, ws);
      if (any.one) one = fromRoot(region.root, broadcast(kV1), any.one, good, ws);
    }
    bool undetected = false;
    for (const auto& [f, m] : local) {
      Differences d;
      if (region.root < 0) d = atDPin(f, good);
      else {
        d.detected = (m.inverted & inverted.detected) | (m.zero & zero.detected) | (m.one & one.detected);
        d.possibly = (m.inverted & inverted.possibly) | (m.zero & zero.possibly) | (m.one & one.possibly);
      }
      d.detected &= valid;
      d.possibly &= valid;
      if (d.detected) status[f] = {Status::Detected, first + 1 + std::countr_zero(d.detected)};
      else if (d.possibly && status[f].status == Status::Undetected) status[f] = {Status::Possibly, first + 1 + std::countr_zero(d.possibly)};
      undetected |= d.detected == 0;
    }
    return undetected;
  }

 private:
  const Circuit& c;
  const FaultList& list;
  Topology t;
  Regions regions;

  // The gate's value with one pin at v and the others at their good values.
  Value withPin(int gate, int pin, Value v, const Value* good) const {
    const Topology::Op& op = t.ops[gate];
    Value in[3] = {good[op.in[0]], good[op.in[1]], good[op.in[2]]};
    in[pin] = v;
    return evalGateV(op.type, in[0], in[1], in[2]);
  }

  // The fault's value at the root, carried along its one path, as masks of the tests.
  RootMasks masksAtRoot(int f, int root, const Value* good, Word valid) const {
    const Fault& fault = list.faults[f];
    const Site& site = list.sites[fault.site];
    int net = site.net;
    Value v = broadcast(fault.value);
    if (site.kind == Site::Kind::Branch) {
      v = withPin(site.index, site.pin, v, good);
      net = t.ops[site.index].out;
    }
    while (net != root) {
      if (v == good[net]) return {};
      const Regions::Link& link = regions.next[net];
      v = withPin(link.gate, link.pin, v, good);
      net = t.ops[link.gate].out;
    }
    const Value g = good[root];
    const Word unknown = ~(g.one | g.zero) & valid;
    return {((g.one & v.zero) | (g.zero & v.one)) & valid, unknown & v.zero, unknown & v.one};
  }

  Differences atDPin(int f, const Value* good) const {
    const Fault& fault = list.faults[f];
    Differences d;
    d.compare(broadcast(fault.value), good[c.flipFlops[list.sites[fault.site].index].d]);
    return d;
  }

  void scheduleReaders(Workspace& ws, int net) const {
    for (int i = t.gateStart[net]; i < t.gateStart[net + 1]; ++i) ws.schedule(t.gateReaders[i], t.ops[t.gateReaders[i]].level);
  }

  // What the root at v in the tests of the mask (the other nets at their good values, and the
  // root too in the other tests) changes at the observed nets, in those tests. A test drops out
  // once detected: where it is detected, every fault that reaches the root in it is detected
  // and nothing else about the test matters. The values in the tests that dropped out are
  // left as they are; the simulation ends when no test is left.
  Differences fromRoot(int root, Value v, Word mask, const Value* good, Workspace& ws) const {
    ++ws.stamp;
    Differences d;
    Word left = mask;
    auto current = [&](int net) {
      const Workspace::Net& n = ws.nets[net];
      return n.stamp == ws.stamp ? n.value : good[net];
    };
    auto set = [&](int net, Value value) {
      const Value g = good[net];
      if ((((value.one ^ g.one) | (value.zero ^ g.zero)) & left) == 0) return;
      ws.nets[net] = {value, ws.stamp};
      if (regions.observed[net]) {
        d.compare(value, g);
        left &= ~d.detected;
      }
      scheduleReaders(ws, net);
    };
    const Value g = good[root];
    set(root, {(g.one & ~mask) | (v.one & mask), (g.zero & ~mask) | (v.zero & mask)});
    // A gate only schedules gates of higher levels, so the range grows upwards as it goes.
    for (int level = ws.lowest; level <= ws.highest; ++level) {
      auto& bucket = ws.buckets[level];
      for (std::size_t i = 0; i < bucket.size() && left; ++i) {
        const Topology::Op& op = t.ops[bucket[i]];
        const int n = gateInputCount(op.type);
        Value a = current(op.in[0]);
        Value b = n > 1 ? current(op.in[1]) : Value{};
        Value s = n > 2 ? current(op.in[2]) : Value{};
        set(op.out, evalGateV(op.type, a, b, s));
      }
      bucket.clear();
    }
    ws.lowest = static_cast<int>(ws.buckets.size());
    ws.highest = -1;
    d.detected &= mask;
    d.possibly &= mask;
    return d;
  }

};

// Full scan with one capture cycle. The tests go in batches of blocks of 64 (as many as a few
// megabytes of good values hold, and at least one per thread). The threads take the regions
// with faults not yet detected, each through the batch's blocks in order until all its faults
// are detected, and then compute the next batch's good values together, so that those who
// finish first fill the wait. Each thread builds its own machines, and the first thread the
// regions while the others compute the first batch, so a short run spends little time on one
// thread.
// What the region simulation keeps from run to run of one circuit: the threads, each with its
// machines, and the regions of the faults.
struct RegionContext {
  RegionContext(const Circuit& circuit, const std::vector<int>& scanned, const FaultList& faults, int threads)
      : circuit(circuit), scanned(scanned), faults(faults), workers(threadsFor(circuit, faults, threads)), own(workers.size()) {}

  // A thread per 16,384 faults x gates at most: below that, starting a thread costs more than
  // its share of the work (about a millisecond on one thread) saves.
  static int threadsFor(const Circuit& circuit, const FaultList& faults, int threads) {
    const long long work = static_cast<long long>(faults.collapsed()) * static_cast<long long>(circuit.gates.size());
    return static_cast<int>(std::clamp<long long>(work >> 14, 1, std::max(1, threads)));
  }

  const Circuit& circuit;
  const std::vector<int>& scanned;
  const FaultList& faults;
  Workers workers;
  struct alignas(64) Own {
    std::optional<ParallelGoodMachine> good;
    std::optional<Workspace> space;
  };
  std::vector<Own> own;
  std::optional<RegionSimulator> simulator;
};

// Faults already detected in status are left out.
void simulateRegions(RegionContext& context, const TestSet& tests, const SimOptions& options, std::vector<FaultStatus>& status) {
  const Circuit& circuit = context.circuit;
  const std::size_t nets = static_cast<std::size_t>(circuit.netCount());
  Workers& workers = context.workers;
  const int threads = workers.size();
  const int totalBlocks = (tests.tests() + 63) / 64;
  const int perBatch = std::min(totalBlocks, std::max<int>(threads, static_cast<int>((std::size_t{8} << 20) / (nets * sizeof(Value)))));
  std::vector<RegionContext::Own>& own = context.own;
  std::optional<RegionSimulator>& simulator = context.simulator;
  std::vector<std::vector<Value>> rows[2] = {std::vector<std::vector<Value>>(perBatch), std::vector<std::vector<Value>>(perBatch)};
  std::vector<int> live;
  std::vector<std::uint8_t> open;
  // The good values of the batch from block firstBlock, block by block to whoever is free.
  auto computeBatch = [&](int t, int firstBlock, std::vector<std::vector<Value>>& into, common::WorkQueue& blocks) {
    if (!own[t].good) own[t].good.emplace(circuit, context.scanned, tests);
    own[t].good->use(tests);
    for (std::size_t b; blocks.next(b);) {
      const int first = 64 * (firstBlock + static_cast<int>(b));
      into[b].resize(nets);
      own[t].good->compute(first, std::min(64, tests.tests() - first), into[b].data());
    }
  };
  // The regions taken together go through the blocks side by side: their cones overlap, so a
  // block's good values they read stay in the cache.
  auto runRegions = [&](int t, int firstBlock, const std::vector<std::vector<Value>>& batch, common::WorkQueue& regions) {
    const int blocks = std::min(perBatch, totalBlocks - firstBlock);
    for (std::size_t from, to; regions.next(from, to);) {
      bool undetected = true;
      for (int b = 0; b < blocks && undetected; ++b) {
        const int first = 64 * (firstBlock + b);
        const int count = std::min(64, tests.tests() - first);
        const Word valid = count == 64 ? kAll : (Word{1} << count) - 1;
        undetected = false;
        for (std::size_t i = from; i < to; ++i) {
          if (!open[live[i]]) continue;
          open[live[i]] = simulator->run(simulator->all()[live[i]], first, valid, batch[b].data(), *own[t].space, status);
          undetected |= open[live[i]] != 0;
        }
      }
    }
  };

  // The blocks of the batch from firstBlock.
  auto blocksOf = [&](int firstBlock) { return static_cast<std::size_t>(std::min(perBatch, totalBlocks - firstBlock)); };
  common::WorkQueue firstBlocks(blocksOf(0));
  workers.run([&](int t) {
    if (t == 0 && !simulator) simulator.emplace(circuit, context.faults);
    computeBatch(t, 0, rows[0], firstBlocks);
    if (!own[t].space) own[t].space.emplace(circuit);
  });
  live.resize(simulator->all().size());
  for (std::size_t r = 0; r < live.size(); ++r) live[r] = static_cast<int>(r);
  open.assign(live.size(), 1);
  for (int firstBlock = 0, k = 0; firstBlock < totalBlocks && !live.empty(); firstBlock += perBatch, ++k) {
    // Regions are taken a few at a time (fewer turns at the counter), one at a time when they
    // are few: a region whose faults stay undetected goes through every block of the batch,
    // and such regions must not pile up on one thread at the end.
    const std::size_t take = std::clamp<std::size_t>(live.size() / (64 * static_cast<std::size_t>(threads)), 1, 8);
    common::WorkQueue regions(live.size(), take);
    const bool more = firstBlock + perBatch < totalBlocks;
    common::WorkQueue nextBlocks(more ? blocksOf(firstBlock + perBatch) : 0);
    workers.run([&](int t) {
      runRegions(t, firstBlock, rows[k % 2], regions);
      if (more) computeBatch(t, firstBlock + perBatch, rows[(k + 1) % 2], nextBlocks);
    });
    std::erase_if(live, [&](int r) { return !open[r]; });
    if (options.progress) options.progress(std::min(1.0, static_cast<double>(64 * (firstBlock + perBatch)) / tests.tests()));
  }
}

}  // namespace

std::vector<FaultStatus> simulateFaults(const Circuit& circuit, const std::vector<int>& scanned, const FaultList& faults,
                                        const TestSet& tests, const SimOptions& options) {
  std::vector<FaultStatus> status(faults.collapsed());
  if (independentTests(circuit, scanned, tests) && tests.cycles(0) == 1) {
    RegionContext context(circuit, scanned, faults, options.threads);
    simulateRegions(context, tests, options, status);
  }
  else if (independentTests(circuit, scanned, tests, options.restart)) simulateIndependent(circuit, scanned, faults, tests, options, status);
  else simulateSequence(circuit, scanned, faults, tests, options, status);
  return status;
}

struct BatchSimulator::State {
  State(const Circuit& circuit, const std::vector<int>& scanned, const FaultList& faults, const SimOptions& options)
      : circuit(circuit), scanned(scanned), faults(faults), options(options), status(faults.collapsed()) {}
  const Circuit& circuit;
  const std::vector<int>& scanned;
  const FaultList& faults;
  SimOptions options;
  std::vector<FaultStatus> status;
  int tests = 0;     // simulated so far
  double done = 0;   // their share of all the tests
  enum class Kind { Unknown, Regions, Independent, Sequence } kind = Kind::Unknown;
  std::optional<RegionContext> regions;
  std::optional<SequenceRun> sequence;
};

BatchSimulator::BatchSimulator(const Circuit& circuit, const std::vector<int>& scanned, const FaultList& faults,
                               const SimOptions& options)
    : state(std::make_unique<State>(circuit, scanned, faults, options)) {}

BatchSimulator::~BatchSimulator() = default;

const std::vector<FaultStatus>& BatchSimulator::status() const { return state->status; }

void BatchSimulator::simulate(const TestSet& batch, double done) {
  State& s = *state;
  if (batch.tests() == 0 && batch.initCycles() == 0) return;
  // The kind of simulation is the one simulateFaults chooses: the batches' tests are alike.
  if (s.kind == State::Kind::Unknown) {
    if (independentTests(s.circuit, s.scanned, batch) && batch.cycles(0) == 1) s.kind = State::Kind::Regions;
    else if (independentTests(s.circuit, s.scanned, batch, s.options.restart)) s.kind = State::Kind::Independent;
    else s.kind = State::Kind::Sequence;
  }
  SimOptions options = s.options;
  if (s.options.progress) {
    const double from = s.done;
    options.progress = [&, from](double share) { s.options.progress(from + share * (done - from)); };
  }
  // The batch's tests are numbered from 1 in its own statuses; the faults it changes are
  // numbered on from the tests before.
  std::vector<FaultStatus> local = s.status;
  switch (s.kind) {
    case State::Kind::Regions:
      if (!s.regions) s.regions.emplace(s.circuit, s.scanned, s.faults, s.options.threads);
      simulateRegions(*s.regions, batch, options, local);
      break;
    case State::Kind::Independent: simulateIndependent(s.circuit, s.scanned, s.faults, batch, options, local); break;
    default:
      if (!s.sequence) s.sequence.emplace(s.circuit, s.scanned, s.faults, batch, s.options.threads);
      s.sequence->run(batch, options, local);
      break;
  }
  for (std::size_t f = 0; f < local.size(); ++f)
    if (local[f].status != s.status[f].status || local[f].test != s.status[f].test)
      s.status[f] = {local[f].status, local[f].test + s.tests};
  s.tests += batch.tests();
  s.done = done;
}

struct FaultSimulator::State {
  State(const Circuit& circuit, const std::vector<int>& scanned, const FaultList& faults, int threads)
      : circuit(circuit), scanned(scanned), faults(faults), threads(threads), faulty(circuit, scanned), space(circuit) {}
  const Circuit& circuit;
  const std::vector<int>& scanned;
  const FaultList& faults;
  int threads;
  std::optional<RegionContext> regions;
  FaultyCycle faulty;
  Workspace space;
  std::optional<ParallelGoodMachine> good;
  FaultList subset;
};

FaultSimulator::FaultSimulator(const Circuit& circuit, const std::vector<int>& scanned, const FaultList& faults, int threads)
    : state(std::make_unique<State>(circuit, scanned, faults, threads)) {}

FaultSimulator::~FaultSimulator() = default;

void FaultSimulator::simulate(const TestSet& tests, bool restart, std::vector<FaultStatus>& status) {
  State& s = *state;
  SimOptions options;
  options.threads = s.threads;
  options.restart = restart;
  if (independentTests(s.circuit, s.scanned, tests) && tests.cycles(0) == 1) {
    if (!s.regions) s.regions.emplace(s.circuit, s.scanned, s.faults, s.threads);
    simulateRegions(*s.regions, tests, options, status);
    return;
  }
  // The other simulations take the faults not yet detected as a list of their own.
  std::vector<int> open;
  s.subset.sites = s.faults.sites;
  s.subset.faults.clear();
  for (int f = 0; f < s.faults.collapsed(); ++f)
    if (status[f].status != Status::Detected) {
      open.push_back(f);
      s.subset.faults.push_back(s.faults.faults[f]);
    }
  std::vector<FaultStatus> found = simulateFaults(s.circuit, s.scanned, s.subset, tests, options);
  for (std::size_t i = 0; i < open.size(); ++i) status[open[i]] = found[i];
}

std::vector<bool> FaultSimulator::confirm(const TestSet& tests, const std::vector<int>& targets) {
  State& s = *state;
  std::vector<bool> confirmed(tests.tests(), false);
  if (tests.tests() == 0) return confirmed;
  // 64 tests side by side in the good machine, and in the faulty machines slot k carries the
  // fault of test k.
  if (!s.good) s.good.emplace(s.circuit, s.scanned, tests);
  s.good->use(tests);
  const std::size_t nets = static_cast<std::size_t>(s.circuit.netCount());
  const int cycles = s.good->cycles();
  std::vector<Value> rows(static_cast<std::size_t>(cycles) * nets);
  Group g;
  for (int first = 0; first < tests.tests(); first += 64) {
    const int count = std::min(64, tests.tests() - first);
    s.good->compute(first, count, rows.data());
    g.faults.assign(targets.begin() + first, targets.begin() + first + count);
    g.diffs.clear();
    prepareForces(s.circuit, s.faults, g);
    s.faulty.install(g, s.space, true);
    Word detected = 0;
    for (int cycle = 0; cycle < cycles; ++cycle)
      detected |= s.faulty.run(g, s.space, Step{1, cycle, cycle == 0, cycle == cycles - 1}, ValueRow{rows.data() + cycle * nets}).detected;
    s.faulty.install(g, s.space, false);
    for (int k = 0; k < count; ++k) confirmed[first + k] = (detected >> k) & 1;
  }
  return confirmed;
}

bool simulateGoodParallel(const Circuit& circuit, const std::vector<int>& scanned, const TestSet& tests,
                          const std::function<void(int first, int cycle, const Value* values)>& observe) {
  if (!independentTests(circuit, scanned, tests)) return false;
  ParallelGoodMachine good(circuit, scanned, tests);
  const std::size_t nets = static_cast<std::size_t>(circuit.netCount());
  std::vector<Value> rows(static_cast<std::size_t>(good.cycles()) * nets);
  for (int first = 0; first < tests.tests(); first += 64) {
    good.compute(first, std::min(64, tests.tests() - first), rows.data());
    for (int cycle = 0; cycle < good.cycles(); ++cycle) observe(first, cycle, rows.data() + cycle * nets);
  }
  return true;
}

void simulateGood(const Circuit& circuit, const std::vector<int>& scanned, const TestSet& tests,
                  const std::function<void(int test, int cycle, const std::uint8_t* values)>& observe) {
  GoodMachine machine(circuit, scanned, tests);
  std::vector<std::uint8_t> row(circuit.netCount());
  for (const Step& s : stepsOf(tests)) {
    machine.step(s, row.data());
    observe(s.test, s.cycle, row.data());
  }
}

}  // namespace fc
