#include "patterns.h"

#include <sstream>

namespace fc {

void TestSet::addInitCycle(const std::vector<std::uint8_t>& inputs) {
  init.insert(init.end(), inputs.begin(), inputs.end());
  ++initCount;
}

void TestSet::addTest(const std::vector<std::uint8_t>& scan, const std::vector<std::uint8_t>& inputs, int count) {
  start.push_back(bits.size());
  cycleCount.push_back(count);
  bits.insert(bits.end(), scan.begin(), scan.end());
  bits.insert(bits.end(), inputs.begin(), inputs.end());
}

long long TestSet::totalCycles() const {
  long long n = initCount;
  for (int c : cycleCount) n += c;
  return n;
}

namespace {

void randomInputs(RandomBits& random, const std::vector<int>& fixed, std::vector<std::uint8_t>& into) {
  for (int b = 0; b < static_cast<int>(fixed.size()); ++b) {
    std::uint8_t r = random.next();  // drawn for fixed bits too, so holding one input keeps the others' values
    into.push_back(fixed[b] < 0 ? r : static_cast<std::uint8_t>(fixed[b]));
  }
}

}  // namespace

RandomTestStream::RandomTestStream(int inputBits, int scanBits, const RandomTestPlan& plan)
    : inputBits(inputBits), scanBits(scanBits), plan(plan), random(plan.seed), fixed(plan.fixed) {
  fixed.resize(inputBits, -1);
  if (!plan.resetBits.empty()) {
    std::vector<int> during = fixed;
    for (int b : plan.resetBits) {
      during[b] = plan.resetValue;
      fixed[b] = 1 - plan.resetValue;
    }
    randomInputs(random, during, init);
    hasInit = true;
  }
}

TestSet RandomTestStream::next(int count) {
  TestSet set(inputBits, scanBits);
  if (hasInit) {
    set.addInitCycle(init);
    hasInit = false;
  }
  std::vector<std::uint8_t> scan, cycles;
  for (int t = 0; t < count && drawn < plan.tests; ++t, ++drawn) {
    scan.clear();
    cycles.clear();
    for (int b = 0; b < scanBits; ++b) scan.push_back(random.next());
    for (int c = 0; c < plan.capture; ++c) randomInputs(random, fixed, cycles);
    set.addTest(scan, cycles, plan.capture);
  }
  return set;
}

TestSet randomTests(int inputBits, int scanBits, const RandomTestPlan& plan) {
  return RandomTestStream(inputBits, scanBits, plan).next(plan.tests);
}

namespace {

void appendBits(std::string& s, char tag, const std::uint8_t* bits, int count) {
  s += tag;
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

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

class PatternReader {
 public:
  PatternReader(const std::vector<std::string>& inputs, const std::vector<std::string>& scan, TestSet& out,
                std::string& error)
      : inputNames(inputs), scanNames(scan), set(out), error(error) {}

  bool read(const std::string& text) {
    set = TestSet(static_cast<int>(inputNames.size()), static_cast<int>(scanNames.size()));
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      ++lineNumber;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::vector<std::string> w = words(line);
      if (w.empty()) continue;
      if (!take(w)) return false;
    }
    ++lineNumber;
    if (stage < 2) return fail(stage == 0 ? "expected the line 'inputs' with the input names" : "expected the line 'scan' with the scanned flip-flop names");
    if (!endTest()) return false;
    if (set.tests() == 0) return fail("expected a test (a 'T' line followed by 'C' lines)");
    return true;
  }

 private:
  bool fail(const std::string& text) {
    error = "line " + std::to_string(lineNumber) + ": " + text;
    return false;
  }

  bool names(const std::vector<std::string>& w, const char* keyword, const std::vector<std::string>& expected,
             const char* what) {
    if (w[0] != keyword) return fail(std::string("expected the line '") + keyword + "' with the " + what + " names");
    std::vector<std::string> given(w.begin() + 1, w.end());
    if (given == expected) return true;
    for (std::size_t i = 0; i < given.size() || i < expected.size(); ++i) {
      if (i < given.size() && i < expected.size() && given[i] == expected[i]) continue;
      std::string found = i < given.size() ? "'" + given[i] + "'" : "the end of the line";
      std::string wanted = i < expected.size() ? "'" + expected[i] + "'" : "the end of the line";
      return fail(std::string("the ") + what + " names do not match the design: name " + std::to_string(i + 1) + " is " +
                  found + ", the design has " + wanted);
    }
    return true;
  }

  bool bitsOf(const std::vector<std::string>& w, int count, std::vector<std::uint8_t>& into) {
    std::string text = w.size() > 1 ? w[1] : "";
    if (w.size() > 2 || static_cast<int>(text.size()) != count)
      return fail("expected '" + w[0] + "' and " + std::to_string(count) + " characters 0 or 1");
    for (char c : text) {
      if (c != '0' && c != '1') return fail("expected '" + w[0] + "' and " + std::to_string(count) + " characters 0 or 1");
      into.push_back(static_cast<std::uint8_t>(c - '0'));
    }
    return true;
  }

  bool endTest() {
    if (!inTest) return true;
    if (cycleCount == 0) return fail("expected a 'C' line after the 'T' line");
    set.addTest(scan, cycles, cycleCount);
    inTest = false;
    return true;
  }

  bool take(const std::vector<std::string>& w) {
    if (stage == 0) return ++stage, names(w, "inputs", inputNames, "input");
    if (stage == 1) return ++stage, names(w, "scan", scanNames, "scan");
    if (w[0] == "I") {
      if (inTest || set.tests() > 0) return fail("an 'I' line must come before the first test");
      std::vector<std::uint8_t> inputs;
      if (!bitsOf(w, set.inputBits, inputs)) return false;
      set.addInitCycle(inputs);
      return true;
    }
    if (w[0] == "T") {
      if (!endTest()) return false;
      scan.clear();
      cycles.clear();
      cycleCount = 0;
      inTest = true;
      return bitsOf(w, set.scanBits, scan);
    }
    if (w[0] == "C") {
      if (!inTest) return fail("a 'C' line must follow a 'T' line");
      ++cycleCount;
      return bitsOf(w, set.inputBits, cycles);
    }
    return fail("expected a line 'I', 'T' or 'C', found '" + w[0] + "'");
  }

  const std::vector<std::string>& inputNames;
  const std::vector<std::string>& scanNames;
  TestSet& set;
  std::string& error;
  int lineNumber = 0;
  int stage = 0;  // 0: expecting inputs, 1: expecting scan, 2: tests
  bool inTest = false;
  int cycleCount = 0;
  std::vector<std::uint8_t> scan, cycles;
};

}  // namespace

bool readPatterns(const std::string& text, const std::vector<std::string>& inputNames,
                  const std::vector<std::string>& scanNames, TestSet& out, std::string& error) {
  return PatternReader(inputNames, scanNames, out, error).read(text);
}

}  // namespace fc
