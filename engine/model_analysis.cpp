// The testability analyses of a circuit: the ready-port work list, the forward controllability
// propagation, the backward observability propagation, the circuit-wide measures and the two
// entry points (the full analysis of a command-line run and the reduced one of the GA).
#include <cstdio>
#include <new>

#include "error.h"
#include "model.h"
#include "propag.h"

namespace {

// NP: the bit width of all item input, control-input and inout ports.
int totalPortBits(const Circuit& c) { return c.getNIns() + c.getNCins() + c.getNInouts(); }

Item* firstUUA(const Circuit& c) {
  for (Item* i = c.getIList(); i != nullptr; i = i->getNext())
    if (i->getType() == UUA) return i;
  return nullptr;
}

// A link from a port of item a to a port of item b is followed between primary ports, between
// different items, and from an item's output to the item itself; never along an item's own
// inner paths from its inputs.
bool linkFollowed(const Item* a, const Item* b, const Port* source) {
  if (a->getType() == UUA && b->getType() == UUA) return true;
  if (a != b) return true;
  return source->getType() == OUT;
}

// Ready unless it is an IN, CIN_CLK or CIN_SEL port that has not been reached yet.
bool itemDue(const Item* item) {
  for (const Port* p = item->getPList(); p != nullptr; p = p->getNext()) {
    const port_type t = p->getType();
    if ((t == IN || t == CIN_CLK || t == CIN_SEL) && !p->inReadyList()) return false;
  }
  return true;
}

struct RegisterPorts {
  Port* in = nullptr;
  Port* clk = nullptr;
  Port* out = nullptr;
};

// The last IN, CIN_CLK and OUT ports of a register in list order.
RegisterPorts findRegisterPorts(const Item* item) {
  RegisterPorts r;
  for (Port* p = item->getPList(); p != nullptr; p = p->getNext()) {
    if (p->getType() == IN) r.in = p;
    if (p->getType() == CIN_CLK) r.clk = p;
    if (p->getType() == OUT) r.out = p;
  }
  return r;
}

// Calls f on every port of every item, items and ports in list order.
template <typename F>
void forEachPort(const Circuit& c, F f) {
  for (Item* i = c.getIList(); i != nullptr; i = i->getNext())
    for (Port* p = i->getPList(); p != nullptr; p = p->getNext()) f(p);
}

bool isControlPort(const Port* p) { return p->getType() == CIN_CLK || p->getType() == CIN_SEL; }

// Mean of value over the data ports (control ports left out), one term per port.
template <typename F>
double meanOverDataPorts(const Circuit& c, F value) {
  long count = 0;
  double sum = 0.0;
  forEachPort(c, [&](Port* p) {
    if (isControlPort(p)) return;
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
  forEachPort(c, [&](Port* p) {
    if (pred(p)) bits += p->getNBits();
  });
  return bits;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Ready list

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
    switch (item->getType()) {
      case ADD:
      case SUB:
      case MUL:
      case DIV:
      case COMP: propagFUCon(item, np, nc); break;
      case REG: {
        const RegisterPorts r = findRegisterPorts(item);
        if (r.in == nullptr || r.clk == nullptr || r.out == nullptr) {
          error("'%s' port(s) missing!\n", item->getName());
          break;
        }
        propagRegCon(r.in, r.clk, r.out, np, nc);
        addReadyPort(r.out);  // ready even when its value did not rise
        break;
      }
      case MUX: propagMuxCon(item, np, nc); break;
      case SREG: propagSRegCon(item, np, nc); break;
      default: error("'%s' item type is unknown!\n", item->getName()); break;
    }
  }
  return propagated;
}

void Circuit::controllability_analysis() {
  forEachPort(*this, [](Port* p) {
    p->setCon(0.0);
    p->setObs(0.0);
    p->setTst(0.0);
    p->setMultC(0.0);
    p->setNPorts(0);
    p->setNClks(0);
    p->conSrc = nullptr;
  });
  destroyReadyPortList();
  ResetPropagatedItems();

  if (Item* primary = firstUUA(*this); primary != nullptr) {
    for (Port* p = primary->getPList(); p != nullptr; p = p->getNext()) {
      const port_type t = p->getType();
      if (t != IN && t != INOUT && t != CIN_CLK && t != CIN_SEL) continue;
      addReadyPort(p);
      p->setCon(1.0);
      p->setMultC(1.0);
    }
  }

  bool change = true;
  while (change) {
    change = false;
    // Link pass. Ports made ready during the pass go in front of the head and wait for the
    // next pass.
    for (ReadyPort* node = rp; node != nullptr; node = node->getNext()) {
      Port* s = node->getPort();
      if (s == nullptr) {
        error("readyPort points to NO Port-object (pointer to Port is NULL)!\n");
        continue;
      }
      Item* a = s->getItem();
      if (a == nullptr) {
        error("%s points to NO item (poiter to Item is NULL)\n", s->getName());
        continue;
      }
      for (LinkToPort* l = s->getLinkToPortPtr(); l != nullptr; l = l->getNext()) {
        Port* d = l->getPort();
        if (d == nullptr) {
          error("linkToPort points to NO Port-object (pointer to Port is NULL)\n");
          continue;
        }
        Item* b = d->getItem();
        if (b == nullptr) {
          error("Port object point to NO Item-object (pointer to Item object is NULL)!\n");
          continue;
        }
        if (d->inReadyList() || !linkFollowed(a, b, s)) continue;
        if constexpr (DEBUG)
          std::printf("\nPropagating controllability value from '%s' to '%s'\n", s->getName(),
                      d->getName());
        addReadyPort(d);
        d->setCon(s->getCon());
        d->setNClks(s->getNClks());
        d->setNPorts(s->getNPorts());
        d->setMultC(s->getMultC());
        d->conSrc = s;
        change = true;
      }
    }

    // Item pass: runs in every iteration, whatever the link pass brought.
    const bool itemsPropagated = itemsConPropag();
    change = change || itemsPropagated;
    if constexpr (DEBUG) {
      std::printf("Change=%s\n", change ? "true" : "false");
      dumpReadyPorts();
    }

    // Partial pass: only when nothing else moved, and only up to the first success.
    if (!change) {
      const int np = totalPortBits(*this);
      const int nc = getNClks();
      for (Item* item = ilist; item != nullptr && !change; item = item->getNext()) {
        if (item->propagDone()) continue;
        if (item->getType() == MUX)
          change = semiPropagMuxCon(item, np, nc);
        else if (item->getType() == SREG)
          change = semiPropagSRegCon(item, np, nc);
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Observability

bool Circuit::itemsObsPropag() {
  const int np = totalPortBits(*this);
  const int nc = getNClks();
  bool raised = false;
  for (Item* item = ilist; item != nullptr; item = item->getNext()) {
    if (item->getType() == UUA || item->propagDone()) continue;
    switch (item->getType()) {
      case ADD:
      case SUB:
      case MUL:
      case DIV:
      case COMP:
        if (propagFUObs(item, np, nc)) raised = true;
        break;
      case REG: {
        const RegisterPorts r = findRegisterPorts(item);
        if (r.in == nullptr || r.clk == nullptr || r.out == nullptr) {
          error("'%s' port(s) missing!\n", item->getName());
          break;
        }
        if (propagRegObs(item, r.in, r.clk, r.out, np, nc)) raised = true;
        break;
      }
      case MUX:
        if (propagMuxObs(item, np, nc)) raised = true;
        break;
      case SREG:
        if (propagSRegObs(item, np, nc)) raised = true;
        break;
      default: error("'%s' item type is unknown!\n", item->getName()); break;
    }
  }
  return raised;
}

void Circuit::observability_analysis() {
  forEachPort(*this, [](Port* p) {
    p->setObs(0.0);
    p->setMultC(0.0);
    p->setNPorts(0);
    p->setNClks(0);
    p->obsSrc = nullptr;
  });
  destroyReadyPortList();
  ResetPropagatedItems();

  if (Item* primary = firstUUA(*this); primary != nullptr) {
    for (Port* p = primary->getPList(); p != nullptr; p = p->getNext()) {
      if (p->getType() != OUT && p->getType() != INOUT) continue;
      addReadyPort(p);
      p->setObs(1.0);
      p->setMultC(1.0);
    }
  }

  bool raised = true;
  while (raised) {
    // Link pass, against the direction of the links: every port that drives a ready port and
    // is not ready itself becomes ready, and takes the value of the first such destination
    // the pass meets.
    for (ReadyPort* node = rp; node != nullptr; node = node->getNext()) {
      Port* t = node->getPort();
      if (t == nullptr) {
        error("readyPort points to NO Port-object (pointer to Port is NULL)!\n");
        continue;
      }
      Item* a = t->getItem();
      if (a == nullptr) {
        error("%s points to NO item (poiter to Item is NULL)\n", t->getName());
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
            if (d != t) continue;
            Item* b = s->getItem();
            if (b == nullptr) {
              error("Port object point to NO Item-object (pointer to Item object is NULL)!\n");
              continue;
            }
            if (s->inReadyList() || !linkFollowed(a, b, s)) continue;
            if constexpr (DEBUG)
              std::printf("\nPropagating observability value from '%s' to '%s'\n", t->getName(),
                          s->getName());
            addReadyPort(s);
            if (s->getObs() < t->getObs()) {
              s->setObs(t->getObs());
              s->setNClks(t->getNClks());
              s->setNPorts(t->getNPorts());
              s->setMultC(t->getMultC());
              s->obsSrc = t;
            }
          }
        }
      }
    }

    raised = itemsObsPropag();
    if constexpr (DEBUG) {
      std::printf("Change=%s\n", raised ? "true" : "false");
      dumpReadyPorts();
    }
  }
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

int Circuit::getNTstNodes() const {
  return bitsWhere(*this, [](Port* p) { return p->getCon() > 0.0 && p->getObs() > 0.0; });
}

namespace {

void clearMeasures(const Circuit& c) {
  forEachPort(c, [](Port* p) {
    p->setCon(0.0);
    p->setObs(0.0);
    p->setTst(0.0);
  });
}

void computeTestability(const Circuit& c) {
  forEachPort(c, [](Port* p) { p->setTst((p->getCon() + p->getObs()) * 0.5); });
}

}  // namespace

void Circuit::testability_analysis() {
  clearMeasures(*this);
  controllability_analysis();
  computeTestability(*this);
  evalCon();
  evalObs();
  evalTst();
}

void Circuit::testability_analysisFULL() {
  std::printf("Running testability analysis (current part: ");
  std::fflush(stdout);
  clearMeasures(*this);
  controllability_analysis();
  observability_analysis();
  computeTestability(*this);
  evalCon();
  evalObs();
  evalTst();
  std::printf("\rTestability analysis done.            ");
  std::printf("                                       \n");
  dumpPropagInfo();
}
