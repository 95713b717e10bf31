/*
 * Holds test sets, produces them at random or from a pattern file, and writes them as text. A test
 * is its scan bits followed by the input bits of its capture cycles; initialisation cycles are
 * kept apart and precede all tests. The random stream, the held tests and the pattern file can
 * each hand out tests in batches, giving the initialisation cycles with the first batch. One
 * line-by-line reader serves both readPatterns and PatternFile, where open must succeed before
 * next is called, because it checks the whole file and then sets up a second reading from the
 * start.
 */
#include "patterns.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cleanup.h"

namespace fc {

// Needs exactly one value per input bit, since the cycles are stored end to end without
// separators.
void TestSet::addInitCycle(const std::vector<std::uint8_t>& inputs) {
  init.insert(init.end(), inputs.begin(), inputs.end());
  ++initCount;
}

// The inputs must hold count cycles of input bits, in cycle order. With 3 scan bits, 2 input bits
// and 2 cycles a test takes 3 + 2 * 2 = 7 entries, so the next test starts 7 further on.
void TestSet::addTest(const std::vector<std::uint8_t>& scan, const std::vector<std::uint8_t>& inputs, int count) {
  // Must be taken before the bits are appended, as the old size is where this test begins.
  start.push_back(bits.size());
  cycleCount.push_back(count);
  bits.insert(bits.end(), scan.begin(), scan.end());
  bits.insert(bits.end(), inputs.begin(), inputs.end());
}

// Adds up in a long long because many tests with many capture cycles exceed an int. Scan shifting
// is not counted.
long long TestSet::totalCycles() const {
  long long n = initCount;
  for (int c : cycleCount) n += c;
  return n;
}

namespace {

// Appends one cycle. A negative entry in fixed leaves the bit random, 0 or 1 holds it.
void randomInputs(RandomBits& random, const std::vector<int>& fixed, std::vector<std::uint8_t>& into) {
  for (int b = 0; b < static_cast<int>(fixed.size()); ++b) {
    std::uint8_t r = random.next();  // drawn for fixed bits too, so holding one input keeps the others' values
    into.push_back(fixed[b] < 0 ? r : static_cast<std::uint8_t>(fixed[b]));
  }
}

}  // namespace

// Copies tests from first on, stopping at the end of the set, so the result can be shorter than
// count or empty.
TestSet HeldTests::draw(int first, int count, bool withInit) const {
  TestSet out(inputBits, scanBits);
  if (withInit)
    for (int c = 0; c < set.initCycles(); ++c)
      out.addInitCycle(std::vector<std::uint8_t>(set.initInputs(c), set.initInputs(c) + inputBits));
  std::vector<std::uint8_t> scan, inputs;
  for (int t = first; t < set.tests() && t < first + count; ++t) {
    scan.assign(set.scan(t), set.scan(t) + scanBits);
    // One copy takes all capture cycles, because the inputs of a test's cycles lie one after
    // another.
    inputs.assign(set.inputs(t, 0), set.inputs(t, 0) + static_cast<std::size_t>(set.cycles(t)) * inputBits);
    out.addTest(scan, inputs, set.cycles(t));
  }
  return out;
}

RandomTestStream::RandomTestStream(int inputBits, int scanBits, const RandomTestPlan& plan)
    : TestSource(inputBits, scanBits), plan(plan), fixed(plan.fixed) {
  // Inputs the plan does not mention become free.
  fixed.resize(inputBits, -1);
  if (!plan.resetBits.empty()) {
    // The initialisation cycle has its own copy: the reset bits take the reset value there and the
    // opposite value in every test. A reset also replaces a hold on the same bit.
    std::vector<int> during = fixed;
    for (int b : plan.resetBits) {
      during[b] = plan.resetValue;
      fixed[b] = 1 - plan.resetValue;
    }
    RandomBits random(plan.seed);
    randomInputs(random, during, init);
    hasInit = true;
  }
}

// Depends only on the plan and the arguments, so a batch has the same bits whichever batches were
// drawn before it.
TestSet RandomTestStream::draw(int first, int count, bool withInit) const {
  TestSet set(inputBits, scanBits);
  if (withInit && hasInit) set.addInitCycle(init);
  // The initialisation cycle's bits come first, then each test's: its scan bits, then its
  // capture cycles' inputs.
  const std::uint64_t perTest = static_cast<std::uint64_t>(scanBits) + static_cast<std::uint64_t>(plan.capture) * inputBits;
  // Starts at the first bit of test number first. With 3 inputs, 4 scan bits, 2 capture cycles and
  // a reset, a test uses 4 + 2 * 3 = 10 bits, and test 5 starts at 3 + 50 = 53. The initialisation
  // bits are skipped even when the cycle is not asked for, as the constructor drew them from the
  // same sequence.
  RandomBits random(plan.seed, (hasInit ? inputBits : 0) + static_cast<std::uint64_t>(first) * perTest);
  std::vector<std::uint8_t> scan, cycles;
  for (int t = first; t < first + count && t < plan.tests; ++t) {
    scan.clear();
    cycles.clear();
    // The order and number of draws must match perTest, or batches would no longer join into the
    // same tests.
    for (int b = 0; b < scanBits; ++b) scan.push_back(random.next());
    for (int c = 0; c < plan.capture; ++c) randomInputs(random, fixed, cycles);
    set.addTest(scan, cycles, plan.capture);
  }
  return set;
}

TestSet RandomTestStream::next(int count) {
  TestSet set = draw(drawn, count, !initGiven);
  initGiven = true;
  // Advances by the tests really drawn, which are fewer than count at the end of the plan.
  drawn += set.tests();
  return set;
}

// With a reset the set holds the initialisation cycle even if the plan has no tests.
TestSet randomTests(int inputBits, int scanBits, const RandomTestPlan& plan) {
  return RandomTestStream(inputBits, scanBits, plan).next(plan.tests);
}

namespace {

void appendBits(std::string& s, char tag, const std::uint8_t* bits, int count) {
  s += tag;
  // With no bits the line is the tag alone, which bitsOf reads back as zero bits.
  if (count) s += ' ';
  for (int i = 0; i < count; ++i) s += static_cast<char>('0' + bits[i]);
  s += '\n';
}

void appendNames(std::string& s, const char* tag, const std::vector<std::string>& names) {
  s += tag;
  for (const auto& n : names) s += " " + n;
  s += '\n';
}

}  // namespace

std::string patternHeader(const std::vector<std::string>& inputNames, const std::vector<std::string>& scanNames) {
  std::string s;
  appendNames(s, "inputs", inputNames);
  appendNames(s, "scan", scanNames);
  return s;
}

std::string patternText(const TestSet& tests, const std::vector<std::string>& inputNames,
                        const std::vector<std::string>& scanNames) {
  return patternHeader(inputNames, scanNames) + patternLines(tests);
}

// Leaves out the header, so the lines of successive batches can be joined after one patternHeader,
// provided only the first batch carries the initialisation cycles.
std::string patternLines(const TestSet& tests) {
  std::string s;
  for (int c = 0; c < tests.initCycles(); ++c) appendBits(s, 'I', tests.initInputs(c), tests.inputBits);
  for (int t = 0; t < tests.tests(); ++t) {
    appendBits(s, 'T', tests.scan(t), tests.scanBits);
    for (int c = 0; c < tests.cycles(t); ++c) appendBits(s, 'C', tests.inputs(t, c), tests.inputBits);
  }
  return s;
}

namespace {

// The words of a line, as a stream's >> finds them.
void words(const std::string& line, std::vector<std::string>& out) {
  out.clear();
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
  for (std::size_t i = 0; i < line.size();) {
    while (i < line.size() && space(line[i])) ++i;
    const std::size_t from = i;
    while (i < line.size() && !space(line[i])) ++i;
    // Blanks at the end of a line leave i equal to from, which must not add an empty word.
    if (i > from) out.emplace_back(line, from, i - from);
  }
}

// The lines of a pattern file one at a time; each test goes into the set given with the line
// that ends it (the next 'T' line, or the end), none when there is no set (a check).
class PatternReader {
 public:
  // Keeps references to the names and to the error text, so all three must outlive the reader.
  PatternReader(const std::vector<std::string>& inputs, const std::vector<std::string>& scan, std::string& error)
      : inputNames(inputs), scanNames(scan), inputBits(static_cast<int>(inputs.size())),
        scanBits(static_cast<int>(scan.size())), error(error) {}

