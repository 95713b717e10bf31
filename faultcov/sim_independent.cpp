#include "sim_independent.h"

#include <algorithm>
#include <bit>

namespace fc::sim {

// Independent tests, 64 side by side per fault. The tests go in batches of one block of 64
// per thread: the threads compute the batch's good values together, then take the faults not
// yet detected, each through the batch's blocks in order until it is detected.
void simulateIndependent(const Circuit& circuit, const std::vector<int>& scanned, const FaultList& faults,
                         const TestSet& tests, const SimOptions& options, std::vector<FaultStatus>& status) {
  FaultyCycle faulty(circuit, scanned);
  const std::size_t nets = static_cast<std::size_t>(circuit.netCount());
  Workers workers(options.threads);
  const int batch = workers.size();
  std::vector<ParallelGoodMachine> good(batch, ParallelGoodMachine(circuit, scanned, tests));
  const int cycles = good[0].cycles();
  std::vector<std::vector<Value>> rows(batch, std::vector<Value>(static_cast<std::size_t>(cycles) * nets));
  std::vector<Workspace> spaces;
  for (int t = 0; t < batch; ++t) spaces.emplace_back(circuit);
  struct alignas(64) Scratch {
    Group group;
  };
  std::vector<Scratch> scratch(batch);
  std::vector<int> live;  // the faults not yet detected
  for (int f = 0; f < faults.collapsed(); ++f)
    if (status[f].status != Status::Detected) live.push_back(f);

  // The fault over the block of tests from first; true when a test detects it.
  auto simulate = [&](int f, int first, const Value* blockRows, Group& g, Workspace& ws) {
    const int count = std::min(64, tests.tests() - first);
    const Word valid = count == 64 ? kAll : (Word{1} << count) - 1;
    g.diffs.clear();
    Differences all;
    for (int cycle = 0; cycle < cycles; ++cycle) {
      Differences d = faulty.run(g, ws, Step{1, cycle, cycle == 0, cycle == cycles - 1}, ValueRow{blockRows + cycle * nets});
      all.detected |= d.detected & valid;
      all.possibly |= d.possibly & valid;
    }
    if (all.detected) status[f] = {Status::Detected, first + 1 + std::countr_zero(all.detected)};
    else if (all.possibly && status[f].status == Status::Undetected) status[f] = {Status::Possibly, first + 1 + std::countr_zero(all.possibly)};
    return all.detected != 0;
  };

  for (int first = 0; first < tests.tests() && !live.empty(); first += 64 * batch) {
    const int blocks = std::min(batch, (tests.tests() - first + 63) / 64);
    workers.run([&](int t) {
      if (t < blocks) good[t].compute(first + 64 * t, std::min(64, tests.tests() - first - 64 * t), rows[t].data());
    });
    // Faults are taken a few at a time: fewer turns at the counter, and neighbouring results
    // written by one thread.
    constexpr std::size_t kTake = 16;
    common::WorkQueue queue(live.size(), kTake);
    workers.run([&](int t) {
      Group& g = scratch[t].group;
      for (std::size_t from, to; queue.next(from, to);)
        for (std::size_t i = from; i < to; ++i) {
          g.faults.assign(1, live[i]);
          prepareForces(circuit, faults, g, true);
          faulty.install(g, spaces[t], true);
          for (int b = 0; b < blocks && !simulate(live[i], first + 64 * b, rows[b].data(), g, spaces[t]); ++b) {
          }
          faulty.install(g, spaces[t], false);
        }
    });
    std::erase_if(live, [&](int f) { return status[f].status == Status::Detected; });
    if (options.progress) options.progress(std::min(1.0, static_cast<double>(first + 64 * batch) / tests.tests()));
  }
}

}  // namespace fc::sim
