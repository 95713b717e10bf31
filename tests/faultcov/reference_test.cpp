// The fault simulator against a slow, literal reference: one fault at a time, scalar
// three-valued values, every gate evaluated again and again until nothing changes. Random small
// netlists and tests, with and without scan, one and three capture cycles; and hand-computed
// coverage of a full adder and a two-bit counter.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "atpg.h"
#include "circuit.h"
#include "cnf.h"
#include "faultcov.h"
#include "faults.h"
#include "patterns.h"
#include "simulator.h"

namespace {

using fc::Circuit;
using fc::FaultList;
using fc::FaultStatus;
using fc::GateType;
using fc::Site;
using fc::Status;
using fc::TestSet;

constexpr std::uint8_t X = 2;

// ---- The reference ----------------------------------------------------------------------

std::uint8_t inv(std::uint8_t a) { return a == X ? X : 1 - a; }

std::uint8_t andOf(std::uint8_t a, std::uint8_t b) {
  if (a == 0 || b == 0) return 0;
  if (a == 1 && b == 1) return 1;
  return X;
}

std::uint8_t orOf(std::uint8_t a, std::uint8_t b) {
  if (a == 1 || b == 1) return 1;
  if (a == 0 && b == 0) return 0;
  return X;
}

std::uint8_t xorOf(std::uint8_t a, std::uint8_t b) {
  if (a == X || b == X) return X;
  return a ^ b;
}

std::uint8_t muxOf(std::uint8_t a, std::uint8_t b, std::uint8_t s) {
  if (s == 0) return a;
  if (s == 1) return b;
  return a == b ? a : X;
}

std::uint8_t referenceGate(GateType type, std::uint8_t a, std::uint8_t b, std::uint8_t s) {
  switch (type) {
    case GateType::Buf: return a;
    case GateType::Not: return inv(a);
    case GateType::And: return andOf(a, b);
    case GateType::Nand: return inv(andOf(a, b));
    case GateType::Or: return orOf(a, b);
    case GateType::Nor: return inv(orOf(a, b));
    case GateType::Xor: return xorOf(a, b);
    case GateType::Xnor: return inv(xorOf(a, b));
    case GateType::AndNot: return andOf(a, inv(b));
    case GateType::OrNot: return orOf(a, inv(b));
    case GateType::Mux: return muxOf(a, b, s);
  }
  return X;
}

// The one fault the reference machine carries (none for the good machine).
struct RefFault {
  bool any = false;
  Site site;
  std::uint8_t value = 0;
};

// What one machine shows at every observation point, in order.
struct Observation {
  int test;
  std::uint8_t value;
};

std::vector<Observation> referenceRun(const Circuit& c, const std::vector<int>& scanned, const TestSet& tests,
                                      const RefFault& fault) {
  const bool stem = fault.any && fault.site.kind == Site::Kind::Stem;
  auto stemValue = [&](int net, std::uint8_t v) { return stem && fault.site.net == net ? fault.value : v; };
  auto gatePin = [&](int gate, int pin, std::uint8_t v) {
    bool hit = fault.any && fault.site.kind == Site::Kind::Branch && fault.site.reader == fc::Reader::Kind::GatePin &&
               fault.site.index == gate && fault.site.pin == pin;
    return hit ? fault.value : v;
  };
  auto dPin = [&](int ff, std::uint8_t v) {
    bool hit = fault.any && fault.site.kind == Site::Kind::Branch && fault.site.reader == fc::Reader::Kind::FlipFlopD &&
               fault.site.index == ff;
    return hit ? fault.value : v;
  };

  std::vector<std::uint8_t> state(c.flipFlops.size(), X);
  std::vector<Observation> seen;
  auto cycle = [&](const std::uint8_t* inputs, int test, bool observeScan) {
    std::vector<std::uint8_t> v(c.netCount(), X);
    v[fc::kConst0] = 0;
    v[fc::kConst1] = 1;
    for (std::size_t i = 0; i < c.inputs.size(); ++i) v[c.inputs[i].net] = stemValue(c.inputs[i].net, inputs[i]);
    for (std::size_t f = 0; f < c.flipFlops.size(); ++f) v[c.flipFlops[f].q] = stemValue(c.flipFlops[f].q, state[f]);
    for (bool changed = true; changed;) {
      changed = false;
      for (std::size_t g = 0; g < c.gates.size(); ++g) {
        const fc::Gate& gate = c.gates[g];
        std::uint8_t in[3] = {X, X, X};
        for (int p = 0; p < fc::gateInputCount(gate.type); ++p) in[p] = gatePin(static_cast<int>(g), p, v[gate.in[p]]);
        std::uint8_t out = stemValue(gate.out, referenceGate(gate.type, in[0], in[1], in[2]));
        if (out != v[gate.out]) {
          v[gate.out] = out;
          changed = true;
        }
      }
    }
    if (test > 0)
      for (const auto& o : c.outputs) seen.push_back({test, v[o.net]});
    for (std::size_t f = 0; f < c.flipFlops.size(); ++f) state[f] = dPin(static_cast<int>(f), v[c.flipFlops[f].d]);
    if (observeScan)
      for (int f : scanned) seen.push_back({test, state[f]});
  };
  for (int i = 0; i < tests.initCycles(); ++i) cycle(tests.initInputs(i), 0, false);
  for (int t = 0; t < tests.tests(); ++t) {
    for (std::size_t k = 0; k < scanned.size(); ++k) state[scanned[k]] = tests.scan(t)[k];
    for (int k = 0; k < tests.cycles(t); ++k) cycle(tests.inputs(t, k), t + 1, k == tests.cycles(t) - 1);
  }
  return seen;
}

FaultStatus referenceStatus(const std::vector<Observation>& good, const std::vector<Observation>& faulty) {
  FaultStatus s;
  for (std::size_t i = 0; i < good.size(); ++i) {
    std::uint8_t g = good[i].value, f = faulty[i].value;
    if (g != X && f != X && g != f) return {Status::Detected, good[i].test};
    if (g == X && f != X && s.status == Status::Undetected) s = {Status::Possibly, good[i].test};
  }
  return s;
}

std::string statusText(const FaultStatus& s) {
  static const char* const words[] = {"UD", "PD", "DT"};
  return std::string(words[static_cast<int>(s.status)]) + " " + std::to_string(s.test);
}

// ---- Random netlists ----------------------------------------------------------------------

struct Shape {
  int inputs, flipFlops, gates, outputs;
};

Circuit randomCircuit(std::mt19937& rng, const Shape& shape) {
  Circuit c;
  long long bit = 2;
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  c.clockNet = c.addNet(bit++);
  c.clockName = "clk";
  std::vector<int> sources;
  for (int i = 0; i < shape.inputs; ++i) {
    int net = c.addNet(bit++);
    c.inputs.push_back({"in[" + std::to_string(i) + "]", net});
    sources.push_back(net);
  }
  for (int f = 0; f < shape.flipFlops; ++f) {
    fc::FlipFlop ff;
    ff.q = c.addNet(bit++);
    ff.name = "ff" + std::to_string(f);
    c.flipFlops.push_back(ff);
    sources.push_back(ff.q);
  }
  std::vector<int> nets = sources;
  for (int g = 0; g < shape.gates; ++g) {
    fc::Gate gate;
    gate.type = static_cast<GateType>(pick(fc::kGateTypeCount));
    gate.name = "g" + std::to_string(g);
    for (int p = 0; p < fc::gateInputCount(gate.type); ++p) {
      int r = pick(20);
      gate.in[p] = r == 0 ? fc::kConst0 + pick(3) : nets[nets.size() - 1 - pick(std::min<int>(nets.size(), 8))];
      if (r == 1) gate.in[p] = nets[pick(static_cast<int>(nets.size()))];
    }
    gate.out = c.addNet(bit++);
    nets.push_back(gate.out);
    c.gates.push_back(gate);
  }
  for (auto& ff : c.flipFlops) ff.d = nets[sources.size() + pick(static_cast<int>(nets.size() - sources.size()))];
  for (int o = 0; o < shape.outputs; ++o) c.outputs.push_back({"out[" + std::to_string(o) + "]", nets[nets.size() - 1 - pick(6)]});
  std::string error;
  EXPECT_TRUE(c.finish(error)) << error;
  return c;
}

struct Scenario {
  const char* name;
  int scanned;  // -1: all
  int capture;
  bool reset;
  int tests = 24;  // above 64 the fast simulator fills several words of tests, the last one in part
};

TEST(FaultSimulator, AgreesWithTheLiteralReferenceOnRandomNetlists) {
  const Scenario scenarios[] = {
      {"no scan", 0, 1, false}, {"no scan, reset", 0, 3, true}, {"partial scan", 2, 1, false},
      {"partial scan, reset", 2, 3, true}, {"full scan", -1, 1, false}, {"full scan", -1, 3, false},
      {"full scan, 150 tests", -1, 1, false, 150},
  };
  std::mt19937 rng(7);
  int circuits = 0, detected = 0, possibly = 0;
  for (int round = 0; round < 6; ++round) {
    Shape shape{2 + round % 4, 1 + round % 5, 12 + 8 * round, 1 + round % 3};
    Circuit c = randomCircuit(rng, shape);
    FaultList faults = fc::listFaults(c);
    for (const Scenario& s : scenarios) {
      ++circuits;
      std::vector<int> scanned;
      int count = s.scanned < 0 ? shape.flipFlops : std::min(s.scanned, shape.flipFlops);
      for (int f = 0; f < count; ++f) scanned.push_back(f);
      fc::RandomTestPlan plan;
      plan.tests = s.tests;
      plan.capture = s.capture;
      plan.seed = rng();
      plan.fixed.assign(shape.inputs, -1);
      if (s.reset) plan.resetBits = {0};
      TestSet tests = fc::randomTests(shape.inputs, static_cast<int>(scanned.size()), plan);

      fc::SimOptions options;
      options.threads = 1 + round % 3;
      std::vector<FaultStatus> fast = fc::simulateFaults(c, scanned, faults, tests, options);
      std::vector<Observation> good = referenceRun(c, scanned, tests, {});
      for (int f = 0; f < faults.total(); ++f) {
        RefFault fault{true, faults.sites[f / 2], static_cast<std::uint8_t>(f % 2)};
        FaultStatus slow = referenceStatus(good, referenceRun(c, scanned, tests, fault));
        // Every fault behaves as the collapsed fault of its class.
        const FaultStatus& expected = fast[faults.classOf[f]];
        ASSERT_EQ(statusText(slow), statusText(expected))
            << s.name << ", round " << round << ", fault " << fc::siteName(c, fault.site) << " sa" << f % 2;
      }
      for (const auto& st : fast) {
        detected += st.status == Status::Detected;
        possibly += st.status == Status::Possibly;
      }
    }
  }
  // The cases must reach every status, or the comparison proves little.
  EXPECT_GT(detected, 100);
  EXPECT_GT(possibly, 5);
  EXPECT_EQ(circuits, 42);
}

TEST(FaultSimulator, GivesTheSameResultForAnyNumberOfThreads) {
  std::mt19937 rng(11);
  Circuit c = randomCircuit(rng, {8, 12, 400, 6});
  FaultList faults = fc::listFaults(c);
  ASSERT_GT(faults.collapsed(), 64 * 8);
  // Partial scan (one long sequence) and full scan (independent tests; one capture cycle goes
  // by fanout-free regions).
  for (auto [scannedCount, capture] : {std::pair{6, 2}, std::pair{12, 2}, std::pair{12, 1}}) {
    std::vector<int> scanned;
    for (int f = 0; f < scannedCount; ++f) scanned.push_back(f);
    fc::RandomTestPlan plan;
    plan.tests = 300;
    plan.capture = capture;
    plan.fixed.assign(8, -1);
    TestSet tests = fc::randomTests(8, static_cast<int>(scanned.size()), plan);
    fc::SimOptions one, eight;
    eight.threads = 8;
    std::vector<FaultStatus> a = fc::simulateFaults(c, scanned, faults, tests, one);
    std::vector<FaultStatus> b = fc::simulateFaults(c, scanned, faults, tests, eight);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t f = 0; f < a.size(); ++f) ASSERT_EQ(statusText(a[f]), statusText(b[f])) << scannedCount << ", " << f;
  }
}

