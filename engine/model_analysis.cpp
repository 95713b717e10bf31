// The testability analyses of a circuit: the ready-port work list, the forward controllability
// propagation, the backward observability propagation, the circuit-wide measures and the two
// entry points (the full analysis of a command-line run and the reduced one of the GA).
//
// Both propagations alternate a link pass over the ready list with an item pass over the item
// list until nothing moves. Done literally, every pass revisits every ready port and every
// item, and the observability link pass scans every link of the circuit for each ready port,
// which makes large circuits quadratic or worse. The analyses therefore keep, for one run, an
// index of the circuit (items by list position, the fan-in of every link destination in the
// order a scan of all links meets it) and visit only what can still change:
//
//  - Link passes visit only the ports made ready since the previous link pass. A port that was
//    visited once has made every destination it may follow ready, and readiness is never taken
//    back during a run, so visiting it again follows nothing.
//  - A rule reads and writes only the ports of its own item (plus the constant NP and NC, and
//    con values the observability run does not change). The ports of an item change only by a
//    link copy, which makes the port ready, or by the item's own rule, and applying a rule
//    twice with nothing changed in between does nothing the second time. So an item pass needs
//    to apply only the rules of items one of whose ports a link pass reached since their last
//    application; the others would return false without any effect. The items it does apply
//    are taken in list order, so ports enter the ready list in exactly the order of a full pass.
//  - The same holds for the partial rules; the partial pass still stops at the first item in
//    list order whose partial rule succeeds.
//  - The controllability item pass propagates an item once all its IN, CIN_CLK and CIN_SEL ports
//    are ready: a count of the missing ones per item finds the items that became due.
//
// Messages that a literal pass repeats in every pass stay repeated: items without a rule are
// applied in every item pass, and a link pass that meets a broken ready port or link falls
// back to visiting the whole list (and, for observability, scanning every link) from then on.
// Under DEBUG, whose traces show every visited item, and when selected for cross-checking, the
// literal passes run throughout.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <new>
#include <vector>

#include "error.h"
#include "model.h"
#include "propag.h"
#include "sequential.h"

namespace {

// NP: the bit width of all item input, control-input and inout ports.
int totalPortBits(const Circuit& c) { return c.getNIns() + c.getNCins() + c.getNInouts(); }

// Ready unless it is an IN, CIN_CLK or CIN_SEL port that has not been reached yet.
bool itemDue(const Item* item) {
  for (const Port* p = item->getPList(); p != nullptr; p = p->getNext()) {
    const port_type t = p->getType();
    if ((t == IN || t == CIN_CLK || t == CIN_SEL) && !p->inReadyList()) return false;
  }
  return true;
}

// Calls f on every port of every item, items and ports in list order.
template <typename F>
void forEachPort(const Circuit& c, F f) {
  for (Item* i = c.getIList(); i != nullptr; i = i->getNext())
    for (Port* p = i->getPList(); p != nullptr; p = p->getNext()) f(p);
}

bool isControlPort(const Port* p) { return p->getType() == CIN_CLK || p->getType() == CIN_SEL; }

// The ports the circuit-wide measures count: all of them, but in sequential mode not the scan
// ports (the serial ports and scan mode of scan registers and, where there are scan registers,
// the scan pins), so that a layout is measured by the circuit it makes testable.
class MeasuredPorts {
 public:
  explicit MeasuredPorts(const Circuit& c) {
    if (c.getAnalysisMode() != AnalysisMode::Sequential) return;
    for (const Item* i = c.getIList(); i != nullptr && !skipScan; i = i->getNext())
      skipScan = i->getType() == SREG;
  }
  bool counted(const Port* p) const {
    if (!skipScan || !isScanPort(p)) return true;
    const Item* i = p->getItem();
    return i == nullptr || (i->getType() != SREG && i->getType() != UUA);
  }

