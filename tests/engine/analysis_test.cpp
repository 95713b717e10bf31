// The controllability and observability analyses and the circuit-wide measures, on small
// circuits whose values are worked out by hand from the rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "engine_support.h"
#include "error.h"
#include "model.h"
#include "propag.h"
#include "test_support.h"

using enginetest::readCircuitText;
using testsupport::TempDir;

namespace {

// The full analysis writes its ".pro" file into the working directory: run it in a fresh one.
struct FullAnalysis {
  explicit FullAnalysis(Circuit& c)
      : out(enginetest::captureConsoleIn(dir.path(), [&] { c.testability_analysisFULL(); }).out) {}

  TempDir dir;
  std::string out;
};

Port* port(const Circuit& c, const char* name) {
  Port* p = c.getPortPtr(name);
  EXPECT_NE(p, nullptr) << name;
  return p;
}

const char* nameOf(const Port* p) { return p != nullptr ? p->getName() : "(none)"; }

// Penalty factors written out for the expectations: P(n) = 1 - n/(NP+1), Q(k) = 1 - k/(NC+1).
double P(int n, int np) { return 1.0 - static_cast<double>(n) / static_cast<double>(np + 1); }
double Q(int k, int nc) { return 1.0 - static_cast<double>(k) / static_cast<double>(nc + 1); }

struct Expected {
  const char* port;
  double value;
  const char* src;  // nullptr: no source
  int nports;
  int nclks;
  double multC;
};

void expectCon(const Circuit& c, const Expected& e) {
  SCOPED_TRACE(e.port);
  const Port* p = port(c, e.port);
  ASSERT_NE(p, nullptr);
  EXPECT_DOUBLE_EQ(p->getCon(), e.value);
  EXPECT_STREQ(nameOf(p->conSrc), e.src != nullptr ? e.src : "(none)");
  EXPECT_EQ(p->getNPorts(), e.nports);
  EXPECT_EQ(p->getNClks(), e.nclks);
  EXPECT_DOUBLE_EQ(p->getMultC(), e.multC);
}

void expectObs(const Circuit& c, const Expected& e) {
  SCOPED_TRACE(e.port);
  const Port* p = port(c, e.port);
  ASSERT_NE(p, nullptr);
  EXPECT_DOUBLE_EQ(p->getObs(), e.value);
  EXPECT_STREQ(nameOf(p->obsSrc), e.src != nullptr ? e.src : "(none)");
  EXPECT_EQ(p->getNPorts(), e.nports);
  EXPECT_EQ(p->getNClks(), e.nclks);
  EXPECT_DOUBLE_EQ(p->getMultC(), e.multC);
}

// Input, adder, register, multiplexer, output: NP = 16 + 9 + 17 = 42, NC = 1.
const char* const kExample = testsupport::kExampleCircuit;

}  // namespace

TEST(Analysis, PrimaryInputStraightToPrimaryOutput) {
  auto c = readCircuitText("CIR c a(in,4) z(out,4)\nLINK c.a -> c.z\n");
  ASSERT_NE(c, nullptr);
  FullAnalysis run(*c);
  expectCon(*c, {"c.z", 1.0, "c.a", 0, 0, 1.0});
  const Port* a = port(*c, "c.a");
  EXPECT_DOUBLE_EQ(a->getObs(), 1.0);
  EXPECT_STREQ(nameOf(a->obsSrc), "c.z");
  EXPECT_EQ(a->conSrc, nullptr);
  EXPECT_DOUBLE_EQ(a->getTst(), 1.0);
  EXPECT_DOUBLE_EQ(c->getCon(), 1.0);
  EXPECT_DOUBLE_EQ(c->getObs(), 1.0);
  EXPECT_DOUBLE_EQ(c->getTst(), 1.0);
}

TEST(Analysis, FullAnalysisPrintsProgressAndWritesPropagationFile) {
  auto c = readCircuitText("CIR c a(in,4) z(out,4)\nLINK c.a -> c.z\n");
  ASSERT_NE(c, nullptr);
  FullAnalysis run(*c);
  EXPECT_EQ(run.out,
            "Running testability analysis (current part: \rTestability analysis done.            "
            "                                       \n"
            "Writing propagation info to 'c.pro' (ASCII text format)...\n");
  EXPECT_EQ(testsupport::readFile(run.dir.file("c.pro")),
            "U O c.z I(0.0) O(0.0);\nU I c.a I(0.0) O(0.0);\n");
}