// Which tests detect each fault, without fault dropping (detections), against each test
// simulated alone: full scan with one and two capture cycles, partial scan from x, over 150
// tests (three words, the last in part) and 1 and 4 threads.
TEST(FaultSimulator, DetectionsAgreeWithEachTestAlone) {
  std::mt19937 rng(31);
  Circuit c = randomCircuit(rng, {6, 8, 300, 4});
  FaultList faults = fc::listFaults(c);
  std::vector<int> every;
  for (int f = 0; f < faults.collapsed(); ++f) every.push_back(f);
  ASSERT_GT(faults.collapsed(), 256);  // several threads' shares
  int found = 0;
  for (auto [scannedCount, capture, threads] : {std::tuple{8, 1, 1}, std::tuple{8, 2, 4}, std::tuple{4, 2, 4}}) {
    std::vector<int> scanned;
    for (int f = 0; f < scannedCount; ++f) scanned.push_back(f);
    fc::RandomTestPlan plan;
    plan.tests = 150;
    plan.capture = capture;
    plan.seed = rng();
    plan.fixed.assign(6, -1);
    TestSet tests = fc::randomTests(6, scannedCount, plan);
    fc::FaultSimulator simulator(c, scanned, faults, threads);
    const std::vector<std::uint64_t> words = simulator.detections(tests, every);
    ASSERT_EQ(words.size(), every.size() * 3);
    fc::SimOptions fromX;
    fromX.restart = true;
    for (int t = 0; t < tests.tests(); ++t) {
      TestSet one(6, scannedCount);
      one.addTest(std::vector<std::uint8_t>(tests.scan(t), tests.scan(t) + scannedCount),
                  std::vector<std::uint8_t>(tests.inputs(t, 0), tests.inputs(t, 0) + capture * 6), capture);
      const std::vector<FaultStatus> alone = fc::simulateFaults(c, scanned, faults, one, fromX);
      for (int f = 0; f < faults.collapsed(); ++f) {
        const bool bit = (words[static_cast<std::size_t>(f) * 3 + t / 64] >> (t % 64)) & 1;
        found += bit;
        ASSERT_EQ(bit, alone[f].status == Status::Detected) << scannedCount << " scanned, test " << t << ", fault " << f;
      }
    }
  }
  EXPECT_GT(found, 1000);
}

