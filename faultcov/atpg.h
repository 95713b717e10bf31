// Deterministic test generation for the faults the random tests leave: a SAT instance per
// fault (cnf.h), every generated test confirmed by the fault simulator and simulated against
// all remaining faults, then the test set compacted: each generated test's target starts a
// group of faults that one solver instance detects together, taking in further faults one by
// one where a single test detects them all, and the tests are then simulated in reverse order;
// last, a test whose essential faults (those no other test detects) all move into other tests'
// groups is dropped. Where that keeps more than half the tests before compaction, the groups are
// built again from scratch in another order and the smaller set is kept.
//
// Under full scan a test has the random tests' capture cycles and loads every flip-flop; a
// fault whose instance (one capture cycle) is unsatisfiable is untestable (UT). Otherwise a
// test has depth capture cycles (after one cycle with the reset at its reset value, when there
// is a reset), the unscanned flip-flops starting at x, so that it detects its fault wherever
// it stands in the sequence; a fault without such a test is UD unless one cycle with every
// flip-flop free cannot show it anywhere, which proves it UT.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "circuit.h"
#include "faults.h"
#include "patterns.h"
#include "simulator.h"

namespace fc {

// How a fault ended. Random and Atpg: detected in that phase; the others are not detected.
enum class Outcome : std::uint8_t { Undetected, Random, Atpg, Untestable, NotWithinDepth, Aborted };

struct AtpgRequest {
  std::vector<int> scanned;     // the scanned flip-flops in scan order
  std::vector<int> fixed;       // per input bit: -1 free, else held at 0 or 1
  std::vector<int> resetBits;   // the reset's input bits (empty: no reset)
  std::uint8_t resetValue = 1;
  int capture = 1;              // under full scan: capture cycles per test
  int depth = 4;                // otherwise
  long long conflictLimit = 10000;
  int threads = 1;
  std::uint64_t seed = 1;
  int batch = 4096;  // tests per batch where the random tests are drawn again (a multiple of 64)
  std::function<void(double)> progress;
};

struct AtpgResult {
  // The compacted set, after the random tests' initialisation. Without full scan every random
  // test stays, in order, and comes first (keepsRandom): tests then holds the tests after them,
  // and the random ones are drawn again where the whole set is needed.
  TestSet tests;
  bool keepsRandom = false;
  int testCount = 0;                 // in the whole compacted set
  long long cycleCount = 0;
  std::vector<FaultStatus> status;   // the compacted set simulated
  std::vector<Outcome> outcome;      // per collapsed fault
  int randomTests = 0;
  int generatedTests = 0;  // one per fault that generation made a test for, before compaction
  // The tests each round of compaction kept (secondRoundTests 0 where no second round ran); the
  // smaller set is the result's.
  int firstRoundTests = 0, secondRoundTests = 0;
  // The exact cover of both rounds' tests where it is smaller than either (and kept), else 0.
  int coverTests = 0;
  double generationSeconds = 0, compactionSeconds = 0;
};

// random: the random tests and their simulated statuses; they are never held whole (the
// compaction's first pass draws them again batch by batch, and keeps those it needs). False
// with a message on an internal error (a generated test that does not detect its fault, a
// detection lost in compaction).
bool runAtpg(const Circuit& circuit, const FaultList& faults, const TestSource& random,
             const std::vector<FaultStatus>& randomStatus, const AtpgRequest& request, AtpgResult& result,
             std::string& error);
// The same for random tests held whole: tests is then the whole compacted set (keepsRandom false).
bool runAtpg(const Circuit& circuit, const FaultList& faults, const TestSet& random,
             const std::vector<FaultStatus>& randomStatus, const AtpgRequest& request, AtpgResult& result,
             std::string& error);

// The fewest of n tests, and no more than most, that together detect each of rows faults, in
// their order (empty where the solver finds no such set within its conflict limits); det as
// FaultSimulator::detections gives it. Compaction runs it on every round's tests pooled.
std::vector<int> exactCover(const std::vector<std::uint64_t>& det, std::size_t rows, int n, int most);

// The status word of a fault in the files: DT, PD, UT, UD or AB.
const char* outcomeWord(Outcome outcome, Status status);

}  // namespace fc
