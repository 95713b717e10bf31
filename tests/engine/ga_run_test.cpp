// The genetic operators, the fitness and the GA run (task 1), in process and end to end, with
// the generator seeded through MORVEL_SEED.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine_support.h"
#include "error.h"
#include "ga.h"
#include "ga_support.h"
#include "model.h"
#include "test_support.h"

using enginetest::readCircuitText;
using enginetest::SeedScope;
using gatest::genes;
using gatest::setGenes;
using gatest::SIX;
using testsupport::inDirectory;
using testsupport::listFiles;
using testsupport::readFile;
using testsupport::runProgram;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// The adder's input y is driven by nothing: no layout makes every port controllable.
const char* const STUCK =
    "CIR stuck a(in,4) clk(clk,1) z(out,4)\n"
    "ITM Ra(REG) d(in,4) c(clk,1) q(out,4)\n"
    "ITM add1(ADD) x(in,4) y(in,4) o(out,4)\n"
    "ITM Rb(REG) d(in,4) c(clk,1) q(out,4)\n"
    "LINK stuck.a -> Ra.d\n"
    "LINK Ra.q -> add1.x\n"
    "LINK add1.o -> Rb.d\n"
    "LINK Rb.q -> stuck.z\n"
    "LINK stuck.clk -> Ra.c Rb.c\n";

// Nothing in it can be controlled and it has no register to scan: every layout scores 0.
const char* const DEAD =
    "CIR stuck z(out,4)\n"
    "ITM add1(ADD) x(in,4) y(in,4) o(out,4)\n"
    "LINK add1.o -> stuck.z\n";

// Registers R4 and R5 form a ring that only scan makes controllable; wide ports and large
// items keep the overhead of one or two scan registers within the default limits.
const char* const LOOP =
    "CIR loop a(in,16) b(in,16) clk(clk,1) s(sel,1) z(out,16)\n"
    "ITM R0(REG) d(in,16) c(clk,1) q(out,16)\n"
    "ITM R1(REG) d(in,16) c(clk,1) q(out,16)\n"
    "ITM R2(REG) d(in,16) c(clk,1) q(out,16)\n"
    "ITM R3(REG) d(in,16) c(clk,1) q(out,16)\n"
    "ITM R4(REG) d(in,16) c(clk,1) q(out,16)\n"
    "ITM R5(REG) d(in,16) c(clk,1) q(out,16)\n"
    "ITM mul1(MUL) x(in,16) y(in,16) o(out,16)\n"
    "ITM mul2(MUL) x(in,16) y(in,16) o(out,16)\n"
    "ITM m1(MUX) x(in,16) y(in,16) s(sel,1) o(out,16)\n"
    "LINK loop.a -> R0.d mul1.x\n"
    "LINK R0.q -> mul1.y\n"
    "LINK mul1.o -> R1.d\n"
    "LINK R1.q -> m1.x\n"
    "LINK loop.b -> m1.y\n"
    "LINK loop.s -> m1.s\n"
    "LINK m1.o -> R2.d\n"
    "LINK R2.q -> mul2.x\n"
    "LINK R4.q -> mul2.y R5.d\n"
    "LINK R5.q -> R4.d\n"
    "LINK mul2.o -> R3.d\n"
    "LINK R3.q -> loop.z\n"
    "LINK loop.clk -> R0.c R1.c R2.c R3.c R4.c R5.c\n";

// No registers at all: chromosomes of length 0.
const char* const FLAT =
    "CIR flat a(in,2) b(in,2) z(out,2)\n"
    "ITM add1(ADD) x(in,2) y(in,2) o(out,2)\n"
    "LINK flat.a -> add1.x\n"
    "LINK flat.b -> add1.y\n"
    "LINK add1.o -> flat.z\n";

// Drops the first four lines, moving p past one newline per round, so that callers compare only
// what the run itself printed.
std::string afterBanner(const std::string& out) {
  size_t p = 0;
  for (int i = 0; i < 4 && p != std::string::npos; ++i) p = out.find('\n', p) + 1;
  return out.substr(p);
}

// The line of 80 dashes that closes each run's block in the ".gar" log.
const std::string RULE80(80, '-');

// The expected text must match the log byte for byte, so the spelling "Collumns" has to stay as
// long as the engine writes it.
std::string garHeader(int run) {
  return "Run number: " + std::to_string(run) +
         "\nCollumns (from left to right side):\n1) Iteration number\n2) Best solution found\n"
         "3) Fitness value\n\n";
}

// The carriage return sends the cursor back to the line start, so the second message overwrites
// the first, and its trailing blanks wipe what is left of it. Both are part of the compared
// output. The parameter cir is the file name without its extension.
std::string analysisLines(const std::string& cir) {
  return "Running testability analysis (current part: \rTestability analysis done.            "
         "                                       \n"
         "Writing propagation info to '" + cir + ".pro' (ASCII text format)...\n";
}

