// GA-based DFT layout solver: the random generator, the population container, the genetic
// operators and the run driver. Chromosome fields, notation and layouts: ga_layout.cpp.
#include "ga.h"
#include "propag.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <random>
#include <utility>

#include "error.h"
#include "random_source.h"

// ---------------------------------------------------------------------------------------------
// Random numbers: one generator serves every draw, the kind the front end's search draws from
// (common/random_source.h), seeded from MORVEL_SEED.

namespace {

common::RandomSource& generator() {
  static common::RandomSource gen;
  return gen;
}

}  // namespace

void init_random() { generator().seedFromEnvironment("MORVEL_SEED"); }

double get_random_number() { return generator().unit(); }

long get_random_long() { return generator().below2To31(); }

// ---------------------------------------------------------------------------------------------
// Bound attainment

double evalUBatt(double requiredVal, double realVal) {
  // With a bound of 10, a value of 5 gives BPup + 0.78 * (1 - BPup), and 10 itself gives BPup +
  // 0.37 * (1 - BPup). Past the bound the score decays from BPup: 12 gives 0.14 * BPup.
  if (realVal <= requiredVal) {
    // A zero bound met with zero overhead scores as no overhead at all.
    const double ratio = requiredVal != 0.0 ? realVal / requiredVal : 0.0;
    return BPup + (1.0 - BPup) * std::exp(-(ratio * ratio));
  }
  return BPup * std::exp(-(realVal - requiredVal));
}

// The mirror case for a lower bound: meeting it exactly scores BPlow, and a surplus climbs from
// there towards 1. With a bound of 10, a value of 9 scores BPlow * 0.9 * 0.37, about 0.33 * BPlow.
double evalLBatt(double requiredVal, double realVal) {
  if (realVal > requiredVal) return BPlow + (1.0 - BPlow) * (1.0 - std::exp(-(realVal - requiredVal)));
  const double ratio = requiredVal != 0.0 ? realVal / requiredVal : 1.0;
  return BPlow * ratio * std::exp(realVal - requiredVal);
}

// ---------------------------------------------------------------------------------------------
// Population container

Population::Population(const char* _name, int _size, int _ch_len, int selDFT, Circuit* cp)
    : size(_size > 0 ? _size : 0), ch_len(_ch_len > 0 ? _ch_len : 0), selectedDFT(selDFT), cptr(cp) {
  std::snprintf(name, sizeof name, "%s", _name != nullptr ? _name : "");
  // The product is taken in size_t because two large int factors could overflow. Negative
  // arguments have already become 0 in the initializers.
  const size_t genes = static_cast<size_t>(size) * static_cast<size_t>(ch_len);
  // The non-throwing new turns a failed allocation into a null pointer and a reported error. The
  // object still exists then, so users must test the pointers, as setUp does.
  data.reset(new (std::nothrow) unsigned char[genes]());
  if (data == nullptr) error("Data Allocation Error in Population %s constructor\n", name);
  info.reset(new (std::nothrow) chr_info[static_cast<size_t>(size)]());
  if (info == nullptr) error("Info Allocation Error in Population %s constructor\n", name);
  if (DEBUG) {
    std::printf("%ld bytes for population data allocated\n", static_cast<long>(genes));
    std::printf("%ld bytes for population data-info allocated\n", static_cast<long>(genes));
  }
}

Population::~Population() {
  if (DEBUG) std::printf("Destroying Population class object - ~Population() destructor\n");
  dropSparePins();
}

void Population::setFitness(int chID, double fval) {
  if (info != nullptr && chID >= 0 && chID < size) info[chID].fitness = fval;
}

double Population::getFitness(int chID) {
  if (info == nullptr || chID < 0 || chID >= size) return 0.0;
  return info[chID].fitness;
}

double Population::getAverageFitness() {
  if (info == nullptr || size == 0) return 0.0;
  double sum = 0.0;
  for (int i = 0; i < size; ++i) sum += info[i].fitness;
  return sum / size;
}

double Population::getBestFitness() {
  // Starting from 0.0 means that an empty population, or one without a positive score, reports
  // 0.0.
  double best = 0.0;
  if (info == nullptr) return best;
  for (int i = 0; i < size; ++i)
    if (info[i].fitness > best) best = info[i].fitness;
  return best;
}