 private:
  bool skipScan = false;
};

// Mean of value over the data ports (control ports left out), one term per port.
template <typename F>
double meanOverDataPorts(const Circuit& c, F value) {
  long count = 0;
  double sum = 0.0;
  const MeasuredPorts measured(c);
  forEachPort(c, [&](Port* p) {
    if (isControlPort(p) || !measured.counted(p)) return;
    ++count;
    sum += value(p);
  });
  if (count == 0) return 0.0;
  return sum / static_cast<double>(count);
}

// Sum of the bit widths of the ports for which pred holds.
template <typename F>
int bitsWhere(const Circuit& c, F pred) {
  int bits = 0;
  const MeasuredPorts measured(c);
  forEachPort(c, [&](Port* p) {
    if (pred(p) && measured.counted(p)) bits += p->getNBits();
  });
  return bits;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Ready list

namespace {

// The ready-list nodes of the circuits of one thread: slabs of nodes, with the freed nodes linked through
// their first bytes. A run on a large circuit makes and frees one node per port; taking them
// from slabs saves the allocator's work and keeps the list's nodes close together. The slabs
// stay for the life of the process (the pool itself is never destroyed, so no node is freed
// into it after it is gone).
class ReadyPortPool {
 public:
  void* take() {
    if (freeNodes != nullptr) {
      Node* n = freeNodes;
      freeNodes = n->next;
      return n;
    }
    if (used == slabSize) {
      const std::size_t size = slabSize == 0 ? 256 : std::min<std::size_t>(slabSize * 2, 65536);
      Node* slab = new (std::nothrow) Node[size];
      if (slab == nullptr) return nullptr;
      slabs.push_back(slab);
      slabSize = size;
      used = 0;
    }
    return &slabs.back()[used++];
  }
  void give(void* p) {
    Node* n = static_cast<Node*>(p);
    n->next = freeNodes;
    freeNodes = n;
  }

 private:
  union Node {
    Node* next;
    alignas(ReadyPort) unsigned char bytes[sizeof(ReadyPort)];
  };
  std::vector<Node*> slabs;
  std::size_t slabSize = 0, used = 0;
  Node* freeNodes = nullptr;
};

// One pool per thread, as the GA scores layouts on several threads at once, each on a circuit of
// its own. A thread that ends leaves its pool to the next thread that needs one, so pools (and
// their slabs) are never destroyed and stay reachable.
std::mutex sparePoolsMutex;
std::vector<ReadyPortPool*>& sparePools() {
  static std::vector<ReadyPortPool*>* const pools = new std::vector<ReadyPortPool*>();
  return *pools;
}
thread_local ReadyPortPool* threadPool = nullptr;

struct PoolReturn {
  ~PoolReturn() {
    std::lock_guard<std::mutex> lock(sparePoolsMutex);
    sparePools().push_back(threadPool);
  }
};

ReadyPortPool& readyPortPool() {
  if (threadPool == nullptr) {
    {
      std::lock_guard<std::mutex> lock(sparePoolsMutex);
      if (!sparePools().empty()) {
        threadPool = sparePools().back();
        sparePools().pop_back();
      }
    }
    if (threadPool == nullptr) threadPool = new ReadyPortPool();
    thread_local PoolReturn giveBack;
    (void)giveBack;
  }
  return *threadPool;
}

}  // namespace

void* ReadyPort::operator new(std::size_t n) {
  if (void* p = operator new(n, std::nothrow)) return p;
  throw std::bad_alloc();
}

void* ReadyPort::operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (n != sizeof(ReadyPort)) return ::operator new(n, std::nothrow);
  try {
    return readyPortPool().take();
  } catch (...) {
    return nullptr;  // the slab list could not grow
  }
}

void ReadyPort::operator delete(void* p, std::size_t n) noexcept {
  if (p == nullptr) return;
  if (n != sizeof(ReadyPort)) {
    ::operator delete(p);
    return;
  }
  readyPortPool().give(p);
}

ReadyPort* Circuit::addReadyPort(Port* ptr) {
  if (ptr == nullptr) {
    error("Port *ptr in Circuit::addReadyPort(Port *ptr) is NULL!\n");
    return nullptr;
  }
  if (ptr->inReadyList()) return nullptr;
  ReadyPort* node = new (std::nothrow) ReadyPort();
  if (node == nullptr) {
    error("not enough mem - Circuit::addReadyPort");
    return nullptr;
  }
  node->setPort(ptr);
  node->setNext(rp);
  rp = node;
  ptr->setReady(true);
  __builtin_prefetch(ptr->getLinkToPortPtr());  // the next link pass follows its links
  return node;
}

void Circuit::destroyReadyPortList() {
  ReadyPort* node = rp;
  while (node != nullptr) {
    ReadyPort* next = node->getNext();
    if (Port* p = node->getPort(); p != nullptr) {
      p->setReady(false);
      p->setMultC(0.0);
      p->setNPorts(0);
      p->setNClks(0);
    }
    delete node;
    node = next;
  }
  rp = nullptr;
}

void Circuit::dumpReadyPorts() const {
  std::printf("\nDumping ReadyPorts of circuit '%s': %s\n", getName(),
              rp == nullptr ? "list is empty" : "");
  for (ReadyPort* node = rp; node != nullptr; node = node->getNext()) {
    const Port* p = node->getPort();
    if (p == nullptr) continue;
    std::printf("%s ", p->getName());
    std::printf("nports=%ld nclks=%ld con=%lf obs=%lf multC=%lf\n",
                static_cast<long>(p->getNPorts()), static_cast<long>(p->getNClks()),
                p->getCon(), p->getObs(), p->getMultC());
  }
  std::printf("\n");
}

void Circuit::ResetPropagatedItems() {
  for (Item* i = ilist; i != nullptr; i = i->getNext()) i->setPropagDone(false);
}

// ---------------------------------------------------------------------------------------------
// Index of one analysis run

namespace {

bool literalPasses = false;  // see useLiteralAnalysisPasses

bool runLiteralPasses() { return DEBUG || literalPasses; }

// Hints the processor to fetch the object at p (its first cache lines): the analyses of a large
// circuit are bound by memory latency, and the addresses of the next objects are often known
// well before they are read.
inline void prefetchObject(const void* p) {
  if (p == nullptr) return;
  __builtin_prefetch(p);
  __builtin_prefetch(static_cast<const char*>(p) + 64);
}

// How far ahead of its use an address is handed to prefetchObject.
constexpr std::size_t kPrefetchDistance = 8;

// What every run learns in its one walk over the circuit: the items by list position (each
// item also carries its position in its analysis slot), the first UUA item (the primary ports)
// and NC.
class ItemIndex {
 public:
  std::vector<Item*> items;
  std::vector<item_type> types;
  Item* primary = nullptr;
  int nclks = 0;  // NC, as getNClks counts it

