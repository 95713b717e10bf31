// Independent tests (every flip-flop scanned, or every test from x), 64 tests of one fault side
// by side.
#pragma once

#include <vector>

#include "sim_machines.h"

namespace fc::sim {

// Faults already detected in status are left out.
void simulateIndependent(const Circuit& circuit, const std::vector<int>& scanned, const FaultList& faults,
                         const TestSet& tests, const SimOptions& options, std::vector<FaultStatus>& status);

}  // namespace fc::sim