// Appends one chromosome behind the last one filled. Here pos is the index of that last one, -1
// when nothing is filled, so a population must have its position reset before it is filled again.
bool Population::copyChromosome(int src_idx, Population* src_pop) {
  if (src_pop == nullptr) {
    error("Population::copyChromosome() - src_pop is NULL\n");
    return false;
  }
  if (src_pop->data == nullptr) {
    error("Population::copyChromosome() - dataPtr is NULL");
    return false;
  }
  ++pos;
  if (pos > size - 1) {
    error("Population::copyChromosome() - there is no space for inserting a new chromosome_%ld to '%s' population!\n",
          static_cast<long>(pos), name);
    return false;
  }
  if (pos < 0 || data == nullptr || src_idx < 0 || src_idx >= src_pop->size ||
      src_pop->ch_len != ch_len) {
    error("Population::copyChromosome() - chromosome_%ld of '%s' cannot be copied to '%s' population!\n",
          static_cast<long>(src_idx), src_pop->name, name);
    return false;
  }
  // Equal gene lengths were checked above, so the copy stays within both rows. The fitness travels
  // with the genes, which lets a copied chromosome keep its score.
  if (ch_len > 0) std::memcpy(chr(pos), src_pop->chr(src_idx), static_cast<size_t>(ch_len));
  if (info != nullptr && src_pop->info != nullptr) info[pos] = src_pop->info[src_idx];
  return true;
}

void Population::dumpPopulation() {
  const char* rule = "------------------------------------------------------------";
  std::printf("%s\n", rule);
  std::printf("Population_name='%s'\n", name);
  for (int i = 0; i < size; ++i) {
    std::printf("Chromosome_%ld (", static_cast<long>(i));
    // Genes are the characters '0' and '1' without a terminating zero, so the length has to be
    // given.
    if (data != nullptr && ch_len > 0) std::fwrite(chr(i), 1, static_cast<size_t>(ch_len), stdout);
    std::printf("), ");
    std::printf("fitness=%lf\n", info != nullptr ? info[i].fitness : 0.0);
  }
  std::printf("%s\n", rule);
}

// ---------------------------------------------------------------------------------------------
// Genetic operators

void Population::initPopulation() {
  if (data == nullptr) return;
  for (int i = 0; i < size; ++i) {
    unsigned char* g = chr(i);
    for (int j = 0; j < ch_len; ++j) g[j] = get_random_number() >= 0.5 ? '1' : '0';
    // Random genes need not form an acceptable chromosome, so each is corrected before anything
    // else uses it.
    chr_correct(i);
    // A small equal score gives every chromosome the same share in select_parent_idx until real
    // scores replace it.
    if (info != nullptr) info[i].fitness = 0.001;
  }
}

