// Entry of the engine: reads the command line, reads the circuit description and runs either
// the testability analysis (task 0) or the automated DFT search (task 1).
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "defs.h"
#include "error.h"
#include "ga.h"
#include "layout_file.h"
#include "model.h"
#include "output_file.h"
#include "sequential.h"

void display_help(char* s);
void print_info();

namespace {

constexpr const char* PROGRAM_DESCRIPTION =
    "Morvel - testability analysis and automated DFT at RT level";

// Width of the banner box, border characters included.
constexpr int BANNER_WIDTH = 70;

bool isHelpSwitch(const char* a) {
  static const char* const switches[] = {"-h", "--h", "-help", "--help", "?", "/?", "/h"};
  for (const char* s : switches)
    if (std::strcmp(a, s) == 0) return true;
  return false;
}

// Numeric arguments read the way atol reads them; text without a leading number reads as 0.
long numberOf(const char* a) { return std::strtol(a, nullptr, 10); }

// Every argument of a task form must fit the engine's MAX_STR_LEN text buffers.
bool argumentsFit(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strlen(argv[i]) > static_cast<size_t>(MAX_STR_LEN - 1)) {
      error("SYNTAX ERROR: Parameter %d is longer than %d characters! Please check the syntax.\n",
            i, MAX_STR_LEN - 1);
      return false;
    }
  }
  return true;
}

// A task form of form arguments, or of form + 1 with a flag before the task ("-n" disables the
// closing prompt): the index of the task argument, or 0 when an argument is too long or the task
// is not task (both reported).
int taskIndex(int argc, char** argv, int form, long task, bool& disableList) {
  const bool flagged = argc - 1 == form + 1;
  const int t = flagged ? 3 : 2;
  if (flagged) disableList = (std::strcmp(argv[2], "-n") == 0);
  if (!argumentsFit(argc, argv)) return 0;
  if (numberOf(argv[t]) != task) {
    error("SYNTAX ERROR: Wrong parameter given! Please check the syntax.\n");
    return 0;
  }
  return t;
}

// Opens the description file for reading; a path that is not a readable file (missing, no
// permission, a directory) gives null.
FILE* openDescription(const char* path) {
  FILE* f = std::fopen(path, "r");
  if (f == nullptr) return nullptr;
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
    std::fclose(f);
    return nullptr;
  }
  return f;
}

// Opens, reads and closes the description file. Sets cantOpen when the file could not be
// opened (the caller then ends at once). A circuit read with any error is discarded.
Circuit* readDescription(const char* prog, const char* path, bool& cantOpen) {
  char fileName[MAX_STR_LEN];
  std::snprintf(fileName, sizeof fileName, "%s", path);
  std::printf("----------\n");
  std::printf("Opening input file '%s'...\n", fileName);
  FILE* f = openDescription(fileName);
  if (f == nullptr) {
    error("Can't open DC description file '%s'!\nExiting...\n", fileName);
    std::printf("%s has ended with %ld error(s).\n", prog, static_cast<long>(nerrors));
    cantOpen = true;
    return nullptr;
  }
  // No result file may replace the description, under whatever name it was given.
  safeout::protectInput(path);
  Circuit* cir = readCirData(f);
  std::printf("Closing input file '%s'.\n", path);
  std::fclose(f);
  if (cir != nullptr && nerrors != 0) {
    delete cir;
    cir = nullptr;
  }
  return cir;
}

// What the JSON file of task 0 tells about the run: the notation argument, the layout file,
// and the layout applied (none for "-1" without a layout file).
JsonRun analysisRun(const Population& population, const char* notation, const NamedLayout& layout) {
  JsonRun run;
  run.task = 0;
  run.notationArgument = notation;
  if (layout.given) run.layoutFile = layout.file;
  if (std::strcmp(notation, "-1") != 0) {
    run.scanType = "ordered";
    run.chains = population.chainRegisterNames(0);
  } else if (!layout.chains.empty()) {
    run.scanType = layout.ordered ? "ordered" : "unordered";
    run.chains = population.chainRegisterNames(0);
  }
  return run;
}

// Task 0: applies the scan notation unless it is "-1", or the layout file's layout, then
// analyses and writes every report.
void analyse(Circuit* cir, int dft_techniques, const char* notationArg, const NamedLayout& layout) {
  char notation[MAX_STR_LEN];
  std::snprintf(notation, sizeof notation, "%s", notationArg);
  if (layout.given && !layout.ordered) dft_techniques = UNORDERED_SCAN;
  const int chlen = getScanChrLen(dft_techniques, cir->getNREGs());
  auto population = std::make_unique<Population>("TApopulation", 1, chlen, dft_techniques, cir);
  const int errorsBefore = nerrors;
  if (std::strcmp(notation, "-1") != 0) {
    if (!population->implementScanNotation(notation, 0)) return;
    if (nerrors != errorsBefore) return;
  } else if (!layout.chains.empty()) {
    std::string why;
    if (!population->implementNamedLayout(layout.chains, 0, why)) {
      error("Can't apply the layout of '%s' (MORVEL_LAYOUT): %s!\n", layout.file.c_str(),
            why.c_str());
      return;
    }
    if (nerrors != errorsBefore) return;
  }
  cir->analyseAndReport();
  cir->dumpResultsJson(analysisRun(*population, notation, layout));
}

}  // namespace

