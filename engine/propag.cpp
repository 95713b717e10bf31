// The propagation rules of the controllability and observability analyses.
//
// Every value a rule writes is multC x P(nports) x Q(nclks): the product of the side-input
// controllabilities met on the path, reduced by the share of all port bits and of all clock
// cycles the path needs. Products are formed left to right in the order the rules state them,
// so that ties between candidate paths fall the same way on every run.
#include "propag.h"

#include <cstdio>
#include <cstring>

#include "error.h"
#include "sequential.h"

// With n = 3 and totalPorts = 9 the factor is 1 - 3/10 = 0.7. The added 1 keeps the factor above
// zero even for a path that needs every port bit: n = 9 still gives 0.1.
double portPenalty(int n, int totalPorts) {
  const double d = static_cast<double>(totalPorts + 1);
  if (d == 0.0) return 1.0;  // only with negative widths; keep the factor neutral
  return 1.0 - static_cast<double>(n) / d;
}

// Same form as portPenalty: k = 2 of totalClks = 3 gives 1 - 2/4 = 0.5. A circuit without
// registers has divisor 1, so a path with k = 0 keeps the factor 1.
double clockPenalty(int k, int totalClks) {
  const double d = static_cast<double>(totalClks + 1);
  if (d == 0.0) return 1.0;
  return 1.0 - static_cast<double>(k) / d;
}

bool isScanPort(const Port* p) { return p->hasScanName(); }

int regWidth(const Item* iptr) {
  int width = 1;
  for (const Port* p = iptr->getPList(); p != nullptr; p = p->getNext())
    if (p->getType() == IN && !isScanPort(p)) width = p->getNBits();
  return width;
}

RegisterPorts findRegisterPorts(const Item* item) {
  RegisterPorts r;
  for (Port* p = item->getPList(); p != nullptr; p = p->getNext()) {
    if (p->getType() == IN) r.in = p;
    if (p->getType() == CIN_CLK) r.clk = p;
    if (p->getType() == OUT) r.out = p;
  }
  return r;
}

SRegPorts findSRegPorts(const Item* iptr, bool readyInputsOnly) {
  SRegPorts r;
  for (Port* p = iptr->getPList(); p != nullptr; p = p->getNext()) {
    // The filter covers IN, CIN_SEL and CIN_CLK alone. A semi-propagation must be able to write
    // outputs that are not ready yet, so the OUT case ignores it.
    const bool takeInput = !readyInputsOnly || p->inReadyList();
    switch (p->getType()) {
      case IN:
        // The conditional picks which member is assigned, so a later port of the same role
        // replaces an earlier one.
        if (takeInput) (isScanPort(p) ? r.serIn : r.parIn) = p;
        break;
      case OUT: (isScanPort(p) ? r.serOut : r.parOut) = p; break;
      case CIN_SEL:
        if (takeInput) r.mode = p;
        break;
      case CIN_CLK:
        if (takeInput) r.clk = p;
        break;
      default: break;
    }
  }
  return r;
}

