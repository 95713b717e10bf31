// The propagation rules of the testability analyses: one free function per item kind and
// direction. Each rule takes the circuit-wide totals NP (port bits of all item inputs, control
// inputs and inouts) and NC (clock cycles of all registers) as its arguments nports and nclks,
// and returns true when it raised the value of at least one port.
#pragma once

#include "model.h"

// Penalty of a path that drives n port bits: 1 - n / (NP + 1).
double portPenalty(int n, int totalPorts);
// Penalty of a path that needs k clock cycles: 1 - k / (NC + 1).
double clockPenalty(int k, int totalClks);

// A scan register's serial ports carry "SCAN" in their full name.
bool isScanPort(const Port* p);
// Bit width of the last non-scan IN port of a scan register in list order, 1 if it has none.
int regWidth(const Item* iptr);

// The three ports a register's rules read: the last IN, CIN_CLK and OUT ports in list order;
// null where the item has none of that kind.
struct RegisterPorts {
  Port* in = nullptr;
  Port* clk = nullptr;
  Port* out = nullptr;
  bool complete() const { return in && clk && out; }
};
RegisterPorts findRegisterPorts(const Item* item);

// The six ports a scan register's rules read; null where the item has none of that role.
struct SRegPorts {
  Port* serIn = nullptr;
  Port* parIn = nullptr;
  Port* serOut = nullptr;
  Port* parOut = nullptr;
  Port* mode = nullptr;
  Port* clk = nullptr;
  bool complete() const { return serIn && parIn && serOut && parOut && mode && clk; }
};
// The last port of each role in list order. With readyInputsOnly, inputs, mode and clock are
// taken only from ports in the ready list (outputs always).
SRegPorts findSRegPorts(const Item* iptr, bool readyInputsOnly);

// A link from source (a port of item a) to a port of item b is followed between primary ports,
// between different items, and from an item's output to the item itself; never along an item's
// own inner paths from its inputs.
bool followedBetween(const Item* a, const Item* b, const Port* source);

// The value a propagation works on: controllability (forward) or observability (backward).
enum class Direction { Con, Obs };
// Gives p its value in direction d along a path: the value, the path's port bits, clock cycles
// and multiplicative part, and the port it comes from.
void writeValue(Port* p, Direction d, int np, int nc, double multC, double value, Port* src);
inline void writeCon(Port* p, int np, int nc, double multC, double con, Port* src) {
  writeValue(p, Direction::Con, np, nc, multC, con, src);
}
inline void writeObs(Port* p, int np, int nc, double multC, double obs, Port* src) {
  writeValue(p, Direction::Obs, np, nc, multC, obs, src);
}
// d takes the controllability (observability) of s, with its path, s as its source.
void takeConFrom(Port* d, Port* s);
void takeObsFrom(Port* d, Port* s);

// One candidate path through a register: its port bits and clock cycles, its multiplicative
// part and value, the port it starts from; valid once a path is made.
struct RegisterPath {
  bool valid = false;
  int np = 0;
  int nc = 0;
  double multC = 0.0;
  double value = 0.0;
  Port* src = nullptr;
};
// Where the side inputs' controllability stands in a path's value. The products round by their
// order, and each rule keeps the order it has always had: the seed's scan-register rules
// multC x P x Q x side inputs, the register rules and the sequential mode's scan-register
// rules (multC x side inputs) x P x Q.
enum class SideInputs { Last, First };
// A path through a register from port end (the input a value comes from, or the output it is
// observed at), costing portBits port bits and clks clock cycles more than end, with the side
// inputs' controllability multcons.
RegisterPath registerPath(Port* end, int portBits, int clks, double multcons, int nports,
                          int nclks, SideInputs order);
// Writes a valid path into out (controllability) or in (observability) where it raises the
// port's value, and puts the port into the ready list; true if it did.
bool raiseConAlong(Item* iptr, Port* out, const RegisterPath& path);
bool raiseObsAlong(Item* iptr, Port* in, const RegisterPath& path);

// Controllability.
bool propagFUCon(Item* iptr, int nports, int nclks);
bool propagMuxCon(Item* iptr, int nports, int nclks);
bool propagRegCon(Port* inPtr, Port* clkPtr, Port* outPtr, int nports, int nclks);
bool propagSRegCon(Item* iptr, int nports, int nclks);
bool semiPropagMuxCon(Item* iptr, int nports, int nclks);
bool semiPropagSRegCon(Item* iptr, int nports, int nclks);

// Observability.
bool propagFUObs(Item* iptr, int nports, int nclks);
bool propagMuxObs(Item* iptr, int nports, int nclks);
bool propagRegObs(Item* iptr, Port* inPtr, Port* clkPtr, Port* outPtr, int nports, int nclks);
bool propagSRegObs(Item* iptr, int nports, int nclks);

// What applying the rule of an item's kind came to.
enum class RuleOutcome { Applied, MissingPorts, UnknownKind };

// The full controllability rule of a scan register as the mode has it.
bool propagSRegConIn(AnalysisMode mode, Item* iptr, int nports, int nclks);

// Applies the full controllability rule of item's kind: a register's through
// registerRule(ports), which the analyses apply under conditions of their own; MissingPorts (and
// nothing applied) for a register without its input, clock or output, UnknownKind for a kind
// without a rule.
template <class RegisterRule>
RuleOutcome applyConRule(Item* item, int nports, int nclks, AnalysisMode mode,
                         RegisterRule registerRule) {
  switch (item->getType()) {
    case ADD:
    case SUB:
    case MUL:
    case DIV:
    case COMP: propagFUCon(item, nports, nclks); return RuleOutcome::Applied;
    case MUX: propagMuxCon(item, nports, nclks); return RuleOutcome::Applied;
    case REG: {
      const RegisterPorts r = findRegisterPorts(item);
      if (!r.complete()) return RuleOutcome::MissingPorts;
      registerRule(r);
      return RuleOutcome::Applied;
    }
    case SREG: propagSRegConIn(mode, item, nports, nclks); return RuleOutcome::Applied;
    default: return RuleOutcome::UnknownKind;
  }
}

// Applies the observability rule of item's kind, the scan register's as the mode has it; raised
// is set when the rule raised a value. Outcomes as for applyConRule.
RuleOutcome applyObsRule(Item* item, int nports, int nclks, AnalysisMode mode, bool& raised);

// The analyses normally visit only the ports and items that can still change (see
// model_analysis.cpp). With on, they run their passes literally over the whole ready list,
// every link and every item instead, which gives the same results more slowly; for
// cross-checking the two.
void useLiteralAnalysisPasses(bool on);