  bool line(std::string& text, TestSet* into) {
    // Blank lines are counted too, so that messages give the line number of the file.
    ++lineNumber;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    words(text, w);
    if (w.empty()) return true;
    return take(into);
  }

  bool finish(TestSet* into) {
    // Messages from here point to the line after the last one, where the missing text was
    // expected.
    ++lineNumber;
    if (stage < 2) return fail(stage == 0 ? "expected the line 'inputs' with the input names" : "expected the line 'scan' with the scanned flip-flop names");
    if (!endTest(into)) return false;
    if (testCount == 0) return fail("expected a test (a 'T' line followed by 'C' lines)");
    return true;
  }

  int tests() const { return testCount; }
  int longest() const { return maxCycles; }
  bool alike() const { return sameLength; }

 private:
  // Returns false so that callers can report and stop in one statement.
  bool fail(const std::string& text) {
    error = "line " + std::to_string(lineNumber) + ": " + text;
    return false;
  }

  // Names must agree in number and order, because the bits of later lines are matched to them by
  // position alone.
  bool names(const char* keyword, const std::vector<std::string>& expected, const char* what) {
    if (w[0] != keyword) return fail(std::string("expected the line '") + keyword + "' with the " + what + " names");
    std::vector<std::string> given(w.begin() + 1, w.end());
    if (given == expected) return true;
    // Finds the first difference: given "a c" for a design with a and b, name 2 is 'c' and the
    // design has 'b'. A list that is too short or too long differs at its end.
    for (std::size_t i = 0; i < given.size() || i < expected.size(); ++i) {
      if (i < given.size() && i < expected.size() && given[i] == expected[i]) continue;
      std::string found = i < given.size() ? "'" + given[i] + "'" : "the end of the line";
      std::string wanted = i < expected.size() ? "'" + expected[i] + "'" : "the end of the line";
      return fail(std::string("the ") + what + " names do not match the design: name " + std::to_string(i + 1) + " is " +
                  found + ", the design has " + wanted);
    }
    return true;
  }