  void add(Item* item) {
    item->setAnalysisSlot(static_cast<int>(items.size()));
    items.push_back(item);
    types.push_back(item->getType());
    if (primary == nullptr && item->getType() == UUA) primary = item;
    if (item->getType() == REG) ++nclks;
  }
  // A port of the last item added, for NC: a scan register needs one clock per bit shifted in.
  void addPort(const Port* p) {
    if (types.back() == SREG && p->getType() == IN && !isScanPort(p)) nclks += p->getNBits();
  }
  // List position of the item of p, or -1 (no item, or an item outside the list, whose slot
  // is stale).
  int of(const Port* p) const {
    const Item* item = p->getItem();
    if (item == nullptr) return -1;
    const int i = item->getAnalysisSlot();
    if (i < 0 || static_cast<std::size_t>(i) >= items.size()) return -1;
    return items[static_cast<std::size_t>(i)] == item ? i : -1;
  }
  std::size_t size() const { return items.size(); }
};

// The ports of the latest controllability run's walk, in walk order (items and ports in list
// order): the measures that end an entry point go over them without walking the lists again.
// Only valid until the circuit changes; the entry points use it right after the run.
std::vector<Port*>& walkPorts() {
  thread_local std::vector<Port*> ports;
  return ports;
}

// Positions of items whose rules must be applied in the next pass, each once, taken in list
// order.
class PendingItems {
 public:
  void resize(std::size_t n) { flagged.assign(n, 0); }
  void add(int i) {
    if (i < 0 || flagged[static_cast<std::size_t>(i)]) return;
    flagged[static_cast<std::size_t>(i)] = 1;
    list.push_back(i);
  }
  // The pending positions in list order; they stay flagged until release().
  std::vector<int> take() {
    std::vector<int> taken;
    taken.swap(list);
    std::sort(taken.begin(), taken.end());
    return taken;
  }
  void release(int i) { flagged[static_cast<std::size_t>(i)] = 0; }