double Population::evalFitness(int, int origArea, int origNPins, double) {
  if (cptr == nullptr) return 0.0;
  const int nAll = cptr->getNAllBits();
  const double aOver = overheadPercent(cptr->getArea(), origArea);
  const double pOver = overheadPercent(cptr->getNPIOs(), origNPins);
  const double Ua = evalUBatt(MAX_AREA_OVERHEAD, aOver);
  const double Up = evalUBatt(MAX_PIN_OVERHEAD, pOver);
  if (cptr->getAnalysisMode() == AnalysisMode::Sequential) {
    // A fault is detected where its site can be both set and seen, and a random or short test
    // sequence finds it only where both are fair: the score follows the share of port bits whose
    // controllability times observability reaches kTestableProduct, each bit below it counted in
    // proportion (an average of the values would let a few ports that scanning makes perfect
    // outweigh many that stay hard), with the share of port bits both controllable and
    // observable and the same area and pin terms.
    int tstNodes = 0;
    cptr->testability_analysisBoth(tstNodes);
    const int nMeasured = cptr->getNMeasuredBits();
    const double q = nMeasured > 0 ? static_cast<double>(tstNodes) / nMeasured : 0.0;
    // The circuit's mean testability, at 1 %, still tells layouts apart where no bit is testable
    // enough yet, so that the search can climb from there.
    const double fair = nMeasured > 0 ? cptr->getFairTstBits(kTestableProduct) / nMeasured : 0.0;
    const double tt = (1.0 - kMeanTstWeight) * fair + kMeanTstWeight * cptr->getTst();
    // Inside the area limit the area term moves only from 1 to 0.95, which any gain in
    // testability outweighs, so every register would be scanned: the score also charges the
    // share of register bits scanned, and a register is scanned only where it pays.
    long regBits = 0, scanBits = 0;
    for (const Item* i = cptr->getIList(); i != nullptr; i = i->getNext()) {
      if (i->getType() != REG && i->getType() != SREG) continue;
      for (const Port* p = i->getPList(); p != nullptr; p = p->getNext())
        if (p->getType() == OUT && !isScanPort(p)) {
          regBits += p->getNBits();
          if (i->getType() == SREG) scanBits += p->getNBits();
        }
    }
    const double share = regBits > 0 ? static_cast<double>(scanBits) / regBits : 0.0;
    return ((50.0 * tt + 10.0 * Ua + 10.0 * Up) / 70.0) * (100.0 * q) * (tt * Ua * Up) *
           (1.0 - kScanShareWeight * share);
  }
  int conNodes = 0;
  // Also sets the circuit's con and obs, as evalCon and evalObs do.
  cptr->testability_analysis(conNodes);
  const double cc = cptr->getCon();
  // The controllable share of all port bits: 1 when every bit is controllable, and graded below
  // that, so that the search can climb towards layouts that break the circuit's loops. A
  // circuit without port bits scores 0.
  const double q = nAll > 0 ? static_cast<double>(conNodes) / nAll : 0.0;
  return ((50.0 * cc + 10.0 * Ua + 10.0 * Up) / 70.0) * (100.0 * q) * (cc * Ua * Up);
}

// Roulette selection: the chance of being picked is proportional to fitness. For scores 1, 3 and 6
// a draw of 0.35 gives 3.5, and the running sums 1 and 4 select index 1. If all scores are 0,
// index 0 is returned.
int Population::select_parent_idx() {
  if (info == nullptr || size == 0) return 0;
  double sum1 = 0.0;
  for (int i = 0; i < size; ++i) sum1 += info[i].fitness;
  const double rnd = sum1 * get_random_number();
  double sum2 = 0.0;
  for (int j = 0; j < size; ++j) {
    sum2 += info[j].fitness;
    if (sum2 >= rnd) return j;
  }
  // Reached when no running sum compares as large enough, as with a NaN score; the last index is
  // still a valid one.
  return size - 1;
}

namespace {

// Cut point for a chromosome of ch_len genes: floor(draw x ch_len), modulo ch_len when the draw
// is exactly 1.0; 0 for a chromosome without genes.
int cutPoint(int ch_len) {
  // The draw comes before the length test, so a chromosome without genes uses up a random number
  // too. For 8 genes, 0.7 cuts at 5, and 1.0 gives 8, which wraps to 0.
  const double r = get_random_number();
  if (ch_len <= 0) return 0;
  int j = static_cast<int>(std::floor(r * ch_len));
  if (j > ch_len - 1) j %= ch_len;
  return j;
}

}  // namespace

void Population::crossover(int ch1ID, int ch2ID) {
  if (!validChr(ch1ID) || !validChr(ch2ID)) {
    error("Bad chromosome ID in Population::crossover()\n");
    return;
  }
  // The cut is drawn even when both IDs are equal, so the number of draws does not depend on the
  // IDs.
  const int j = cutPoint(ch_len);
  if (ch1ID == ch2ID) return;
  unsigned char* a = chr(ch1ID);
  unsigned char* b = chr(ch2ID);
  // Only the genes before the cut change places: 1100 and 0011 cut at 2 become 0000 and 1111. A
  // cut at 0 changes nothing.
  for (int i = 0; i < j; ++i) std::swap(a[i], b[i]);
}

void Population::mutation(int chID) {
  if (!validChr(chID)) {
    error("Bad chromosome ID in Population::crossover()\n");
    return;
  }
  const int j = cutPoint(ch_len);
  if (ch_len <= 0) return;
  unsigned char& gene = chr(chID)[j];
  // Any gene other than '0' becomes '0', so the result is always one of the two valid characters.
  gene = gene == '0' ? '1' : '0';
}