  // Appends, so the 'C' lines of a test add up in cycles. A missing word counts as an empty one,
  // which is right when count is 0.
  bool bitsOf(int count, std::vector<std::uint8_t>& into) {
    const std::string text = w.size() > 1 ? w[1] : "";
    if (w.size() > 2 || static_cast<int>(text.size()) != count)
      return fail("expected '" + w[0] + "' and " + std::to_string(count) + " characters 0 or 1");
    for (char c : text) {
      if (c != '0' && c != '1') return fail("expected '" + w[0] + "' and " + std::to_string(count) + " characters 0 or 1");
      into.push_back(static_cast<std::uint8_t>(c - '0'));
    }
    return true;
  }

  // Does nothing outside a test, so the first 'T' line and the end can call it alike.
  bool endTest(TestSet* into) {
    if (!inTest) return true;
    if (cycleCount == 0) return fail("expected a 'C' line after the 'T' line");
    if (into) into->addTest(scan, cycles, cycleCount);
    // Each test is compared with the first: cycle counts 2, 2, 3 give a longest of 3 and are not
    // alike.
    if (testCount > 0 && cycleCount != firstCycles) sameLength = false;
    if (testCount == 0) firstCycles = cycleCount;
    maxCycles = std::max(maxCycles, cycleCount);
    ++testCount;
    inTest = false;
    return true;
  }

  bool take(TestSet* into) {
    // The comma advances the stage first and returns the result of names, so the first two lines
    // that are not blank must be the name lines.
    if (stage == 0) return ++stage, names("inputs", inputNames, "input");
    if (stage == 1) return ++stage, names("scan", scanNames, "scan");
    if (w[0] == "I") {
      if (inTest || testCount > 0) return fail("an 'I' line must come before the first test");
      std::vector<std::uint8_t> inputs;
      if (!bitsOf(inputBits, inputs)) return false;
      if (into) into->addInitCycle(inputs);
      return true;
    }
    if (w[0] == "T") {
      // The previous test is complete only now, so its missing 'C' line is reported with the
      // number of this 'T' line.
      if (!endTest(into)) return false;
      scan.clear();
      cycles.clear();
      cycleCount = 0;
      inTest = true;
      return bitsOf(scanBits, scan);
    }
    if (w[0] == "C") {
      if (!inTest) return fail("a 'C' line must follow a 'T' line");
      // Counts lines, not bits, as a design without inputs still has capture cycles.
      ++cycleCount;
      return bitsOf(inputBits, cycles);
    }
    return fail("expected a line 'I', 'T' or 'C', found '" + w[0] + "'");
  }