 private:
  std::vector<char> flagged;
  std::vector<int> list;
};

// Frees the nodes of a ready list without touching their ports. Every port in the list is a
// port of the circuit (whoever destroys ports empties the list first, and nothing takes a port
// out of its item otherwise), so the run's walk, which clears the ready mark and bookkeeping of
// every port, then leaves exactly the state destroyReadyPortList would, without a second visit
// of every port in the scattered order of the list.
void freeReadyNodes(ReadyPort* node) {
  while (node != nullptr) {
    ReadyPort* next = node->getNext();
    delete node;
    node = next;
  }
}

// The ports of the ready list from head down to stop (exclusive): those a link pass visits.
void readyPortsBetween(ReadyPort* head, ReadyPort* stop, std::vector<Port*>& batch) {
  batch.clear();
  for (ReadyPort* node = head; node != stop; node = node->getNext())
    batch.push_back(node->getPort());
}

// The item of a port a link pass visits; null, reported, when the port or its item is missing.
Item* itemOfReadyPort(const Port* p) {
  if (p == nullptr) {
    error("readyPort points to NO Port-object (pointer to Port is NULL)!\n");
    return nullptr;
  }
  Item* item = p->getItem();
  if (item == nullptr) error("%s points to NO item (poiter to Item is NULL)\n", p->getName());
  return item;
}

bool isRequiredInput(const Port* p) {
  const port_type t = p->getType();
  return t == IN || t == CIN_CLK || t == CIN_SEL;
}

bool hasPartialRule(item_type t) { return t == MUX || t == SREG; }

}  // namespace

bool followedBetween(const Item* a, const Item* b, const Port* source) {
  return a != b || a->getType() == UUA || source->getType() == OUT;
}

void useLiteralAnalysisPasses(bool on) { literalPasses = on; }

// ---------------------------------------------------------------------------------------------
// Controllability

int Circuit::getNClks() const {
  int clks = 0;
  for (Item* i = ilist; i != nullptr; i = i->getNext()) {
    if (i->getType() == REG) {
      ++clks;
    } else if (i->getType() == SREG) {
      // A scan register needs one clock per bit shifted in.
      for (Port* p = i->getPList(); p != nullptr; p = p->getNext())
        if (p->getType() == IN && !isScanPort(p)) clks += p->getNBits();
    }
  }
  return clks;
}

namespace {

// Reports an item whose rule could not be applied; true if it was.
bool reportOutcome(const Item* item, RuleOutcome outcome) {
  if (outcome == RuleOutcome::MissingPorts) error("'%s' port(s) missing!\n", item->getName());
  if (outcome == RuleOutcome::UnknownKind) error("'%s' item type is unknown!\n", item->getName());
  return outcome == RuleOutcome::Applied;
}

// The full rule of a due item of circuit c (marked done by the caller).
void propagateItemCon(Circuit& c, Item* item, int np, int nc) {
  reportOutcome(item, applyConRule(item, np, nc, c.getAnalysisMode(), [&](const RegisterPorts& r) {
                  propagRegCon(r.in, r.clk, r.out, np, nc);
                  c.addReadyPort(r.out);  // ready even when its value did not rise
                }));
}

// The partial rule of a MUX or SREG item, as the mode has it.
bool semiPropagateItemCon(const Circuit& c, Item* item, int np, int nc) {
  if (item->getType() == MUX) return semiPropagMuxCon(item, np, nc);
  if (c.getAnalysisMode() == AnalysisMode::Sequential) return seqPropagSRegCon(item, np, nc);
  return semiPropagSRegCon(item, np, nc);
}

// A controllability run: its walk over the circuit, which also clears every port's measures
// and every item's mark, and what it keeps between its passes.
class ConRun {
 public:
  explicit ConRun(const Circuit& c) {
    std::vector<Port*>& walk = walkPorts();
    walk.clear();
    for (Item* item = c.getIList(); item != nullptr; item = item->getNext()) {
      __builtin_prefetch(item->getNext());
      item->setPropagDone(false);
      index.add(item);
      int missingPorts = 0;
      for (Port* p = item->getPList(); p != nullptr; p = p->getNext()) {
        __builtin_prefetch(p->getNext());
        walk.push_back(p);
        p->setReady(false);
        p->setCon(0.0);
        p->setObs(0.0);
        p->setTst(0.0);
        p->setMultC(0.0);
        p->setNPorts(0);
        p->setNClks(0);
        p->conSrc = nullptr;
        index.addPort(p);
        if (isRequiredInput(p)) ++missingPorts;
      }
      missing.push_back(missingPorts);
      const int i = static_cast<int>(index.size()) - 1;
      if (item->getType() == UUA) continue;
      if (missingPorts == 0) due.push_back(i);
      if (hasPartialRule(item->getType())) partial.push_back(i);  // ascending: already a heap
    }
    partialQueued.assign(index.size(), 0);
    for (int i : partial) partialQueued[static_cast<std::size_t>(i)] = 1;
  }

  Item* primary() const { return index.primary; }
  int nclks() const { return index.nclks; }
  // The circuit's items in list order, each with its position as its analysis slot.
  const std::vector<Item*>& items() const { return index.items; }

  // A link pass made d ready (unless memory ran out) and copied a value into it. Noted now,
  // taken into account before the next item pass.
  void reached(Port* d) { reachedPorts.push_back(d); }

  // The item pass: every item that became due, in list order.
  bool itemPass(Circuit& c, int np, int nc) {
    absorbReached();
    if (due.empty()) return false;
    std::sort(due.begin(), due.end());
    bool propagated = false;
    for (std::size_t j = 0; j < due.size(); ++j) {
      if (j + kPrefetchDistance < due.size())
        prefetchObject(index.items[static_cast<std::size_t>(due[j + kPrefetchDistance])]);
      Item* item = index.items[static_cast<std::size_t>(due[j])];
      if (item->propagDone()) continue;
      item->setPropagDone(true);
      propagated = true;
      propagateItemCon(c, item, np, nc);
    }
    due.clear();
    return propagated;
  }

  // The partial pass: in list order up to the first success, the partial rules of the items
  // whose ports changed since their last application.
  bool partialPass(const Circuit& c, int np, int nc) {
    absorbReached();
    while (!partial.empty()) {
      const std::size_t k = static_cast<std::size_t>(partial.front());
      std::pop_heap(partial.begin(), partial.end(), std::greater<int>());
      partial.pop_back();
      partialQueued[k] = 0;
      Item* item = index.items[k];
      if (item->propagDone()) continue;
      if (semiPropagateItemCon(c, item, np, nc)) return true;
    }
    return false;
  }