namespace {

// An INOUT port counts as an operand here, while lastOutput looks for OUT alone.
bool isDataInput(const Port* p) { return p->getType() == IN || p->getType() == INOUT; }

// The output a rule writes: the last OUT port in list order.
Port* lastOutput(const Item* iptr) {
  Port* out = nullptr;
  for (Port* p = iptr->getPList(); p != nullptr; p = p->getNext())
    if (p->getType() == OUT) out = p;
  return out;
}

// Puts p into the ready list of the item's circuit; without a circuit, reports that the rule
// named could not (nothing when rule is null) and leaves p unready.
void makeReady(Item* iptr, Port* p, const char* rule) {
  // Callers write the port's value before coming here, so without a circuit the value stays but
  // the port is not queued.
  Circuit* c = iptr->getCircuit();
  if (c == nullptr) {
    if (rule != nullptr)
      error("%s: Can't add new circuit ready port (itm pointer to circuit object is NULL)\n",
            rule);
    return;
  }
  c->addReadyPort(p);
}

void traceCon(const char* prefix, const Port* p) {
  if constexpr (DEBUG)
    std::printf("%sPropagating C to '%s': nports=%ld nclks=%ld con=%lf multC=%lf\n", prefix,
                p->getName(), static_cast<long>(p->getNPorts()), static_cast<long>(p->getNClks()),
                p->getCon(), p->getMultC());
}

void traceObs(const Port* p) {
  if constexpr (DEBUG)
    std::printf("semi-Propagating O to '%s': nports=%ld nclks=%ld obs=%lf multC=%lf\n",
                p->getName(), static_cast<long>(p->getNPorts()), static_cast<long>(p->getNClks()),
                p->getObs(), p->getMultC());
}

// A path through a scan register as the seed's rules have it, from port end: two port bits
// (clock and mode) and clks clock cycles.
RegisterPath sregPath(Port* end, int clks, double multcons, int nports, int nclks) {
  return registerPath(end, 2, clks, multcons, nports, nclks, SideInputs::Last);
}

// Writes path into the output when it raises its controllability; true if it did.
bool raiseCon(Item* iptr, Port* out, const RegisterPath& path, const char* prefix) {
  if (!raiseConAlong(iptr, out, path)) return false;
  traceCon(prefix, out);
  return true;
}

// The walk shared by the full and partial multiplexer rules.
struct MuxInputs {
  Port* best = nullptr;
  Port* out = nullptr;
  // Starting at 1.0 and true makes a multiplexer without a CIN_SEL port behave as if its selection
  // were free and ready.
  double selCmult = 1.0;
  bool selectsReady = true;
};

MuxInputs scanMuxInputs(const Item* iptr, bool readyOnly) {
  MuxInputs m;
  double bestCon = 0.0;
  for (Port* p = iptr->getPList(); p != nullptr; p = p->getNext()) {
    if (isDataInput(p)) {
      if (readyOnly && !p->inReadyList()) continue;
      // Starting from 0.0 with a strict comparison, an input of zero controllability is never
      // chosen, and the first of equal inputs wins: 0.5, 0.8, 0.8 selects the second port.
      if (p->getCon() > bestCon) {
        m.best = p;
        bestCon = p->getCon();
      }
    } else if (p->getType() == CIN_SEL) {
      // Select ports count in the product whether ready or not. Their readiness is only recorded,
      // since semiPropagMuxCon requires it and propagMuxCon does not.
      m.selCmult *= p->getCon();
      if (!p->inReadyList()) m.selectsReady = false;
    } else if (p->getType() == OUT) {
      m.out = p;
    }
  }
  return m;
}

// The multiplexer's output value through its best input; true if it raised the output.
bool writeMuxOutput(const MuxInputs& m, const Item* iptr, int nports, int nclks,
                    const char* prefix) {
  // The path adds the control input bits to those of the best input but no clock cycles. With best
  // at np = 0, nc = 0 and multC = 1, getNCins() = 1, nports = 9 and selCmult = 0.9, the output
  // gets 1 x 0.9 x 1 x 0.9 = 0.81.
  const int np = m.best->getNPorts() + iptr->getNCins();
  const int nc = m.best->getNClks();
  const double outCon =
      m.best->getMultC() * portPenalty(np, nports) * clockPenalty(nc, nclks) * m.selCmult;
  if (!(m.out->getCon() < outCon)) return false;
  // The stored multC leaves out both penalties. The next rule computes them afresh from the path's
  // summed np and nc, so they are not applied twice.
  writeCon(m.out, np, nc, m.best->getMultC() * m.selCmult, outCon, m.best);
  traceCon(prefix, m.out);
  return true;
}

}  // namespace

// Both directions share multC, np and nc, so writing an observability replaces the path of the
// port's controllability. The value and source are kept per direction, which lets the
// observability rules still read getCon() of side inputs.
void writeValue(Port* p, Direction d, int np, int nc, double multC, double value, Port* src) {
  p->setMultC(multC);
  p->setNPorts(np);
  p->setNClks(nc);
  if (d == Direction::Con) {
    p->setCon(value);
    p->conSrc = src;
  } else {
    p->setObs(value);
    p->obsSrc = src;
  }
}

