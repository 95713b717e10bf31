// GA-based DFT layout solver: scan chromosomes, layouts, genetic operators and the run driver.
#pragma once

// <cmath> comes first: the log2 declared below is the C library's own function, so the order in
// which other headers are included never matters.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "defs.h"
#include "model.h"

struct chr_info {
  double fitness;
};

// Mutation threshold: a child is mutated when its draw is at or above it.
constexpr double MUTATION_PROBABILITY = 0.05;
// Bases of the bound-attainment scores.
constexpr double BPup = 0.95;
constexpr double BPlow = 0.95;

// In sequential mode, the share of the fitness a layout gives up when it scans every register bit.
constexpr double kScanShareWeight = 0.3;
// In sequential mode, a port bit counts whole for the fitness when its controllability times
// its observability is at least this (both at 0.2, say), and in proportion below.
constexpr double kTestableProduct = 0.04;
// In sequential mode, the weight of the circuit's mean testability beside the fair share.
constexpr double kMeanTstWeight = 0.01;

// log10(n) / log10(2) (the C library's log2, exact at powers of two).
double log2(double n);
// Reads size genes as a binary number, the last gene least significant; only '1' counts as 1.
int bin2int(unsigned char* mem, int size);
// Chromosome length for n registers under the technique flags.
int getScanChrLen(int dft_techniques, int n);

// One generator serves every draw of the engine. init_random seeds it from the environment
// variable MORVEL_SEED when that holds a whole decimal number, else from the clock.
void init_random();
// Uniform integer 0 ... 32767 divided by 32767: 0.0 to 1.0, both ends included.
double get_random_number();
// Uniform non-negative integer below 2^31.
long get_random_long();

double evalUBatt(double requiredVal, double realVal);
double evalLBatt(double requiredVal, double realVal);

class Population {
 public:
  Population(const char* _name, int _size, int _ch_len, int selDFT, Circuit* cp);
  ~Population();
  Population(const Population&) = delete;
  Population& operator=(const Population&) = delete;

  int getSize() const { return size; }
  Circuit* getCirPtr() const { return cptr; }
  unsigned char* getDataPtr() const { return data.get(); }
  chr_info* getInfoPtr() const { return info.get(); }
  int getChrLen() const { return ch_len; }
  const char* getName() const { return name; }

  // Chromosome encoding and notation.
  bool scanChainIdExistO(int scanChainID, int chID);
  bool scanChainIdExistU(int regID, int scanChainID, int chID);
  int checkSregPos(int sequenceNumber, int scanChainID, int chID);
  bool check_sregs(int chID, int sreg1, int sreg2);
  void chr_correct(int chID);
  char* getNotation(int chID);
  // Both return false (and report the notation through error) when it is outside the limits;
  // the chromosome and the circuit are then left unchanged.
  bool implementScanNotation(char* notation, int chID);
  bool implementScanNotation2(char* notation, int chID);
  // True when the notation is within the limits for this circuit; otherwise false, with the
  // reason in *why when why is not null. Reports nothing.
  bool notationFits(const char* notation, std::string* why) const;

  // Encodes the layout of named registers (chains in build order, each in shifting order) into
  // chromosome chID and implements it; the circuit's notation becomes the layout's notation.
  // Unknown, repeated or non-register names: false, with the reason in why, nothing changed.
  bool implementNamedLayout(const std::vector<std::vector<std::string>>& chains, int chID,
                            std::string& why);

  // Layouts.
  void implementDFTLayout(int chID);
  void deimplementDFTLayout(int chID);
  void dumpChromosomeMeaning(int chID);
  // The chains of chromosome chID as implementDFTLayout builds them, each the item names of its
  // registers in shifting order (the first nearest SCAN_IN). Unlike the notation it names
  // every register, whatever the register count.
  std::vector<std::vector<std::string>> chainRegisterNames(int chID) const;

