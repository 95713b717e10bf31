// The sequential analysis mode (see sequential.h): its scan-register rules and the time frames
// that go on where the seed's controllability propagation stalls.
#include "sequential.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "propag.h"

const char* analysisModeName(AnalysisMode mode) {
  return mode == AnalysisMode::Sequential ? "sequential" : "seed";
}

bool analysisModeFromEnvironment(AnalysisMode& mode, std::string& why) {
  const char* text = std::getenv("MORVEL_ANALYSIS");
  mode = AnalysisMode::Seed;
  if (text == nullptr || std::strcmp(text, "seed") == 0) return true;
  if (std::strcmp(text, "sequential") == 0) {
    mode = AnalysisMode::Sequential;
    return true;
  }
  std::string shown(text, strnlen(text, MAX_STR_LEN));
  for (char& ch : shown)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) ch = '?';
  why = "MORVEL_ANALYSIS must be 'seed' or 'sequential': '" + shown + "' given";
  return false;
}

// ---------------------------------------------------------------------------------------------
// Scan registers

namespace {

// A shift through a scan register costs one clock, whatever its width: the chains are shifted in
// test mode, and their length costs test time, not the coverage the estimate is about (the seed
// charges the register's width, so a register far up a long chain would count for nothing).
constexpr int kShiftClocks = 1;

// A path through a scan register from port end (the input a value comes from, or the output it
// is observed at): one port bit (the clock, or the scan mode while shifting), clks clock cycles,
// and the side inputs' controllability multcons.
RegisterPath seqPath(Port* end, int clks, double multcons, int nports, int nclks) {
  return registerPath(end, 1, clks, multcons, nports, nclks, SideInputs::First);
}

// The better of two paths; ties and an invalid first go to the second (the parallel path).
const RegisterPath& better(const RegisterPath& a, const RegisterPath& b) {
  if (!b.valid) return a;
  return a.valid && a.value > b.value ? a : b;
}

// The scan mode of a scan register: its select port with "SCAN" in its full name, else the
// select port the seed's rules take (the last one in list order).
Port* scanModePort(const Item* iptr, Port* fallback) {
  for (Port* p = iptr->getPList(); p != nullptr; p = p->getNext())
    if (p->getType() == CIN_SEL && isScanPort(p)) return p;
  return fallback;
}

// Every select port of the register other than its scan mode is reached, as a plain register
// needs its own (reset, load enable) before it is propagated.
bool registerSelectsReady(const Item* iptr, const Port* mode) {
  for (const Port* p = iptr->getPList(); p != nullptr; p = p->getNext())
    if (p->getType() == CIN_SEL && p != mode && !p->inReadyList()) return false;
  return true;
}

}  // namespace

bool seqPropagSRegCon(Item* iptr, int nports, int nclks) {
  const SRegPorts all = findSRegPorts(iptr, false);
  if (!all.complete()) return false;
  Port* mode = scanModePort(iptr, all.mode);
  Port* clk = all.clk;
  if (!clk->inReadyList()) return false;
  RegisterPath serial, parallel;
  if (all.serIn->inReadyList() && mode->inReadyList() && all.serIn->getCon() > 0.0)
    serial = seqPath(all.serIn, kShiftClocks, clk->getCon() * mode->getCon(), nports, nclks);
  const bool parallelReady = all.parIn->inReadyList() && registerSelectsReady(iptr, mode);
  if (parallelReady && all.parIn->getCon() > 0.0 && clk->getCon() > 0.0)
    parallel = seqPath(all.parIn, 1, clk->getCon(), nports, nclks);
  const bool serRaised = raiseConAlong(iptr, all.serOut, serial);
  const bool parRaised = raiseConAlong(iptr, all.parOut, better(serial, parallel));
  // Like a plain register's output, the parallel output is reached once its inputs are, even
  // when its value did not rise.
  if (parallelReady)
    if (Circuit* c = iptr->getCircuit()) c->addReadyPort(all.parOut);
  return serRaised || parRaised;
}