TEST(Analysis, ControllabilityThroughAdderRegisterAndMultiplexer) {
  auto c = readCircuitText(kExample);
  ASSERT_NE(c, nullptr);
  c->testability_analysis();  // leaves the controllability bookkeeping in the ports
  const int NP = 42, NC = 1;
  EXPECT_EQ(c->getNClks(), NC);
  // Equal inputs: the first in list order (the later-declared i2) is the source.
  const double add = 1.0 * P(8, NP) * Q(0, NC) * 1.0;
  expectCon(*c, {"add1.o", add, "add1.i2", 8, 0, 1.0});
  expectCon(*c, {"r1.d", add, "add1.o", 8, 0, 1.0});
  const double reg = 1.0 * 1.0 * P(9, NP) * Q(1, NC);
  expectCon(*c, {"r1.q", reg, "r1.d", 9, 1, 1.0});
  expectCon(*c, {"m1.x", reg, "r1.q", 9, 1, 1.0});
  const double mux = 1.0 * P(1, NP) * Q(0, NC) * 1.0;
  expectCon(*c, {"m1.o", mux, "m1.y", 1, 0, 1.0});
  expectCon(*c, {"c1.z", mux, "m1.o", 1, 0, 1.0});
  expectCon(*c, {"c1.a", 1.0, nullptr, 0, 0, 1.0});
}

TEST(Analysis, ObservabilityThroughMultiplexerRegisterAndAdder) {
  auto c = readCircuitText(kExample);
  ASSERT_NE(c, nullptr);
  FullAnalysis run(*c);
  const int NP = 42, NC = 1;
  const double mux = 1.0 * P(1, NP) * Q(0, NC) * 1.0;
  expectObs(*c, {"m1.o", 1.0, "c1.z", 0, 0, 1.0});
  expectObs(*c, {"m1.x", mux, "m1.o", 1, 0, 1.0});
  expectObs(*c, {"m1.y", mux, "m1.o", 1, 0, 1.0});
  expectObs(*c, {"r1.q", mux, "m1.x", 1, 0, 1.0});
  const double reg = 1.0 * 1.0 * P(2, NP) * Q(1, NC);
  expectObs(*c, {"r1.d", reg, "r1.q", 2, 1, 1.0});
  expectObs(*c, {"add1.o", reg, "r1.d", 2, 1, 1.0});
  // Each adder input is observed while the other operand's 8 bits are driven.
  const double add = 1.0 * P(10, NP) * Q(1, NC) * 1.0;
  expectObs(*c, {"add1.i1", add, "add1.o", 10, 1, 1.0});
  expectObs(*c, {"add1.i2", add, "add1.o", 10, 1, 1.0});
  expectObs(*c, {"c1.b", add, "add1.i2", 10, 1, 1.0});
  // c1.a drives m1.y and add1.i1; m1.y is ready first.
  expectObs(*c, {"c1.a", mux, "m1.y", 1, 0, 1.0});
  // Control ports are never observed; con is left as the first analysis found it.
  EXPECT_DOUBLE_EQ(port(*c, "r1.c")->getObs(), 0.0);
  EXPECT_DOUBLE_EQ(port(*c, "m1.o")->getCon(), mux);
  EXPECT_DOUBLE_EQ(port(*c, "m1.o")->getTst(), (mux + 1.0) * 0.5);
}