  // Genetic operators.
  void initPopulation();
  double evalFitness(int chID, int origArea, int origNPins, double origTst);
  void setFitness(int chID, double fval);
  double getFitness(int chID);
  double getAverageFitness();
  double getBestFitness();
  void resetPos() { pos = -1; }
  void setPos(int n) { pos = n; }
  int getPos() const { return pos; }
  bool copyChromosome(int src_idx, Population* src_pop);
  int select_parent_idx();
  void crossover(int ch1ID, int ch2ID);
  void mutation(int chID);
  void reproduction(int ch1ID, int ch2ID);
  void dumpPopulation();

 private:
  // A layout as the circuit receives it: chains in build order, each a list of register
  // numbers in shifting order.
  using Layout = std::vector<std::vector<int>>;
  // The same in two flat lists: the registers of all chains one after the other, and where each
  // chain begins. Kept between layouts so that implementing one allocates nothing.
  struct FlatLayout {
    std::vector<int> regs;
    std::vector<int> chainStart;
    std::size_t chains() const { return chainStart.size(); }
    int chainEnd(std::size_t c) const {
      return c + 1 < chainStart.size() ? chainStart[c + 1] : static_cast<int>(regs.size());
    }
  };

  bool validChr(int chID) const { return chID >= 0 && chID < size && data != nullptr; }
  unsigned char* chr(int chID) const { return data.get() + static_cast<long>(chID) * ch_len; }
  int nRegs() const;
  // True when the chromosome holds sequence fields (every technique set but unordered-only).
  bool hasSeqFields() const { return (selectedDFT & 3) != UNORDERED_SCAN; }
  // True when chromosome chID is long enough for the fields of R registers.
  bool fieldsFit(int R, int L) const;
  int chainOf(int chID, int r, int R, int L) const;
  int seqOf(int chID, int r, int R, int L) const;
  // Registers by number (Circuit::getRegPtr order) in one walk of the item list.
  std::vector<Item*> registerList() const;
  // The same, and the circuit's own item, kept from one layout to the next while the circuit's
  // item list stays as it is: a layout then touches only its registers and the scan pins.
  const std::vector<Item*>& layoutRegisters(Item*& uua);
  // The layout chromosome chID describes, as implementDFTLayout builds it. Registers that the
  // description declares as scan registers are never part of a layout.
  Layout layoutOf(int chID, const std::vector<Item*>& regs) const;
  void layoutInto(int chID, const std::vector<Item*>& regs, FlatLayout& out) const;
  FlatLayout layoutScratch;
  mutable std::vector<std::tuple<int, int, int>> selScratch;
  void flipSeqGenes(int chID, int r, int R, int L);

  int size;
  int pos = -1;
  int ch_len;
  int selectedDFT;
  Circuit* cptr;
  char name[MAX_STR_LEN];
  std::unique_ptr<unsigned char[]> data;
  std::unique_ptr<chr_info[]> info;
  // Primary scan pins added by the last implementDFTLayout of this population, each with its
  // place in sparePins.
  std::vector<Port*> addedPins;
  std::vector<std::size_t> addedPinSlots;
  std::vector<std::pair<Port*, std::size_t>> pinScratch;
  std::vector<Item*> orderScratch;
  // Scan pins that deimplementDFTLayout took out, kept for the next layout on the same item:
  // slot 0 SCAN_MODE, 2c + 1 SCAN_IN c, 2c + 2 SCAN_OUT c. Owned here while out of the item.
  std::vector<Port*> sparePins;
  Item* sparePinItem = nullptr;
  // A scan pin for the slot: a spare one put back into uua, or a new one.
  Port* takePin(Item* uua, std::size_t slot);
  // Keeps a pin taken out of its item as the spare of its slot.
  void keepPin(Port* p, std::size_t slot);
  void dropSparePins();
  // The item those pins went to, and the registers implementDFTLayout converted.
  Item* pinItem = nullptr;
  std::vector<Item*> convertedRegs;
  // What layoutRegisters found, for the item list of this version.
  std::vector<Item*> cachedRegs;
  Item* cachedUua = nullptr;
  unsigned long cachedVersion = 0;
  bool cacheValid = false;
};

