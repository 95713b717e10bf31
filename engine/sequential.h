// The sequential analysis mode: what it changes in the seed's analysis.
//
// The seed's controllability propagation applies an item's rule only once all its inputs are
// reached, so a register whose next state depends on itself is never propagated, and nothing
// behind it is either. In sequential mode the run goes on where the seed's stalls:
//
//  - A register on a feedback loop that the seed left unpropagated starts from the value its
//    reset gives it: the register rule applied to its best select port (a reset or load
//    enable) as if that port were its input, provided the port and the clock are reached.
//  - From there, values spread as in further clock cycles: every rise of a port is copied along
//    its links to the ports it drives where it beats their value, and every item whose port
//    rose applies its seed rule again with the values it now sees (a register takes its
//    input's value of the cycle before, one more clock in its count). A value that goes once
//    more round a loop costs at least one port bit and one clock more, so it never beats the
//    value it came from and the run ends; each item's rule is applied at most
//    kMaxSequentialApplications times after the stall, which bounds it in any case.
//
// Scan registers get rules of their own in this mode, so that scanning a register never lowers
// a value: the parallel path costs what a plain register's does (one port bit, one clock), and
// the serial path, shifting through the scan mode (one port bit, one clock), is an alternative
// beside it.
//
// On a circuit without feedback loops and without scan registers the mode gives exactly the
// seed's values: nothing stalls on a loop, so the second stage never starts.
#pragma once

#include <string>
#include <vector>

#include "defs.h"
#include "model.h"

// The most times an item's rule is applied after the seed's propagation stalled.
constexpr int kMaxSequentialApplications = 64;

// "seed" or "sequential".
const char* analysisModeName(AnalysisMode mode);

// Reads MORVEL_ANALYSIS: unset or "seed" is the seed analysis, "sequential" the sequential
// mode. Any other value: false, with the message in why.
bool analysisModeFromEnvironment(AnalysisMode& mode, std::string& why);

// Scan-register rules of the sequential mode. The controllability rule serves both the full
// and the partial pass: each path counts only when its inputs are reached.
bool seqPropagSRegCon(Item* iptr, int nports, int nclks);
bool seqPropagSRegObs(Item* iptr, int nports, int nclks);

// Goes on with an observability run where loops or scan registers are: every port takes the best
// value its destinations offer, and items whose outputs rose apply their rules again. items as
// for continueByTimeFrames.
// The fan-in of every port as the observability run indexed it: ports by analysis slot, and per
// port the chain of links that end there (firstLink, nextLink, -1 at the end), each with its
// source port.
struct FanInView {
  const std::vector<Port*>& ports;
  const std::vector<int>& firstLink;
  const std::vector<int>& nextLink;
  const std::vector<Port*>& linkSource;
};
void refreshObservability(Circuit& c, const std::vector<Item*>& items, const FanInView& fanIn,
                          int np, int nc);

// True when some item of the circuit lies on a feedback loop (its outputs reach its own inputs
// through links and other items). Sets the items' analysis slots.
bool hasFeedbackLoop(const Circuit& c);

// Goes on with a controllability run that stalled: items are the circuit's items in list order
// (each carrying its position as its analysis slot), np and nc the run's NP and NC.
void continueByTimeFrames(Circuit& c, const std::vector<Item*>& items, int np, int nc);