TEST(Analysis, ItemPassRunsInEveryIteration) {
  // In the first iteration the link pass copies the inputs and the adder is due at once. Had
  // the item pass been skipped because links were copied, c.z (ready since the first link
  // pass) would reach r1.d before the adder's output does.
  auto c = readCircuitText(
      "CIR c a(in,4) e(in,4) clk(clk,1) z(out,4) o(out,4)\n"
      "ITM add1(ADD) i1(in,4) i2(in,4) o(out,4)\n"
      "ITM r1(REG) d(in,4) c(clk,1) q(out,4)\n"
      "LINK c.a -> add1.i1 add1.i2\n"
      "LINK c.e -> c.z\n"
      "LINK c.z -> r1.d\n"
      "LINK add1.o -> r1.d\n"
      "LINK c.clk -> r1.c\n"
      "LINK r1.q -> c.o\n");
  ASSERT_NE(c, nullptr);
  c->testability_analysis();
  const int NP = 8 + 5;
  const double add = 1.0 * P(4, NP) * Q(0, 1) * 1.0;
  expectCon(*c, {"r1.d", add, "add1.o", 4, 0, 1.0});
  expectCon(*c, {"c.z", 1.0, "c.e", 0, 0, 1.0});
}

TEST(Analysis, MultiplexerInALoopIsReachedThroughItsPartialRule) {
  // m1.y is fed back from m1's own output through r1, so m1 is never due before its output
  // is known: the partial rule makes the output ready from the select line and m1.x.
  auto c = readCircuitText(
      "CIR c a(in,8) clk(clk,1) s(sel,1) z(out,8)\n"
      "ITM m1(MUX) x(in,8) y(in,8) s(sel,1) o(out,8)\n"
      "ITM r1(REG) d(in,8) c(clk,1) q(out,8)\n"
      "LINK c.a -> m1.x\n"
      "LINK c.s -> m1.s\n"
      "LINK c.clk -> r1.c\n"
      "LINK m1.o -> r1.d c.z\n"
      "LINK r1.q -> m1.y\n");
  ASSERT_NE(c, nullptr);
  c->testability_analysis();
  const int NP = 17 + 9, NC = 1;
  const double mux = 1.0 * P(1, NP) * Q(0, NC) * 1.0;
  expectCon(*c, {"m1.o", mux, "m1.x", 1, 0, 1.0});
  expectCon(*c, {"c.z", mux, "m1.o", 1, 0, 1.0});
  const double reg = 1.0 * 1.0 * P(2, NP) * Q(1, NC);
  expectCon(*c, {"r1.q", reg, "r1.d", 2, 1, 1.0});
  expectCon(*c, {"m1.y", reg, "r1.q", 2, 1, 1.0});
  // The full rule ran once m1.y was ready; the output did not rise, the item is done.
  EXPECT_TRUE(c->getItemPtr("m1")->propagDone());
}

TEST(Analysis, PartialMultiplexerRuleNeedsAllSelectLines) {
  Circuit c("c");
  Item* m = c.addItem("m", MUX);
  Port* x = m->addPort("x", 4, IN);
  Port* s0 = m->addPort("s0", 1, CIN_SEL);
  Port* s1 = m->addPort("s1", 1, CIN_SEL);
  Port* o = m->addPort("o", 4, OUT);
  x->setCon(1.0);
  x->setMultC(1.0);
  s0->setCon(0.5);
  s1->setCon(0.5);
  c.addReadyPort(x);
  c.addReadyPort(s0);
  EXPECT_FALSE(semiPropagMuxCon(m, 10, 0));
  EXPECT_FALSE(o->inReadyList());
  c.addReadyPort(s1);
  EXPECT_TRUE(semiPropagMuxCon(m, 10, 0));
  EXPECT_DOUBLE_EQ(o->getCon(), 1.0 * P(2, 10) * Q(0, 0) * 0.25);
  EXPECT_DOUBLE_EQ(o->getMultC(), 0.25);
  EXPECT_EQ(o->conSrc, x);
  EXPECT_TRUE(o->inReadyList());
  // Not raised again: false, the output stays ready.
  EXPECT_FALSE(semiPropagMuxCon(m, 10, 0));
  EXPECT_TRUE(o->inReadyList());
  c.destroyReadyPortList();
}