bool seqPropagSRegObs(Item* iptr, int nports, int nclks) {
  const SRegPorts r = findSRegPorts(iptr, false);
  if (!r.complete()) return false;
  Port* mode = scanModePort(iptr, r.mode);
  const double clk = r.clk->getCon();
  if (!(clk > 0.0)) return false;
  const double shifting = clk * mode->getCon();
  RegisterPath shiftOut, parallel, serialToParallel;
  if (r.serOut->getObs() > 0.0 && shifting > 0.0)
    shiftOut = seqPath(r.serOut, kShiftClocks, shifting, nports, nclks);
  if (r.parOut->getObs() > 0.0) {
    parallel = seqPath(r.parOut, 1, clk, nports, nclks);
    if (shifting > 0.0)
      serialToParallel = seqPath(r.parOut, kShiftClocks, shifting, nports, nclks);
  }
  const bool parRaised = raiseObsAlong(iptr, r.parIn, better(shiftOut, parallel));
  const bool serRaised = raiseObsAlong(iptr, r.serIn, better(shiftOut, serialToParallel));
  return parRaised || serRaised;
}

// ---------------------------------------------------------------------------------------------
// Time frames

namespace {

// Position of the item of p in items, or -1.
int positionOf(const std::vector<Item*>& items, const Item* item) {
  if (item == nullptr) return -1;
  const int i = item->getAnalysisSlot();
  if (i < 0 || static_cast<std::size_t>(i) >= items.size()) return -1;
  return items[static_cast<std::size_t>(i)] == item ? i : -1;
}

// The items that lie on a feedback loop: those in a strongly connected component of more than
// one item, or with a link from one of their outputs to one of their own ports. Primary ports
// are no part of a loop. Tarjan's algorithm, without recursion.
// Working memory of the searches for loops, kept from one run to the next on each thread (the GA
// analyses many layouts of one circuit).
struct LoopSearchScratch {
  std::vector<int> first, successors, order, low, stack;
  std::vector<char> onStack;
  std::vector<std::pair<int, int>> calls;
};
thread_local LoopSearchScratch loopScratch;

std::vector<char> itemsOnLoops(const std::vector<Item*>& items) {
  const std::size_t n = items.size();
  LoopSearchScratch& w = loopScratch;
  std::vector<int>& first = w.first;
  std::vector<int>& successors = w.successors;
  first.assign(n + 1, 0);
  successors.clear();
  std::vector<char> onLoop(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    first[i] = static_cast<int>(successors.size());
    const Item* a = items[i];
    if (a->getType() == UUA) continue;
    for (const Port* s = a->getPList(); s != nullptr; s = s->getNext()) {
      if (a->getType() == SREG && isScanPort(s)) continue;  // a scan chain is no functional loop
      for (const LinkToPort* l = s->getLinkToPortPtr(); l != nullptr; l = l->getNext()) {
        const Port* d = l->getPort();
        if (d == nullptr) continue;
        const int j = positionOf(items, d->getItem());
        if (j < 0 || items[static_cast<std::size_t>(j)]->getType() == UUA) continue;
        if (static_cast<std::size_t>(j) == i) {
          if (s->getType() == OUT) onLoop[i] = 1;
          continue;
        }
        successors.push_back(j);
      }
    }
  }
  first[n] = static_cast<int>(successors.size());

  std::vector<int>& order = w.order;
  std::vector<int>& low = w.low;
  std::vector<int>& stack = w.stack;
  std::vector<char>& onStack = w.onStack;
  std::vector<std::pair<int, int>>& calls = w.calls;  // (item, next successor index)
  order.assign(n, -1);
  low.assign(n, 0);
  stack.clear();
  onStack.assign(n, 0);
  calls.clear();
  int counter = 0;
  for (std::size_t root = 0; root < n; ++root) {
    if (order[root] >= 0) continue;
    calls.emplace_back(static_cast<int>(root), first[root]);
    order[root] = low[root] = counter++;
    stack.push_back(static_cast<int>(root));
    onStack[root] = 1;
    while (!calls.empty()) {
      auto& [v, k] = calls.back();
      const std::size_t sv = static_cast<std::size_t>(v);
      if (k < first[sv + 1]) {
        const int w = successors[static_cast<std::size_t>(k++)];
        const std::size_t sw = static_cast<std::size_t>(w);
        if (order[sw] < 0) {
          order[sw] = low[sw] = counter++;
          stack.push_back(w);
          onStack[sw] = 1;
          calls.emplace_back(w, first[sw]);
        } else if (onStack[sw] && order[sw] < low[sv]) {
          low[sv] = order[sw];
        }
        continue;
      }
      if (low[sv] == order[sv]) {
        // The component is the top of the stack down to v.
        std::size_t bottom = stack.size();
        while (stack[bottom - 1] != v) --bottom;
        --bottom;
        if (stack.size() - bottom > 1)
          for (std::size_t m = bottom; m < stack.size(); ++m)
            onLoop[static_cast<std::size_t>(stack[m])] = 1;
        for (std::size_t m = bottom; m < stack.size(); ++m)
          onStack[static_cast<std::size_t>(stack[m])] = 0;
        stack.resize(bottom);
      }
      const int done = v;
      calls.pop_back();
      if (!calls.empty()) {
        const std::size_t parent = static_cast<std::size_t>(calls.back().first);
        low[parent] = std::min(low[parent], low[static_cast<std::size_t>(done)]);
      }
    }
  }
  return onLoop;
}

bool selectsReady(const Item* item) {
  for (const Port* p = item->getPList(); p != nullptr; p = p->getNext())
    if (p->getType() == CIN_SEL && !p->inReadyList()) return false;
  return true;
}

// The reached select port other than a scan mode with the highest controllability (the first
// in list order on ties).
Port* bestSelect(const Item* item) {
  Port* best = nullptr;
  for (Port* p = item->getPList(); p != nullptr; p = p->getNext())
    if (p->getType() == CIN_SEL && !isScanPort(p) && p->inReadyList() && p->getCon() > 0.0 &&
        (best == nullptr || p->getCon() > best->getCon()))
      best = p;
  return best;
}

// The loops a controllability run found, kept for the observability run that follows it on the
// same circuit (both stages ask; the structure does not change in between).
struct LoopCache {
  const Circuit* circuit = nullptr;
  std::size_t items = 0;
  std::vector<char> onLoop;
};
thread_local LoopCache loopCache;

const std::vector<char>& loopsOf(const Circuit& c, const std::vector<Item*>& items, bool fresh) {
  if (fresh || loopCache.circuit != &c || loopCache.items != items.size()) {
    loopCache.onLoop = itemsOnLoops(items);
    loopCache.circuit = &c;
    loopCache.items = items.size();
  }
  return loopCache.onLoop;
}

// Items waiting for their rule, first come first served, each at most once at a time and at most
// kMaxSequentialApplications times in all. Its memory is kept between runs on each thread.
class WorkList {
 public:
  WorkList(const Circuit&, std::size_t n) : m(memory()) {
    m.list.clear();
    m.queued.assign(n, 0);
    m.applied.assign(n, 0);
  }
  void add(int i) {
    const std::size_t k = static_cast<std::size_t>(i);
    if (m.queued[k] || m.applied[k] >= kMaxSequentialApplications) return;
    m.queued[k] = 1;
    m.list.push_back(i);
  }
  // The next item to apply, or -1 when none is waiting.
  int next() {
    if (head == m.list.size()) return -1;
    const int i = m.list[head++];
    m.queued[static_cast<std::size_t>(i)] = 0;
    ++m.applied[static_cast<std::size_t>(i)];
    return i;
  }