// ---- Generated tests ------------------------------------------------------------------------

// Every combination of input and flip-flop values in one capture cycle, every flip-flop loaded
// and observed; inputs at fixed[i] where that is 0 or 1.
TestSet exhaustiveTests(const Circuit& c, const std::vector<int>& fixed) {
  const int ins = static_cast<int>(c.inputs.size()), ffs = static_cast<int>(c.flipFlops.size());
  TestSet all(ins, ffs);
  for (long v = 0; v < (1L << (ins + ffs)); ++v) {
    std::vector<std::uint8_t> scan, inputs;
    for (int f = 0; f < ffs; ++f) scan.push_back(static_cast<std::uint8_t>(v >> (ins + f) & 1));
    for (int i = 0; i < ins; ++i) inputs.push_back(fixed[i] < 0 ? static_cast<std::uint8_t>(v >> i & 1) : static_cast<std::uint8_t>(fixed[i]));
    all.addTest(scan, inputs, 1);
  }
  return all;
}

// Every test of frames cycles (the first with input 0 at 1 when reset), loading every
// combination into the scanned flip-flops; nullopt when there are too many.
std::optional<TestSet> everySequence(const Circuit& c, int scanned, int frames, bool reset) {
  const int ins = static_cast<int>(c.inputs.size());
  const int bits = scanned + ins * frames;
  if (bits > 14) return std::nullopt;
  TestSet all(ins, scanned);
  for (long v = 0; v < (1L << bits); ++v) {
    std::vector<std::uint8_t> scan, inputs;
    for (int f = 0; f < scanned; ++f) scan.push_back(static_cast<std::uint8_t>(v >> f & 1));
    for (int t = 0; t < frames; ++t)
      for (int i = 0; i < ins; ++i) {
        std::uint8_t b = static_cast<std::uint8_t>(v >> (scanned + t * ins + i) & 1);
        if (reset && i == 0) b = t == 0 ? 1 : 0;
        inputs.push_back(b);
      }
    all.addTest(scan, inputs, frames);
  }
  return all;
}

