// GA-based DFT layout solver: scan chromosomes, layouts, genetic operators and the run driver.
#pragma once

#include "defs.h"
#include "model.h"

struct chr_info {
  double fitness;
};

// log10(n) / log10(2).
double log2(double n);
// Reads size genes as a binary number, the last gene least significant; only '1' counts as 1.
int bin2int(unsigned char* mem, int size);
// Chromosome length for n registers under the technique flags.
int getScanChrLen(int dft_techniques, int n);

void init_random();
double get_random_number();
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
  unsigned char* getDataPtr() const { return data; }
  chr_info* getInfoPtr() const { return info; }

  // Chromosome encoding and notation.
  bool scanChainIdExistO(int scanChainID, int chID);
  bool scanChainIdExistU(int regID, int scanChainID, int chID);
  int checkSregPos(int sequenceNumber, int scanChainID, int chID);
  bool check_sregs(int chID, int sreg1, int sreg2);
  void chr_correct(int chID);
  char* getNotation(int chID);
  // Both return false (and report the notation through error) when it is outside the limits.
  bool implementScanNotation(char* notation, int chID);
  bool implementScanNotation2(char* notation, int chID);

  // Layouts.
  void implementDFTLayout(int chID);
  void deimplementDFTLayout(int chID);
  void dumpChromosomeMeaning(int chID);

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
  int size;
  int pos = -1;
  int ch_len;
  int selectedDFT;
  Circuit* cptr;
  char name[MAX_STR_LEN];
  unsigned char* data = nullptr;
  chr_info* info = nullptr;
};

bool runGA(Circuit* cptr, unsigned long max_ueruns, bool elitism, int psize, int dft_techniques,
           int run_number);