// Scores chromosomes of a population on several threads at once: the calling thread on the
// circuit itself, every other thread on a copy of its own (implement, reduced analysis, remove).
// The copies are made from the circuit as it stands, without a layout, and must not change
// after that. A thread that cannot be started (or whose copy cannot be made) is left out with one
// warning on standard error; the scores never depend on the number of threads.
class LayoutEvaluator {
 public:
  LayoutEvaluator(Circuit* cir, int chLen, int dft, int threads, int origArea, int origNPins,
                  double origTst);
  ~LayoutEvaluator();
  LayoutEvaluator(const LayoutEvaluator&) = delete;
  LayoutEvaluator& operator=(const LayoutEvaluator&) = delete;

  // Threads at work, the calling one included.
  int threads() const;
  // For tests: when set, asked before thread t (1, 2, ...) is started; false makes that start
  // fail as a refusal of the system would.
  static bool (*threadStartAllowed)(int t);
  // fitness[i] of chromosome i = 0 ... n-1 of pop (which has the evaluator's chromosome length)
  // and errors[i], the messages its evaluation reported, kept for the caller to report in order.
  void evaluate(const Population& pop, int n, std::vector<double>& fitness,
                std::vector<std::vector<std::string>>& errors);

 private:
  struct Shared;
  std::unique_ptr<Shared> shared;
};

// The number of threads MORVEL_THREADS asks for (a whole number from 1 to 1024, blanks around it
// allowed), or the machine's hardware threads when it is not set. False, with the reason in why,
// when it holds anything else.
bool gaThreadsFromEnvironment(int& threads, std::string& why);

// One GA run, step by step. runGA drives it: setUp, then while not done evaluateGeneration,
// breed and nextGeneration, then complete. Between the steps the populations can be inspected.
class GASolver {
 public:
  GASolver(Circuit* cptr, unsigned long max_ueruns, bool elitism, int psize, int dft_techniques,
           int run_number);
  ~GASolver();
  GASolver(const GASolver&) = delete;
  GASolver& operator=(const GASolver&) = delete;

  // Opens the log, analyses the circuit as read, prints the banner, creates and initialises the
  // populations. False when the run cannot start (reported).
  bool setUp();
  bool done() const { return counter == 0; }
  // One iteration's evaluations: seeding, implement, fitness, remove, improvement bookkeeping.
  void evaluateGeneration();
  // Fills the next generation from the current one (and the elite copy).
  void breed();
  // Makes the next generation current, repairs both, counts the iteration down.
  void nextGeneration();
  // Closes the log and analyses and reports the best layout, which is then taken out again.
  void complete();

  Population* current() const { return P.get(); }
  Population* following() const { return Q.get(); }
  Population* bestPopulation() const { return best.get(); }
  double bestFitness() const { return bestFit; }
  long iteration() const { return iter; }
  unsigned long unenhancedLeft() const { return counter; }

 private:
  Circuit* cir;
  unsigned long maxUERuns;
  bool useElitism;
  int psize;
  int dft;
  int runNumber;
  unsigned long counter;
  long iter = 0;
  double bestFit = 0.0;
  int origArea = 0;
  int origNPins = 0;
  double origTst = 0.0;
  bool seedFits[4] = {false, false, false, false};
  int garLog = -1;          // the GA log, opened for appending
  std::string garRecord;   // its next record, written whole
  std::unique_ptr<Population> P, Q, best;
  // Chromosome a of P as it was scored (a later seeding may overwrite P's copy).
  std::unique_ptr<Population> scored;
  std::unique_ptr<LayoutEvaluator> evaluator;
};

bool runGA(Circuit* cptr, unsigned long max_ueruns, bool elitism, int psize, int dft_techniques,
           int run_number);