std::string outcomesText(const Circuit& c, const FaultList& faults, const fc::AtpgResult& r) {
  return fc::faultsText(c, faults, r.status, &r.outcome);
}

// On random netlists with full, partial and no scan: the generated tests detect what they
// claim (the literal reference agrees on every status of the compacted tests), untestable
// faults are exactly those that no combination of values in one cycle shows anywhere (the
// reset's values among them, which a full-scan test may set), every fault such a combination
// shows is detected under full scan, and the results are the same on 1 and 3 threads.
TEST(Atpg, AgreesWithExhaustiveSimulationAndTheReference) {
  struct Setup {
    const char* name;
    int scanned;  // -1: all
    int capture, depth, randomTests;
    bool reset;
  };
  const Setup setups[] = {
      {"full scan", -1, 1, 4, 0, false}, {"full scan, reset, random tests", -1, 1, 4, 6, true},
      {"full scan, 2 capture cycles", -1, 2, 4, 0, false}, {"partial scan", 2, 1, 3, 4, false},
      {"no scan, reset", 0, 1, 2, 4, true},
  };
  std::mt19937 rng(23);
  int untestable = 0, generatedDetections = 0, notWithinDepth = 0, sequenceChecks = 0;
  for (int round = 0; round < 10; ++round) {
    Shape shape{2 + round % 5, 1 + round % 4, 10 + 6 * round, 1 + round % 3};
    Circuit c = randomCircuit(rng, shape);
    FaultList faults = fc::listFaults(c);
    for (const Setup& s : setups) {
      std::vector<int> scanned;
      const int count = s.scanned < 0 ? shape.flipFlops : std::min(s.scanned, shape.flipFlops);
      for (int f = 0; f < count; ++f) scanned.push_back(f);
      const bool fullScan = count == shape.flipFlops;
      fc::RandomTestPlan plan;
      plan.tests = s.randomTests;
      plan.capture = s.capture;
      plan.seed = rng();
      plan.fixed.assign(shape.inputs, -1);
      if (s.reset) plan.resetBits = {0};
      TestSet random = fc::randomTests(shape.inputs, count, plan);
      std::vector<FaultStatus> randomStatus = fc::simulateFaults(c, scanned, faults, random, {});

      fc::AtpgRequest request;
      request.scanned = scanned;
      request.fixed.assign(shape.inputs, -1);
      if (s.reset) request.resetBits = {0};
      request.capture = s.capture;
      request.depth = s.depth;
      request.threads = 1;
      fc::AtpgResult result, threaded;
      std::string error;
      const std::string where = std::string(s.name) + ", round " + std::to_string(round);
      ASSERT_TRUE(fc::runAtpg(c, faults, random, randomStatus, request, result, error)) << where << ": " << error;
      request.threads = 3;
      ASSERT_TRUE(fc::runAtpg(c, faults, random, randomStatus, request, threaded, error)) << where << ": " << error;
      EXPECT_EQ(outcomesText(c, faults, threaded), outcomesText(c, faults, result)) << where;
      EXPECT_EQ(fc::patternText(threaded.tests, {}, {}), fc::patternText(result.tests, {}, {})) << where;

      // The compacted tests, simulated literally.
      std::vector<Observation> good = referenceRun(c, scanned, result.tests, {});
      for (int f = 0; f < faults.collapsed(); ++f) {
        RefFault fault{true, faults.sites[faults.faults[f].site], faults.faults[f].value};
        ASSERT_EQ(statusText(referenceStatus(good, referenceRun(c, scanned, result.tests, fault))), statusText(result.status[f]))
            << where << ", fault " << fc::siteName(c, fault.site);
      }

      // With more than one cycle, every test of as many cycles (from x without full scan): what
      // one detects, a generated test detects.
      if (!fullScan || s.capture > 1) {
        const int frames = fullScan ? s.capture : s.depth + (s.reset ? 1 : 0);
        std::optional<TestSet> sequences = everySequence(c, count, frames, s.reset && !fullScan);
        if (sequences) {
          fc::SimOptions fromX;
          fromX.restart = true;
          std::vector<FaultStatus> any = fc::simulateFaults(c, scanned, faults, *sequences, fromX);
          for (int f = 0; f < faults.collapsed(); ++f) {
            ++sequenceChecks;
            EXPECT_FALSE(any[f].status == Status::Detected && result.outcome[f] == fc::Outcome::NotWithinDepth)
                << where << ", fault " << fc::siteName(c, faults.sites[faults.faults[f].site]);
          }
        }
      }

      // One cycle, every combination, the reset too (a full-scan test may set it).
      std::vector<int> fixed(shape.inputs, -1);
      std::vector<int> all;
      for (int f = 0; f < shape.flipFlops; ++f) all.push_back(f);
      std::vector<FaultStatus> exhaustive = fc::simulateFaults(c, all, faults, exhaustiveTests(c, fixed), {});
      for (int f = 0; f < faults.collapsed(); ++f) {
        const bool shows = exhaustive[f].status == Status::Detected;
        const fc::Outcome o = result.outcome[f];
        const std::string name = where + ", fault " + fc::siteName(c, faults.sites[faults.faults[f].site]) + " sa" +
                                 std::to_string(faults.faults[f].value);
        const bool detected = result.status[f].status == Status::Detected;
        EXPECT_NE(o, fc::Outcome::Aborted) << name;
        // Untestable exactly where no combination shows it; nothing is detected that none shows.
        EXPECT_EQ(o == fc::Outcome::Untestable, !shows) << name;
        EXPECT_FALSE(detected && !shows) << name;
        // Under full scan with one capture cycle, every fault that one shows is detected.
        EXPECT_FALSE(fullScan && s.capture == 1 && shows && !detected) << name;
        untestable += o == fc::Outcome::Untestable;
        notWithinDepth += o == fc::Outcome::NotWithinDepth;
        generatedDetections += o == fc::Outcome::Atpg;
      }
    }
  }
  // The cases must reach every outcome, or the comparison proves little.
  EXPECT_GT(untestable, 50);
  EXPECT_GT(notWithinDepth, 10);
  EXPECT_GT(generatedDetections, 200);
  EXPECT_GT(sequenceChecks, 200);
}

