// The sequential analysis mode: values of small circuits with feedback computed by hand, the
// seed's values on every loop-free circuit of the golden corpus, no value lowered by scanning,
// and GA runs that write the same bytes on any number of threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine_support.h"
#include "ga.h"
#include "model.h"
#include "sequential.h"
#include "test_support.h"

using enginetest::EnvScope;
using enginetest::generatedDesign;
using enginetest::readCircuitFile;
using enginetest::readCircuitText;
using testsupport::listFiles;
using testsupport::readFile;
using testsupport::runProgram;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

struct PortValues {
  double con, obs;
};

std::map<std::string, PortValues> analyse(Circuit& c, AnalysisMode mode) {
  c.setAnalysisMode(mode);
  int tstNodes = 0;
  c.testability_analysisBoth(tstNodes);
  std::map<std::string, PortValues> values;
  for (Item* i = c.getIList(); i != nullptr; i = i->getNext())
    for (Port* p = i->getPList(); p != nullptr; p = p->getNext())
      values[p->getName()] = {p->getCon(), p->getObs()};
  return values;
}

// A 4-bit counter with a reset: the register feeds its own incrementer. NP = 10, NC = 1.
const char* const kCounter =
    "CIR cnt rst(in,1) ck(clk,1) q(out,4)\n"
    "ITM r(REG) d(in,4) c(clk,1) q(out,4) rs(sel,1)\n"
    "ITM inc(ADD) a(in,4) y(out,4)\n"
    "LINK cnt.rst -> r.rs\n"
    "LINK cnt.ck -> r.c\n"
    "LINK r.q -> inc.a cnt.q\n"
    "LINK inc.y -> r.d\n";

// A state machine: a 2-bit state with a reset, loaded from the input or kept, as a comparator
// of the state itself selects. NP = 11, NC = 1.
const char* const kStateMachine =
    "CIR fsm x(in,2) rst(in,1) ck(clk,1) z(out,2)\n"
    "ITM s(REG) d(in,2) c(clk,1) q(out,2) rs(sel,1)\n"
    "ITM eq(COMP) a(in,2) y(out,1)\n"
    "ITM m(MUX) i0(in,2) i1(in,2) s(sel,1) y(out,2)\n"
    "LINK fsm.x -> m.i0\n"
    "LINK fsm.rst -> s.rs\n"
    "LINK fsm.ck -> s.c\n"
    "LINK s.q -> eq.a m.i1 fsm.z\n"
    "LINK eq.y -> m.s\n"
    "LINK m.y -> s.d\n";

// A ring of two registers without reset, loaded from the input through a multiplexer: the
// seed's partial rule already reaches every port, and the sequential mode adds nothing.
const char* const kRing =
    "CIR ring x(in,3) ld(sel,1) ck(clk,1) z(out,3)\n"
    "ITM r1(REG) d(in,3) c(clk,1) q(out,3)\n"
    "ITM r2(REG) d(in,3) c(clk,1) q(out,3)\n"
    "ITM m(MUX) a(in,3) b(in,3) s(sel,1) y(out,3)\n"
    "LINK ring.x -> m.a\n"
    "LINK ring.ld -> m.s\n"
    "LINK ring.ck -> r1.c r2.c\n"
    "LINK m.y -> r1.d\n"
    "LINK r1.q -> r2.d\n"
    "LINK r2.q -> m.b ring.z\n";

