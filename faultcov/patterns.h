// The tests faultcov applies: initialisation cycles, then per test the values loaded into the
// scanned flip-flops and the primary input values of each capture cycle. Random tests, and
// the pattern files that write and read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fc {

class TestSet {
 public:
  TestSet(int inputBits = 0, int scanBits = 0) : inputBits(inputBits), scanBits(scanBits) {}

  int inputBits;
  int scanBits;

  void addInitCycle(const std::vector<std::uint8_t>& inputs);
  // A test: the scan values, and count capture cycles of inputBits input values each.
  void addTest(const std::vector<std::uint8_t>& scan, const std::vector<std::uint8_t>& inputs, int count);

  int initCycles() const { return initCount; }
  int tests() const { return static_cast<int>(start.size()); }
  int cycles(int test) const { return cycleCount[test]; }
  long long totalCycles() const;
  const std::uint8_t* initInputs(int cycle) const { return init.data() + static_cast<std::size_t>(cycle) * inputBits; }
  const std::uint8_t* scan(int test) const { return bits.data() + start[test]; }
  const std::uint8_t* inputs(int test, int cycle) const {
    return bits.data() + start[test] + scanBits + static_cast<std::size_t>(cycle) * inputBits;
  }

 private:
  std::vector<std::uint8_t> init;
  int initCount = 0;
  std::vector<std::uint8_t> bits;
  std::vector<std::size_t> start;
  std::vector<int> cycleCount;
};

// What random tests hold fixed. Per input bit: -1 random, else the fixed value 0 or 1.
struct RandomTestPlan {
  int tests = 10000;
  int capture = 1;
  std::uint64_t seed = 1;
  std::vector<int> fixed;
  // With a reset: one initialisation cycle with these input bits at resetValue (the others
  // random), then the bits stay at the other value.
  std::vector<int> resetBits;
  std::uint8_t resetValue = 1;
};

// splitmix64: small, fast, and the same numbers on every machine; one bit at a time.
class RandomBits {
 public:
  explicit RandomBits(std::uint64_t seed) : state(seed) {}
  std::uint8_t next() {
    if (left == 0) {
      std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
      z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
      z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
      word = z ^ (z >> 31);
      left = 64;
    }
    --left;
    std::uint8_t bit = word & 1;
    word >>= 1;
    return bit;
  }

 private:
  std::uint64_t state;
  std::uint64_t word = 0;
  int left = 0;
};

// A plan's random tests drawn batch by batch: the batches one after the other are the tests
// randomTests gives, so a long run needs memory for one batch only.
class RandomTestStream {
 public:
  RandomTestStream(int inputBits, int scanBits, const RandomTestPlan& plan);
  // The next tests, at most count of them (fewer at the end); the first batch holds the
  // initialisation cycles too.
  TestSet next(int count);
  int left() const { return plan.tests - drawn; }

 private:
  int inputBits, scanBits;
  RandomTestPlan plan;
  RandomBits random;
  std::vector<int> fixed;
  std::vector<std::uint8_t> init;
  bool hasInit = false;
  int drawn = 0;
};

// The same plan gives the same tests.
TestSet randomTests(int inputBits, int scanBits, const RandomTestPlan& plan);

// The pattern file: "inputs" and "scan" lines with the bit names, "I" lines for the
// initialisation cycles, then per test a "T" line and one "C" line per capture cycle.
std::string patternText(const TestSet& tests, const std::vector<std::string>& inputNames,
                        const std::vector<std::string>& scanNames);
// The same file in pieces, for a set written batch by batch: the two name lines, then each
// batch's lines in order (the first batch's with its "I" lines).
std::string patternHeader(const std::vector<std::string>& inputNames, const std::vector<std::string>& scanNames);
std::string patternLines(const TestSet& tests);

// Reads a pattern file for a design with these input and scan bit names. False with a message
// (with the line number) when the text is malformed or its names are not the design's.
bool readPatterns(const std::string& text, const std::vector<std::string>& inputNames,
                  const std::vector<std::string>& scanNames, TestSet& out, std::string& error);

}  // namespace fc