// A decoder of 6 inputs to 64 outputs, each an AND of two predecoded lines: each output's
// stuck-at-0 needs its own input value, so no two of them share a test and the compaction
// keeps more than half the tests generated (what starts a second round).
Circuit decoder() {
  Circuit c;
  long long bit = 2;
  c.clockNet = c.addNet(bit++);
  c.clockName = "clk";
  auto gate = [&](GateType type, int a, int b) {
    fc::Gate g;
    g.type = type;
    g.name = "g" + std::to_string(c.gates.size());
    g.in[0] = a;
    if (type != GateType::Not) g.in[1] = b;
    g.out = c.addNet(bit++);
    c.gates.push_back(g);
    return g.out;
  };
  std::vector<int> line[2];  // per input: its value and its complement
  for (int i = 0; i < 6; ++i) {
    const int net = c.addNet(bit++);
    c.inputs.push_back({"in[" + std::to_string(i) + "]", net});
    line[0].push_back(net);
    line[1].push_back(gate(GateType::Not, net, -1));
  }
  std::vector<int> pre[2];  // the two predecoders, of inputs 0-2 and 3-5
  for (int half = 0; half < 2; ++half)
    for (int v = 0; v < 8; ++v) {
      auto lit = [&](int i) { return line[((v >> i) & 1) ? 0 : 1][3 * half + i]; };
      pre[half].push_back(gate(GateType::And, gate(GateType::And, lit(0), lit(1)), lit(2)));
    }
  for (int v = 0; v < 64; ++v)
    c.outputs.push_back({"out[" + std::to_string(v) + "]", gate(GateType::And, pre[0][v % 8], pre[1][v / 8])});
  std::string error;
  EXPECT_TRUE(c.finish(error)) << error;
  return c;
}

// Where the first round of compaction keeps more than half the tests generated, the second
// builds the groups again: the smaller set is kept, it detects every fault the generated tests
// detect (as the literal reference simulates it), and 1 and 4 threads give the same tests.
TEST(Atpg, SecondRoundOfCompactionKeepsTheSmallerSet) {
  Circuit c = decoder();
  FaultList faults = fc::listFaults(c);
  const TestSet random(static_cast<int>(c.inputs.size()), 0);
  const std::vector<FaultStatus> randomStatus(faults.collapsed());
  fc::AtpgRequest request;
  request.fixed.assign(c.inputs.size(), -1);
  fc::AtpgResult result, threaded;
  std::string error;
  ASSERT_TRUE(fc::runAtpg(c, faults, random, randomStatus, request, result, error)) << error;
  request.threads = 4;
  ASSERT_TRUE(fc::runAtpg(c, faults, random, randomStatus, request, threaded, error)) << error;
  EXPECT_EQ(fc::patternText(threaded.tests, {}, {}), fc::patternText(result.tests, {}, {}));
  EXPECT_EQ(outcomesText(c, faults, threaded), outcomesText(c, faults, result));
  EXPECT_GT(2 * result.firstRoundTests, result.generatedTests);
  EXPECT_GE(result.secondRoundTests, 64);
  const int rounds = std::min(result.firstRoundTests, result.secondRoundTests);
  EXPECT_LT(result.coverTests, rounds);
  EXPECT_EQ(result.testCount, result.coverTests > 0 ? result.coverTests : rounds);
  std::vector<Observation> good = referenceRun(c, {}, result.tests, {});
  for (int f = 0; f < faults.collapsed(); ++f) {
    RefFault fault{true, faults.sites[faults.faults[f].site], faults.faults[f].value};
    const bool detected = referenceStatus(good, referenceRun(c, {}, result.tests, fault)).status == Status::Detected;
    EXPECT_EQ(detected, result.outcome[f] == fc::Outcome::Atpg) << fc::siteName(c, fault.site);
  }
}

