// Full scan with one capture cycle: the faults of each fanout-free region share the simulation
// of its root.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "sim_machines.h"

namespace fc::sim {

class RegionSimulator;

// What the region simulation keeps from run to run of one circuit: the threads, each with its
// machines, and the regions of the faults.
struct RegionContext {
  RegionContext(const Circuit& circuit, const std::vector<int>& scanned, const FaultList& faults, int threads);
  ~RegionContext();

  // A thread per 16,384 faults x gates at most: below that, starting a thread costs more than
  // its share of the work (about a millisecond on one thread) saves.
  static int threadsFor(const Circuit& circuit, const FaultList& faults, int threads) {
    const long long work = static_cast<long long>(faults.collapsed()) * static_cast<long long>(circuit.gates.size());
    return static_cast<int>(std::clamp<long long>(work >> 14, 1, std::max(1, threads)));
  }

  const Circuit& circuit;
  const std::vector<int>& scanned;
  const FaultList& faults;
  Workers workers;
  struct alignas(64) Own {
    std::optional<ParallelGoodMachine> good;
    std::optional<Workspace> space;
  };
  std::vector<Own> own;
  std::unique_ptr<RegionSimulator> simulator;  // made by the first run
};

// Full scan with one capture cycle. The tests go in batches of blocks of 64 (as many as a few
// megabytes of good values hold, and at least one per thread). The threads take the regions
// with faults not yet detected, each through the batch's blocks in order until all its faults
// are detected, and then compute the next batch's good values together, so that those who
// finish first fill the wait. Each thread builds its own machines, and the first thread the
// regions while the others compute the first batch, so a short run spends little time on one
// thread.
// Faults already detected in status are left out.
void simulateRegions(RegionContext& context, const TestSet& tests, const SimOptions& options, std::vector<FaultStatus>& status);

}  // namespace fc::sim
