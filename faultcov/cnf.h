// One fault's test generation instance for the SAT solver: the good machine and the faulty one
// over a number of frames (capture cycles), the faulty one sharing every net outside the
// fault's fanout cone with the good one, and a difference required at an observation point
// (a primary output in any frame, an observed flip-flop's captured value after the last).
//
// Where every value is 0 or 1 (every flip-flop loaded, no x source) each net is one variable.
// Otherwise the three-valued logic of the simulator is encoded exactly, two variables per net
// (one set where the value is 1, one where it is 0, neither for x), and a difference means 0
// against 1: a model is then a test that the three-valued simulator detects from x, whatever
// the flip-flops that start at x hold.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "circuit.h"
#include "faults.h"

namespace fc {

// What a generated test may set and what it observes.
struct InstanceShape {
  int frames = 1;
  std::vector<std::vector<int>> fixedInputs;  // per frame, per input bit: -1 free, else 0 or 1
  // Per input bit: -1, or the value a free bit takes where the detection does not need it (the
  // reset under full scan, which a test sets only for a fault on its paths).
  std::vector<int> quietInputs;
  std::vector<std::uint8_t> loaded;           // per flip-flop: 1 when the test loads it; the others start at x
  std::vector<std::uint8_t> observed;         // per flip-flop: its captured value is observed after the last frame
  std::vector<int> loadOrder;                 // the loaded flip-flops in the test's scan order
};

enum class SatOutcome : std::uint8_t { Test, Unsatisfiable, Aborted };

// A test and its cube: the bits the detection needs (care 1) hold the solver's values, and
// any values of the others detect the fault too (they hold random ones).
struct GeneratedTest {
  std::vector<std::uint8_t> scan;       // per flip-flop of loadOrder
  std::vector<std::uint8_t> inputs;     // frames x input bits
  std::vector<std::uint8_t> scanCare;   // as scan: 1 where the detection needs the bit
  std::vector<std::uint8_t> inputCare;  // as inputs
};

// Gives the bits of test that no care bit holds random values from seed, and the inputs the
// shape fixes their values (inputBits input bits per frame). One value is drawn per bit, scan
// bits first, so the same seed fills the same way whatever the cube.
void fillUncared(GeneratedTest& test, const InstanceShape& shape, int inputBits, std::uint64_t seed);

// One per thread: it keeps its work arrays from fault to fault.
class TestGenerator {
 public:
  TestGenerator(const Circuit& circuit, const FaultList& faults);
  ~TestGenerator();
  TestGenerator(const TestGenerator&) = delete;
  TestGenerator& operator=(const TestGenerator&) = delete;

  // conflictLimit: the solver's conflicts before it gives up (Aborted). fillSeed: the random
  // values of the inputs and loads the fault does not need. within: a cube whose care bits the
  // test must keep (Unsatisfiable then means only that no test within it detects the fault).
  // The test's cube is lifted from the model: a set of its bits that detects the fault
  // whatever the others hold, as the solver proves.
  SatOutcome generate(int fault, const InstanceShape& shape, long long conflictLimit, std::uint64_t fillSeed,
                      GeneratedTest& test, const GeneratedTest* within = nullptr);

  // A test for several faults together: one instance holds the good machine once and each
  // fault's faulty machine, added one by one (the solver keeps what it learnt), so that no
  // fault's bits are fixed before the others'. addToGroup: Test where one test detects the
  // fault and every fault already in the group (the fault then joins it); otherwise the group
  // stays as it was. groupTest: the last such test, its care bits those the instance reads
  // (the others 0, for the caller to fill).
  void startGroup(const InstanceShape& shape);
  SatOutcome addToGroup(int fault, long long conflictLimit);
  // tryInGroup: whether one test detects the fault with every fault of the group, the group
  // left as it was whatever the answer (nor is its test changed); with test, where one does,
  // that test as groupTest gives it (every bit the instance reads). joinGroup: the fault joins
  // without a solver call (another instance of the same group found that it fits); the
  // group's test is then only that of the last addToGroup. groupBits: a test's care bits and
  // values cleared where the group's instance reads nothing.
  SatOutcome tryInGroup(int fault, long long conflictLimit, GeneratedTest* test = nullptr);
  void joinGroup(int fault);
  // addToGroup for several faults at once: they all join where one test detects them with
  // the group, none otherwise.
  SatOutcome addAllToGroup(const std::vector<int>& faults, long long conflictLimit);
  int groupSize() const;
  void groupTest(GeneratedTest& test) const;
  void groupBits(GeneratedTest& test);
  void endGroup();

 private:
  struct Work;
  std::unique_ptr<Work> work;
};

}  // namespace fc
