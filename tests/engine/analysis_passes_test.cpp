// The analyses visit only the ports and items that can still change; run literally (every
// ready port, every link, every item in every pass) they must leave exactly the same state:
// every port's values, sources and ready mark, every item's mark, the ready list in the same
// order, and the same messages.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "error.h"
#include "model.h"
#include "propag.h"

namespace {

// Everything an analysis leaves behind that can be told apart.
struct AnalysisState {
  struct PortState {
    const Port* port;
    double con, obs, multC;
    int nports, nclks;
    const Port* conSrc;
    const Port* obsSrc;
    bool ready;
    bool operator==(const PortState&) const = default;
  };
  std::vector<PortState> ports;
  std::vector<bool> itemsDone;
  std::vector<const Port*> readyList;
  std::string messages;
  bool operator==(const AnalysisState&) const = default;
};

AnalysisState snapshot(const Circuit& c, std::string messages) {
  AnalysisState s;
  for (Item* i = c.getIList(); i != nullptr; i = i->getNext()) {
    s.itemsDone.push_back(i->propagDone());
    for (Port* p = i->getPList(); p != nullptr; p = p->getNext())
      s.ports.push_back({p, p->getCon(), p->getObs(), p->getMultC(), p->getNPorts(),
                         p->getNClks(), p->conSrc, p->obsSrc, p->inReadyList()});
  }
  for (ReadyPort* r = c.getReadyList(); r != nullptr; r = r->getNext())
    s.readyList.push_back(r->getPort());
  s.messages = std::move(messages);
  return s;
}

// Runs the controllability analysis (and the observability analysis after it if full) with
// the literal or the indexed passes; the error count is restored so messages compare equal.
AnalysisState analyse(Circuit& c, bool literal, bool full) {
  const int errorsBefore = nerrors;
  useLiteralAnalysisPasses(literal);
  testing::internal::CaptureStderr();
  c.controllability_analysis();
  if (full) c.observability_analysis();
  std::string messages = testing::internal::GetCapturedStderr();
  useLiteralAnalysisPasses(false);
  nerrors = errorsBefore;
  return snapshot(c, std::move(messages));
}

void expectSameAnalyses(Circuit& c) {
  for (bool full : {false, true}) {
    SCOPED_TRACE(full ? "full" : "controllability only");
    const AnalysisState literal = analyse(c, true, full);
    const AnalysisState indexed = analyse(c, false, full);
    ASSERT_EQ(literal.ports.size(), indexed.ports.size());
    for (std::size_t i = 0; i < literal.ports.size(); ++i)
      ASSERT_TRUE(literal.ports[i] == indexed.ports[i]) << literal.ports[i].port->getName();
    EXPECT_EQ(literal.itemsDone, indexed.itemsDone);
    EXPECT_EQ(literal.readyList, indexed.readyList);
    EXPECT_EQ(literal.messages, indexed.messages);
  }
}

// A random circuit with every item kind, widths from a small set (so that ties are common),
// several drivers per port, loops and self-loops, links into outputs and primary inputs, and
// scan registers both declared and converted by toSreg with chains and scan pins as the GA
// layouts build them.
std::unique_ptr<Circuit> randomCircuit(unsigned seed, int items) {
  std::mt19937 rng(seed);
  auto below = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto width = [&] {
    static const int widths[] = {1, 4, 8, 8};
    return widths[below(4)];
  };
  auto c = std::make_unique<Circuit>("rnd");
  std::vector<Port*> drivers, inputs, clocks, selects;
  for (int i = 0; i < 1 + below(3); ++i)
    drivers.push_back(c->addPrimaryPort(("i" + std::to_string(i)).c_str(), width(), IN));
  if (below(2)) drivers.push_back(c->addPrimaryPort("io", width(), INOUT));
  Port* clk = c->addPrimaryPort("clk", 1, CIN_CLK);
  Port* sel = c->addPrimaryPort("sel", 1, CIN_SEL);
  std::vector<Port*> outputs;
  for (int i = 0; i < 1 + below(3); ++i)
    outputs.push_back(c->addPrimaryPort(("o" + std::to_string(i)).c_str(), width(), OUT));
  static const item_type kinds[] = {ADD, SUB, MUL, DIV, COMP, REG, REG, MUX, MUX, SREG};
  std::vector<Item*> registers;
  for (int i = 0; i < items; ++i) {
    const item_type t = kinds[below(10)];
    Item* item = c->addItem(("x" + std::to_string(i)).c_str(), t);
    const int w = width();
    if (t == SREG) {
      inputs.push_back(item->addPort("d", w, IN));
      clocks.push_back(item->addPort("c", 1, CIN_CLK));
      drivers.push_back(item->addPort("q", w, OUT));
      selects.push_back(item->addPort("SCAN_MODE", 1, CIN_SEL));
      inputs.push_back(item->addPort("SCAN_IN", 1, IN));
      drivers.push_back(item->addPort("SCAN_OUT", 1, OUT));
      continue;
    }
    const int n = t == REG ? 1 : 1 + below(3);
    for (int j = 0; j < n; ++j)
      inputs.push_back(item->addPort(("a" + std::to_string(j)).c_str(), width(),
                                     below(8) == 0 ? INOUT : IN));
    if (t == REG) clocks.push_back(item->addPort("c", 1, CIN_CLK));
    if (t == MUX)
      for (int j = 0; j < 1 + below(2); ++j)
        selects.push_back(item->addPort(("s" + std::to_string(j)).c_str(), 1, CIN_SEL));
    drivers.push_back(item->addPort("z", w, OUT));
    item->makeInnerIpaths();
    if (t == REG) registers.push_back(item);
  }
  auto any = [&](const std::vector<Port*>& v) {
    return v[static_cast<std::size_t>(below(static_cast<int>(v.size())))];
  };
  for (Port* in : inputs)
    for (int k = below(8) == 0 ? 2 : 1; k > 0; --k) any(drivers)->addToPort(in);
  for (Port* p : clocks) (below(8) ? clk : any(drivers))->addToPort(p);
  for (Port* p : selects) (below(8) ? sel : any(drivers))->addToPort(p);
  for (Port* o : outputs) any(drivers)->addToPort(o);
  for (int k = below(4); k > 0; --k) any(inputs)->addToPort(any(drivers));  // odd directions
  // Some registers become scan registers in chains, as a scan layout would make them.
  // After toSreg a register's port list begins SCAN_OUT, SCAN_IN, SCAN_MODE.
  Port* mode = nullptr;
  Item* previous = nullptr;
  for (Item* r : registers) {
    if (below(3) != 0) continue;
    r->toSreg();
    Port* scanIn = r->getPList()->getNext();
    if (mode == nullptr) {
      mode = c->addPrimaryPort("SCAN_MODE", 1, CIN_SEL);
      c->addPrimaryPort("SCAN_IN0", 1, IN)->addToPort(scanIn);
    } else {
      c->connectSREGs(previous, r);
    }
    mode->addToPort(scanIn->getNext());
    previous = r;
  }
  if (previous != nullptr)
    previous->getPList()->addToPort(c->addPrimaryPort("SCAN_OUT0", 1, OUT));
  return c;
}

TEST(AnalysisPasses, IndexedPassesMatchLiteralPassesOnRandomCircuits) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    auto c = randomCircuit(seed, 10 + static_cast<int>(seed * 7 % 150));
    expectSameAnalyses(*c);
  }
}