// Works in place on both chromosomes, so the caller must pass copies if the parents are still
// needed, as breed does.
void Population::reproduction(int ch1ID, int ch2ID) {
  if (!validChr(ch1ID) || !validChr(ch2ID)) {
    error("Bad chromosome ID in Population::crossover()\n");
    return;
  }
  crossover(ch1ID, ch2ID);
  const double r1 = get_random_number();
  if (r1 >= MUTATION_PROBABILITY) mutation(ch1ID);
  const double r2 = get_random_number();
  if (r2 >= MUTATION_PROBABILITY) mutation(ch2ID);
  // Correction comes last because both crossover and mutation can break what chr_correct
  // establishes.
  chr_correct(ch1ID);
  chr_correct(ch2ID);
}

// ---------------------------------------------------------------------------------------------
// Run driver

namespace {

const char* const SEED_NOTATIONS[4] = {"0.1.2.3.4.5", "012345", "5.4.3.2.1.0", "543210"};

// Adds formatted text to the GA log's next record.
void logText(std::string& record, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void logText(std::string& record, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, fmt, args);
  va_end(args);
  if (n > 0) {
    const std::size_t at = record.size();
    record.resize(at + static_cast<std::size_t>(n) + 1);
    std::vsnprintf(record.data() + at, static_cast<std::size_t>(n) + 1, fmt, again);
    record.resize(at + static_cast<std::size_t>(n));
  }
  va_end(again);
}

// Writes the record to the GA log, when it is open, with one write() on a file opened for
// appending: runs that log to the same file at once never mix inside a line.
void writeRecord(int log, std::string& record) {
  const char* p = record.data();
  std::size_t left = record.size();
  while (log >= 0 && left > 0) {
    const ssize_t n = ::write(log, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  record.clear();
}

// floor(counter x 9 / max) without overflow.
long progressDigit(unsigned long counter, unsigned long max) {
  if (max == 0) return 0;
  // Up to ULONG_MAX / 9 the product fits an unsigned long; larger counters go through long double.
  // A counter of 50 out of 100 gives digit 4, and a full counter gives 9.
  if (counter <= ULONG_MAX / 9) return static_cast<long>(counter * 9 / max);
  return static_cast<long>(static_cast<long double>(counter) * 9.0L / static_cast<long double>(max));
}

}  // namespace

GASolver::GASolver(Circuit* cptr, unsigned long max_ueruns, bool elitism, int psize,
                   int dft_techniques, int run_number)
    : cir(cptr),
      maxUERuns(max_ueruns),
      useElitism(elitism),
      psize(psize),
      dft(dft_techniques),
      runNumber(run_number),
      counter(max_ueruns) {}

GASolver::~GASolver() {
  if (garLog >= 0) ::close(garLog);
}

bool GASolver::setUp() {
  if (cir == nullptr) return false;
  if (psize < 1) {
    error("The GA population size must be at least 1 (%ld given)!\n", static_cast<long>(psize));
    return false;
  }
  const int R = cir->getNREGs();
  const int chLen = getScanChrLen(dft, R);

  char logName[MAX_STR_LEN + 8];
  std::snprintf(logName, sizeof logName, "%s.gar", cir->getName());
  garLog = ::open(logName, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0666);
  if (garLog < 0) error("Can't open GA log file '%s'! The run goes on without it.\n", logName);
  // The run's head (these lines and the banner) is one record.
  logText(garRecord, "Run number: %ld\n", static_cast<long>(runNumber));
  logText(garRecord, "Collumns (from left to right side):\n1) Iteration number\n2) Best solution found\n3) Fitness value\n\n");

  cir->testability_analysisFULL();
  origArea = cir->getArea();
  origNPins = cir->getNPIOs();
  origTst = cir->getTst();

  std::string banner = "Running (GA-based) DFT Layout Solver\n(RUN-PARAMETERS: ";
  char buf[4 * MAX_STR_LEN];
  std::snprintf(buf, sizeof buf, "Chromosome_length=%dbits, ", chLen);
  banner += buf;
  std::snprintf(buf, sizeof buf,
                "MaxUnenhancedRuns=%lu, |REGS|=%ld, Elitism=%s, Population_size=%ld, Selected_DFT_Techniques:",
                maxUERuns, static_cast<long>(R), useElitism ? "YES" : "NO", static_cast<long>(psize));
  banner += buf;
  if (dft & ORDERED_SCAN) banner += " SCAN(ORDERED)";
  if (dft & UNORDERED_SCAN) banner += " SCAN(UNORDERED)";
  if (dft & TEST_POINT_INSERTION) banner += " TEST_POINT_INSERTION";
  banner += ")\n";
  std::printf("----------\n");
  std::printf("%s", banner.c_str());
  logText(garRecord, "%s", banner.c_str());
  writeRecord(garLog, garRecord);

  P = std::make_unique<Population>("Population_P", psize, chLen, dft, cir);
  Q = std::make_unique<Population>("Population_Q", psize, chLen, dft, cir);
  best = std::make_unique<Population>("Best-evaluated chromosome", 1, chLen, dft, cir);
  for (Population* pop : {P.get(), Q.get(), best.get()})
    if (pop->getDataPtr() == nullptr || pop->getInfoPtr() == nullptr) return false;  // reported
  scored = std::make_unique<Population>("Scored chromosomes", psize, chLen, dft, cir);
  if (scored->getDataPtr() == nullptr || scored->getInfoPtr() == nullptr) return false;  // reported
  init_random();
  P->initPopulation();
  for (int i = 0; i < psize; ++i) P->chr_correct(i);
  // Seed notations are tried only where the circuit can take them.
  for (int k = 0; k < 4; ++k) seedFits[k] = P->notationFits(SEED_NOTATIONS[k], nullptr);
  // More threads than chromosomes would only copy the circuit for nothing.
  const int threads = std::min(GA_THREADS > 0 ? GA_THREADS : 1, psize);
  evaluator = std::make_unique<LayoutEvaluator>(cir, chLen, dft, threads, origArea, origNPins, origTst);
  return true;
}

// The seeding draws and their overwrites happen in chromosome order before each evaluation, as
// in a run on one thread; each chromosome is kept as it stood when its turn came, all are scored
// at once, and then the scores, the messages and the improvements are taken in chromosome order.
// So every output is the same for any number of threads.
void GASolver::evaluateGeneration() {
  ++iter;
  std::printf("\b\b\b\b\b[%ld-%c]", progressDigit(counter, maxUERuns), iter % 2 == 1 ? '\\' : '/');
  const int chLen = P->getChrLen();
  std::vector<std::vector<std::string>> seedErrors(static_cast<std::size_t>(psize));
  for (int a = 0; a < psize; ++a) {
    ErrorCapture capture;
    for (int k = 0; k < 4 && k < psize; ++k) {
      if (get_random_long() % 10 != 0 || !seedFits[k]) continue;
      char seed[MAX_STR_LEN];
      std::snprintf(seed, sizeof seed, "%s", SEED_NOTATIONS[k]);
      P->implementScanNotation2(seed, k);
    }
    seedErrors[a] = capture.take();
    if (chLen > 0)
      std::memcpy(scored->getDataPtr() + static_cast<long>(a) * chLen,
                  P->getDataPtr() + static_cast<long>(a) * chLen, static_cast<std::size_t>(chLen));
  }
  std::vector<double> fitness;
  std::vector<std::vector<std::string>> evalErrors;
  evaluator->evaluate(*scored, psize, fitness, evalErrors);
  for (int a = 0; a < psize; ++a) {
    reportCaptured(seedErrors[a]);
    reportCaptured(evalErrors[a]);
    P->setFitness(a, fitness[a]);
    scored->setFitness(a, fitness[a]);
    if (fitness[a] > bestFit) {
      bestFit = fitness[a];
      counter = maxUERuns;
      best->resetPos();
      best->copyChromosome(a, scored.get());
      best->dumpPopulation();
      const char* notation = best->getNotation(0);
      std::printf("Solution='%s', iteration number is %ld\n", notation, iter);
      logText(garRecord, "%ld\t%-15s\t%lf\n", iter, notation, fitness[a]);
      writeRecord(garLog, garRecord);
    }
  }
}

void GASolver::breed() {
  Q->resetPos();
  for (int i = 0; i < psize / 2; ++i) {
    // Both draws may pick the same parent. Its two copies are then identical, crossover leaves
    // them so, and only mutation or correction can change them.
    const int p1 = P->select_parent_idx();
    const int p2 = P->select_parent_idx();
    Q->copyChromosome(p1, P.get());
    Q->copyChromosome(p2, P.get());
    // The two children just copied sit at the current position and the one before it, so the
    // parents in P stay untouched.
    Q->reproduction(Q->getPos(), Q->getPos() - 1);
  }
  if (useElitism) {
    // The elite replaces the last child (or fills the only slot of a one-chromosome run).
    Q->setPos(Q->getPos() >= 0 ? Q->getPos() - 1 : -1);
    Q->copyChromosome(0, best.get());
  }
}

void GASolver::nextGeneration() {
  // Only the pointers change hands. The children become the generation to score, and the old one
  // becomes the space for the next children.
  std::swap(P, Q);
  for (int i = 0; i < psize; ++i) {
    P->chr_correct(i);
    Q->chr_correct(i);
  }
  // This follows any refill made by evaluateGeneration, so after an improvement with a limit of
  // 100 the next generation starts at 99.
  --counter;
}

// What the JSON file of task 1 tells about the run: its parameters and the best layout.
static JsonRun solverRun(const Population& best, int dft, unsigned long maxUERuns, bool elitism,
                         int psize, double fitness) {
  JsonRun run;
  run.task = 1;
  run.dftTechniques = dft;
  run.maxAreaOverhead = MAX_AREA_OVERHEAD;
  run.maxPinOverhead = MAX_PIN_OVERHEAD;
  run.populationSize = psize;
  run.elitism = elitism;
  run.maxUnenhancedRuns = maxUERuns;
  // ORDERED_SCAN decides when both scan flags are set.
  run.scanType = (dft & ORDERED_SCAN) ? "ordered" : "unordered";
  // The chains are read from slot 0 of best, so this must run before complete releases that
  // population.
  run.chains = best.chainRegisterNames(0);
  run.hasFitness = true;
  run.fitness = fitness;
  return run;
}

void GASolver::complete() {
  evaluator.reset();
  scored.reset();
  P.reset();
  Q.reset();
  std::printf("\b\b\b\b\b\b\bDone - algorithm has ended after %ld iteration(s).\n", iter);
  logText(garRecord, "Algorithm has ended after %ld iteration(s).\n", iter);
  logText(garRecord, "%s\n\n", "--------------------------------------------------------------------------------");
  writeRecord(garLog, garRecord);
  if (garLog >= 0) ::close(garLog);
  garLog = -1;

  std::snprintf(cir->notation, sizeof cir->notation, "%s", best->getNotation(0));
  best->implementDFTLayout(0);
  std::printf("\nPerforming testability analysis (TA) to resulting circuit...\n");
  cir->testability_analysisFULL();
  cir->dumpTAresultsTxt();
  cir->dumpTAresultsTex();
  cir->dumpTAresultsHtml();
  cir->fitness = bestFit;
  cir->dumpResults();
  cir->dumpResultsJson(solverRun(*best, dft, maxUERuns, useElitism, psize, bestFit));
  best->deimplementDFTLayout(0);
  best.reset();
  std::printf("----------\n");
}

bool runGA(Circuit* cptr, unsigned long max_ueruns, bool elitism, int psize, int dft_techniques,
           int run_number) {
  GASolver ga(cptr, max_ueruns, elitism, psize, dft_techniques, run_number);
  // On failure nothing is completed or written as a result; the destructor closes the log if it
  // was opened.
  if (!ga.setUp()) return false;
  while (!ga.done()) {
    // The order is fixed: breed needs the scores set here, and nextGeneration makes the bred
    // children the ones scored next.
    ga.evaluateGeneration();
    ga.breed();
    ga.nextGeneration();
  }
  ga.complete();
  return true;
}