 private:
  ItemIndex index;
  std::vector<int> missing;  // per item: IN, CIN_CLK and CIN_SEL ports not ready yet
  std::vector<int> due;      // items whose last missing port became ready
  // MUX and SREG items whose partial rule may do something: a min-heap of list positions.
  std::vector<int> partial;
  std::vector<char> partialQueued;
  std::vector<Port*> reachedPorts;  // reached since the last absorbReached

  // Counts the ports reached since the last call: items whose last missing port became ready
  // are due, MUX and SREG items with a changed port are queued for the partial pass.
  void absorbReached() {
    for (std::size_t j = 0; j < reachedPorts.size(); ++j) {
      if (j + kPrefetchDistance < reachedPorts.size())
        prefetchObject(reachedPorts[j + kPrefetchDistance]->getItem());
      const Port* d = reachedPorts[j];
      const int i = index.of(d);
      if (i < 0) continue;
      const std::size_t k = static_cast<std::size_t>(i);
      if (index.types[k] == UUA) continue;
      if (d->inReadyList() && isRequiredInput(d) && --missing[k] == 0) due.push_back(i);
      if (hasPartialRule(index.types[k]) && !partialQueued[k]) {
        partialQueued[k] = 1;
        partial.push_back(i);
        std::push_heap(partial.begin(), partial.end(), std::greater<int>());
      }
    }
    reachedPorts.clear();
  }
};

}  // namespace

bool Circuit::itemsConPropag() {
  const int np = totalPortBits(*this);
  const int nc = getNClks();
  bool propagated = false;
  for (Item* item = ilist; item != nullptr; item = item->getNext()) {
    if (item->getType() == UUA || item->propagDone()) continue;
    const bool due = itemDue(item);
    if constexpr (DEBUG) std::printf("'%s'-ports %sREADY\n", item->getName(), due ? "" : "NOT ");
    if (!due) continue;
    item->setPropagDone(true);
    propagated = true;
    propagateItemCon(*this, item, np, nc);
  }
  return propagated;
}

void Circuit::controllability_analysis() {
  // The ready list of the previous run is emptied; the run's walk then clears every port and
  // item, the ready marks and the fields destroyReadyPortList clears included.
  freeReadyNodes(rp);
  rp = nullptr;
  ConRun run(*this);

  if (Item* primary = run.primary(); primary != nullptr) {
    for (Port* p = primary->getPList(); p != nullptr; p = p->getNext()) {
      const port_type t = p->getType();
      if (t != IN && t != INOUT && t != CIN_CLK && t != CIN_SEL) continue;
      addReadyPort(p);
      p->setCon(1.0);
      p->setMultC(1.0);
    }
  }

  const bool literal = runLiteralPasses();
  const int np = totalPortBits(*this);
  const int nc = run.nclks();
  // The link pass visits the ready list from its head down to frontier (exclusive): the head
  // of the previous link pass, or the whole list once a broken port or link was met.
  ReadyPort* frontier = nullptr;
  bool wholeList = literal;
  std::vector<Port*> batch;  // the ports a link pass visits, in list order

  bool change = true;
  while (change) {
    change = false;
    // Link pass. Ports made ready during the pass go in front of the head and wait for the
    // next pass.
    ReadyPort* const head = rp;
    ReadyPort* const stop = wholeList ? nullptr : frontier;
    readyPortsBetween(head, stop, batch);
    // Fetched ahead in stages: the ports, then their first links, then the destinations of
    // their links, each stage kPrefetchDistance ports before the next one needs it.
    std::size_t fetched = 0;
    auto fetchDestinations = [&](std::size_t upTo) {
      for (; fetched < upTo && fetched < batch.size(); ++fetched)
        if (const Port* p = batch[fetched])
          for (const LinkToPort* l = p->getLinkToPortPtr(); l != nullptr; l = l->getNext())
            prefetchObject(l->getPort());
    };
    auto fetchAhead = [&](std::size_t k) {
      if (k + 3 * kPrefetchDistance < batch.size())
        prefetchObject(batch[k + 3 * kPrefetchDistance]);
      if (k + 2 * kPrefetchDistance < batch.size())
        if (const Port* p = batch[k + 2 * kPrefetchDistance])
          __builtin_prefetch(p->getLinkToPortPtr());
    };
    for (std::size_t k = 0; k < batch.size(); ++k) {
      fetchAhead(k);
      fetchDestinations(k + kPrefetchDistance);
      Port* s = batch[k];
      Item* a = itemOfReadyPort(s);
      if (a == nullptr) {
        wholeList = true;
        continue;
      }
      for (LinkToPort* l = s->getLinkToPortPtr(); l != nullptr; l = l->getNext()) {
        Port* d = l->getPort();
        if (d == nullptr) {
          error("linkToPort points to NO Port-object (pointer to Port is NULL)\n");
          wholeList = true;
          continue;
        }
        Item* b = d->getItem();
        if (b == nullptr) {
          error("Port object point to NO Item-object (pointer to Item object is NULL)!\n");
          wholeList = true;
          continue;
        }
        if (d->inReadyList() || !followedBetween(a, b, s)) continue;
        if constexpr (DEBUG)
          std::printf("\nPropagating controllability value from '%s' to '%s'\n", s->getName(),
                      d->getName());
        addReadyPort(d);
        takeConFrom(d, s);
        change = true;
        if (!literal) run.reached(d);
      }
    }
    frontier = head;

    // Item pass: runs in every iteration, whatever the link pass brought.
    const bool itemsPropagated = literal ? itemsConPropag() : run.itemPass(*this, np, nc);
    change = change || itemsPropagated;
    if constexpr (DEBUG) {
      std::printf("Change=%s\n", change ? "true" : "false");
      dumpReadyPorts();
    }

    // Partial pass: only when nothing else moved, and only up to the first success.
    if (!change) {
      if (!literal) {
        change = run.partialPass(*this, np, nc);
      } else {
        for (Item* item = ilist; item != nullptr && !change; item = item->getNext()) {
          if (item->propagDone() || !hasPartialRule(item->getType())) continue;
          change = semiPropagateItemCon(*this, item, np, nc);
        }
      }
    }
  }
  if (analysisMode == AnalysisMode::Sequential) continueByTimeFrames(*this, run.items(), np, nc);
}

// ---------------------------------------------------------------------------------------------
// Observability

namespace {

// An observability run: its walk over the circuit, which also clears every port's
// observability fields and every item's mark, and what it keeps between its passes: the
// fan-in of every link destination in the order of a scan over all links (items, ports,
// links in list order), and the items whose rules are due.
class ObsRun {
 public:
  explicit ObsRun(const Circuit& c) {
    std::vector<const Port*> linkDest;  // per link, in scan order
    for (Item* item = c.getIList(); item != nullptr; item = item->getNext()) {
      item->setPropagDone(false);
      index.add(item);
      for (Port* s = item->getPList(); s != nullptr; s = s->getNext()) {
        s->setReady(false);
        s->setObs(0.0);
        s->setMultC(0.0);
        s->setNPorts(0);
        s->setNClks(0);
        s->obsSrc = nullptr;
        s->setAnalysisSlot(static_cast<int>(ports.size()));
        ports.push_back(s);
        index.addPort(s);
        if (s->getLinkToPortPtr() != nullptr && s->getItem() == nullptr) broken = true;
        for (LinkToPort* l = s->getLinkToPortPtr(); l != nullptr; l = l->getNext()) {
          if (l->getPort() == nullptr) {
            broken = true;
            continue;
          }
          linkSource.push_back(s);
          linkDest.push_back(l->getPort());
        }
      }
    }
    chainByDestination(linkDest);
    pending.resize(index.size());
    for (std::size_t i = 0; i < index.size(); ++i) pending.add(static_cast<int>(i));
  }