void display_help(char* s) {
  error("Parameter (input file name) missing!\n");
  std::printf("SYNTAX: %s DC_structure_description_file Other_parameters\n", s);
  std::printf("where Other_parameters are:\n");
  std::printf("\t[-n] 0 scan_layout_notation\n");
  std::printf("\tor\n");
  std::printf("\t[-n] 1 scan_type a_over p_over psize elitism maxruns.\n");
  std::printf("Comments:\n");
  std::printf("\t-n disables interactive mode\n");
  std::printf("\tscan_layout_notation or -1 (perform testability analysis only)\n");
  std::printf("\tscan_type equal to 0 means unordered scan, otherwise ordered scan\n");
  std::printf("%s", "\taover resp. pover represents max allowed area resp. pin overheads in %\n");
  std::printf("\tpsize means genetic algorithm population size\n");
  std::printf("\telitism=0 switchs off elitism, other value switchs it on\n");
  std::printf("\tmaxruns means max number of unenhanced genetic algorithm runs allowed\n");
}

void print_info() {
  char border[BANNER_WIDTH + 1];
  std::memset(border, '-', BANNER_WIDTH);
  border[0] = '+';
  border[BANNER_WIDTH - 1] = '+';
  border[BANNER_WIDTH] = '\0';
  std::printf("%s\n", border);
  // "|", two blanks, the title padded to column 69, "|".
  std::printf("|  %-*s|\n", BANNER_WIDTH - 4, PROGRAM_DESCRIPTION);
  std::printf("%s\n", border);
}

int main(int argc, char** argv) {
  static char defaultName[] = "morvel";
  char* prog = (argc > 0 && argv[0] != nullptr) ? argv[0] : defaultName;
  int dft_techniques = ORDERED_SCAN;
  bool disableList = false;
  Circuit* cir = nullptr;
  AnalysisMode mode = AnalysisMode::Seed;
  NamedLayout layout;

  // An interrupted run leaves every earlier result file as it was and no temporary file.
  safeout::installSignalCleanup();
  print_info();
  std::printf("%s is running in %s mode\n", prog, DEBUG ? "DEBUG" : "NORMAL");

  const int nargs = argc - 1;
  if (nargs == 0 || (nargs == 1 && isHelpSwitch(argv[1]))) {
    display_help(prog);
  } else if (nargs == 1) {
    error("SYNTAX ERROR: Wrong parameter given! Please check the syntax.\n");
  } else if (nargs == 3 || nargs == 4) {
    // file [flag] task notation
    const int t = taskIndex(argc, argv, 3, 0, disableList);
    if (t == 0) {
      // reported; nothing is read
    } else if (std::string why; !analysisModeFromEnvironment(mode, why)) {
      error("%s!\n", why.c_str());
    } else if (!layoutFromEnvironment(argv[t + 1], layout)) {
      // reported; nothing is read
    } else {
      if (layout.given) safeout::protectInput(layout.file);
      bool cantOpen = false;
      cir = readDescription(prog, argv[1], cantOpen);
      if (cantOpen) return 1;
      if (cir != nullptr) {
        cir->setAnalysisMode(mode);
        analyse(cir, dft_techniques, argv[t + 1], layout);
      }
    }
  } else if (nargs == 8 || nargs == 9) {
    // file [flag] task scan_type a_over p_over psize elitism maxruns
    const int t = taskIndex(argc, argv, 8, 1, disableList);
    if (t == 0) {
      // reported; nothing is read
    } else {
      dft_techniques = (numberOf(argv[t + 1]) != 0) ? ORDERED_SCAN : UNORDERED_SCAN;
      MAX_AREA_OVERHEAD = static_cast<double>(numberOf(argv[t + 2]));
      MAX_PIN_OVERHEAD = static_cast<double>(numberOf(argv[t + 3]));
      POPULATION_SIZE = static_cast<int>(numberOf(argv[t + 4]));
      ELITISM = (numberOf(argv[t + 5]) == 0);
      MAX_UNENHANCED_RUNS = static_cast<unsigned long>(numberOf(argv[t + 6]));
      // The GA needs a population (two chromosomes with elitism: the elite replaces a child) and
      // a count of runs that is not negative; both are checked before the circuit is read.
      const long psize = numberOf(argv[t + 4]);
      const long minSize = ELITISM ? 2 : 1;
      if (psize < minSize || static_cast<long>(static_cast<int>(psize)) != psize) {
        error("Population size %ld is out of range: it must be a whole number from %ld%s to %ld!\n",
              psize, minSize, ELITISM ? " (with elitism)" : "", static_cast<long>(~0U >> 1));
      } else if (numberOf(argv[t + 6]) < 0) {
        error("The number of unenhanced runs (maxruns) must not be negative: %ld given!\n",
              numberOf(argv[t + 6]));
      } else if (std::string why; !gaThreadsFromEnvironment(GA_THREADS, why)) {
        error("%s!\n", why.c_str());
      } else if (std::string modeWhy; !analysisModeFromEnvironment(mode, modeWhy)) {
        error("%s!\n", modeWhy.c_str());
      } else if (std::getenv("MORVEL_LAYOUT") != nullptr) {
        error("MORVEL_LAYOUT applies to the analysis task (task 0 with notation -1), not to the GA!\n");
      } else {
        bool cantOpen = false;
        cir = readDescription(prog, argv[1], cantOpen);
        if (cantOpen) return 1;
        if (cir != nullptr) cir->setAnalysisMode(mode);
        if (cir != nullptr)
          runGA(cir, MAX_UNENHANCED_RUNS, ELITISM, POPULATION_SIZE, dft_techniques, 0);
      }
    }
  } else {
    error("SYNTAX ERROR: Wrong number of parameters! Please check the syntax.\n");
  }

  delete cir;
  if (nerrors != 0)
    std::printf("%s ended with %ld error(s).\n", prog, static_cast<long>(nerrors));
  else
    std::printf("%s has ended with no errors.\n", prog);
  if (!disableList) {
    std::printf("\nPress ENTER to finish the program\n");
    std::fflush(stdout);
    (void)std::getchar();
  }
  return nerrors != 0 ? 1 : 0;
}
