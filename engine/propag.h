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

// The analyses normally visit only the ports and items that can still change (see
// model_analysis.cpp). With on, they run their passes literally over the whole ready list,
// every link and every item instead, which gives the same results more slowly; for
// cross-checking the two.
void useLiteralAnalysisPasses(bool on);