  Item* primary() const { return index.primary; }
  int nclks() const { return index.nclks; }
  const std::vector<Item*>& items() const { return index.items; }
  FanInView fanIn() const { return FanInView{ports, firstLink, nextLink, linkSource}; }

  // True if some link has no destination or some linking port no item: the literal link
  // pass, whose messages name them in every pass, is then the one to run.
  bool hasBrokenLinks() const { return broken; }

  // Calls f(s) for every port s with a link to t, in scan order.
  template <typename F>
  void forEachSourceOf(const Port* t, F f) const {
    const int id = slotOf(t);
    if (id < 0) return;
    for (int k = firstLink[static_cast<std::size_t>(id)]; k >= 0;
         k = nextLink[static_cast<std::size_t>(k)])
      f(linkSource[static_cast<std::size_t>(k)]);
  }

  // A link pass made s ready and may have copied a value into it. Noted now, taken into
  // account by the next item pass.
  void reached(Port* s) { reachedPorts.push_back(s); }

  // The item pass: the rules of the items whose ports changed, in list order.
  bool itemPass(int np, int nc, AnalysisMode mode) {
    absorbReached();
    bool raised = false;
    const std::vector<int> due = pending.take();
    for (std::size_t j = 0; j < due.size(); ++j) {
      if (j + kPrefetchDistance < due.size())
        prefetchObject(index.items[static_cast<std::size_t>(due[j + kPrefetchDistance])]);
      const int i = due[j];
      pending.release(i);
      const std::size_t k = static_cast<std::size_t>(i);
      Item* item = index.items[k];
      if (index.types[k] == UUA || item->propagDone()) continue;
      // An item without a rule (or lacking ports) is reported again in the next pass.
      if (!reportOutcome(item, applyObsRule(item, np, nc, mode, raised))) pending.add(i);
    }
    return raised;
  }