// The path is copied unchanged, so this step costs no port bits or clock cycles. Nothing is
// compared and d is not made ready; the caller must decide both.
void takeConFrom(Port* d, Port* s) {
  writeCon(d, s->getNPorts(), s->getNClks(), s->getMultC(), s->getCon(), s);
}

void takeObsFrom(Port* d, Port* s) {
  writeObs(d, s->getNPorts(), s->getNClks(), s->getMultC(), s->getObs(), s);
}

// Example: end has np = 2, nc = 1 and multC = 0.5, and the step adds 1 port bit, 1 clock and
// multcons = 0.8. With nports = 9 and nclks = 4, np = 3 gives 0.7, nc = 2 gives 0.6, multC becomes
// 0.4, and the value is 0.4 x 0.7 x 0.6 = 0.168.
RegisterPath registerPath(Port* end, int portBits, int clks, double multcons, int nports,
                          int nclks, SideInputs order) {
  RegisterPath path;
  path.valid = true;
  path.np = end->getNPorts() + portBits;
  path.nc = end->getNClks() + clks;
  path.multC = end->getMultC() * multcons;
  const double p = portPenalty(path.np, nports);
  const double q = clockPenalty(path.nc, nclks);
  // Both forms are equal in exact arithmetic but may round differently. Merging them could change
  // which of two nearly equal paths wins.
  path.value = order == SideInputs::Last ? end->getMultC() * p * q * multcons : path.multC * p * q;
  path.src = end;
  return path;
}

bool raiseConAlong(Item* iptr, Port* out, const RegisterPath& path) {
  // The rise must be strict: an equal path changes neither the value nor the ready list, so
  // repeating a rule on unchanged ports has no effect.
  if (!path.valid || !(out->getCon() < path.value)) return false;
  writeCon(out, path.np, path.nc, path.multC, path.value, path.src);
  makeReady(iptr, out, nullptr);
  return true;
}