TEST(SequentialMode, FeedbackLoopsGetTheValuesComputedByHand) {
  // Counter: the register starts from its reset, for one of its 16 values:
  // 1/16 x P(1) x Q(1) = 1/16 x 10/11 x 1/2; the incrementer passes it on at the same cost
  // (np = 1 + 4 - 4, nc = 1); once more round the loop Q(2) = 0, so nothing rises again.
  const double counter = 1.0 / 16 * 10.0 / 11 * 0.5;
  // State machine: the state starts at 1/4 x 11/12 x 1/2; the comparator passes it on to the
  // select; the multiplexer's best input is x: 1 x P(1) x Q(0) x 11/96; the state through the
  // register (1/4 of that x P(2) x Q(1)) stays below its start.
  const double state = 0.25 * 11.0 / 12 * 0.5;
  const double muxOut = 11.0 / 12 * state;
  struct Case {
    const char* name;
    const char* text;
    std::map<std::string, double> seedCon, sequentialCon;
  };
  const std::vector<Case> cases = {
      {"counter", kCounter,
       {{"r.q", 0}, {"r.d", 0}, {"inc.a", 0}, {"inc.y", 0}, {"cnt.q", 0}, {"r.rs", 1}},
       {{"r.q", counter}, {"r.d", counter}, {"inc.a", counter}, {"inc.y", counter},
        {"cnt.q", counter}, {"r.rs", 1}}},
      {"state machine", kStateMachine,
       {{"s.q", 0}, {"eq.y", 0}, {"m.s", 0}, {"m.y", 0}, {"s.d", 0}, {"fsm.z", 0}},
       {{"s.q", state}, {"eq.a", state}, {"eq.y", state}, {"m.s", state}, {"m.i1", state},
        {"m.y", muxOut}, {"s.d", muxOut}, {"fsm.z", state}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto c = readCircuitText(k.text);
    const auto seed = analyse(*c, AnalysisMode::Seed);
    for (const auto& [port, con] : k.seedCon) EXPECT_DOUBLE_EQ(con, seed.at(port).con) << port;
    const auto sequential = analyse(*c, AnalysisMode::Sequential);
    for (const auto& [port, con] : k.sequentialCon)
      EXPECT_DOUBLE_EQ(con, sequential.at(port).con) << port;
    for (const auto& [port, v] : sequential) {
      EXPECT_GE(v.con, 0.0) << port;
      EXPECT_LE(v.con, 1.0) << port;
      EXPECT_GE(v.obs, 0.0) << port;
      EXPECT_LE(v.obs, 1.0) << port;
    }
  }
  // Counter observability: through the register, one port bit and one clock: P(1) x Q(1).
  auto c = readCircuitText(kCounter);
  const auto v = analyse(*c, AnalysisMode::Sequential);
  EXPECT_DOUBLE_EQ(1.0, v.at("r.q").obs);
  EXPECT_DOUBLE_EQ(10.0 / 11 * 0.5, v.at("r.d").obs);
  EXPECT_DOUBLE_EQ(10.0 / 11 * 0.5, v.at("inc.a").obs);
}

bool sameValues(Circuit& c, const Circuit& other, std::string& first) {
  Item* j = other.getIList();
  for (Item* i = c.getIList(); i != nullptr; i = i->getNext(), j = j->getNext()) {
    Port* q = j->getPList();
    for (Port* p = i->getPList(); p != nullptr; p = p->getNext(), q = q->getNext()) {
      const auto name = [](const Port* x) { return x != nullptr ? std::string(x->getName()) : ""; };
      if (p->getCon() != q->getCon() || p->getObs() != q->getObs() || p->getTst() != q->getTst() ||
          p->getMultC() != q->getMultC() || p->getNPorts() != q->getNPorts() ||
          p->getNClks() != q->getNClks() || name(p->conSrc) != name(q->conSrc) ||
          name(p->obsSrc) != name(q->obsSrc)) {
        first = p->getName();
        return false;
      }
    }
  }
  return true;
}

TEST(SequentialMode, LoopFreeCircuitsGetExactlyTheSeedsValues) {
  const std::string dir = std::string(FIXTURES_DIR) + "/golden/designs";
  int loopFree = 0;
  std::vector<std::string> files = listFiles(dir);
  files.push_back(std::string(EXAMPLES_DIR) + "/example.cir");
  for (const std::string& f : files) {
    const std::string path = f.front() == '/' ? f : dir + "/" + f;
    auto seed = readCircuitFile(path);
    if (seed == nullptr || hasFeedbackLoop(*seed)) continue;
    bool scanRegisters = false;
    for (Item* i = seed->getIList(); i != nullptr; i = i->getNext())
      scanRegisters = scanRegisters || i->getType() == SREG;
    if (scanRegisters) continue;
    ++loopFree;
    auto sequential = seed->copy();
    analyse(*seed, AnalysisMode::Seed);
    analyse(*sequential, AnalysisMode::Sequential);
    std::string port;
    EXPECT_TRUE(sameValues(*seed, *sequential, port)) << f << ": " << port;
    EXPECT_EQ(seed->getTst(), sequential->getTst()) << f;
  }
  EXPECT_GE(loopFree, 60);  // the corpus holds that many: the comparison is not empty
}


TEST(SequentialMode, ScanningNeverLowersAValue) {
  std::mt19937 draw(7);
  for (const char* kind : {"datapath", "pipeline", "muxtree"}) {
    for (int seed = 1; seed <= 4; ++seed) {
      SCOPED_TRACE(std::string(kind) + " " + std::to_string(seed));
      auto c = readCircuitText(generatedDesign(kind, 60, seed));
      const auto asRead = analyse(*c, AnalysisMode::Sequential);
      std::vector<std::string> regs;
      for (Item* i = c->getIList(); i != nullptr; i = i->getNext())
        if (i->getType() == REG) regs.push_back(i->getName());
      for (int layout = 0; layout < 6 && !regs.empty(); ++layout) {
        auto scanned = c->copy();
        std::vector<std::string> chosen = regs;
        std::shuffle(chosen.begin(), chosen.end(), draw);
        chosen.resize(1 + draw() % regs.size());
        Population pop("p", 1, getScanChrLen(ORDERED_SCAN, scanned->getNREGs()), ORDERED_SCAN, scanned.get());
        std::string why;
        ASSERT_TRUE(pop.implementNamedLayout({chosen}, 0, why)) << why;
        const auto after = analyse(*scanned, AnalysisMode::Sequential);
        for (const auto& [port, v] : asRead) {
          EXPECT_GE(after.at(port).con, v.con) << port;
          EXPECT_GE(after.at(port).obs, v.obs) << port;
        }
        for (const auto& [port, v] : after) {
          EXPECT_TRUE(v.con >= 0.0 && v.con <= 1.0 && v.obs >= 0.0 && v.obs <= 1.0) << port;
        }
      }
    }
  }
}

}  // namespace

namespace {

// Everything a run leaves in its folder, with its exit status and console output.
std::map<std::string, std::string> runIn(TempDir& dir, const std::vector<std::string>& args) {
  const auto r = runProgram(MORVEL_PATH, args, dir.path(), nullptr, "morvel");
  std::map<std::string, std::string> outputs = {
      {"status", std::to_string(r.status)}, {"stdout", r.out}, {"stderr", r.err}};
  for (const std::string& f : listFiles(dir.path())) outputs["file " + f] = readFile(dir.file(f));
  return outputs;
}

TEST(LayoutFile, AppliesTheLayoutExactlyAsTheNotationDoes) {
  // alu: registers 0 ry, 1 rb, 2 ra (newest first); "54" is ry then rb in one chain, "5.3" two
  // chains.
  struct Case {
    const char* notation;
    const char* layout;
  };
  const std::vector<Case> cases = {
      {"54", R"({"layout":{"scan_type":"ordered","chains":[["ry","rb"]]}})"},
      {"5.3", R"({"layout":{"scan_type":"ordered","chains":[{"registers":["ry"]},{"registers":["ra"]}]}})"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.notation);
    TempDir byNotation, byFile;
    for (TempDir* d : {&byNotation, &byFile})
      writeFile(d->file("alu.cir"), readFile(std::string(EXAMPLES_DIR) + "/alu.cir"));
    auto expected = runIn(byNotation, {"alu.cir", "-n", "0", k.notation});
    writeFile(byFile.file("layout.json"), k.layout);
    std::map<std::string, std::string> got;
    {
      EnvScope layout("MORVEL_LAYOUT", "layout.json");
      got = runIn(byFile, {"alu.cir", "-n", "0", "-1"});
    }
    got.erase("file layout.json");
    // The JSON tells how the layout was given; everything else is the same, byte for byte.
    auto task = [](std::string& json) {
      const auto from = json.find("\"task\""), to = json.find('\n', from);
      json.erase(from, to - from);
    };
    task(expected["file alu.json"]);
    task(got["file alu.json"]);
    EXPECT_EQ(expected, got);
  }
  // The engine's own result file is a layout file too: an unordered layout names no order.
  TempDir dir;
  writeFile(dir.file("alu.cir"), readFile(std::string(EXAMPLES_DIR) + "/alu.cir"));
  writeFile(dir.file("in.json"), R"({"layout":{"chains":[["rb","ry"]]}})");
  EnvScope layout("MORVEL_LAYOUT", "in.json");
  auto run = runIn(dir, {"alu.cir", "-n", "0", "-1"});
  ASSERT_EQ("0", run["status"]);
  const std::string& json = run["file alu.json"];
  EXPECT_NE(std::string::npos,
            json.find(R"("layout": {"scan_type":"unordered","chains":[{"scan_in":"SCAN_IN0","scan_out":"SCAN_OUT0","registers":["ry","rb"]}]})"))
      << json;
}

TEST(LayoutFile, BadLayoutsAndModesAreClearErrors) {
  struct Case {
    const char* name;
    const char* analysis;  // MORVEL_ANALYSIS, or null
    const char* layout;    // contents of layout.json, or null for no MORVEL_LAYOUT
    std::vector<std::string> args;
    const char* message;
  };
  const std::vector<std::string> task0 = {"alu.cir", "-n", "0", "-1"};
  const std::string head = "ERROR(1): ";
  const std::vector<Case> cases = {
      {"unknown mode", "fast", nullptr, task0,
       "MORVEL_ANALYSIS must be 'seed' or 'sequential': 'fast' given!\n"},
      {"unknown mode, GA", "Sequential", nullptr, {"alu.cir", "-n", "1", "1", "10", "15", "4", "0", "2"},
       "MORVEL_ANALYSIS must be 'seed' or 'sequential': 'Sequential' given!\n"},
      {"not JSON", nullptr, "{\"layout\":", task0,
       "Can't use layout file 'layout.json' (MORVEL_LAYOUT): it is not valid JSON!\n"},
      {"no layout", nullptr, "{}", task0,
       "Can't use layout file 'layout.json' (MORVEL_LAYOUT): it has no 'layout' object!\n"},
      {"chains not a list", nullptr, R"({"layout":{"chains":5}})", task0,
       "Can't use layout file 'layout.json' (MORVEL_LAYOUT): 'layout.chains' must be a list of chains!\n"},
      {"empty chain", nullptr, R"({"layout":{"chains":[["ra"],[]]}})", task0,
       "Can't use layout file 'layout.json' (MORVEL_LAYOUT): chain 2 is empty!\n"},
      {"bad scan type", nullptr, R"({"layout":{"scan_type":"zigzag","chains":[]}})", task0,
       "Can't use layout file 'layout.json' (MORVEL_LAYOUT): 'layout.scan_type' must be \"ordered\", "
       "\"unordered\" or \"none\", not 'zigzag'!\n"},
      {"notation with it", nullptr, R"({"layout":{"chains":[]}})", {"alu.cir", "-n", "0", "54"},
       "MORVEL_LAYOUT gives the layout: the scan notation must be -1, not '54'!\n"},
      {"GA with it", nullptr, R"({"layout":{"chains":[]}})", {"alu.cir", "-n", "1", "1", "10", "15", "4", "0", "2"},
       "MORVEL_LAYOUT applies to the analysis task (task 0 with notation -1), not to the GA!\n"},
      {"unknown name", nullptr, R"({"layout":{"chains":[["rz"]]}})", task0,
       "Can't apply the layout of 'layout.json' (MORVEL_LAYOUT): 'rz' is not an item of circuit 'alu'!\n"},
      {"not a register", nullptr, R"({"layout":{"chains":[["m1"]]}})", task0,
       "Can't apply the layout of 'layout.json' (MORVEL_LAYOUT): 'm1' is not a register (it is MUX)!\n"},
      {"repeated", nullptr, R"({"layout":{"scan_type":"ordered","chains":[["ra"],["rb","ra"]]}})", task0,
       "Can't apply the layout of 'layout.json' (MORVEL_LAYOUT): register 'ra' appears more than once!\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TempDir dir;
    writeFile(dir.file("alu.cir"), readFile(std::string(EXAMPLES_DIR) + "/alu.cir"));
    writeFile(dir.file("alu.txt"), "earlier results\n");
    std::unique_ptr<EnvScope> mode, layout;
    if (k.analysis != nullptr) mode = std::make_unique<EnvScope>("MORVEL_ANALYSIS", k.analysis);
    if (k.layout != nullptr) {
      writeFile(dir.file("layout.json"), k.layout);
      layout = std::make_unique<EnvScope>("MORVEL_LAYOUT", "layout.json");
    }
    auto run = runIn(dir, k.args);
    EXPECT_EQ("1", run["status"]);
    EXPECT_EQ(head + k.message, run["stderr"]);
    run.erase("status");
    run.erase("stdout");
    run.erase("stderr");
    run.erase("file layout.json");
    run.erase("file alu.cir");
    // Nothing written, nothing earlier overwritten.
    EXPECT_EQ((std::map<std::string, std::string>{{"file alu.txt", "earlier results\n"}}), run);
  }
  // A missing file and a folder.
  for (const char* path : {"missing.json", "."}) {
    TempDir dir;
    writeFile(dir.file("alu.cir"), readFile(std::string(EXAMPLES_DIR) + "/alu.cir"));
    EnvScope layout("MORVEL_LAYOUT", path);
    auto run = runIn(dir, task0);
    EXPECT_EQ("1", run["status"]) << path;
    EXPECT_EQ(1u, listFiles(dir.path()).size()) << path;
    EXPECT_NE(std::string::npos, run["stderr"].find(std::string("Can't use layout file '") + path)) << run["stderr"];
  }
}

// In sequential mode the GA scores a layout by the share of port bits whose controllability
// times observability reaches kTestableProduct, a bit below it counting in proportion (with the
// mean testability at kMeanTstWeight), the share of bits both controllable and observable, and
// the share of register bits scanned. The state machine as read: 12 of its 22 port bits reach
// it (the data path from x through the multiplexer and the register to z), 20 are both
// controllable and observable (not the clocks).
TEST(SequentialMode, GaFitnessScoresTheShareOfFairlyTestableBits) {
  auto c = readCircuitText(kStateMachine);
  ASSERT_NE(nullptr, c);
  c->setAnalysisMode(AnalysisMode::Sequential);
  const int area = c->getArea(), pins = c->getNPIOs();
  Population pop("p", 1, getScanChrLen(ORDERED_SCAN, 1), ORDERED_SCAN, c.get());
  const double asRead = pop.evalFitness(0, area, pins, 0.0);
  int wholeBits = 0;
  double fairBits = 0.0;
  for (Item* i = c->getIList(); i != nullptr; i = i->getNext())
    for (Port* p = i->getPList(); p != nullptr; p = p->getNext()) {
      const double product = p->getCon() * p->getObs();
      if (product >= kTestableProduct) wholeBits += p->getNBits();
      fairBits += p->getNBits() * std::min(1.0, product / kTestableProduct);
    }
  ASSERT_EQ(22, c->getNMeasuredBits());
  ASSERT_EQ(20, c->getNTstNodes());
  EXPECT_EQ(12, wholeBits);
  EXPECT_GT(fairBits, 14.0);  // the reset and select ports just below, the comparator far below
  EXPECT_LT(fairBits, 15.0);
  EXPECT_DOUBLE_EQ(fairBits, c->getFairTstBits(kTestableProduct));
  const double tt = (1.0 - kMeanTstWeight) * fairBits / 22.0 + kMeanTstWeight * c->getTst();
  EXPECT_DOUBLE_EQ(((50.0 * tt + 20.0) / 70.0) * 100.0 * (20.0 / 22.0) * tt, asRead);

  // Scanning the state register makes more bits fair: the score rises although the share of
  // register bits scanned is now 1.
  std::string n = "5";
  ASSERT_TRUE(pop.implementScanNotation(n.data(), 0));
  const double saveArea = MAX_AREA_OVERHEAD, savePins = MAX_PIN_OVERHEAD;
  MAX_AREA_OVERHEAD = MAX_PIN_OVERHEAD = 1000.0;
  const double scanned = pop.evalFitness(0, area, pins, 0.0);
  MAX_AREA_OVERHEAD = saveArea;
  MAX_PIN_OVERHEAD = savePins;
  EXPECT_GT(c->getFairTstBits(kTestableProduct), fairBits);
  pop.deimplementDFTLayout(0);
  EXPECT_GT(scanned, asRead);
}

TEST(SequentialMode, GaRunsAreTheSameBytesForAnyThreadCountAndRecordTheMode) {
  const std::string design = generatedDesign("datapath", 60, 3);
  std::map<std::string, std::string> first;
  for (const char* threads : {"1", "2", "8"}) {
    TempDir dir;
    writeFile(dir.file("d.cir"), design);
    EnvScope mode("MORVEL_ANALYSIS", "sequential");
    EnvScope seed("MORVEL_SEED", "5");
    EnvScope t("MORVEL_THREADS", threads);
    auto run = runIn(dir, {"d.cir", "-n", "1", "1", "20", "100", "10", "0", "3"});
    ASSERT_EQ("0", run["status"]) << run["stderr"];
    if (first.empty()) {
      first = run;
      bool recorded = false;
      for (const auto& [name, text] : run)
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0)
          recorded = text.find("\"analysis\": \"sequential\",") != std::string::npos;
      EXPECT_TRUE(recorded);
    } else {
      EXPECT_EQ(first, run) << threads << " threads";
    }
  }
}

}  // namespace