// The exact cover of compaction: on random detection tables (up to 14 tests) the fewest tests
// that detect every fault, as every subset tried in turn finds, and nothing where fewer are
// asked for; over 70 tests (two words a fault), pairs of equal tests keep the earlier of each.
TEST(Atpg, ExactCoverFindsTheFewestTests) {
  std::mt19937 rng(14);
  for (int round = 0; round < 40; ++round) {
    const int n = 3 + round % 12, rows = 2 + round % 17;
    std::vector<std::uint64_t> det(static_cast<std::size_t>(rows), 0);
    for (auto& w : det) {
      w = rng() & ((std::uint64_t{1} << n) - 1);
      if (w == 0) w = std::uint64_t{1} << (rng() % n);
    }
    int fewest = n + 1;
    for (std::uint64_t subset = 0; subset < (std::uint64_t{1} << n); ++subset)
      if (std::all_of(det.begin(), det.end(), [&](std::uint64_t w) { return (w & subset) != 0; }))
        fewest = std::min(fewest, std::popcount(subset));
    const std::vector<int> cover = fc::exactCover(det, det.size(), n, n);
    ASSERT_EQ(static_cast<int>(cover.size()), fewest) << "round " << round;
    EXPECT_TRUE(std::is_sorted(cover.begin(), cover.end()));
    std::uint64_t chosen = 0;
    for (int t : cover) chosen |= std::uint64_t{1} << t;
    for (std::uint64_t w : det) EXPECT_NE(w & chosen, 0u) << "round " << round;
    EXPECT_TRUE(fc::exactCover(det, det.size(), n, fewest - 1).empty()) << "round " << round;
  }
  std::vector<std::uint64_t> pairs(2 * 35, 0);  // fault i: tests 2i and 2i + 1
  for (int i = 0; i < 35; ++i)
    for (int t : {2 * i, 2 * i + 1}) pairs[2 * static_cast<std::size_t>(i) + static_cast<std::size_t>(t / 64)] |= std::uint64_t{1} << (t % 64);
  std::vector<int> evens;
  for (int t = 0; t < 70; t += 2) evens.push_back(t);
  EXPECT_EQ(fc::exactCover(pairs, 35, 70, 69), evens);
  EXPECT_TRUE(fc::exactCover(pairs, 35, 70, 34).empty());
}

