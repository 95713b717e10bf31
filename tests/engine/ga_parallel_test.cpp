// The GA's chromosomes scored on several threads: whole runs give the same bytes for any number
// of threads, MORVEL_THREADS is checked, a thread that cannot start is left out, and the circuit
// copies the threads work on analyse exactly like the original.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine_support.h"
#include "error.h"
#include "ga.h"
#include "ga_support.h"
#include "json_check.h"
#include "model.h"
#include "test_support.h"

using enginetest::captureConsole;
using enginetest::EnvScope;
using enginetest::generatedDesign;
using enginetest::readCircuitText;
using testsupport::listFiles;
using testsupport::readFile;
using testsupport::runProgram;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {


// Everything a run leaves: exit status, standard output and error, and every file by name.
std::map<std::string, std::string> runAt(const std::string& design, const std::vector<std::string>& args,
                                         const char* threads) {
  // Each run gets a fresh directory and the same design name, so file names and messages match
  // between runs and the listing below holds nothing left by an earlier one. The listing includes
  // d.cir itself, so a run that altered its input would show up too.
  TempDir dir;
  writeFile(dir.file("d.cir"), design);
  EnvScope t("MORVEL_THREADS", threads);
  // The fixed start selects the GA task and the case's values follow; the first case below runs as
  // "d.cir -n 1 1 10 15 8 0 6".
  std::vector<std::string> all = {"d.cir", "-n", "1"};
  all.insert(all.end(), args.begin(), args.end());
  const auto r = runProgram(MORVEL_PATH, all, dir.path(), nullptr, "morvel");
  std::map<std::string, std::string> outputs = {
      {"status", std::to_string(r.status)}, {"stdout", r.out}, {"stderr", r.err}};
  for (const std::string& f : listFiles(dir.path())) {
    outputs["file " + f] = readFile(dir.file(f));
    // The length test comes first because size() - 5 is unsigned and would wrap round for a
    // shorter name, making compare throw.
    if (f.size() > 5 && f.compare(f.size() - 5, 5, ".json") == 0)
      jsoncheck::checkRunFiles(dir.path(), f.substr(0, f.size() - 5), 1, "", std::string("threads ") + threads);
  }
  return outputs;
}

// The one-thread run of each case is the reference, and the runs with 2 and 8 threads must match
// it output by output.
TEST(GaThreads, WholeRunsAreTheSameBytesForAnyThreadCount) {
  struct Case {
    const char* what;
    std::string design;
    const char* seed;
    std::vector<std::string> args;  // scan type, area, pins, psize, elitism, maxruns
  };
  const std::string six = gatest::SIX;
  // The population sizes (fourth value) are 8, 7, 12, 9, 10 and 3, so with 2 and 8 threads the
  // chromosomes sometimes divide evenly and sometimes do not. In the last case 3 chromosomes meet
  // 8 threads.
  const Case cases[] = {
      {"six registers, seeding, ordered, elitism", six, "21", {"1", "10", "15", "8", "0", "6"}},
      {"six registers, unordered, no elitism, odd population", six, "5", {"0", "10", "15", "7", "1", "5"}},
      {"datapath, ordered, elitism", generatedDesign("datapath", 60, 3), "2", {"1", "20", "100", "12", "0", "4"}},
      {"datapath, unordered, no elitism", generatedDesign("datapath", 60, 4), "9", {"0", "20", "100", "9", "1", "4"}},
      {"multiplexer tree, ordered, no elitism", generatedDesign("muxtree", 60, 3), "3", {"1", "10", "40", "10", "1", "4"}},
      {"pipeline, more threads than chromosomes", generatedDesign("pipeline", 40, 2), "4", {"1", "10", "40", "3", "0", "4"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // The seed stays set for the reference and the runs compared with it, which leaves the thread
    // count as the only input that differs.
    EnvScope seed("MORVEL_SEED", k.seed);
    const auto one = runAt(k.design, k.args, "1");
    // Stops here if the reference failed, since runs that all fail in the same way would otherwise
    // compare as equal.
    ASSERT_EQ("0", one.at("status")) << one.at("stderr");
    EXPECT_NE(std::string::npos, one.at("stdout").find("Solution='"));  // something was found
    for (const char* threads : {"2", "8"}) {
      SCOPED_TRACE(std::string("threads ") + threads);
      const auto many = runAt(k.design, k.args, threads);
      // Equal sizes plus finding every reference name in the other map mean that neither run has
      // an output the other lacks.
      ASSERT_EQ(one.size(), many.size());
      for (const auto& [name, text] : one) EXPECT_EQ(text, many.at(name)) << name;
    }
  }
}

TEST(GaThreads, BadThreadCountsAreRejectedBeforeReading) {
  // 0 and 1025 lie just outside the accepted range, "3x" and "2.5" start with a valid digit but do
  // not end there, and the twenty nines exceed what 64 bits can hold.
  const char* bad[] = {"0", "-1", "abc", "1025", "", "3x", "2.5", "99999999999999999999"};
  for (const char* value : bad) {
    SCOPED_TRACE(std::string("MORVEL_THREADS='") + value + "'");
    TempDir dir;
    writeFile(dir.file("six.cir"), gatest::SIX);
    EnvScope t("MORVEL_THREADS", value);
    const auto r = runProgram(MORVEL_PATH, {"six.cir", "-n", "1", "1", "10", "15", "4", "0", "2"}, dir.path(),
                              nullptr, "morvel");
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(std::string("ERROR(1): MORVEL_THREADS must be a whole number from 1 to 1024: '") + value +
                  "' given!\n",
              r.err);
    // The design is still the only file, so the run stopped before it wrote any output.
    EXPECT_EQ(std::vector<std::string>{"six.cir"}, listFiles(dir.path()));
  }
  // Blanks around a number are allowed, and the analysis task does not look at the variable.
  for (const char* value : {" 4 ", "1024"}) {
    TempDir dir;
    writeFile(dir.file("six.cir"), gatest::SIX);
    EnvScope t("MORVEL_THREADS", value);
    EXPECT_EQ(0, runProgram(MORVEL_PATH, {"six.cir", "-n", "1", "1", "10", "15", "4", "0", "2"}, dir.path()).status)
        << value;
  }
  TempDir dir;
  writeFile(dir.file("six.cir"), gatest::SIX);
  EnvScope t("MORVEL_THREADS", "0");
  EXPECT_EQ(0, runProgram(MORVEL_PATH, {"six.cir", "-n", "0", "-1"}, dir.path()).status);
}

// Scores of one population, evaluated with the given number of threads.
std::vector<double> scores(Circuit* c, Population& pop, int threads, std::string* stderrText = nullptr) {
  std::vector<double> fitness;
  std::vector<std::vector<std::string>> errors;
  const auto console = captureConsole([&] {
    // Built inside the capture, so that console text from the constructor is caught as well as
    // text from evaluate.
    LayoutEvaluator evaluator(c, pop.getChrLen(), ORDERED_SCAN, threads, c->getArea(), c->getNPIOs(), 0.0);
    evaluator.evaluate(pop, pop.getSize(), fitness, errors);
    // A caller that asks for the error text expects fewer threads than it requested, so the count
    // is checked only for the others.
    if (stderrText == nullptr) {
      EXPECT_EQ(threads, evaluator.threads());
    }
  });
  if (stderrText != nullptr) *stderrText = console.err;
  for (const auto& e : errors) EXPECT_TRUE(e.empty());
  return fitness;
}

TEST(GaThreads, ThreadsThatCannotStartAreLeftOutWithOneWarning) {
  auto c = readCircuitText(generatedDesign("datapath", 80, 5));
  ASSERT_NE(nullptr, c);
  Population pop("p", 16, getScanChrLen(ORDERED_SCAN, c->getNREGs()), ORDERED_SCAN, c.get());
  EnvScope seed("MORVEL_SEED", "7");
  init_random();
  pop.initPopulation();
  // The same population is scored three times in this test, so the later results can be compared
  // with this one exactly, without a tolerance.
  const std::vector<double> alone = scores(c.get(), pop, 1);

  // Refuses index 3 and above, so 6 requested threads shrink to the 3 named in the warning.
  LayoutEvaluator::threadStartAllowed = [](int t) { return t < 3; };
  std::string err;
  const std::vector<double> fewer = scores(c.get(), pop, 6, &err);
  // The hook is static and outlasts the evaluator. Left in place, it would also cut the 4-thread
  // call below to 3 and fail the count check in scores.
  LayoutEvaluator::threadStartAllowed = nullptr;
  EXPECT_EQ("WARNING: only 3 of the 6 threads asked for could be started; the GA goes on with 3.\n", err);
  EXPECT_EQ(alone, fewer);
  EXPECT_EQ(alone, scores(c.get(), pop, 4));
}

TEST(CircuitCopy, AnalysesAndLayoutsOfTheCopyMatchTheOriginal) {
  auto original = readCircuitText(generatedDesign("datapath", 80, 6));
  ASSERT_NE(nullptr, original);
  std::unique_ptr<Circuit> copy = original->copy();
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(enginetest::itemNames(*original), enginetest::itemNames(*copy));
  // Walks both lists in step and stops at the end of the shorter one, so a missing item is caught
  // by the name comparison above and not by this loop.
  for (auto [a, b] = std::pair{original->getIList(), copy->getIList()}; a != nullptr && b != nullptr;
       a = a->getNext(), b = b->getNext()) {
    EXPECT_EQ(enginetest::portNames(a), enginetest::portNames(b));
    for (auto [p, q] = std::pair{a->getPList(), b->getPList()}; p != nullptr && q != nullptr;
         p = p->getNext(), q = q->getNext())
      EXPECT_EQ(enginetest::fanOut(p), enginetest::fanOut(q)) << p->getName();
  }
  EXPECT_EQ(original->getArea(), copy->getArea());
  EXPECT_EQ(original->getNAllBits(), copy->getNAllBits());
  EXPECT_EQ(original->getNREGs(), copy->getNREGs());

  // The same layout scores the same on both, and the copy lives on without the original.
  const int len = getScanChrLen(ORDERED_SCAN, original->getNREGs());
  Population a("a", 1, len, ORDERED_SCAN, original.get()), b("b", 1, len, ORDERED_SCAN, copy.get());
  EnvScope seed("MORVEL_SEED", "3");
  init_random();
  a.initPopulation();
  // Only a is filled at random; b receives the same bytes, because a second random fill could give
  // a different layout.
  std::memcpy(b.getDataPtr(), a.getDataPtr(), static_cast<std::size_t>(len));
  a.implementDFTLayout(0);
  b.implementDFTLayout(0);
  EXPECT_EQ(a.evalFitness(0, 1000, 50, 0.0), b.evalFitness(0, 1000, 50, 0.0));
  // Both layouts are taken out again before the analyses below.
  a.deimplementDFTLayout(0);
  b.deimplementDFTLayout(0);

  TempDir dir;
  std::string reports[2];
  int k = 0;
  for (Circuit* c : {original.get(), copy.get()}) {
    testsupport::inDirectory(dir.path(), [&] {
      captureConsole([&] {
        c->testability_analysisFULL();
        c->dumpTAresultsTxt();
      });
    });
    // Read inside the loop because both circuits write to the same directory, where files of the
    // same name would be overwritten by the second pass.
    reports[k++] = readFile(dir.file(std::string(c->getName()) + ".pro")) +
                   readFile(dir.file(std::string(c->getName()) + ".txt"));
  }
  EXPECT_EQ(reports[0], reports[1]);
  // With the original destroyed, an analysis of the copy works only if the copy holds no pointers
  // into it.
  original.reset();
  captureConsole([&] { copy->testability_analysisFULL(); });
  EXPECT_GT(copy->getCon(), 0.0);
}

}  // namespace
