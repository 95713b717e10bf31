// The simulator's entry points: which of the three simulations a test set takes, and the
// simulators kept from run to run. The simulations are in sim_sequence.cpp (tests that depend
// on each other), sim_independent.cpp (independent tests) and sim_regions.cpp (one capture cycle
// under full scan); what they share is in sim_machines.h.
#include "simulator.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <thread>

#include "sim_independent.h"
#include "sim_machines.h"
#include "sim_regions.h"
#include "sim_sequence.h"

namespace fc {

using namespace sim;

// Returns one status per collapsed fault, in the order of the list. Nothing is kept between calls:
// the region context or sequence built here goes away with its threads and machines, which is what
// the two simulator classes below avoid.
std::vector<FaultStatus> simulateFaults(const Circuit& circuit, const std::vector<int>& scanned, const FaultList& faults,
                                        const TestSet& tests, const SimOptions& options) {
  std::vector<FaultStatus> status(faults.collapsed());
  // The first test's cycle count speaks for all of them, and it is read only once the tests are
  // known to be independent. options.restart enters only the second question, so it can open the
  // way to the independent simulation but not to the regions.
  if (independentTests(circuit, scanned, tests) && tests.cycles(0) == 1) {
    RegionContext context(circuit, scanned, faults, options.threads);
    simulateRegions(context, tests, options, status);
  }
  else if (independentTests(circuit, scanned, tests, options.restart)) simulateIndependent(circuit, scanned, faults, tests, options, status);
  else simulateSequence(circuit, scanned, faults, tests, options, status);
  return status;
}

// The circuit, the scanned list and the faults are held by reference and must outlive the
// simulator; the options are copied. status gathers the results of all batches, with the tests
// numbered through from the first batch.
struct BatchSimulator::State {
  State(const Circuit& circuit, const std::vector<int>& scanned, const FaultList& faults, const SimOptions& options)
      : circuit(circuit), scanned(scanned), faults(faults), options(options), status(faults.collapsed()) {}
  const Circuit& circuit;
  const std::vector<int>& scanned;
  const FaultList& faults;
  SimOptions options;
  std::vector<FaultStatus> status;
  int tests = 0;     // simulated so far
  double done = 0;   // their share of all the tests
  enum class Kind { Unknown, Regions, Independent, Sequence } kind = Kind::Unknown;
  std::optional<RegionContext> regions;
  std::optional<SequenceRun> sequence;
};

BatchSimulator::BatchSimulator(const Circuit& circuit, const std::vector<int>& scanned, const FaultList& faults,
                               const SimOptions& options, bool alike)
    : state(std::make_unique<State>(circuit, scanned, faults, options)) {
  // Batches that differ go to the sequence from the start, because the first one would not tell
  // which simulation suits the later ones.
  if (!alike) state->kind = State::Kind::Sequence;
}

BatchSimulator::~BatchSimulator() = default;

const std::vector<FaultStatus>& BatchSimulator::status() const { return state->status; }

void BatchSimulator::simulate(const TestSet& batch, double done) {
  State& s = *state;
  if (batch.tests() == 0 && batch.initCycles() == 0) return;
  // The kind of simulation is the one simulateFaults chooses: the batches' tests are alike,
  // or simulated as one sequence.
  if (s.kind == State::Kind::Unknown) {
    // Asked for the first batch simulated and then kept. Later batches are not checked again, so
    // they must suit the same simulation.
    if (independentTests(s.circuit, s.scanned, batch) && batch.cycles(0) == 1) s.kind = State::Kind::Regions;
    else if (independentTests(s.circuit, s.scanned, batch, s.options.restart)) s.kind = State::Kind::Independent;
    else s.kind = State::Kind::Sequence;
  }
  SimOptions options = s.options;
  // The simulation reports a share of this batch, which is stretched over the batch's part of the
  // whole: from 0.25 to a done of 0.5, a share of 0.5 is passed on as 0.375. The lambda refers to
  // this call's done, so it must not be kept beyond the call.
  if (s.options.progress) {
    const double from = s.done;
    options.progress = [&, from](double share) { s.options.progress(from + share * (done - from)); };
  }
  // The batch's tests are numbered from 1 in its own statuses; the faults it changes are
  // numbered on from the tests before.
  std::vector<FaultStatus> local = s.status;
  switch (s.kind) {
    case State::Kind::Regions:
      if (!s.regions) s.regions.emplace(s.circuit, s.scanned, s.faults, s.options.threads);
      simulateRegions(*s.regions, batch, options, local);
      break;
    case State::Kind::Independent: simulateIndependent(s.circuit, s.scanned, s.faults, batch, options, local); break;
    default:
      // Built once and kept, since its machines hold the state the previous batch ended in; a new
      // one per batch would start the sequence over.
      if (!s.sequence) s.sequence.emplace(s.circuit, s.scanned, s.faults, batch, s.options.threads);
      s.sequence->run(batch, options, local);
      break;
  }
  // After 128 earlier tests, a detection by the batch's test 5 is stored as test 133. Entries that
  // did not change already carry their overall number and must not be shifted again.
  for (std::size_t f = 0; f < local.size(); ++f)
    if (local[f].status != s.status[f].status || local[f].test != s.status[f].test)
      s.status[f] = {local[f].status, local[f].test + s.tests};
  // Has to follow the loop above, which needs the number of tests before this batch.
  s.tests += batch.tests();
  s.done = done;
}

// confirm and detections share good, faulty and space, so one object can serve only one call at a
// time. The circuit, the scanned list and the faults are references and must outlive it.
struct FaultSimulator::State {
  State(const Circuit& circuit, const std::vector<int>& scanned, const FaultList& faults, int threads)
      : circuit(circuit), scanned(scanned), faults(faults), threads(threads), faulty(circuit, scanned), space(circuit) {}
  const Circuit& circuit;
  const std::vector<int>& scanned;
  const FaultList& faults;
  int threads;
  std::optional<RegionContext> regions;
  FaultyCycle faulty;
  Workspace space;
  std::optional<ParallelGoodMachine> good;
  FaultList subset;
};

FaultSimulator::FaultSimulator(const Circuit& circuit, const std::vector<int>& scanned, const FaultList& faults, int threads)
    : state(std::make_unique<State>(circuit, scanned, faults, threads)) {}

FaultSimulator::~FaultSimulator() = default;

// status is read as well as written: it needs an entry for each collapsed fault, and those already
// Detected are left out of the simulation.
void FaultSimulator::simulate(const TestSet& tests, bool restart, std::vector<FaultStatus>& status) {
  State& s = *state;
  SimOptions options;
  options.threads = s.threads;
  options.restart = restart;
  if (independentTests(s.circuit, s.scanned, tests) && tests.cycles(0) == 1) {
    if (!s.regions) s.regions.emplace(s.circuit, s.scanned, s.faults, s.threads);
    simulateRegions(*s.regions, tests, options, status);
    return;
  }
  // The other simulations take the faults not yet detected as a list of their own.
  std::vector<int> open;
  // Faults refer to their sites by index, so the sites are taken over whole although only some of
  // the faults are.
  s.subset.sites = s.faults.sites;
  s.subset.faults.clear();
  for (int f = 0; f < s.faults.collapsed(); ++f)
    if (status[f].status != Status::Detected) {
      // Remembers where each fault of the subset belongs: if only faults 2 and 5 are open, they
      // become 0 and 1, and found[1] goes back to status[5].
      open.push_back(f);
      s.subset.faults.push_back(s.faults.faults[f]);
    }
  std::vector<FaultStatus> found = simulateFaults(s.circuit, s.scanned, s.subset, tests, options);
  for (std::size_t i = 0; i < open.size(); ++i) status[open[i]] = found[i];
}

// Entry k tells whether test k detects the fault targets[k], an index into the fault list, so
// targets needs at least one entry per test. Only a certain detection counts, not a possible one.
// The tests must be independent, as 64 of them are computed at once.
std::vector<bool> FaultSimulator::confirm(const TestSet& tests, const std::vector<int>& targets) {
  State& s = *state;
  std::vector<bool> confirmed(tests.tests(), false);
  if (tests.tests() == 0) return confirmed;
  // 64 tests side by side in the good machine, and in the faulty machines slot k carries the
  // fault of test k.
  if (!s.good) s.good.emplace(s.circuit, s.scanned, tests);
  s.good->use(tests);
  const std::size_t nets = static_cast<std::size_t>(s.circuit.netCount());
  const int cycles = s.good->cycles();
  std::vector<Value> rows(static_cast<std::size_t>(cycles) * nets);
  Group g;
  // 130 tests take three passes of 64, 64 and 2. In the last one slots 0 and 1 carry targets[128]
  // and targets[129], and the result bits above them are not read.
  for (int first = 0; first < tests.tests(); first += 64) {
    const int count = std::min(64, tests.tests() - first);
    s.good->compute(first, count, rows.data());
    g.faults.assign(targets.begin() + first, targets.begin() + first + count);
    // The group is reused, and flip-flop differences left by the previous 64 tests must not enter
    // these.
    g.diffs.clear();
    prepareForces(s.circuit, s.faults, g);
    s.faulty.install(g, s.space, true);
    Word detected = 0;
    for (int cycle = 0; cycle < cycles; ++cycle)
      detected |= s.faulty.run(g, s.space, Step{1, cycle, cycle == 0, cycle == cycles - 1}, ValueRow{rows.data() + cycle * nets}).detected;
    s.faulty.install(g, s.space, false);
    for (int k = 0; k < count; ++k) confirmed[first + k] = (detected >> k) & 1;
  }
  return confirmed;
}

// The result has a row of blocks words for each entry of faults, with bit j of word b standing for
// test 64 * b + j. With 130 tests a row is 3 words, so test 70 of the entry at position 2 is bit 6
// of word 2 * 3 + 1 = 7.
std::vector<std::uint64_t> FaultSimulator::detections(const TestSet& tests, const std::vector<int>& faults) {
  State& s = *state;
  const std::size_t blocks = (static_cast<std::size_t>(tests.tests()) + 63) / 64;
  std::vector<std::uint64_t> found(blocks * faults.size(), 0);
  if (tests.tests() == 0 || faults.empty()) return found;
  if (!s.good) s.good.emplace(s.circuit, s.scanned, tests);
  s.good->use(tests);
  const std::size_t nets = static_cast<std::size_t>(s.circuit.netCount());
  const int cycles = s.good->cycles();
  std::vector<Value> rows(static_cast<std::size_t>(cycles) * nets);
  // The faults shared out over the threads, each with a workspace of its own.
  const int threads = std::max(1, std::min<int>(s.threads, static_cast<int>(faults.size() / 256) + 1));
  std::vector<std::unique_ptr<Workspace>> spaces;
  for (int t = 1; t < threads; ++t) spaces.push_back(std::make_unique<Workspace>(s.circuit));
  for (std::size_t block = 0; block < blocks; ++block) {
    const int first = static_cast<int>(block) * 64;
    const int count = std::min(64, tests.tests() - first);
    const Word mask = count == 64 ? ~Word{0} : (Word{1} << count) - 1;
    s.good->compute(first, count, rows.data());
    // Thread t takes the faults t, t + threads and so on. The good values are only read, and each
    // fault has its own words in found, so no lock is needed; the workspace is changed and must be
    // the thread's own.
    auto share = [&](int t) {
      const FaultyCycle& faulty = s.faulty;
      Workspace& space = t == 0 ? s.space : *spaces[t - 1];
      Group g;
      for (std::size_t k = static_cast<std::size_t>(t); k < faults.size(); k += static_cast<std::size_t>(threads)) {
        // Here the group holds a single fault and the 64 slots are 64 tests, unlike confirm, where
        // each slot has a fault of its own.
        g.faults.assign(1, faults[k]);
        g.diffs.clear();
        prepareForces(s.circuit, s.faults, g, true);
        faulty.install(g, space, true);
        Word detected = 0;
        for (int cycle = 0; cycle < cycles; ++cycle)
          detected |= faulty.run(g, space, Step{1, cycle, cycle == 0, cycle == cycles - 1}, ValueRow{rows.data() + cycle * nets}).detected;
        faulty.install(g, space, false);
        // Clears the slots past the last test: with 2 tests left the mask is 3.
        found[k * blocks + block] = detected & mask;
      }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(share, t);
    share(0);
    // All threads must be done before the next block, whose compute overwrites the rows they read.
    for (auto& t : pool) t.join();
  }
  return found;
}

// Returns false without calling observe when the tests depend on each other; simulateGood takes
// those. Slot k of each value belongs to test first + k, and in the last block only the first
// tests.tests() - first slots mean anything. The rows are overwritten by the next block, so
// observe must copy what it wants to keep.
bool simulateGoodParallel(const Circuit& circuit, const std::vector<int>& scanned, const TestSet& tests,
                          const std::function<void(int first, int cycle, const Value* values)>& observe) {
  if (!independentTests(circuit, scanned, tests)) return false;
  ParallelGoodMachine good(circuit, scanned, tests);
  const std::size_t nets = static_cast<std::size_t>(circuit.netCount());
  std::vector<Value> rows(static_cast<std::size_t>(good.cycles()) * nets);
  for (int first = 0; first < tests.tests(); first += 64) {
    good.compute(first, std::min(64, tests.tests() - first), rows.data());
    for (int cycle = 0; cycle < good.cycles(); ++cycle) observe(first, cycle, rows.data() + cycle * nets);
  }
  return true;
}

// Steps one machine through the tests in order, one cycle at a time, so state passes from test to
// test and independence is not required. The same row is refilled for each step, so the pointer's
// values hold only during the call to observe.
void simulateGood(const Circuit& circuit, const std::vector<int>& scanned, const TestSet& tests,
                  const std::function<void(int test, int cycle, const std::uint8_t* values)>& observe) {
  GoodMachine machine(circuit, scanned, tests);
  std::vector<std::uint8_t> row(circuit.netCount());
  for (const Step& s : stepsOf(tests)) {
    machine.step(s, row.data());
    observe(s.test, s.cycle, row.data());
  }
}

}  // namespace fc