 private:
  struct Memory {
    std::vector<int> list;
    std::vector<char> queued;
    std::vector<int> applied;
  };
  static Memory& memory() {
    thread_local Memory mem;
    return mem;
  }
  Memory& m;
  std::size_t head = 0;
};

double valueOf(const Port* p, Direction d) {
  return d == Direction::Con ? p->getCon() : p->getObs();
}

// A port's value and path as they stood before a rule was applied again.
struct Saved {
  Port* port;
  double value;
  double multC;
  int nports;
  int nclks;
  Port* src;
};

Saved save(Port* p, Direction d) {
  return {p, valueOf(p, d), p->getMultC(), p->getNPorts(), p->getNClks(),
          d == Direction::Con ? p->conSrc : p->obsSrc};
}

// Going round a loop again and again, a path's port bits or clocks can outgrow NP or NC, and a
// penalty fall to 0 or below (two negative penalties would even make a positive value): such a
// value is no estimate, and the stages that go round loops take it back. True when the port's
// value rose past the saved one and stays.
bool keepsRise(const Saved& o, Direction d, int np, int nc) {
  Port* p = o.port;
  if (!(valueOf(p, d) > o.value)) return false;
  if (portPenalty(p->getNPorts(), np) > 0.0 && clockPenalty(p->getNClks(), nc) > 0.0) return true;
  writeValue(p, d, o.nports, o.nclks, o.multC, o.value, o.src);
  return false;
}

// Gives p the value multC x P(ports) x Q(clks) along a path from src where both penalties are
// positive and the value beats p's own, and puts p into the ready list; true if it did.
bool raiseWithinPenalties(Circuit& c, Port* p, Direction d, int ports, int clks, double multC,
                          Port* src, int np, int nc) {
  if (!(portPenalty(ports, np) > 0.0) || !(clockPenalty(clks, nc) > 0.0)) return false;
  const double value = multC * portPenalty(ports, np) * clockPenalty(clks, nc);
  if (!(valueOf(p, d) < value)) return false;
  writeValue(p, d, ports, clks, multC, value, src);
  c.addReadyPort(p);
  return true;
}

class TimeFrames {
 public:
  TimeFrames(Circuit& c, const std::vector<Item*>& items, int np, int nc)
      : circuit(c), items(items), np(np), nc(nc), work(c, items.size()) {}

