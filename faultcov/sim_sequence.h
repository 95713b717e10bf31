// The tests as one sequence, 64 faults side by side: the simulation for tests that depend on
// each other (not every flip-flop scanned).
#pragma once

#include <cstdint>
#include <vector>

#include "sim_machines.h"

namespace fc::sim {

// The tests as one sequence, 64 faults side by side: the good machine one cycle at a time,
// block by block (the first thread computes the next block while the others start on this
// one), every group of faults over the block, then the groups packed again as faults drop.
// The sequence may come in parts: the machines keep their state from one part to the next.
class SequenceRun {
 public:
  SequenceRun(const Circuit& circuit, const std::vector<int>& scanned, const FaultList& faults, const TestSet& tests,
              int threads);

  // The next part of the sequence; its tests are numbered from 1 in status.
  void run(const TestSet& tests, const SimOptions& options, std::vector<FaultStatus>& status);

 private:
  const Circuit& circuit;
  const FaultList& faults;
  std::vector<Group> groups;
  GoodMachine goodMachine;
  FaultyCycle faulty;
  std::size_t block, nets;
  std::vector<std::vector<std::uint8_t>> rows;
  Workers workers;
  std::vector<Workspace> spaces;
  std::vector<std::uint8_t> goodState;
};

void simulateSequence(const Circuit& circuit, const std::vector<int>& scanned, const FaultList& faults,
                      const TestSet& tests, const SimOptions& options, std::vector<FaultStatus>& status);

}  // namespace fc::sim