namespace {

// One scan register between primary ports; w is the width of its parallel input and output.
std::string scanRegister(int w) {
  const std::string W = std::to_string(w);
  return "CIR c a(in," + W + ") si(in,1) clk(clk,1) m(sel,1) q(out," + W + ") so(out,1)\n" +
         "ITM s1(SREG) d(in," + W + ") SCAN_IN(in,1) c(clk,1) mode(sel,1) q(out," + W +
         ") SCAN_OUT(out,1)\n"
         "LINK c.a -> s1.d\n"
         "LINK c.si -> s1.SCAN_IN\n"
         "LINK c.clk -> s1.c\n"
         "LINK c.m -> s1.mode\n"
         "LINK s1.q -> c.q\n"
         "LINK s1.SCAN_OUT -> c.so\n";
}

}  // namespace

TEST(Analysis, ScanRegisterSerialAndParallelPaths) {
  auto c = readCircuitText(scanRegister(4));
  ASSERT_NE(c, nullptr);
  const int NP = 5 + 2, NC = 4;
  EXPECT_EQ(c->getNClks(), NC);
  EXPECT_EQ(regWidth(c->getItemPtr("s1")), 4);
  c->testability_analysis();
  // Shifting the word in costs regWidth clocks, loading it in parallel one.
  expectCon(*c, {"s1.SCAN_OUT", 1.0 * P(2, NP) * Q(4, NC) * 1.0, "s1.SCAN_IN", 2, 4, 1.0});
  expectCon(*c, {"s1.q", 1.0 * P(2, NP) * Q(1, NC) * 1.0, "s1.d", 2, 1, 1.0});

  FullAnalysis run(*c);
  expectObs(*c, {"s1.d", 1.0 * P(2, NP) * Q(1, NC) * 1.0, "s1.q", 2, 1, 1.0});
  // The serial input pays regWidth clocks on both paths; the tie goes to the parallel output.
  expectObs(*c, {"s1.SCAN_IN", 1.0 * P(2, NP) * Q(4, NC) * 1.0, "s1.q", 2, 4, 1.0});
}

TEST(Analysis, ScanRegisterTieGoesToParallelPath) {
  auto c = readCircuitText(scanRegister(1));
  ASSERT_NE(c, nullptr);
  c->testability_analysis();
  const int NP = 2 + 2, NC = 1;
  const double v = 1.0 * P(2, NP) * Q(1, NC) * 1.0;
  expectCon(*c, {"s1.q", v, "s1.d", 2, 1, 1.0});
  expectCon(*c, {"s1.SCAN_OUT", v, "s1.SCAN_IN", 2, 1, 1.0});
}

TEST(Analysis, ScanRegisterWithScanInItsNameHasNoParallelPorts) {
  auto c = readCircuitText(
      "CIR c a(in,4) clk(clk,1) m(sel,1) q(out,4)\n"
      "ITM SCANREG(SREG) d(in,4) si(in,1) c(clk,1) mode(sel,1) q(out,4) so(out,1)\n"
      "LINK c.a -> SCANREG.d SCANREG.si\n"
      "LINK c.clk -> SCANREG.c\n"
      "LINK c.m -> SCANREG.mode\n"
      "LINK SCANREG.q -> c.q\n");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->getNClks(), 0);
  EXPECT_EQ(regWidth(c->getItemPtr("SCANREG")), 1);
  FullAnalysis run(*c);
  EXPECT_DOUBLE_EQ(port(*c, "SCANREG.q")->getCon(), 0.0);
  EXPECT_DOUBLE_EQ(port(*c, "SCANREG.so")->getCon(), 0.0);
  EXPECT_DOUBLE_EQ(port(*c, "SCANREG.d")->getObs(), 0.0);
}

TEST(Analysis, ScanRegisterLackingARoleIsNeverPropagated) {
  // No parallel output: neither the full nor the partial rule writes the serial output.
  auto c = readCircuitText(
      "CIR c a(in,4) si(in,1) clk(clk,1) m(sel,1) so(out,1)\n"
      "ITM s1(SREG) d(in,4) SCAN_IN(in,1) c(clk,1) mode(sel,1) SCAN_OUT(out,1)\n"
      "LINK c.si -> s1.SCAN_IN\n"
      "LINK c.clk -> s1.c\n"
      "LINK c.m -> s1.mode\n"
      "LINK s1.SCAN_OUT -> c.so\n");
  ASSERT_NE(c, nullptr);
  const int before = nerrors;
  FullAnalysis run(*c);
  EXPECT_EQ(nerrors, before);
  EXPECT_DOUBLE_EQ(port(*c, "s1.SCAN_OUT")->getCon(), 0.0);
  EXPECT_DOUBLE_EQ(port(*c, "s1.SCAN_IN")->getObs(), 0.0);
}