  void run() {
    const std::vector<char>& onLoop = loopsOf(circuit, items, true);
    for (std::size_t i = 0; i < items.size(); ++i) {
      Item* item = items[i];
      if (onLoop[i] && (item->getType() == REG || item->getType() == SREG)) startFromReset(item);
    }
    // The seed copies a value across a link once, when the destination is first reached; an
    // output that rose afterwards (a multiplexer's or scan register's partial rule first, its
    // full rule later: no other rule raises an output twice) left its destinations behind.
    // They take the risen value now.
    // Only where loops or scan registers are: elsewhere the seed's values stand as they are.
    bool scanRegisters = false;
    bool loops = false;
    for (std::size_t i = 0; i < items.size(); ++i) {
      scanRegisters = scanRegisters || items[i]->getType() == SREG;
      loops = loops || onLoop[i];
    }
    if (loops || scanRegisters)
      for (Item* item : items) {
        if (item->getType() != MUX && item->getType() != SREG) continue;
        for (Port* p = item->getPList(); p != nullptr; p = p->getNext())
          if (p->getType() == OUT && p->getCon() > 0.0) spread(p);
      }
    for (int i; (i = work.next()) >= 0;) {
      apply(items[static_cast<std::size_t>(i)]);
    }
  }

 private:
  Circuit& circuit;
  const std::vector<Item*>& items;
  const int np, nc;
  WorkList work;  // items whose ports rose, in the order they rose
  std::vector<Saved> outputs;  // scratch: an item's outputs before its rule

  void schedule(const Item* item) {
    const int i = positionOf(items, item);
    if (i >= 0 && item->getType() != UUA) work.add(i);
  }

  // Copies a risen value along the links of s into every port it beats.
  void spread(Port* s) {
    Item* a = s->getItem();
    for (LinkToPort* l = s->getLinkToPortPtr(); l != nullptr; l = l->getNext()) {
      Port* d = l->getPort();
      if (d == nullptr || d->getItem() == nullptr) continue;
      Item* b = d->getItem();
      if (!followedBetween(a, b, s) || !(s->getCon() > d->getCon())) continue;
      takeConFrom(d, s);
      circuit.addReadyPort(d);
      schedule(b);
      if (b->getType() == UUA) spread(d);  // a primary output wired on
    }
  }