 private:
  ItemIndex index;
  PendingItems pending;
  std::vector<Port*> reachedPorts;  // reached since the last item pass
  std::vector<Port*> ports;  // the circuit's ports in walk order, by analysis slot
  // Links by destination: each destination's links form a chain through nextLink, in scan
  // order, starting at firstLink of the destination's slot.
  std::vector<int> firstLink, lastLink;  // per port
  std::vector<int> nextLink;             // per link, -1 at the end of a chain
  std::vector<Port*> linkSource;         // per link
  bool broken = false;

  // The walk position of p, or -1 for a port outside the walk (whose slot is stale). Only
  // ports of the walk ever become ready, so the links into other ports are never asked for.
  int slotOf(const Port* p) const {
    const int i = p->getAnalysisSlot();
    if (i < 0 || static_cast<std::size_t>(i) >= ports.size()) return -1;
    return ports[static_cast<std::size_t>(i)] == p ? i : -1;
  }

  void chainByDestination(const std::vector<const Port*>& linkDest) {
    nextLink.assign(linkDest.size(), -1);
    firstLink.assign(ports.size(), -1);
    lastLink.assign(ports.size(), -1);
    for (std::size_t k = 0; k < linkDest.size(); ++k) {
      if (k + 2 * kPrefetchDistance < linkDest.size())
        prefetchObject(linkDest[k + 2 * kPrefetchDistance]);
      const int id = slotOf(linkDest[k]);
      if (id < 0) continue;
      const std::size_t d = static_cast<std::size_t>(id);
      const int link = static_cast<int>(k);
      if (firstLink[d] < 0)
        firstLink[d] = link;
      else
        nextLink[static_cast<std::size_t>(lastLink[d])] = link;
      lastLink[d] = link;
    }
  }