TEST(Analysis, PartialScanRegisterRuleUsesReadyInputsOnly) {
  Circuit c("c");
  Item* s = c.addItem("s", SREG);
  Port* d = s->addPort("d", 2, IN);
  Port* si = s->addPort("SCAN_IN", 1, IN);
  Port* clk = s->addPort("c", 1, CIN_CLK);
  Port* mode = s->addPort("m", 1, CIN_SEL);
  Port* q = s->addPort("q", 2, OUT);
  Port* so = s->addPort("SCAN_OUT", 1, OUT);
  for (Port* p : {d, si, clk, mode}) {
    p->setCon(1.0);
    p->setMultC(1.0);
  }
  c.addReadyPort(clk);
  EXPECT_FALSE(semiPropagSRegCon(s, 10, 2));  // mode not ready
  c.addReadyPort(mode);
  EXPECT_FALSE(semiPropagSRegCon(s, 10, 2));  // no data input ready
  // Only the parallel input: the parallel output alone, one clock.
  c.addReadyPort(d);
  EXPECT_TRUE(semiPropagSRegCon(s, 10, 2));
  EXPECT_DOUBLE_EQ(q->getCon(), 1.0 * P(2, 10) * Q(1, 2) * 1.0);
  EXPECT_EQ(q->conSrc, d);
  EXPECT_DOUBLE_EQ(so->getCon(), 0.0);
  // With the serial input ready both outputs take the serial path (regWidth 2 clocks); the
  // parallel output only if that is higher, which it is not.
  c.addReadyPort(si);
  EXPECT_TRUE(semiPropagSRegCon(s, 10, 2));
  EXPECT_DOUBLE_EQ(so->getCon(), 1.0 * P(2, 10) * Q(2, 2) * 1.0);
  EXPECT_EQ(so->conSrc, si);
  EXPECT_EQ(q->conSrc, d);
  EXPECT_FALSE(s->propagDone());
  c.destroyReadyPortList();
}

TEST(Analysis, FanOutStemTakesFirstDestinationMet) {
  // c.a drives m1.x (observed through an 8-bit select) and m2.x (two multiplexers with 1-bit
  // selects, so better observed). m1.x is ready one pass earlier, and c.a keeps its value.
  auto c = readCircuitText(
      "CIR c a(in,4) s(sel,1) w(sel,8) z1(out,4) z2(out,4)\n"
      "ITM m1(MUX) x(in,4) y(in,4) s(sel,8) o(out,4)\n"
      "ITM m2(MUX) x(in,4) y(in,4) s(sel,1) o(out,4)\n"
      "ITM m3(MUX) x(in,4) y(in,4) s(sel,1) o(out,4)\n"
      "LINK c.a -> m1.x m2.x\n"
      "LINK c.w -> m1.s\n"
      "LINK c.s -> m2.s m3.s\n"
      "LINK m1.o -> c.z1\n"
      "LINK m2.o -> m3.x\n"
      "LINK m3.o -> c.z2\n");
  ASSERT_NE(c, nullptr);
  FullAnalysis run(*c);
  const int NP = 16 + 9 + 9, NC = 0;
  const double viaM1 = 1.0 * P(8, NP) * Q(0, NC) * 1.0;
  const double viaM2 = 1.0 * P(2, NP) * Q(0, NC) * 1.0;
  expectObs(*c, {"m1.x", viaM1, "m1.o", 8, 0, 1.0});
  expectObs(*c, {"m2.x", viaM2, "m2.o", 2, 0, 1.0});
  expectObs(*c, {"c.a", viaM1, "m1.x", 8, 0, 1.0});
}