  // A register on a loop starts from the value its reset gives: the register rule with its best
  // select port as the input, for one of the 2^w values of its w-bit output.
  void startFromReset(Item* item) {
    Port* clk = nullptr;
    Port* out = nullptr;
    for (Port* p = item->getPList(); p != nullptr; p = p->getNext()) {
      if (p->getType() == CIN_CLK) clk = p;
      if (p->getType() == OUT && !isScanPort(p)) out = p;
    }
    if (clk == nullptr || out == nullptr || !clk->inReadyList() || !(clk->getCon() > 0.0)) return;
    Port* reset = bestSelect(item);
    if (reset == nullptr) return;
    const int ports = reset->getNPorts() + 1;
    const int clks = reset->getNClks() + 1;
    const double multC = reset->getMultC() * clk->getCon() * std::ldexp(1.0, -out->getNBits());
    if (raiseWithinPenalties(circuit, out, Direction::Con, ports, clks, multC, reset, np, nc))
      spread(out);
  }

  void apply(Item* item) {
    outputs.clear();
    for (Port* p = item->getPList(); p != nullptr; p = p->getNext())
      if (p->getType() == OUT) outputs.push_back(save(p, Direction::Con));
    // An item without a rule or its ports: the seed's run has reported it.
    applyConRule(item, np, nc, AnalysisMode::Sequential, [&](const RegisterPorts& r) {
      if (!r.in->inReadyList() || !r.clk->inReadyList() || !selectsReady(item)) return;
      if (propagRegCon(r.in, r.clk, r.out, np, nc)) circuit.addReadyPort(r.out);
    });
    for (const Saved& o : outputs)
      if (keepsRise(o, Direction::Con, np, nc)) spread(o.port);
  }
};

// Observability, after the seed's backward run: a port driving several destinations took the
// value of the first one the run met, and an item's inputs were not raised again when its
// output rose later. Where loops or scan registers are, every port takes the best value its
// destinations offer, and every item whose output rose applies its rule again.
class ObservabilityRefresh {
 public:
  ObservabilityRefresh(Circuit& c, const std::vector<Item*>& items, const FanInView& fanIn,
                       int np, int nc)
      : circuit(c), items(items), fanIn(fanIn), np(np), nc(nc), work(c, items.size()) {}

  void run() {
    for (Item* item : items) {
      for (Port* t = item->getPList(); t != nullptr; t = t->getNext())
        if (t->getObs() > 0.0) spreadBack(t);
      const item_type k = item->getType();
      if (k == MUX || k == REG || k == SREG) schedule(item);  // for its select ports
    }
    for (int i; (i = work.next()) >= 0;) {
      apply(items[static_cast<std::size_t>(i)]);
    }
  }

 private:
  Circuit& circuit;
  const std::vector<Item*>& items;
  const FanInView& fanIn;
  const int np, nc;
  WorkList work;
  std::vector<Saved> inputs;  // scratch: an item's inputs before its rule

  int slotOf(const Port* p) const {
    const int i = p->getAnalysisSlot();
    if (i < 0 || static_cast<std::size_t>(i) >= fanIn.ports.size()) return -1;
    return fanIn.ports[static_cast<std::size_t>(i)] == p ? i : -1;
  }

  void schedule(const Item* item) {
    const int i = positionOf(items, item);
    if (i >= 0 && item->getType() != UUA) work.add(i);
  }

