// The tests faultcov applies: initialisation cycles, then per test the values loaded into the
// scanned flip-flops and the primary input values of each capture cycle. Random tests, and
// the pattern files that write and read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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
  // The numbers from the given one on: as if that many bits had been drawn already.
  RandomBits(std::uint64_t seed, std::uint64_t drawn) : state(seed + (drawn / 64) * 0x9e3779b97f4a7c15ULL) {
    for (std::uint64_t k = 0; k < drawn % 64; ++k) next();
  }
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

// Tests too many to hold at once, drawn again in any order: the same tests every time.
class TestSource {
 public:
  TestSource(int inputBits, int scanBits) : inputBits(inputBits), scanBits(scanBits) {}
  virtual ~TestSource() = default;
  int inputBits;
  int scanBits;
  virtual int tests() const = 0;
  // The tests from first on, at most count of them (fewer at the end), after the
  // initialisation cycles when withInit.
  virtual TestSet draw(int first, int count, bool withInit) const = 0;
};

// A set held whole, as a source.
class HeldTests : public TestSource {
 public:
  explicit HeldTests(const TestSet& set) : TestSource(set.inputBits, set.scanBits), set(set) {}
  int tests() const override { return set.tests(); }
  TestSet draw(int first, int count, bool withInit) const override;

 private:
  const TestSet& set;
};

// A plan's random tests, drawn batch by batch or from any test on (each test's bits stand at a
// known place in the random numbers): the batches one after the other are the tests
// randomTests gives, so a long run needs memory for one batch only.
class RandomTestStream : public TestSource {
 public:
  RandomTestStream(int inputBits, int scanBits, const RandomTestPlan& plan);
  // The next tests, at most count of them (fewer at the end); the first batch holds the
  // initialisation cycles too.
  TestSet next(int count);
  int left() const { return plan.tests - drawn; }
  int tests() const override { return plan.tests; }
  TestSet draw(int first, int count, bool withInit) const override;

 private:
  RandomTestPlan plan;
  std::vector<int> fixed;
  std::vector<std::uint8_t> init;
  bool hasInit = false;
  bool initGiven = false;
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

// A pattern file read batch by batch, so that a long one needs memory for one batch only:
// checked whole first (a malformed file is reported before any test runs, and whether all its
// tests are as long is known), then read again from the start. A file that cannot be read
// twice (a pipe) is held whole.
class PatternFile {
 public:
  PatternFile(const std::vector<std::string>& inputNames, const std::vector<std::string>& scanNames);
  ~PatternFile();
  PatternFile(const PatternFile&) = delete;
  PatternFile& operator=(const PatternFile&) = delete;

  // False with a message (with the line number) as readPatterns gives.
  bool open(const std::string& path, std::string& error);
  int tests() const { return testCount; }
  int longest() const { return maxCycles; }
  // Whether every test has as many capture cycles as every other.
  bool alike() const { return sameLength; }
  int left() const { return testCount - given; }
  // The next tests, at most count of them; the first batch holds the initialisation cycles.
  // False with a message when the file changed since it was checked.
  bool next(int count, TestSet& out, std::string& error);

 private:
  struct Reading;
  const std::vector<std::string>& inputNames;
  const std::vector<std::string>& scanNames;
  std::unique_ptr<Reading> reading;
  int testCount = 0, maxCycles = 0, given = 0;
  bool sameLength = true;
};

}  // namespace fc