TEST(AnalysisPasses, BrokenStructuresAreReportedAsOftenAsByLiteralPasses) {
  // A link without destination, a link to a port without item, a register without clock and
  // an item kind without rules, beside a path a - f - r2 - z that takes several passes: the
  // literal passes report some of them in every pass.
  Circuit c("c");
  Port* a = c.addPrimaryPort("a", 4, IN);
  Port* clk = c.addPrimaryPort("clk", 1, CIN_CLK);
  Port* z = c.addPrimaryPort("z", 4, OUT);
  Item* f = c.addItem("f", ADD);
  Port* fa = f->addPort("a", 4, IN);
  Port* fo = f->addPort("o", 4, OUT);
  f->makeInnerIpaths();
  Item* r2 = c.addItem("r2", REG);
  Port* d2 = r2->addPort("d", 4, IN);
  Port* c2 = r2->addPort("c", 1, CIN_CLK);
  Port* q2 = r2->addPort("q", 4, OUT);
  r2->makeInnerIpaths();
  Item* r = c.addItem("r", REG);
  Port* d = r->addPort("d", 4, IN);
  r->addPort("q", 4, OUT);
  r->makeInnerIpaths();
  c.addItem("b", BILBO);
  Port stray("stray", 4, IN);
  a->addToPort(fa);
  clk->addToPort(c2);
  fo->addToPort(d2);
  fo->addToPort(d);
  q2->addToPort(z);
  fo->addToPort(&stray);
  expectSameAnalyses(c);
  fo->addToPort(nullptr);
  expectSameAnalyses(c);
  c.destroyReadyPortList();
}

}  // namespace