TEST(Analysis, RegisterWithUnreachableClock) {
  auto c = readCircuitText(
      "CIR c a(in,4) clk(clk,1) z(out,4)\n"
      "ITM r1(REG) d(in,4) c(clk,1) q(out,4)\n"
      "LINK c.a -> r1.d\n"
      "LINK r1.q -> c.z\n");
  ASSERT_NE(c, nullptr);
  const int before = nerrors;
  FullAnalysis run(*c);
  EXPECT_EQ(nerrors, before);
  expectCon(*c, {"r1.d", 1.0, "c.a", 0, 0, 0.0});  // bookkeeping holds observability now
  EXPECT_DOUBLE_EQ(port(*c, "r1.q")->getCon(), 0.0);
  EXPECT_EQ(port(*c, "r1.q")->conSrc, nullptr);
  EXPECT_DOUBLE_EQ(port(*c, "r1.q")->getObs(), 1.0);
  EXPECT_DOUBLE_EQ(port(*c, "r1.d")->getObs(), 0.0);
  EXPECT_EQ(port(*c, "r1.d")->obsSrc, nullptr);
  EXPECT_DOUBLE_EQ(port(*c, "c.a")->getObs(), 0.0);
  EXPECT_FALSE(c->getItemPtr("r1")->propagDone());
}

TEST(Analysis, RegisterRuleAddsOutputEvenWhenNothingRises) {
  Circuit c("c");
  Item* r = c.addItem("r", REG);
  Port* d = r->addPort("d", 4, IN);
  Port* clk = r->addPort("c", 1, CIN_CLK);
  Port* q = r->addPort("q", 4, OUT);
  c.addReadyPort(d);
  c.addReadyPort(clk);  // ready, but with con 0
  EXPECT_TRUE(c.itemsConPropag());
  EXPECT_TRUE(q->inReadyList());
  EXPECT_DOUBLE_EQ(q->getCon(), 0.0);
  EXPECT_EQ(q->conSrc, nullptr);
  EXPECT_TRUE(r->propagDone());
  EXPECT_FALSE(c.itemsConPropag());  // done items are skipped
  c.destroyReadyPortList();
}

TEST(Analysis, ItemsWithoutRulesAreReported) {
  // A register without a clock and an item kind without rules: reported once by the
  // controllability pass (the item is then done) and in every observability pass.
  Circuit c("c");
  Port* a = c.addPrimaryPort("a", 4, IN);
  Port* z = c.addPrimaryPort("z", 4, OUT);
  Item* r = c.addItem("r", REG);
  Port* d = r->addPort("d", 4, IN);
  Port* q = r->addPort("q", 4, OUT);
  d->addToPort(q);
  a->addToPort(d);
  q->addToPort(z);
  c.addItem("b", BILBO);
  const int n = nerrors;
  testing::internal::CaptureStderr();
  c.controllability_analysis();
  c.observability_analysis();
  const std::string err = testing::internal::GetCapturedStderr();
  auto msg = [](int i, const char* text) {
    return "ERROR(" + std::to_string(i) + "): " + text;
  };
  EXPECT_EQ(err, msg(n + 1, "'b' item type is unknown!\n") + msg(n + 2, "'r' port(s) missing!\n") +
                     msg(n + 3, "'b' item type is unknown!\n") +
                     msg(n + 4, "'r' port(s) missing!\n"));
  EXPECT_EQ(nerrors, n + 4);
  EXPECT_DOUBLE_EQ(q->getCon(), 0.0);
}

TEST(Analysis, ReducedAnalysisGivesHalfTheControllability) {
  auto c = readCircuitText(kExample);
  ASSERT_NE(c, nullptr);
  {
    FullAnalysis run(*c);  // observability set first, so the reduced run must clear it
  }
  c->testability_analysis();
  for (Item* i = c->getIList(); i != nullptr; i = i->getNext())
    for (Port* p = i->getPList(); p != nullptr; p = p->getNext()) {
      EXPECT_EQ(p->getObs(), 0.0) << p->getName();
      EXPECT_EQ(p->getTst(), p->getCon() * 0.5) << p->getName();
    }
  EXPECT_EQ(c->getObs(), 0.0);
  EXPECT_EQ(c->getTst(), c->getCon() * 0.5);
  EXPECT_GT(c->getCon(), 0.0);
  EXPECT_EQ(c->getNObsNodes(), 0);
}