  void absorbReached() {
    for (std::size_t j = 0; j < reachedPorts.size(); ++j) {
      if (j + kPrefetchDistance < reachedPorts.size())
        prefetchObject(reachedPorts[j + kPrefetchDistance]->getItem());
      pending.add(index.of(reachedPorts[j]));
    }
    reachedPorts.clear();
  }
};

}  // namespace

bool Circuit::itemsObsPropag() {
  const int np = totalPortBits(*this);
  const int nc = getNClks();
  bool raised = false;
  for (Item* item = ilist; item != nullptr; item = item->getNext()) {
    if (item->getType() == UUA || item->propagDone()) continue;
    reportOutcome(item, applyObsRule(item, np, nc, analysisMode, raised));
  }
  return raised;
}

void Circuit::observability_analysis() {
  freeReadyNodes(rp);
  rp = nullptr;
  ObsRun run(*this);

  if (Item* primary = run.primary(); primary != nullptr) {
    for (Port* p = primary->getPList(); p != nullptr; p = p->getNext()) {
      if (p->getType() != OUT && p->getType() != INOUT) continue;
      addReadyPort(p);
      p->setObs(1.0);
      p->setMultC(1.0);
    }
  }

  const bool literal = runLiteralPasses();
  const int np = totalPortBits(*this);
  const int nc = run.nclks();
  ReadyPort* frontier = nullptr;
  bool wholeList = literal || run.hasBrokenLinks();
  std::vector<Port*> batch;  // the ports a link pass visits, in list order

  // Follows the link from s to the ready port t (of item a) if s is not ready yet.
  auto follow = [&](Port* t, Item* a, Port* s) {
    Item* b = s->getItem();
    if (b == nullptr) {
      error("Port object point to NO Item-object (pointer to Item object is NULL)!\n");
      return;
    }
    if (s->inReadyList() || !followedBetween(a, b, s)) return;
    if constexpr (DEBUG)
      std::printf("\nPropagating observability value from '%s' to '%s'\n", t->getName(),
                  s->getName());
    addReadyPort(s);
    if (s->getObs() < t->getObs()) takeObsFrom(s, t);
    if (!literal) run.reached(s);
  };

  bool raised = true;
  while (raised) {
    // Link pass, against the direction of the links: every port that drives a ready port and
    // is not ready itself becomes ready, and takes the value of the first such destination
    // the pass meets.
    ReadyPort* const head = rp;
    ReadyPort* const stop = wholeList ? nullptr : frontier;
    const bool scanAllLinks = wholeList;
    readyPortsBetween(head, stop, batch);
    for (std::size_t k = 0; k < batch.size(); ++k) {
      if (k + kPrefetchDistance < batch.size()) prefetchObject(batch[k + kPrefetchDistance]);
      Port* t = batch[k];
      Item* a = itemOfReadyPort(t);
      if (a == nullptr) {
        wholeList = true;
        continue;
      }
      if (!scanAllLinks) {
        run.forEachSourceOf(t, [&](Port* s) { follow(t, a, s); });
        continue;
      }
      for (Item* item = ilist; item != nullptr; item = item->getNext()) {
        for (Port* s = item->getPList(); s != nullptr; s = s->getNext()) {
          for (LinkToPort* l = s->getLinkToPortPtr(); l != nullptr; l = l->getNext()) {
            Port* d = l->getPort();
            if (d == nullptr) {
              error("###linkToPort points to NO Port-object (pointer to Port is NULL)\n");
              continue;
            }
            if (d == t) follow(t, a, s);
          }
        }
      }
    }
    frontier = head;

    raised = literal ? itemsObsPropag() : run.itemPass(np, nc, analysisMode);
    if constexpr (DEBUG) {
      std::printf("Change=%s\n", raised ? "true" : "false");
      dumpReadyPorts();
    }
  }
  if (analysisMode == AnalysisMode::Sequential)
    refreshObservability(*this, run.items(), run.fanIn(), np, nc);
}

// ---------------------------------------------------------------------------------------------
// Measures and entry points

void Circuit::evalCon() { con = meanOverDataPorts(*this, [](Port* p) { return p->getCon(); }); }

void Circuit::evalObs() { obs = meanOverDataPorts(*this, [](Port* p) { return p->getObs(); }); }

void Circuit::evalTst() { tst = meanOverDataPorts(*this, [](Port* p) { return p->getTst(); }); }

int Circuit::getNConNodes() const {
  return bitsWhere(*this, [](Port* p) { return p->getCon() > 0.0; });
}

int Circuit::getNObsNodes() const {
  return bitsWhere(*this, [](Port* p) { return p->getObs() > 0.0; });
}

int Circuit::getNMeasuredBits() const {
  const MeasuredPorts measured(*this);
  int scanBits = 0;
  forEachPort(*this, [&](Port* p) {
    if (!measured.counted(p)) scanBits += p->getNBits();
  });
  return getNAllBits() - scanBits;
}

int Circuit::getNTstNodes() const {
  return bitsWhere(*this, [](Port* p) { return p->getCon() > 0.0 && p->getObs() > 0.0; });
}

double Circuit::getFairTstBits(double fullProduct) const {
  const MeasuredPorts measured(*this);
  double bits = 0.0;
  forEachPort(*this, [&](Port* p) {
    if (measured.counted(p))
      bits += p->getNBits() * std::min(1.0, p->getCon() * p->getObs() / fullProduct);
  });
  return bits;
}

namespace {

// tst = (con + obs) x 0.5 for every port, and the three averages of evalCon, evalObs and
// evalTst, in one walk (each sum is formed in the same order as theirs).
// The ports are those of the run just made (walkPorts), which the walk met in list order; the
// list is emptied afterwards. Returns the controllable port bits, as getNConNodes counts them.
int finishMeasures(Circuit& c) {
  long count = 0;
  int conBits = 0;  // getNConNodes, in the same walk
  double sumCon = 0.0, sumObs = 0.0, sumTst = 0.0;
  std::vector<Port*>& ports = walkPorts();
  const MeasuredPorts measured(c);
  constexpr std::size_t ahead = 2 * kPrefetchDistance;
  for (std::size_t k = 0; k < ports.size(); ++k) {
    if (k + ahead < ports.size()) __builtin_prefetch(ports[k + ahead], 1);
    Port* p = ports[k];
    p->setTst((p->getCon() + p->getObs()) * 0.5);
    if (!measured.counted(p)) continue;
    if (p->getCon() > 0.0) conBits += p->getNBits();
    if (isControlPort(p)) continue;
    ++count;
    sumCon += p->getCon();
    sumObs += p->getObs();
    sumTst += p->getTst();
  }
  ports.clear();
  const double n = static_cast<double>(count);
  c.setCon(count == 0 ? 0.0 : sumCon / n);
  c.setObs(count == 0 ? 0.0 : sumObs / n);
  c.setTst(count == 0 ? 0.0 : sumTst / n);
  return conBits;
}

}  // namespace

// Both entry points clear con, obs and tst of every port first; the controllability run's own
// walk does exactly that.
void Circuit::testability_analysis() {
  controllability_analysis();
  finishMeasures(*this);
}

void Circuit::testability_analysis(int& conNodes) {
  controllability_analysis();
  conNodes = finishMeasures(*this);
}

void Circuit::testability_analysisBoth(int& tstNodes) {
  controllability_analysis();
  observability_analysis();
  finishMeasures(*this);
  tstNodes = getNTstNodes();
}

void Circuit::testability_analysisFULL() {
  std::printf("Running testability analysis (current part: ");
  std::fflush(stdout);
  controllability_analysis();
  observability_analysis();
  finishMeasures(*this);
  std::printf("\rTestability analysis done.            ");
  std::printf("                                       \n");
  dumpPropagInfo();
}