bool raiseObsAlong(Item* iptr, Port* in, const RegisterPath& path) {
  if (!path.valid || !(in->getObs() < path.value)) return false;
  writeObs(in, path.np, path.nc, path.multC, path.value, path.src);
  makeReady(iptr, in, nullptr);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Controllability

bool propagFUCon(Item* iptr, int nports, int nclks) {
  double multcons = 1.0;
  double bestCon = 0.0;
  Port* best = nullptr;
  Port* out = nullptr;
  bool linked = false;
  for (Port* p = iptr->getPList(); p != nullptr; p = p->getNext()) {
    if (isDataInput(p)) {
      multcons *= p->getCon();
      // One linked operand is enough for the rule to run, and it need not be the best one.
      if (p->getLinkToPortPtr() != nullptr) linked = true;
      if (p->getCon() > bestCon) {
        best = p;
        bestCon = p->getCon();
      }
    } else if (p->getType() == OUT) {
      out = p;
    }
  }
  if (out == nullptr || !linked || best == nullptr) return false;
  // best was chosen with a controllability above 0.0, so the divisor is not zero. Operands of 0.5
  // and 0.8 give 0.4 / 0.8 = 0.5. If another operand is 0, the product and the candidate value are
  // 0 too.
  multcons /= best->getCon();  // the product of the other operands
  // All operand bits must be driven, but those of best are already in its own path and are taken
  // off again. Two 8-bit inputs with best at np = 8 give 8 + 16 + 0 - 8 = 16.
  const int np = best->getNPorts() + iptr->getNIns() + iptr->getNInouts() - best->getNBits();
  // The clock cycles are those of best alone; the other operands enter only through their
  // controllability and bits.
  const int nc = best->getNClks();
  const double outCon =
      best->getMultC() * portPenalty(np, nports) * clockPenalty(nc, nclks) * multcons;
  if (out->getCon() >= outCon) return false;
  writeCon(out, np, nc, best->getMultC() * multcons, outCon, best);
  traceCon("", out);
  // The rule's name makes a missing circuit an error here, unlike in raiseConAlong. The result is
  // still true, because the value was raised.
  makeReady(iptr, out, "propagFUCon");
  return true;
}

bool propagMuxCon(Item* iptr, int nports, int nclks) {
  const MuxInputs m = scanMuxInputs(iptr, false);
  if (m.out == nullptr || m.best == nullptr) return false;
  if (!writeMuxOutput(m, iptr, nports, nclks, "")) return false;
  makeReady(iptr, m.out, "propagMUXCon");
  return true;
}

// All three ports must be non-null, as RegisterPorts::complete() checks. Without an item at hand
// the rule cannot make outPtr ready, so a caller that needs this must do it when true comes back.
bool propagRegCon(Port* inPtr, Port* clkPtr, Port* outPtr, int nports, int nclks) {
  if (inPtr->getCon() == 0.0 || clkPtr->getCon() == 0.0) return false;
  // One port bit and one clock, the clock's controllability the side input.
  const RegisterPath path =
      registerPath(inPtr, 1, 1, clkPtr->getCon(), nports, nclks, SideInputs::First);
  if (outPtr->getCon() >= path.value) return false;
  writeCon(outPtr, path.np, path.nc, path.multC, path.value, inPtr);
  traceCon("", outPtr);
  return true;
}

bool propagSRegCon(Item* iptr, int nports, int nclks) {
  const SRegPorts r = findSRegPorts(iptr, false);
  if (!r.complete()) return false;
  const int width = r.parIn->getNBits();  // regWidth: the last non-scan IN port is parIn
  const double multcons = r.clk->getCon() * r.mode->getCon();
  // Loading through the serial input costs one clock per bit, the parallel load below just one:
  // for an 8-bit register the serial path adds 8 cycles and the parallel path 1.
  const RegisterPath serial = sregPath(r.serIn, width, multcons, nports, nclks);
  const bool serRaised = raiseCon(iptr, r.serOut, serial, "");
  const RegisterPath parallel = sregPath(r.parIn, 1, multcons, nports, nclks);
  // The parallel output can be reached both ways and takes the better one; on a tie the parallel
  // path wins. The serial output was offered the serial path alone.
  const RegisterPath& candidate = serial.value > parallel.value ? serial : parallel;
  const bool parRaised = raiseCon(iptr, r.parOut, candidate, "");
  return serRaised || parRaised;
}

bool semiPropagMuxCon(Item* iptr, int nports, int nclks) {
  const MuxInputs m = scanMuxInputs(iptr, true);
  // Each select port must be ready, but a single ready data input with a controllability above
  // zero is enough.
  if (m.out == nullptr || !m.selectsReady || m.best == nullptr) return false;
  const bool raised = writeMuxOutput(m, iptr, nports, nclks, "semi-");
  // The output becomes ready even when its value did not rise.
  makeReady(iptr, m.out, "semipropagMUXCon");
  // The result tells of a raised value only, so false does not mean that the output stayed out of
  // the ready list.
  return raised;
}

bool semiPropagSRegCon(Item* iptr, int nports, int nclks) {
  // A scan register lacking one of its roles is never propagated, partly or fully.
  const SRegPorts all = findSRegPorts(iptr, false);
  if (!all.complete()) return false;
  // The second search narrows the inputs to ready ones. The outputs are not filtered, so the
  // completeness check above also guarantees that serOut and parOut are not null here.
  const SRegPorts r = findSRegPorts(iptr, true);
  if (r.mode == nullptr || r.clk == nullptr) return false;
  if (r.serIn == nullptr && r.parIn == nullptr) return false;
  // The width comes from the unfiltered search, because parIn may be null in r when only the
  // serial input is ready.
  const int width = all.parIn->getNBits();  // regWidth
  const double multcons = r.clk->getCon() * r.mode->getCon();
  // A ready serial input decides the path for both outputs, even if the parallel input is ready as
  // well. Both raises run before the results are joined, so the first cannot suppress the second.
  if (r.serIn != nullptr) {
    const RegisterPath serial = sregPath(r.serIn, width, multcons, nports, nclks);
    const bool serRaised = raiseCon(iptr, r.serOut, serial, "semi-");
    const bool parRaised = raiseCon(iptr, r.parOut, serial, "semi-");
    return serRaised || parRaised;
  }
  const RegisterPath parallel = sregPath(r.parIn, 1, multcons, nports, nclks);
  return raiseCon(iptr, r.parOut, parallel, "semi-");
}

// ---------------------------------------------------------------------------------------------
// Observability

bool propagFUObs(Item* iptr, int nports, int nclks) {
  Port* out = lastOutput(iptr);
  bool linked = false;
  for (Port* p = iptr->getPList(); p != nullptr; p = p->getNext())
    if (isDataInput(p) && p->getLinkToPortPtr() != nullptr) linked = true;
  // Nothing can be seen through an output that is not observable itself, and without a linked
  // operand there is no port to pass the value to.
  if (out == nullptr || out->getObs() <= 0.0 || !linked) return false;
  bool raised = false;
  const int nc = out->getNClks();
  for (Port* q = iptr->getPList(); q != nullptr; q = q->getNext()) {
    if (!isDataInput(q) || q->getLinkToPortPtr() == nullptr) continue;
    // The product is formed anew for each q rather than divided out as in propagFUCon, because q
    // itself may have zero controllability.
    double multcons = 1.0;  // the other operands, which must be driven meanwhile
    for (Port* p = iptr->getPList(); p != nullptr; p = p->getNext())
      if (p != q && isDataInput(p)) multcons *= p->getCon();
    // Observing q means driving the other operands, so q's own bits are taken off: out at np = 4
    // with two 8-bit inputs gives 4 + 16 + 0 - 8 = 12.
    const int np = out->getNPorts() + iptr->getNIns() + iptr->getNInouts() - q->getNBits();
    const double v =
        out->getMultC() * portPenalty(np, nports) * clockPenalty(nc, nclks) * multcons;
    if (!(q->getObs() < v)) continue;
    writeObs(q, np, nc, out->getMultC() * multcons, v, out);
    traceObs(q);
    iptr->setPropagDone(true);
    // A v of zero can still be written if q's value was below zero, but such a port is not put
    // into the ready list.
    if (v > 0.0)
      makeReady(iptr, q, "propagFUObs");
    raised = true;
  }
  return raised;
}

bool propagMuxObs(Item* iptr, int nports, int nclks) {
  double selCmult = 1.0;
  Port* out = nullptr;
  for (Port* p = iptr->getPList(); p != nullptr; p = p->getNext()) {
    if (p->getType() == CIN_SEL) selCmult *= p->getCon();
    if (p->getType() == OUT) out = p;
  }
  if (out == nullptr || out->getObs() <= 0.0) return false;
  // If one select port cannot be controlled, no input can be routed to the output, and the rule
  // ends before writing.
  if (!(selCmult > 0.0)) return false;
  bool raised = false;
  for (Port* p = iptr->getPList(); p != nullptr; p = p->getNext()) {
    if (p->getType() != IN) continue;
    const int np = out->getNPorts() + iptr->getNCins();
    const int nc = out->getNClks();
    // The value does not depend on p, so all IN ports are offered the same one and differ only in
    // whether it raises them.
    const double v =
        out->getMultC() * portPenalty(np, nports) * clockPenalty(nc, nclks) * selCmult;
    if (!(p->getObs() < v)) continue;
    writeObs(p, np, nc, out->getMultC() * selCmult, v, out);
    traceObs(p);
    makeReady(iptr, p, "propagMUXObs");
    raised = true;
  }
  return raised;
}

// Mirror of propagRegCon with the output as the path's start; the clock still counts by its
// controllability. Having the item, this rule marks it done and makes the input ready itself.
bool propagRegObs(Item* iptr, Port* inPtr, Port* clkPtr, Port* outPtr, int nports, int nclks) {
  if (outPtr->getObs() == 0.0 || clkPtr->getCon() == 0.0) return false;
  const RegisterPath path =
      registerPath(outPtr, 1, 1, clkPtr->getCon(), nports, nclks, SideInputs::First);
  if (inPtr->getObs() >= path.value) return false;
  writeObs(inPtr, path.np, path.nc, path.multC, path.value, outPtr);
  if constexpr (DEBUG)
    std::printf("semi-Propagating O to '%s': nports=%ld nclks=%ld con=%lf multC=%lf\n",
                inPtr->getName(), static_cast<long>(path.np), static_cast<long>(path.nc),
                path.value, inPtr->getMultC());
  iptr->setPropagDone(true);
  makeReady(iptr, inPtr, "propagRegObs");
  return true;
}

bool propagSRegObs(Item* iptr, int nports, int nclks) {
  const SRegPorts r = findSRegPorts(iptr, false);
  if (!r.complete()) return false;
  if (r.mode->getCon() * r.clk->getCon() == 0.0) return false;
  // One observable output is enough to go on.
  if (r.serOut->getObs() + r.parOut->getObs() <= 0.0) return false;
  const int width = r.parIn->getNBits();  // regWidth
  const double multcons = r.clk->getCon() * r.mode->getCon();
  // For an 8-bit register, shifting out through serOut and shifting in towards parOut each add 8
  // clock cycles, while the direct way from parIn to parOut adds 1.
  const RegisterPath shiftOut = sregPath(r.serOut, width, multcons, nports, nclks);
  const RegisterPath parallel = sregPath(r.parOut, 1, multcons, nports, nclks);
  const RegisterPath serialToParallel = sregPath(r.parOut, width, multcons, nports, nclks);

  bool raised = false;
  auto raise = [&](Port* in, const RegisterPath& path) {
    if (!raiseObsAlong(iptr, in, path)) return;
    if constexpr (DEBUG)
      std::printf("semi-Propagating O from '%s' to '%s': nports=%ld nclks=%ld obs=%lf multC=%lf\n",
                  path.src->getName(), in->getName(), static_cast<long>(path.np),
                  static_cast<long>(path.nc), path.value, path.multC);
    raised = true;
  };
  // Each input takes the better of its two ways out, and on a tie the one through parOut. The
  // lambda only ever sets raised, so a failed second raise does not hide a successful first.
  raise(r.parIn, shiftOut.value > parallel.value ? shiftOut : parallel);
  raise(r.serIn, shiftOut.value > serialToParallel.value ? shiftOut : serialToParallel);
  return raised;
}

// ---------------------------------------------------------------------------------------------
// Rules by item kind

bool propagSRegConIn(AnalysisMode mode, Item* iptr, int nports, int nclks) {
  return mode == AnalysisMode::Sequential ? seqPropagSRegCon(iptr, nports, nclks)
                                          : propagSRegCon(iptr, nports, nclks);
}

// raised is set but never cleared, so a caller can pass one flag through a whole pass over the
// items. It must start the flag as false.
RuleOutcome applyObsRule(Item* item, int nports, int nclks, AnalysisMode mode, bool& raised) {
  bool rose = false;
  switch (item->getType()) {
    case ADD:
    case SUB:
    case MUL:
    case DIV:
    case COMP: rose = propagFUObs(item, nports, nclks); break;
    case REG: {
      const RegisterPorts r = findRegisterPorts(item);
      // propagRegObs uses its ports without a null check, so an incomplete register has to leave
      // here.
      if (!r.complete()) return RuleOutcome::MissingPorts;
      rose = propagRegObs(item, r.in, r.clk, r.out, nports, nclks);
      break;
    }
    case MUX: rose = propagMuxObs(item, nports, nclks); break;
    case SREG:
      rose = mode == AnalysisMode::Sequential ? seqPropagSRegObs(item, nports, nclks)
                                              : propagSRegObs(item, nports, nclks);
      break;
    // Kinds without a rule here, such as UUA, BILBO and LFSR, leave with raised untouched.
    default: return RuleOutcome::UnknownKind;
  }
  if (rose) raised = true;
  return RuleOutcome::Applied;
}