TEST(Analysis, RepeatedAnalysesGiveTheSameResult) {
  auto c = readCircuitText(kExample);
  ASSERT_NE(c, nullptr);
  std::string first, second;
  {
    FullAnalysis run(*c);
    first = testsupport::readFile(run.dir.file("c1.pro"));
  }
  c->testability_analysis();
  {
    FullAnalysis run(*c);
    second = testsupport::readFile(run.dir.file("c1.pro"));
  }
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(first, second);
}

TEST(Measures, AveragesCountDataPortsOnceAndNodeCountsCountBits) {
  // Only c.a (16 bits) and the select line are controllable; c.z is observable.
  auto c = readCircuitText("CIR c a(in,16) s(sel,1) z(out,8)\n");
  ASSERT_NE(c, nullptr);
  FullAnalysis run(*c);
  EXPECT_DOUBLE_EQ(c->getCon(), 1.0 / 2.0);  // c.a and c.z count, the select line does not
  EXPECT_DOUBLE_EQ(c->getObs(), 1.0 / 2.0);
  EXPECT_DOUBLE_EQ(c->getTst(), (0.5 + 0.5) / 2.0);
  EXPECT_EQ(c->getNConNodes(), 17);
  EXPECT_EQ(c->getNObsNodes(), 8);
  EXPECT_EQ(c->getNTstNodes(), 0);
}

TEST(Measures, CircuitWithoutDataPortsAveragesToZero) {
  auto c = readCircuitText("CIR c s(sel,1)\n");
  ASSERT_NE(c, nullptr);
  FullAnalysis run(*c);
  EXPECT_EQ(c->getCon(), 0.0);
  EXPECT_EQ(c->getObs(), 0.0);
  EXPECT_EQ(c->getTst(), 0.0);
  EXPECT_EQ(c->getNConNodes(), 1);
}

TEST(ReadyList, AddsAtTheHeadOnceAndClearsOnDestroy) {
  Circuit c("c");
  Port* a = c.addPrimaryPort("a", 2, IN);
  Port* b = c.addPrimaryPort("b", 3, IN);
  ASSERT_NE(c.addReadyPort(a), nullptr);
  ASSERT_NE(c.addReadyPort(b), nullptr);
  EXPECT_EQ(c.addReadyPort(a), nullptr);  // already ready, no message
  EXPECT_EQ(c.getReadyList()->getPort(), b);
  EXPECT_EQ(c.getReadyList()->getNext()->getPort(), a);
  EXPECT_EQ(c.getReadyList()->getNext()->getNext(), nullptr);

  b->setCon(0.5);
  b->setMultC(0.25);
  b->setNPorts(3);
  b->setNClks(1);
  testing::internal::CaptureStdout();
  c.dumpReadyPorts();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\nDumping ReadyPorts of circuit 'c': \n"
            "c.b nports=3 nclks=1 con=0.500000 obs=0.000000 multC=0.250000\n"
            "c.a nports=0 nclks=0 con=0.000000 obs=0.000000 multC=0.000000\n"
            "\n");

  c.destroyReadyPortList();
  EXPECT_EQ(c.getReadyList(), nullptr);
  EXPECT_FALSE(a->inReadyList());
  EXPECT_FALSE(b->inReadyList());
  EXPECT_EQ(b->getMultC(), 0.0);
  EXPECT_EQ(b->getNPorts(), 0);
  EXPECT_EQ(b->getNClks(), 0);
  EXPECT_EQ(b->getCon(), 0.5);  // the measure itself stays
  testing::internal::CaptureStdout();
  c.dumpReadyPorts();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\nDumping ReadyPorts of circuit 'c': list is empty\n\n");
}