// A generated test's cube: whatever the bits outside it hold, the test detects its fault (from x
// without full scan); a test found within another fault's cube agrees with it where both care,
// and their union detects both faults, again whatever fills it; a group's test detects every
// fault of the group whatever fills the bits it does not read. Full scan and partial scan over
// two frames.
TEST(Atpg, CubesDetectTheirFaultsWhateverFillsThem) {
  std::mt19937 rng(27);
  int cubes = 0, merged = 0, freeBits = 0, grouped = 0;
  for (int round = 0; round < 8; ++round) {
    Shape shape{2 + round % 4, 1 + round % 3, 12 + 5 * round, 1 + round % 2};
    Circuit c = randomCircuit(rng, shape);
    FaultList faults = fc::listFaults(c);
    for (const bool fullScan : {true, false}) {
      fc::InstanceShape instance;
      instance.frames = fullScan ? 1 : 2;
      instance.fixedInputs.assign(instance.frames, std::vector<int>(shape.inputs, -1));
      std::vector<int> scanned;
      for (int f = 0; f < (fullScan ? shape.flipFlops : shape.flipFlops / 2); ++f) scanned.push_back(f);
      instance.loaded.assign(shape.flipFlops, 0);
      for (int f : scanned) instance.loaded[f] = 1;
      instance.observed = instance.loaded;
      instance.loadOrder = scanned;
      fc::SimOptions fromX;
      fromX.restart = true;
      // Every fill of the cube: zeros, ones and random bits.
      auto detectsWhateverFills = [&](const fc::GeneratedTest& cube, const std::vector<int>& targets) {
        TestSet filled(shape.inputs, static_cast<int>(scanned.size()));
        for (int fill = 0; fill < 6; ++fill) {
          auto bit = [&](std::uint8_t care, std::uint8_t value) -> std::uint8_t {
            if (care) return value;
            return fill < 2 ? static_cast<std::uint8_t>(fill) : static_cast<std::uint8_t>(rng() & 1);
          };
          std::vector<std::uint8_t> scan, inputs;
          for (std::size_t k = 0; k < cube.scan.size(); ++k) scan.push_back(bit(cube.scanCare[k], cube.scan[k]));
          for (std::size_t k = 0; k < cube.inputs.size(); ++k) inputs.push_back(bit(cube.inputCare[k], cube.inputs[k]));
          filled.addTest(scan, inputs, instance.frames);
        }
        for (int t = 0; t < filled.tests(); ++t) {
          TestSet one(shape.inputs, static_cast<int>(scanned.size()));
          one.addTest(std::vector<std::uint8_t>(filled.scan(t), filled.scan(t) + filled.scanBits),
                      std::vector<std::uint8_t>(filled.inputs(t, 0), filled.inputs(t, 0) + instance.frames * shape.inputs),
                      instance.frames);
          std::vector<FaultStatus> status = fc::simulateFaults(c, scanned, faults, one, fromX);
          for (int f : targets)
            if (status[f].status != Status::Detected) return false;
        }
        return true;
      };
      fc::TestGenerator generator(c, faults), mirror(c, faults);
      std::vector<fc::GeneratedTest> found;
      std::vector<int> foundFor;
      for (int f = 0; f < faults.collapsed(); ++f) {
        fc::GeneratedTest test;
        if (generator.generate(f, instance, 10000, rng(), test) != fc::SatOutcome::Test) continue;
        ++cubes;
        freeBits += static_cast<int>(std::count(test.scanCare.begin(), test.scanCare.end(), 0) +
                                     std::count(test.inputCare.begin(), test.inputCare.end(), 0));
        EXPECT_TRUE(detectsWhateverFills(test, {f})) << round << (fullScan ? " full" : " partial") << ", fault " << f;
        found.push_back(test);
        foundFor.push_back(f);
      }
      // Each fault within the cube of the one found before it.
      for (std::size_t k = 1; k < found.size(); ++k) {
        fc::GeneratedTest within;
        if (generator.generate(foundFor[k], instance, 10000, rng(), within, &found[k - 1]) != fc::SatOutcome::Test) continue;
        ++merged;
        // The two cubes agree where both care; their union detects both faults.
        fc::GeneratedTest both = found[k - 1];
        auto unite = [](const std::vector<std::uint8_t>& care, const std::vector<std::uint8_t>& value,
                        std::vector<std::uint8_t>& intoCare, std::vector<std::uint8_t>& intoValue) {
          for (std::size_t b = 0; b < care.size(); ++b) {
            if (!care[b]) continue;
            EXPECT_TRUE(!intoCare[b] || intoValue[b] == value[b]) << "bit " << b;
            intoCare[b] = 1;
            intoValue[b] = value[b];
          }
        };
        unite(within.scanCare, within.scan, both.scanCare, both.scan);
        unite(within.inputCare, within.inputs, both.inputCare, both.inputs);
        EXPECT_TRUE(detectsWhateverFills(both, {foundFor[k - 1], foundFor[k]}))
            << round << (fullScan ? " full" : " partial") << ", faults " << foundFor[k - 1] << " and " << foundFor[k];
      }
      // Groups: each starts from the next fault in none yet and takes in every later one that
      // fits; its test detects all of them, whatever fills the bits its instance does not read.
      // A second instance of the group, asked first about each candidate (tryInGroup) and
      // given only the faults that join (joinGroup), answers as the group does, and the test
      // it finds, kept to the bits the group reads, detects the group with the candidate.
      std::vector<std::uint8_t> placed(found.size(), 0);
      for (std::size_t k = 0; k < found.size(); ++k) {
        if (placed[k]) continue;
        generator.startGroup(instance);
        mirror.startGroup(instance);
        ASSERT_EQ(generator.addToGroup(foundFor[k], 10000), fc::SatOutcome::Test);
        mirror.joinGroup(foundFor[k]);
        std::vector<int> members = {foundFor[k]};
        for (std::size_t j = k + 1; j < found.size(); ++j) {
          if (placed[j]) continue;
          fc::GeneratedTest mirrored;
          const fc::SatOutcome asked = mirror.tryInGroup(foundFor[j], 10000, &mirrored);
          const fc::SatOutcome added = generator.addToGroup(foundFor[j], 10000);
          EXPECT_EQ(asked, added) << round << ", group of fault " << foundFor[k] << ", fault " << foundFor[j];
          if (added == fc::SatOutcome::Test) {
            placed[j] = 1;
            members.push_back(foundFor[j]);
            mirror.joinGroup(foundFor[j]);
            if (asked == fc::SatOutcome::Test) {
              generator.groupBits(mirrored);
              EXPECT_TRUE(detectsWhateverFills(mirrored, members))
                  << round << (fullScan ? " full" : " partial") << ", group of fault " << foundFor[k] << " with " << foundFor[j];
            }
          }
        }
        EXPECT_EQ(generator.groupSize(), static_cast<int>(members.size()));
        EXPECT_EQ(mirror.groupSize(), static_cast<int>(members.size()));
        mirror.endGroup();
        // All the members added at once (addAllToGroup) fit, and their test detects them all;
        // with a fault that did not fit a part of them, none joins.
        mirror.startGroup(instance);
        ASSERT_EQ(mirror.addAllToGroup(members, 10000), fc::SatOutcome::Test);
        fc::GeneratedTest together;
        mirror.groupTest(together);
        EXPECT_TRUE(detectsWhateverFills(together, members)) << round << ", all of group " << foundFor[k];
        mirror.endGroup();
        for (std::size_t j = k + 1; j < found.size(); ++j)
          if (!placed[j]) {
            mirror.startGroup(instance);
            std::vector<int> more = members;
            more.push_back(foundFor[j]);
            const fc::SatOutcome outcome = mirror.addAllToGroup(more, 10000);
            EXPECT_NE(outcome, fc::SatOutcome::Test) << round << ", all of group " << foundFor[k] << " with " << foundFor[j];
            EXPECT_EQ(mirror.groupSize(), 0);
            mirror.endGroup();
            break;
          }
        fc::GeneratedTest group;
        generator.groupTest(group);
        generator.endGroup();
        grouped += static_cast<int>(members.size()) - 1;
        EXPECT_TRUE(detectsWhateverFills(group, members))
            << round << (fullScan ? " full" : " partial") << ", group of fault " << foundFor[k];
      }
    }
  }
  // Enough cubes, merges and bits left free that the checks mean something.
  EXPECT_GT(cubes, 200);
  EXPECT_GT(merged, 50);
  EXPECT_GT(freeBits, 500);
  EXPECT_GT(grouped, 100);
}

// ---- Hand-computed circuits ---------------------------------------------------------------

// s = a ^ b ^ cin, cout = (a & b) | ((a ^ b) & cin).
Circuit fullAdder() {
  Circuit c;
  int a = c.addNet(2), b = c.addNet(3), cin = c.addNet(4);
  int x1 = c.addNet(5), s = c.addNet(6), g1 = c.addNet(7), g2 = c.addNet(8), cout = c.addNet(9);
  c.inputs = {{"a", a}, {"b", b}, {"cin", cin}};
  c.outputs = {{"s", s}, {"cout", cout}};
  c.gates = {{GateType::Xor, {a, b, 0}, x1, "x1"},  {GateType::Xor, {x1, cin, 0}, s, "x2"},
             {GateType::And, {a, b, 0}, g1, "a1"},  {GateType::And, {x1, cin, 0}, g2, "a2"},
             {GateType::Or, {g1, g2, 0}, cout, "o1"}};
  std::string error;
  EXPECT_TRUE(c.finish(error)) << error;
  return c;
}