  const std::vector<std::string>& inputNames;
  const std::vector<std::string>& scanNames;
  int inputBits, scanBits;
  std::string& error;
  std::vector<std::string> w;
  int lineNumber = 0;
  int stage = 0;  // 0: expecting inputs, 1: expecting scan, 2: tests
  bool inTest = false;
  int cycleCount = 0;
  int testCount = 0, firstCycles = 0, maxCycles = 0;
  bool sameLength = true;
  std::vector<std::uint8_t> scan, cycles;
};

bool readAll(std::istream& in, PatternReader& reader, TestSet* into) {
  for (std::string line; std::getline(in, line);)
    if (!reader.line(line, into)) return false;
  return reader.finish(into);
}

}  // namespace

// On failure the set keeps the tests completed before the bad line.
bool readPatterns(const std::string& text, const std::vector<std::string>& inputNames,
                  const std::vector<std::string>& scanNames, TestSet& out, std::string& error) {
  out = TestSet(static_cast<int>(inputNames.size()), static_cast<int>(scanNames.size()));
  std::istringstream in(text);
  PatternReader reader(inputNames, scanNames, error);
  return readAll(in, reader, &out);
}

// The reader refers to the error member, so error must be declared before it and the object must
// stay in place; PatternFile holds it by pointer.
struct PatternFile::Reading {
  Reading(const std::vector<std::string>& inputs, const std::vector<std::string>& scan)
      : reader(inputs, scan, error) {}
  std::unique_ptr<std::istream> in;
  std::string error;
  PatternReader reader;
  bool ended = false;
};

namespace {

// A pipe or device can be read only once, but the file is checked whole before its tests run:
// it is copied to a private temporary file (in TMPDIR, nameless once open) and read from there,
// so that memory does not grow with it. Where no such file can be made, it is held in memory.
std::unique_ptr<std::istream> spooled(const std::string& path, std::string& error) {
  std::ifstream source(path, std::ios::binary);
  const char* tmp = std::getenv("TMPDIR");
  std::string name = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/.faultcov-patterns-XXXXXX";
  // mkstemp creates the file and replaces the six X in name itself, so name is the real path from
  // here on.
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    std::ostringstream text;
    text << source.rdbuf();
    return std::make_unique<std::istringstream>(text.str());
  }
  // Covers the time until unlink, in case the run is interrupted while a long input is copied.
  safeout::Registration cleanup = safeout::registerFile(name);
  close(fd);
  bool copied = false;
  {
    std::ofstream copy(name, std::ios::binary | std::ios::trunc);
    copy << source.rdbuf();
    // Flushing before the test lets a failed write, such as on a full disk, show up in the
    // stream's state.
    copied = static_cast<bool>(copy.flush());
  }
  auto in = std::make_unique<std::ifstream>(name, std::ios::binary);
  // Runs whether or not the copy worked. The open stream can still read the data, which the system
  // frees when it is closed.
  unlink(name.c_str());
  if (copied && in->is_open()) return in;
  error = "cannot copy it to a temporary file in " + name.substr(0, name.rfind('/'));
  return nullptr;
}

}  // namespace

PatternFile::PatternFile(const std::vector<std::string>& inputNames, const std::vector<std::string>& scanNames)
    : inputNames(inputNames), scanNames(scanNames) {}

PatternFile::~PatternFile() = default;

bool PatternFile::open(const std::string& path, std::string& error) {
  std::error_code ec;
  std::unique_ptr<std::istream> in;
  if (std::filesystem::is_regular_file(path, ec)) {
    in = std::make_unique<std::ifstream>(path, std::ios::binary);
  } else {
    in = spooled(path, error);
    if (in == nullptr) return false;
  }
  PatternReader check(inputNames, scanNames, error);
  // The first pass has no set to fill, so it only checks the file and counts its tests.
  if (!readAll(*in, check, nullptr)) return false;
  testCount = check.tests();
  maxCycles = check.longest();
  sameLength = check.alike();
  // The first pass ended by failing to read past the end, and seekg does nothing while that
  // failure is set.
  in->clear();
  in->seekg(0);
  reading = std::make_unique<Reading>(inputNames, scanNames);
  reading->in = std::move(in);
  return true;
}

// The reader keeps its state between calls: the 'T' line that completes a batch already belongs to
// the next test. With 5 tests and a count of 2 the batches have 2, 2 and 1 tests, the last one
// completed by finish. After that the result is an empty set and true.
bool PatternFile::next(int count, TestSet& out, std::string& error) {
  out = TestSet(static_cast<int>(inputNames.size()), static_cast<int>(scanNames.size()));
  Reading& r = *reading;
  std::string line;
  while (!r.ended && out.tests() < count) {
    if (std::getline(*r.in, line)) {
      if (!r.reader.line(line, &out)) break;
    } else {
      r.ended = true;
      if (!r.reader.finish(&out)) break;
    }
  }
  given += out.tests();
  // The file passed the check in open, so a bad line, too many tests, or too few at the end means
  // that its content is different now. The reader's own message is replaced for that reason.
  if (r.error.empty() && (r.reader.tests() <= testCount) && (!r.ended || r.reader.tests() == testCount)) return true;
  error = "the file changed while it was read";
  return false;
}

}  // namespace fc