// One line of the ".gar" log per improvement: iteration number and fitness.
struct Improvement {
  long iteration;
  // As cut from the log, so it can end in padding blanks, which have to be stripped before
  // comparing it with the ".par" file.
  std::string notation;
  double fitness;
};

// Keeps only lines with two tabs and something before the first. The header, banner and closing
// lines contain no tabs and so drop out. For example "3<tab>01.2<tab>45.100000" gives iteration 3,
// notation "01.2" and fitness 45.1.
std::vector<Improvement> improvements(const std::string& gar) {
  std::vector<Improvement> list;
  std::istringstream in(gar);
  std::string line;
  while (std::getline(in, line)) {
    const size_t t1 = line.find('\t');
    if (t1 == std::string::npos || t1 == 0) continue;
    const size_t t2 = line.find('\t', t1 + 1);
    if (t2 == std::string::npos) continue;
    Improvement i;
    i.iteration = std::atol(line.substr(0, t1).c_str());
    i.notation = line.substr(t1 + 1, t2 - t1 - 1);
    i.fitness = std::atof(line.substr(t2 + 1).c_str());
    list.push_back(i);
  }
  return list;
}

// Reads the count from the first match in the text, so a log holding several blocks yields the
// first run's count. atol() stops at the blank before "iteration(s)". The result -1 means that the
// sentence is absent, which no real count can equal.
long endedAfter(const std::string& text) {
  const std::string key = "Algorithm has ended after ";
  const size_t p = text.find(key);
  if (p == std::string::npos) return -1;
  return std::atol(text.c_str() + p + key.size());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Random numbers and bound attainment

TEST(GaRandom, SeedFromEnvironmentRepeatsTheDraws) {
  std::vector<double> first, second;
  std::vector<long> longs;
  {
    SeedScope seed("4711");
    // The generator has to be initialised after the scope sets the seed, otherwise the draws would
    // not start from it.
    init_random();
    for (int i = 0; i < 200; ++i) first.push_back(get_random_number());
    // Drawn after the 200 doubles, so these calls cannot shift the sequence that is compared with
    // the second pass.
    for (int i = 0; i < 200; ++i) longs.push_back(get_random_long());
  }
  {
    // Blanks around the number must not change the seed: the same draws are expected as for
    // "4711".
    SeedScope seed(" 4711 ");
    init_random();
    for (int i = 0; i < 200; ++i) second.push_back(get_random_number());
  }
  EXPECT_EQ(first, second);
  std::set<double> distinct(first.begin(), first.end());
  // Among 32768 possible values, 200 even draws repeat less than once on average, so 150 leaves
  // wide room for chance while still catching a constant or a short cycle.
  EXPECT_GT(distinct.size(), 150u);
  for (double r : first) {
    EXPECT_GE(r, 0.0);
    EXPECT_LE(r, 1.0);
    const double k = r * 32767.0;  // one of 32768 equally spaced values
    EXPECT_DOUBLE_EQ(std::round(k), k);
  }
  for (long l : longs) {
    EXPECT_GE(l, 0);
    // The bound needs a long wider than 32 bits, because 2^31 does not fit a signed 32-bit one.
    EXPECT_LT(l, 1L << 31);
  }
}

// The first argument is the bound, the second the value reached. Up to an upper bound the expected
// values follow 0.95 + 0.05 * exp(-(value/bound)^2), so 5 of 10 gives exp(-0.25). Beyond it they
// follow 0.95 * exp(-(value - bound)), so 12 against 10 gives exp(-2).
TEST(GaFitness, BoundAttainment) {
  const double atBound = 0.95 + 0.05 / std::exp(1.0);
  EXPECT_DOUBLE_EQ(atBound, evalUBatt(10.0, 10.0));
  EXPECT_DOUBLE_EQ(1.0, evalUBatt(10.0, 0.0));
  EXPECT_DOUBLE_EQ(0.95 + 0.05 * std::exp(-0.25), evalUBatt(10.0, 5.0));
  // Just past the bound the score jumps from about 0.9684 to below 0.95; the function is not
  // continuous there.
  EXPECT_LT(evalUBatt(10.0, 10.0001), 0.95);
  EXPECT_DOUBLE_EQ(0.95 * std::exp(-2.0), evalUBatt(10.0, 12.0));
  // With a zero bound the ratio would be 0/0, so this pins the result for a bound of zero that is
  // kept exactly.
  EXPECT_DOUBLE_EQ(1.0, evalUBatt(0.0, 0.0));
  // The lower bound works the other way round: exceeding 2 by 1 earns part of the last 0.05, while
  // reaching only 1 of 2 is scaled by the ratio 0.5 and by exp(-1). Meeting the bound exactly
  // gives 0.95.
  EXPECT_DOUBLE_EQ(0.95 + 0.05 * (1.0 - std::exp(-1.0)), evalLBatt(2.0, 3.0));
  EXPECT_DOUBLE_EQ(0.95 * 0.5 * std::exp(-1.0), evalLBatt(2.0, 1.0));
  EXPECT_DOUBLE_EQ(0.95, evalLBatt(2.0, 2.0));
}

TEST(GaFitness, UnchangedCircuitAndLayoutAtTheBounds) {
  auto c = readCircuitText(SIX);
  ASSERT_NE(nullptr, c);
  const int area = c->getArea(), pins = c->getNPIOs();
  Population pop("p", 1, 42, ORDERED_SCAN, c.get());
  // No layout: no overhead, Ua = Up = 1.
  const double f0 = pop.evalFitness(0, area, pins, 0.0);
  // With all bits controllable the share of controllable bits is 1, which is why the expected
  // formula below has no factor for it.
  ASSERT_EQ(c->getNAllBits(), c->getNConNodes());
  const double cc0 = c->getCon();
  EXPECT_GT(cc0, 0.0);
  // The average controllability enters twice, as a factor and inside the weighted mean with
  // weights 50 and 20. With cc0 = 0.5 this would be 100 * 0.5 * (25 + 20) / 70, about 32.14.
  EXPECT_DOUBLE_EQ(100.0 * cc0 * (50.0 * cc0 + 20.0) / 70.0, f0);
  EXPECT_DOUBLE_EQ(0.0, c->getObs());  // the reduced analysis leaves observability out

  // A layout whose overheads are exactly the allowed ones.
  std::string n = "01.23";
  // This alters the circuit itself, so the area and pin counts read afterwards include the scan
  // hardware. The original counts were taken earlier and stay the reference for the overheads.
  // deimplementDFTLayout(0) takes the layout out again.
  ASSERT_TRUE(pop.implementScanNotation(n.data(), 0));
  // The limits are globals shared by the whole test process. They are put back before the next
  // ASSERT, so a failure that leaves the test early cannot leak them into other tests.
  const double saveArea = MAX_AREA_OVERHEAD, savePins = MAX_PIN_OVERHEAD;
  MAX_AREA_OVERHEAD = overheadPercent(c->getArea(), area);
  MAX_PIN_OVERHEAD = overheadPercent(c->getNPIOs(), pins);
  const double f1 = pop.evalFitness(0, area, pins, 0.0);
  MAX_AREA_OVERHEAD = saveArea;
  MAX_PIN_OVERHEAD = savePins;
  const double cc1 = c->getCon();
  // Both overheads sit exactly on their limits, so each attainment is about 0.9684. It counts
  // three times in the expected score: once in the weighted mean and once each for area and pins
  // as factors, which alone bring it down to about 0.938 of the rest.
  const double u = 0.95 + 0.05 / std::exp(1.0);
  ASSERT_EQ(c->getNAllBits(), c->getNConNodes());
  EXPECT_DOUBLE_EQ(((50.0 * cc1 + 20.0 * u) / 70.0) * 100.0 * (cc1 * u * u), f1);
  pop.deimplementDFTLayout(0);
}

// A circuit that is not fully controllable scores in proportion to its controllable bits. In
// STUCK nothing drives add1.y, so add1.o, Rb and stuck.z stay uncontrollable: 19 of its 39 port
// bits are controllable (stuck.a, stuck.clk, Ra.d, Ra.c, Ra.q, add1.x, Rb.c). The average
// controllability over the 36 bits of ports that are not clocks is (4 + 4 + 4 x 12/19 + 4 x 12/19)
// / 36 = 62/171 (Ra passes on 12/19 of its input's value), and without a layout Ua = Up = 1.
TEST(GaFitness, PartlyControllableCircuitScoresByItsControllableShare) {
  auto s = readCircuitText(STUCK);
  ASSERT_NE(nullptr, s);
  Population sp("p", 1, getScanChrLen(ORDERED_SCAN, 2), ORDERED_SCAN, s.get());
  const double f = sp.evalFitness(0, s->getArea(), s->getNPIOs(), 0.0);
  // About 0.3626 and 0.4872. The score is then (50 * 0.3626 + 20) / 70 * 100 * 0.4872 * 0.3626,
  // about 9.62, which the last check pins as a plain number independent of these fractions.
  const double cc = 62.0 / 171.0, q = 19.0 / 39.0;
  EXPECT_NEAR(cc, s->getCon(), 1e-12);
  EXPECT_NEAR(((50.0 * cc + 20.0) / 70.0) * 100.0 * q * cc, f, 1e-9);
  EXPECT_NEAR(9.621394, f, 1e-6);

  // Scanning Rb makes its output and stuck.z controllable: with limits that its overheads
  // keep, the score rises with the share.
  const int area = s->getArea(), pins = s->getNPIOs();
  std::string n = "5";  // register 0 is Rb, declared last
  ASSERT_TRUE(sp.implementScanNotation(n.data(), 0));
  const double saveArea = MAX_AREA_OVERHEAD, savePins = MAX_PIN_OVERHEAD;
  // Within its limit an attainment cannot fall below about 0.9684, so limits this wide keep the
  // overhead from hiding the gain in controllability.
  MAX_AREA_OVERHEAD = MAX_PIN_OVERHEAD = 1000.0;
  const double scanned = sp.evalFitness(0, area, pins, 0.0);
  MAX_AREA_OVERHEAD = saveArea;
  MAX_PIN_OVERHEAD = savePins;
  // The counts must be read while the layout is still in place, since removing it takes the scan
  // hardware away.
  EXPECT_GT(static_cast<double>(s->getNConNodes()) / s->getNAllBits(), q);
  sp.deimplementDFTLayout(0);
  EXPECT_GT(scanned, f);
}

// ---------------------------------------------------------------------------------------------
// Operators

TEST(GaOperators, CopyChromosomeFillsSlotsInOrder) {
  auto c = readCircuitText(SIX);
  Population src("src", 2, 4, ORDERED_SCAN, c.get());
  Population dst("dst", 2, 4, ORDERED_SCAN, c.get());
  setGenes(src, 0, "0101");
  setGenes(src, 1, "1110");
  src.setFitness(0, 3.5);
  src.setFitness(1, 7.25);
  // The position is the index of the last slot filled. After the reset the next copy goes to slot
  // 0.
  dst.resetPos();
  // The index picks the source only; the target is the next free slot. Source 1 therefore lands in
  // slot 0 and source 0 in slot 1, each with its fitness.
  EXPECT_TRUE(dst.copyChromosome(1, &src));
  EXPECT_TRUE(dst.copyChromosome(0, &src));
  EXPECT_EQ(1, dst.getPos());
  EXPECT_EQ("1110", genes(dst, 0));
  EXPECT_EQ("0101", genes(dst, 1));
  EXPECT_DOUBLE_EQ(7.25, dst.getFitness(0));
  EXPECT_DOUBLE_EQ(3.5, dst.getFitness(1));
  EXPECT_DOUBLE_EQ((7.25 + 3.5) / 2, dst.getAverageFitness());
  EXPECT_DOUBLE_EQ(7.25, dst.getBestFitness());

  // The error counter is global and numbers the messages, so the expected text is built relative
  // to its current value. It is set back to 0 at the end so that later tests start clean.
  const int before = nerrors;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(dst.copyChromosome(1, &src));
  EXPECT_FALSE(dst.copyChromosome(0, nullptr));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ("ERROR(" + std::to_string(before + 1) +
                "): Population::copyChromosome() - there is no space for inserting a new "
                "chromosome_2 to 'dst' population!\n"
                "ERROR(" + std::to_string(before + 2) + "): Population::copyChromosome() - src_pop is NULL\n",
            err);
  // The refused calls leave the position one past the last slot, although the genes are unchanged.
  // After a failed copy getPos() can therefore not be used as the index of a filled slot.
  EXPECT_EQ(2, dst.getPos());
  EXPECT_EQ("1110", genes(dst, 0));
  EXPECT_EQ("0101", genes(dst, 1));
  nerrors = 0;
}

TEST(GaOperators, SelectionCrossoverMutation) {
  auto c = readCircuitText(SIX);
  Population pop("p", 3, 42, ORDERED_SCAN, c.get());
  // With a fitness sum of zero there is nothing to weigh the draw by, and slot 0 is the fixed
  // answer.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(0, pop.select_parent_idx());  // all fitness 0
  pop.setFitness(0, -1.0);
  pop.setFitness(1, -2.0);
  // The best fitness never drops below 0, even when the stored values are negative.
  EXPECT_DOUBLE_EQ(0.0, pop.getBestFitness());
  pop.setFitness(0, 0.0);
  pop.setFitness(1, 0.0);
  pop.setFitness(2, 5.0);
  // Slot 2 holds the whole fitness sum, so every draw has to land on it.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(2, pop.select_parent_idx());

  SeedScope seed("99");
  init_random();
  // Parents of only zeros and only ones make the exchanged part visible. A cut at 3 gives 111
  // followed by 39 zeros in one child and 000 followed by 39 ones in the other.
  const std::string a(42, '0'), b(42, '1');
  for (int round = 0; round < 50; ++round) {
    setGenes(pop, 0, a);
    setGenes(pop, 1, b);
    pop.crossover(0, 1);
    const std::string x = genes(pop, 0), y = genes(pop, 1);
    const size_t j = x.find('0');  // the exchanged prefix is all '1' in x
    const size_t cut = j == std::string::npos ? 42 : j;
    // A cut at 42 would merely swap the two parents, so at least one gene must stay in place. A
    // cut at 0, which exchanges nothing, is accepted.
    EXPECT_LT(cut, 42u);
    EXPECT_EQ(std::string(cut, '1') + std::string(42 - cut, '0'), x);
    EXPECT_EQ(std::string(cut, '0') + std::string(42 - cut, '1'), y);

    setGenes(pop, 2, a);
    pop.mutation(2);
    const std::string m = genes(pop, 2);
    // Exactly one gene flips per call, never none and never two.
    EXPECT_EQ(41, std::count(m.begin(), m.end(), '0'));
  }

  const int before = nerrors;
  testing::internal::CaptureStderr();
  // Index 3 is the first one past a population of 3. All three operators answer with the same
  // message text, and only the error number differs.
  pop.crossover(0, 3);
  pop.mutation(3);
  pop.reproduction(3, 0);
  const std::string err = testing::internal::GetCapturedStderr();
  std::string expected;
  for (int i = 1; i <= 3; ++i)
    expected += "ERROR(" + std::to_string(before + i) + "): Bad chromosome ID in Population::crossover()\n";
  EXPECT_EQ(expected, err);
  nerrors = 0;
}

// With length 0 there is no gene position to draw, so each operator must cope with an empty range.
// Fitness still behaves normally: slot 1 keeps the starting value 0.001 after receiving a copy of
// slot 0.
TEST(GaOperators, ChromosomesWithoutGenesNeverChange) {
  auto c = readCircuitText(FLAT);
  ASSERT_EQ(0, getScanChrLen(ORDERED_SCAN, c->getNREGs()));
  Population pop("p", 2, 0, ORDERED_SCAN, c.get());
  pop.initPopulation();
  pop.crossover(0, 1);
  pop.mutation(0);
  pop.reproduction(0, 1);
  EXPECT_STREQ("", pop.getNotation(0));
  EXPECT_DOUBLE_EQ(0.001, pop.getFitness(1));
}

TEST(GaOperators, InitPopulationAndDump) {
  auto c = readCircuitText(SIX);
  SeedScope seed("5");
  init_random();
  Population pop("Pop", 2, 42, ORDERED_SCAN, c.get());
  pop.initPopulation();
  for (int i = 0; i < 2; ++i) {
    EXPECT_DOUBLE_EQ(0.001, pop.getFitness(i));
    EXPECT_EQ(std::string::npos, genes(pop, i).find_first_not_of("01"));
  }
  Population small("tiny", 2, 3, ORDERED_SCAN, c.get());
  setGenes(small, 0, "101");
  setGenes(small, 1, "011");
  // Only slot 1 gets a fitness. Slot 0 was never initialised through initPopulation(), so the dump
  // has to show 0.000000 for it and not 0.001.
  small.setFitness(1, 12.5);
  testing::internal::CaptureStdout();
  small.dumpPopulation();
  const std::string rule(60, '-');
  EXPECT_EQ(rule + "\nPopulation_name='tiny'\nChromosome_0 (101), fitness=0.000000\n"
                   "Chromosome_1 (011), fitness=12.500000\n" + rule + "\n",
            testing::internal::GetCapturedStdout());
}

// ---------------------------------------------------------------------------------------------
// The run, step by step

TEST(GaSolverSteps, ElitismKeepsTheBestInTheLastFilledSlot) {
  TempDir dir;
  auto c = readCircuitText(LOOP);
  SeedScope seed("11");
  inDirectory(dir.path(), [&] {
    testing::internal::CaptureStdout();
    GASolver ga(c.get(), 6, true, 5, ORDERED_SCAN, 0);
    ASSERT_TRUE(ga.setUp());
    int generations = 0;
    // Each improvement restarts the count of unenhanced runs, so the cap of 12 bounds the length
    // of the test.
    while (!ga.done() && generations < 12) {
      // The order within a generation matters: evaluation updates the best layout, breeding then
      // copies it into the following population, and only nextGeneration() moves on. The following
      // population is therefore inspected before that last call.
      ga.evaluateGeneration();
      ga.breed();
      Population* next = ga.following();
      ASSERT_EQ(3, next->getPos());  // two pairs of children, the second child replaced
      // The best layout so far is kept in slot 0 of its own population. Its copy sits at the
      // position breed() ended on, slot 3 here.
      EXPECT_EQ(genes(*ga.bestPopulation(), 0), genes(*next, next->getPos()));
      EXPECT_DOUBLE_EQ(ga.bestFitness(), next->getFitness(next->getPos()));
      ga.nextGeneration();
      ++generations;
    }
    ga.complete();
    (void)testing::internal::GetCapturedStdout();
  });
  // complete() has to leave a positive fitness in the circuit, even when the loop stopped at the
  // cap.
  EXPECT_GT(c->fitness, 0.0);
}

TEST(GaSolverSteps, OddPopulationCarriesTheLastSlotOver) {
  TempDir dir;
  auto c = readCircuitText(SIX);
  SeedScope seed("12");
  inDirectory(dir.path(), [&] {
    testing::internal::CaptureStdout();
    GASolver ga(c.get(), 4, false, 3, ORDERED_SCAN, 0);
    ASSERT_TRUE(ga.setUp());
    for (int g = 0; g < 3 && !ga.done(); ++g) {
      ga.evaluateGeneration();
      Population* next = ga.following();
      // Taken before breed(), to show that slot 2 keeps its old genes and fitness. Breeding fills
      // only slots 0 and 1 here, so the position ends at 1.
      const std::string carried = genes(*next, 2);
      const double carriedFitness = next->getFitness(2);
      ga.breed();
      EXPECT_EQ(1, next->getPos());
      EXPECT_EQ(carried, genes(*next, 2));
      EXPECT_DOUBLE_EQ(carriedFitness, next->getFitness(2));
      ga.nextGeneration();
    }
    ga.complete();
    (void)testing::internal::GetCapturedStdout();
  });
}

// ---------------------------------------------------------------------------------------------
// Task 1 end to end

TEST(GaTask1, NoImprovementRunsMaxUnenhancedIterations) {
  TempDir ga, plain;
  writeFile(ga.file("stuck.cir"), DEAD);
  writeFile(plain.file("stuck.cir"), DEAD);
  SeedScope seed("1");
  // After "-n" come the task, the scan type, two limits, the population size, the elitism switch
  // and maxruns. The switch is inverted: "1" turns elitism off, as the banner's "Elitism=NO"
  // shows, and "0" turns it on.
  auto r = enginetest::runEngine({"stuck.cir", "-n", "1", "1", "10", "15", "4", "1", "3"}, ga.path(),
                      nullptr, "morvel");
  EXPECT_EQ("", r.err);
  const std::string banner =
      "Running (GA-based) DFT Layout Solver\n(RUN-PARAMETERS: Chromosome_length=0bits, "
      "MaxUnenhancedRuns=3, |REGS|=0, Elitism=NO, Population_size=4, Selected_DFT_Techniques: "
      "SCAN(ORDERED))\n";
  // There is one progress mark per iteration. Each is five characters long and preceded by five
  // backspaces, so on a terminal it replaces the one before.
  EXPECT_EQ("----------\n"
            "Opening input file 'stuck.cir'...\n"
            "Reading digital circuit data...\n"
            "Closing input file 'stuck.cir'.\n" +
                analysisLines("stuck") + "----------\n" + banner +
                "\b\b\b\b\b[9-\\]\b\b\b\b\b[6-/]\b\b\b\b\b[3-\\]"
                "\b\b\b\b\b\b\bDone - algorithm has ended after 3 iteration(s).\n"
                "\nPerforming testability analysis (TA) to resulting circuit...\n" +
                analysisLines("stuck") +
                "Writing TA results to 'stuck.txt' (ASCII text format)...\n"
                "Writing TA results to 'stuck.tex' (TEX format)...\n"
                "Writing TA results to 'stuck.html' (HTML format)...\n"
                "Writing circuit parameters to 'stuck.par' (ASCII text format)...\n"
                "Writing results to 'stuck.json' (JSON format)...\n"
                "----------\n"
                "morvel has ended with no errors.\n",
            afterBanner(r.out));
  // Only improvements add lines to the log, so here the closing sentence follows the banner
  // directly.
  const std::string block =
      garHeader(0) + banner + "Algorithm has ended after 3 iteration(s).\n" + RULE80 + "\n\n";
  EXPECT_EQ(block, readFile(ga.file("stuck.gar")));
  // The final reports describe the circuit as read.
  enginetest::runEngine({"stuck.cir", "-n", "0", "-1"}, plain.path(), nullptr, "morvel");
  for (const char* f : {"stuck.txt", "stuck.tex", "stuck.html", "stuck.pro", "stuck.par"})
    EXPECT_EQ(readFile(plain.file(f)), readFile(ga.file(f))) << f;
  EXPECT_EQ((std::vector<std::string>{"stuck.cir", "stuck.gar", "stuck.html", "stuck.json", "stuck.par",
                                      "stuck.pro", "stuck.tex", "stuck.txt"}),
            listFiles(ga.path()));
  // A second run appends its own block.
  enginetest::runEngine({"stuck.cir", "-n", "1", "1", "10", "15", "4", "1", "3"}, ga.path(), nullptr,
             "morvel");
  // The log is appended to, never truncated, and the run number starts at 0 again for each call of
  // the program.
  EXPECT_EQ(block + block, readFile(ga.file("stuck.gar")));
}

TEST(GaTask1, TerminationRuleAndLog) {
  struct Case {
    const char* seed;
    const char* scanType;
    const char* maxruns;
    const char* psize;
  };
  const Case cases[] = {{"1", "1", "1", "6"}, {"2", "1", "1", "4"}, {"3", "1", "2", "6"},
                        {"4", "0", "2", "6"}, {"5", "1", "3", "8"}, {"6", "0", "3", "5"},
                        {"7", "1", "2", "8"}, {"8", "1", "4", "8"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string("seed ") + k.seed + " maxruns " + k.maxruns);
    TempDir dir;
    writeFile(dir.file("six.cir"), SIX);
    writeFile(dir.file("loop.cir"), LOOP);
    // Even seeds use the circuit with the ring, odd seeds the six-register one.
    const bool loop = std::atoi(k.seed) % 2 == 0;
    const std::string cir = loop ? "loop" : "six";
    SeedScope seed(k.seed);
    auto r = enginetest::runEngine({cir + ".cir", "-n", "1", k.scanType, "10", "15", k.psize, "1", k.maxruns},
                        dir.path(), nullptr, "morvel");
    EXPECT_EQ("", r.err);
    const std::string gar = readFile(dir.file(cir + ".gar"));
    const long n = endedAfter(gar);
    const unsigned long maxruns = std::strtoul(k.maxruns, nullptr, 10);
    // Replay the counter from the improving iterations: the run must end exactly then.
    const std::vector<Improvement> list = improvements(gar);
    std::set<long> improving;
    double last = 0.0;
    for (const Improvement& i : list) {
      EXPECT_GE(i.fitness, last);  // strictly greater, but printed with six decimals
      EXPECT_GE(i.notation.size(), 15u);
      last = i.fitness;
      improving.insert(i.iteration);
    }
    // An improvement refills the counter before that same iteration is deducted. With maxruns 2
    // and improvements at iterations 1 and 2, the counter reads 1, 1, 0 and the run ends after 3.
    // With maxruns 1 it always ends after the first, improvement or not.
    unsigned long counter = maxruns;
    long ended = 0;
    for (long it = 1; counter != 0; ++it) {
      if (improving.count(it)) counter = maxruns;
      --counter;
      ended = it;
    }
    EXPECT_EQ(ended, n);
    if (maxruns == 1) {
      EXPECT_EQ(1, n);
    }
    EXPECT_FALSE(list.empty());
    EXPECT_NE(std::string::npos,
              r.out.find("Done - algorithm has ended after " + std::to_string(n) + " iteration(s).\n"));
    // The final ".par" carries the best notation and fitness.
    char fit[64];
    // The ".par" file prints three decimals with a blank on either side, and the last check
    // requires this to be the very end of the file.
    std::snprintf(fit, sizeof fit, " %3.3lf ", list.empty() ? 0.0 : list.back().fitness);
    const std::string par = readFile(dir.file(cir + ".par"));
    if (std::string(k.scanType) != "0") {
      std::string notation = list.back().notation;
      // Strips the padding of the log column. For a notation of blanks only, find_last_not_of()
      // returns npos, and adding 1 wraps to 0, so the whole text is erased.
      notation.erase(notation.find_last_not_of(' ') + 1);
      EXPECT_EQ(0u, par.find("'" + notation + "' "));
    }
    EXPECT_EQ(par.size() - std::strlen(fit), par.rfind(fit));
  }
}

TEST(GaTask1, BestNotationReappliedGivesTheSameReport) {
  TempDir ga, again;
  writeFile(ga.file("loop.cir"), LOOP);
  writeFile(again.file("loop.cir"), LOOP);
  SeedScope seed("21");
  auto r = enginetest::runEngine({"loop.cir", "-n", "1", "1", "10", "15", "8", "0", "3"}, ga.path(), nullptr,
                      "morvel");
  EXPECT_EQ("", r.err);
  const std::string par = readFile(ga.file("loop.par"));
  ASSERT_EQ('\'', par[0]);
  // Takes the text between the first two quotes. In "'01.4' ..." the closing quote is at index 5,
  // so four characters are taken from index 1.
  const std::string notation = par.substr(1, par.find('\'', 1) - 1);
  EXPECT_FALSE(notation.empty());
  EXPECT_NE(std::string::npos, notation.find_first_of("45"));  // the ring is scanned
  // Task 0 applies the notation to a fresh copy of the circuit without any search. Equal reports
  // show that the notation alone describes the layout the search had found.
  auto r0 = enginetest::runEngine({"loop.cir", "-n", "0", notation}, again.path(), nullptr, "morvel");
  EXPECT_EQ("", r0.err);
  EXPECT_EQ(readFile(ga.file("loop.txt")), readFile(again.file("loop.txt")));
  EXPECT_EQ(readFile(ga.file("loop.pro")), readFile(again.file("loop.pro")));
}

TEST(GaTask1, FixedSeedGivesTheSameFilesEveryRun) {
  TempDir one, two;
  writeFile(one.file("six.cir"), SIX);
  writeFile(two.file("six.cir"), SIX);
  SeedScope seed("77");
  const std::vector<std::string> args = {"six.cir", "-n", "1", "1", "10", "15", "6", "1", "4"};
  auto r1 = enginetest::runEngine(args, one.path(), nullptr, "morvel");
  auto r2 = enginetest::runEngine(args, two.path(), nullptr, "morvel");
  EXPECT_EQ(r1.out, r2.out);
  // The loop below visits only the first directory's files, so this comparison is what catches an
  // extra file in the second.
  EXPECT_EQ(listFiles(one.path()), listFiles(two.path()));
  for (const std::string& f : listFiles(one.path())) EXPECT_EQ(readFile(one.file(f)), readFile(two.file(f))) << f;
}

TEST(GaTask1, UnopenableLogIsReportedOnceAndTheRunGoesOn) {
  TempDir dir;
  writeFile(dir.file("six.cir"), SIX);
  // A directory under the log's name makes opening it for writing fail whatever the user's rights,
  // which removing permissions would not do for root.
  ASSERT_EQ(0, mkdir(dir.file("six.gar").c_str(), 0755));
  SeedScope seed("3");
  auto r = enginetest::runEngine({"six.cir", "-n", "1", "1", "10", "15", "4", "1", "2"}, dir.path(), nullptr,
                      "morvel");
  EXPECT_EQ("ERROR(1): Can't open GA log file 'six.gar'! The run goes on without it.\n", r.err);
  EXPECT_NE(std::string::npos, r.out.find("Done - algorithm has ended after "));
  // The failed log still counts as an error in the closing line, although the search and its
  // reports are completed.
  EXPECT_EQ(r.out.size() - std::strlen("----------\nmorvel ended with 1 error(s).\n"),
            r.out.rfind("----------\nmorvel ended with 1 error(s).\n"));
  EXPECT_EQ((std::vector<std::string>{"six.cir", "six.html", "six.json", "six.par", "six.pro", "six.tex",
                                      "six.txt"}),
            listFiles(dir.path()));
}

TEST(GaTask1, CircuitsWithoutOrWithFewRegistersRunToTheirEnd) {
  // The loop copies the pointers, not the texts, so comparing with FLAT further down compares
  // addresses and picks out the first circuit.
  for (const char* text : {FLAT, STUCK}) {
    TempDir dir;
    // Parsed here only to get the circuit's name, which then names the input file.
    auto c = readCircuitText(text);
    const std::string name = c->getName();
    writeFile(dir.file(name + ".cir"), text);
    SeedScope seed("8");
    auto r = enginetest::runEngine({name + ".cir", "-n", "1", "1", "10", "15", "3", "0", "2"}, dir.path(),
                        nullptr, "morvel");
    EXPECT_EQ("", r.err) << name;
    // Without registers nothing ever scores, so the run takes maxruns iterations.
    if (text == FLAT)
      EXPECT_NE(std::string::npos, r.out.find("Done - algorithm has ended after 2 iteration(s).\n")) << name;
    else
      EXPECT_NE(std::string::npos, r.out.find("Done - algorithm has ended after ")) << name;
    EXPECT_NE(std::string::npos, r.out.find("morvel has ended with no errors.\n")) << name;
  }
}

TEST(GaTask1, RunParametersOutsideTheLimitsAreRejectedBeforeReading) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // 4294967297 is 2^32 + 1 and would turn into a valid 1 if cut to 32 bits, so the range has to be
  // checked on the full value. A size of 1 fails only in the case with elitism switched on by "0".
  const Case cases[] = {
      {{"1", "1", "10", "15", "0", "1", "5"},
       "Population size 0 is out of range: it must be a whole number from 1 to 2147483647!\n"},
      {{"1", "1", "10", "15", "-4", "1", "5"},
       "Population size -4 is out of range: it must be a whole number from 1 to 2147483647!\n"},
      {{"1", "1", "10", "15", "1", "0", "5"},
       "Population size 1 is out of range: it must be a whole number from 2 (with elitism) to 2147483647!\n"},
      {{"1", "1", "10", "15", "4294967297", "1", "5"},
       "Population size 4294967297 is out of range: it must be a whole number from 1 to 2147483647!\n"},
      {{"1", "1", "10", "15", "4", "1", "-1"},
       "The number of unenhanced runs (maxruns) must not be negative: -1 given!\n"},
  };
  for (const Case& k : cases) {
    TempDir dir;
    writeFile(dir.file("six.cir"), SIX);
    std::vector<std::string> args = {"six.cir", "-n"};
    args.insert(args.end(), k.args.begin(), k.args.end());
    auto r = enginetest::runEngine(args, dir.path(), nullptr, "morvel");
    EXPECT_EQ(std::string("ERROR(1): ") + k.message, r.err);
    // The closing line directly after the banner, without "Opening input file", shows that the
    // check comes before the circuit is read. The directory listing then shows that no output file
    // was created either.
    EXPECT_EQ("morvel ended with 1 error(s).\n", afterBanner(r.out));
    EXPECT_EQ(std::vector<std::string>{"six.cir"}, listFiles(dir.path()));
  }
  // One chromosome without elitism and no iterations at all are valid runs.
  TempDir dir;
  writeFile(dir.file("six.cir"), SIX);
  auto r = enginetest::runEngine({"six.cir", "-n", "1", "1", "10", "15", "1", "1", "0"}, dir.path(), nullptr,
                      "morvel");
  EXPECT_EQ("", r.err);
  // With maxruns 0 the counter is exhausted from the start, so no iteration takes place and the
  // closing sentence reports 0.
  EXPECT_NE(std::string::npos, r.out.find("\b\b\b\b\b\b\bDone - algorithm has ended after 0 iteration(s).\n"));
  // Without an iteration no best layout exists, and the notation between the quotes stays empty.
  EXPECT_EQ(0u, readFile(dir.file("six.par")).find("'' "));
}
