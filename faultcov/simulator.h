// The test model and its simulations: the good machine alone, and the good machine with every
// collapsed fault, with fault dropping, over threads. When every flip-flop is scanned (and every
// test is as long) the tests do not depend on each other and 64 tests of one fault share a
// word (with one capture cycle, the faults of a fanout-free region share the simulation of its
// root); otherwise the tests are simulated in order with 64 faulty machines per word.
//
// The tests are one long sequence. Flip-flops start at x. Before each test the scanned
// flip-flops are loaded with the test's values; the others keep their state. Every capture
// cycle applies its input values, observes the primary outputs and clocks every flip-flop;
// after the last one, what the scanned flip-flops captured is observed. Initialisation cycles
// come first and are not observed. A fault is detected where the good value is 0 or 1 and the
// faulty one the other; possibly detected where the good value is x and the faulty one 0 or 1.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "circuit.h"
#include "faults.h"
#include "logic.h"
#include "patterns.h"

namespace fc {

enum class Status : std::uint8_t { Undetected, Possibly, Detected };

struct FaultStatus {
  Status status = Status::Undetected;
  int test = 0;  // the first test (from 1) that detected it, or possibly detected it
};

struct SimOptions {
  int threads = 1;
  // Every test starts with the unscanned flip-flops at x, in both machines, instead of where
  // the tests before it left them: the tests then do not depend on each other.
  bool restart = false;
  // Called now and then with the share of the cycles simulated so far (0 to 1).
  std::function<void(double)> progress;
};

// scanned: the flip-flop of each scan bit, in the test set's scan order.
std::vector<FaultStatus> simulateFaults(const Circuit& circuit, const std::vector<int>& scanned, const FaultList& faults,
                                        const TestSet& tests, const SimOptions& options);

// simulateFaults over a long sequence of tests given batch by batch (the first with the
// initialisation cycles), so that only one batch is held at a time: the statuses after the
// last batch are those simulateFaults gives for all the tests at once. Every batch but the
// last holds a multiple of 64 tests. alike: whether all the tests of all the batches are as
// long as each other (as simulateFaults, the simulation then depends on the first batch);
// when not, they are simulated as one sequence.
class BatchSimulator {
 public:
  BatchSimulator(const Circuit& circuit, const std::vector<int>& scanned, const FaultList& faults, const SimOptions& options,
                 bool alike = true);
  ~BatchSimulator();
  BatchSimulator(const BatchSimulator&) = delete;
  BatchSimulator& operator=(const BatchSimulator&) = delete;

  // The next batch; done: the share of all the tests (0 to 1) once it is simulated, for the
  // progress reports.
  void simulate(const TestSet& batch, double done = 1);
  // The first detecting test of a fault is numbered over all the batches.
  const std::vector<FaultStatus>& status() const;

 private:
  struct State;
  std::unique_ptr<State> state;
};

// The same simulations run again and again on one circuit and scan choice (test generation):
// what every run needs is built once. The circuit, scan list and faults must outlive it.
class FaultSimulator {
 public:
  FaultSimulator(const Circuit& circuit, const std::vector<int>& scanned, const FaultList& faults, int threads);
  ~FaultSimulator();
  FaultSimulator(const FaultSimulator&) = delete;
  FaultSimulator& operator=(const FaultSimulator&) = delete;

  // As simulateFaults, for the faults not yet Detected in status; the others are left out.
  void simulate(const TestSet& tests, bool restart, std::vector<FaultStatus>& status);
  // Whether each test detects the fault made for it: test t is meant for fault targets[t].
  // Every test starts with the unscanned flip-flops at x, and all are as long.
  std::vector<bool> confirm(const TestSet& tests, const std::vector<int>& targets);
  // Which tests detect each of the faults (no fault dropping): word b of fault k (at
  // k * blocks + b, blocks the tests / 64 rounded up) has bit t set where test 64 b + t detects
  // faults[k]. Every test starts with the unscanned flip-flops at x, and all are as long.
  std::vector<std::uint64_t> detections(const TestSet& tests, const std::vector<int>& faults);

 private:
  struct State;
  std::unique_ptr<State> state;
};

// The good machine alone, 64 tests side by side, when no test depends on another (every
// flip-flop scanned, every test as long): observe(first test, cycle, values) per block of 64
// tests and cycle, bit t of every value for test first + t. False when the tests depend on each
// other.
bool simulateGoodParallel(const Circuit& circuit, const std::vector<int>& scanned, const TestSet& tests,
                          const std::function<void(int first, int cycle, const Value* values)>& observe);

// The good machine alone: after each capture cycle's evaluation, observe(test, cycle, values)
// gets the value (kV0, kV1, kVX) of every net. Initialisation cycles come as test 0.
void simulateGood(const Circuit& circuit, const std::vector<int>& scanned, const TestSet& tests,
                  const std::function<void(int test, int cycle, const std::uint8_t* values)>& observe);

}  // namespace fc