TEST(ReadyList, NullPortIsReported) {
  Circuit c("c");
  const int n = nerrors;
  testing::internal::CaptureStderr();
  EXPECT_EQ(c.addReadyPort(nullptr), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR(" + std::to_string(n + 1) +
                "): Port *ptr in Circuit::addReadyPort(Port *ptr) is NULL!\n");
}

TEST(ReadyList, ResetPropagatedItemsClearsEveryMark) {
  Circuit c("c");
  Item* a = c.addItem("a", ADD);
  Item* m = c.addItem("m", MUX);
  a->setPropagDone(true);
  m->setPropagDone(true);
  c.ResetPropagatedItems();
  EXPECT_FALSE(a->propagDone());
  EXPECT_FALSE(m->propagDone());
}

TEST(Rules, FunctionalUnitTakesBestInputAndOtherOperands) {
  // a has con 1.0, b 0.5: a is the source; the output carries b's 0.5 and b's bits.
  Circuit c("c");
  Item* f = c.addItem("f", MUL);
  Port* a = f->addPort("a", 4, IN);
  Port* b = f->addPort("b", 6, IN);
  Port* o = f->addPort("o", 8, OUT);
  f->makeInnerIpaths();
  a->setCon(1.0);
  a->setMultC(1.0);
  a->setNPorts(3);
  a->setNClks(1);
  b->setCon(0.5);
  b->setMultC(0.5);
  EXPECT_TRUE(propagFUCon(f, 20, 2));
  EXPECT_EQ(o->conSrc, a);
  EXPECT_EQ(o->getNPorts(), 3 + 10 - 4);
  EXPECT_EQ(o->getNClks(), 1);
  EXPECT_DOUBLE_EQ(o->getMultC(), 0.5);
  EXPECT_DOUBLE_EQ(o->getCon(), 1.0 * P(9, 20) * Q(1, 2) * 0.5);
  EXPECT_TRUE(o->inReadyList());
  EXPECT_FALSE(propagFUCon(f, 20, 2));  // equal value: nothing changes
  c.destroyReadyPortList();
}

TEST(Rules, FunctionalUnitWithoutInnerPathsIsNotPropagated) {
  Circuit c("c");
  Item* f = c.addItem("f", ADD);
  Port* a = f->addPort("a", 4, IN);
  Port* o = f->addPort("o", 4, OUT);
  a->setCon(1.0);
  a->setMultC(1.0);
  o->setObs(1.0);
  o->setMultC(1.0);
  EXPECT_FALSE(propagFUCon(f, 8, 0));
  EXPECT_FALSE(propagFUObs(f, 8, 0));
  EXPECT_EQ(o->getCon(), 0.0);
  EXPECT_EQ(a->getObs(), 0.0);
}

TEST(Rules, MultiplexerWithUncontrollableSelectHidesItsInputs) {
  Circuit c("c");
  Item* m = c.addItem("m", MUX);
  Port* x = m->addPort("x", 4, IN);
  Port* y = m->addPort("y", 4, INOUT);
  m->addPort("s", 1, CIN_SEL);  // con 0
  Port* o = m->addPort("o", 4, OUT);
  o->setObs(1.0);
  o->setMultC(1.0);
  EXPECT_FALSE(propagMuxObs(m, 10, 0));
  EXPECT_EQ(x->getObs(), 0.0);
  m->getPList()->getNext()->setCon(1.0);  // the select line
  EXPECT_TRUE(propagMuxObs(m, 10, 0));
  EXPECT_DOUBLE_EQ(x->getObs(), 1.0 * P(1, 10) * Q(0, 0) * 1.0);
  EXPECT_EQ(x->obsSrc, o);
  EXPECT_EQ(y->getObs(), 0.0);  // only IN ports are observed through a multiplexer
  EXPECT_FALSE(m->propagDone());
  EXPECT_FALSE(propagMuxObs(m, 10, 0));
  c.destroyReadyPortList();
}

TEST(Rules, RulesWithoutCircuitReportAndStillWrite) {
  Item f("f", ADD);
  Port* a = f.addPort("a", 4, IN);
  Port* o = f.addPort("o", 4, OUT);
  f.makeInnerIpaths();
  a->setCon(1.0);
  a->setMultC(1.0);
  const int n = nerrors;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(propagFUCon(&f, 4, 0));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR(" + std::to_string(n + 1) +
                "): propagFUCon: Can't add new circuit ready port (itm pointer to circuit object "
                "is NULL)\n");
  EXPECT_DOUBLE_EQ(o->getCon(), 1.0 * P(0, 4));
  EXPECT_FALSE(o->inReadyList());
}