// q0 <= ~q0, q1 <= q1 ^ q0; both bits are outputs.
Circuit twoBitCounter() {
  Circuit c;
  c.clockNet = c.addNet(2);
  c.clockName = "clk";
  int q0 = c.addNet(3), q1 = c.addNet(4), n0 = c.addNet(5), n1 = c.addNet(6);
  c.flipFlops = {{n0, q0, "f0"}, {n1, q1, "f1"}};
  c.gates = {{GateType::Not, {q0, 0, 0}, n0, "inv"}, {GateType::Xor, {q1, q0, 0}, n1, "sum"}};
  c.outputs = {{"q[0]", q0}, {"q[1]", q1}};
  std::string error;
  EXPECT_TRUE(c.finish(error)) << error;
  return c;
}

std::string coverageOf(const Circuit& c, const std::vector<int>& scanned, const TestSet& tests, std::string* list = nullptr) {
  FaultList faults = fc::listFaults(c);
  std::vector<FaultStatus> status = fc::simulateFaults(c, scanned, faults, tests, {});
  if (list) *list = fc::faultsText(c, faults, status);
  fc::Measurement m = fc::measure(c, static_cast<int>(scanned.size()), faults, tests, status);
  char text[128];
  std::snprintf(text, sizeof text, "%d faults, %d collapsed, %d detected, %d possibly, %.2f%%", m.totalFaults,
                m.collapsedFaults, m.detected, m.possibly, m.coverage());
  return text;
}

TEST(FaultCoverage, FullAdderByHand) {
  Circuit c = fullAdder();
  // Stems a, b, cin, x1, s, g1, g2, cout and two branches each of a, b, cin and x1: 32 faults.
  // The AND inputs stuck-at 0 go with the AND outputs stuck-at 0, the OR inputs stuck-at 1 with
  // cout stuck-at 1: 26 classes.
  TestSet zero(3, 0);
  zero.addTest({}, {0, 0, 0}, 1);
  std::string list;
  // With 000 every net is 0: only the stuck-at-1 faults whose path to s or cout is open show,
  // ten of them (a, b, cin, x1, s, the XOR branches and cout's class).
  EXPECT_EQ(coverageOf(c, {}, zero, &list), "32 faults, 26 collapsed, 10 detected, 0 possibly, 38.46%");
  EXPECT_EQ(list,
            "n2 sa0 UD -\nn2 sa1 DT 1\nx1/A sa0 UD -\nx1/A sa1 DT 1\na1/A sa0 UD -\na1/A sa1 UD -\n"
            "n3 sa0 UD -\nn3 sa1 DT 1\nx1/B sa0 UD -\nx1/B sa1 DT 1\na1/B sa1 UD -\n"
            "n4 sa0 UD -\nn4 sa1 DT 1\nx2/B sa0 UD -\nx2/B sa1 DT 1\na2/B sa0 UD -\na2/B sa1 UD -\n"
            "n5 sa0 UD -\nn5 sa1 DT 1\nx2/A sa0 UD -\nx2/A sa1 DT 1\na2/A sa1 UD -\n"
            "n6 sa0 UD -\nn6 sa1 DT 1\nn7 sa1 DT 1\nn9 sa0 UD -\n");
  // All eight input combinations detect every fault.
  TestSet all(3, 0);
  for (int v = 0; v < 8; ++v) all.addTest({}, {static_cast<std::uint8_t>(v & 1), static_cast<std::uint8_t>(v >> 1 & 1), static_cast<std::uint8_t>(v >> 2)}, 1);
  EXPECT_EQ(coverageOf(c, {}, all), "32 faults, 26 collapsed, 26 detected, 0 possibly, 100.00%");
}

TEST(FaultCoverage, TwoBitCounterWithAndWithoutScan) {
  Circuit c = twoBitCounter();
  // Stems q0, q1, n0, n1, branches inv/A, sum/B (q0 has three readers) and sum/A: 14 faults;
  // the inverter's input goes with its output: 12 classes.
  fc::RandomTestPlan plan;
  plan.tests = 50;
  TestSet noScan = fc::randomTests(0, 0, plan);
  // Without scan the counter stays x for ever: nothing is detected; where a fault forces an
  // output bit (q0, q1, n0, n1 stuck) it is possibly detected.
  EXPECT_EQ(coverageOf(c, {}, noScan), "14 faults, 12 collapsed, 0 detected, 8 possibly, 0.00%");
  // Loading 00: q0 and q1 stuck-at 1 show on the outputs; n0 stuck-at 0, n1 stuck-at 1 and both
  // XOR branches stuck-at 1 show in what the flip-flops capture (n0 = 1, n1 = 0).
  TestSet load00(0, 2);
  load00.addTest({0, 0}, {}, 1);
  EXPECT_EQ(coverageOf(c, {0, 1}, load00), "14 faults, 12 collapsed, 6 detected, 0 possibly, 50.00%");
  TestSet scanned = fc::randomTests(0, 2, plan);
  EXPECT_EQ(coverageOf(c, {0, 1}, scanned), "14 faults, 12 collapsed, 12 detected, 0 possibly, 100.00%");
}

}  // namespace