  // A select port is seen at the output when what it selects differs: through a multiplexer
  // while its two best data inputs are driven, through a register (a reset or load enable)
  // while its data input is driven, in the clock cycle it acts.
  void observeSelects(Item* item) {
    const item_type t = item->getType();
    if (t != MUX && t != REG && t != SREG) return;
    Port* out = nullptr;
    Port* clk = nullptr;
    Port* in = nullptr;
    Port* best = nullptr;
    Port* second = nullptr;
    for (Port* p = item->getPList(); p != nullptr; p = p->getNext()) {
      const port_type k = p->getType();
      if (k == OUT && !isScanPort(p)) out = p;
      if (k == CIN_CLK) clk = p;
      if ((k == IN || (t == MUX && k == INOUT)) && !isScanPort(p)) {
        in = p;
        if (best == nullptr || p->getCon() > best->getCon()) {
          second = best;
          best = p;
        } else if (second == nullptr || p->getCon() > second->getCon()) {
          second = p;
        }
      }
    }
    if (out == nullptr || !(out->getObs() > 0.0)) return;
    int ports = out->getNPorts();
    int clks = out->getNClks();
    double multC = out->getMultC();
    if (t == MUX) {
      if (second == nullptr || !(second->getCon() > 0.0)) return;
      ports += best->getNBits() + second->getNBits();
      multC *= best->getCon() * second->getCon();
    } else {
      if (clk == nullptr || in == nullptr || !(clk->getCon() > 0.0) || !(in->getCon() > 0.0)) return;
      ports += 1 + in->getNBits();
      clks += 1;
      multC *= clk->getCon() * in->getCon();
    }
    for (Port* p = item->getPList(); p != nullptr; p = p->getNext())
      if (p->getType() == CIN_SEL && !isScanPort(p)) {
        const double before = p->getObs();
        raiseWithinPenalties(circuit, p, Direction::Obs, ports, clks, multC, out, np, nc);
        if (p->getObs() > before) spreadBack(p);
      }
  }

  // Every port with a link to t takes t's observability where it beats its own.
  void spreadBack(Port* t) {
    const int id = slotOf(t);
    if (id < 0 || t->getItem() == nullptr) return;
    for (int k = fanIn.firstLink[static_cast<std::size_t>(id)]; k >= 0;
         k = fanIn.nextLink[static_cast<std::size_t>(k)]) {
      Port* s = fanIn.linkSource[static_cast<std::size_t>(k)];
      Item* b = s->getItem();
      if (b == nullptr || !followedBetween(t->getItem(), b, s) || !(s->getObs() < t->getObs()))
        continue;
      takeObsFrom(s, t);
      circuit.addReadyPort(s);
      schedule(b);
      if (b->getType() == UUA) spreadBack(s);
    }
  }

  void apply(Item* item) {
    inputs.clear();
    for (Port* p = item->getPList(); p != nullptr; p = p->getNext())
      if (p->getType() != OUT) inputs.push_back(save(p, Direction::Obs));
    bool raised = false;
    applyObsRule(item, np, nc, AnalysisMode::Sequential, raised);
    observeSelects(item);
    for (const Saved& o : inputs)
      if (keepsRise(o, Direction::Obs, np, nc)) spreadBack(o.port);
  }
};

bool loopsOrScanRegisters(const Circuit& c, const std::vector<Item*>& items) {
  for (Item* i : items)
    if (i->getType() == SREG) return true;
  for (char on : loopsOf(c, items, false))
    if (on) return true;
  return false;
}

}  // namespace

void refreshObservability(Circuit& c, const std::vector<Item*>& items, const FanInView& fanIn,
                          int np, int nc) {
  const bool refresh = loopsOrScanRegisters(c, items);
  loopCache = LoopCache();  // used once
  if (!refresh) return;
  ObservabilityRefresh(c, items, fanIn, np, nc).run();
}

bool hasFeedbackLoop(const Circuit& c) {
  std::vector<Item*> items;
  for (Item* i = c.getIList(); i != nullptr; i = i->getNext()) {
    i->setAnalysisSlot(static_cast<int>(items.size()));
    items.push_back(i);
  }
  for (char on : itemsOnLoops(items))
    if (on) return true;
  return false;
}

void continueByTimeFrames(Circuit& c, const std::vector<Item*>& items, int np, int nc) {
  TimeFrames(c, items, np, nc).run();
}
