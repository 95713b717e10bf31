// The whole faultcov run: options, synthesis, the scan and input choices, the tests, the fault
// simulation and the result files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "atpg.h"
#include "circuit.h"
#include "message.h"
#include "faults.h"
#include "patterns.h"
#include "simulator.h"

namespace fc {

struct InputSetting {
  std::string input;  // a primary input port or one bit of it ("a", "b[3]")
  std::uint8_t value = 0;
};

// Solver conflicts per fault before test generation gives up on it.
inline constexpr long long kDefaultAtpgLimit = 10000;

struct Options {
  std::vector<std::string> files;
  std::string top;
  bool systemVerilog = false;
  enum class Scan { None, Registers, All, FromLayout } scan = Scan::None;
  std::vector<std::string> scanRegisters;
  std::string scanFrom;
  int tests = 10000;
  int capture = 1;
  std::uint64_t seed = 1;
  bool randomOptionGiven = false;  // --tests, --capture, --seed, --hold or --reset
  std::vector<InputSetting> hold;
  bool hasReset = false;
  InputSetting reset;
  int threads = 0;  // 0: the hardware threads
  bool atpg = false;  // deterministic tests for the faults the random tests leave
  int depth = 4;
  long long atpgLimit = kDefaultAtpgLimit;
  std::string json, writeNetlist, writePatterns, patterns, writeFaults;
  std::string netlist;  // start from a netlist that --write-netlist wrote instead of Verilog files
  std::string yosys = "yosys";
  bool progress = false;  // a progress bar on standard error
};

// Reads the command line (argv[0] is the program's name). False with a message when it is
// wrong; help is set for --help, version for --version (the version is then printed).
bool parseArguments(int argc, char** argv, Options& options, bool& help, bool& version, std::string& error);
const char* usageText();
const char* helpText();

// What a run measured.
struct Measurement {
  std::string design, topModule;
  int gateCount[kGateTypeCount] = {};
  int gates = 0, flipFlops = 0, scanned = 0;
  int totalFaults = 0, collapsedFaults = 0, detected = 0, possibly = 0;
  int tests = 0;
  long long cycles = 0;
  // seconds: everything after synthesis, reading the gate netlist (readingSeconds) included.
  double seconds = 0, synthesisSeconds = 0, readingSeconds = 0;
  std::vector<std::pair<int, int>> curve;  // tests applied, faults detected by then

  // With --atpg: how the faults ended, the tests before compaction and the time per phase.
  bool atpg = false;
  int depth = 0;  // 0 under full scan
  long long atpgLimit = 0;
  int detectedRandom = 0, detectedAtpg = 0, untestable = 0, notWithinDepth = 0, aborted = 0;
  int randomTests = 0, generatedTests = 0;
  double randomSeconds = 0, atpgSeconds = 0, compactionSeconds = 0;

  double coverage() const;      // percent: detected / collapsed faults
  double testCoverage() const;  // percent: detected / (collapsed - untestable)
};

// Counts the results of a simulation.
Measurement measure(const Circuit& circuit, int scanned, const FaultList& faults, const TestSet& tests,
                    const std::vector<FaultStatus>& status);
// The same for tests and cycles counted as they went by.
Measurement measure(const Circuit& circuit, int scanned, const FaultList& faults, int tests, long long cycles,
                    const std::vector<FaultStatus>& status);

std::string summaryText(const Measurement& m);
std::string jsonText(const Measurement& m);
// outcomes: with --atpg, how each fault ended (atpg.h).
std::string faultsText(const Circuit& circuit, const FaultList& faults, const std::vector<FaultStatus>& status,
                       const std::vector<Outcome>* outcomes = nullptr);
// Counts how the faults ended (after measure()).
void countOutcomes(Measurement& m, const std::vector<FaultStatus>& status, const std::vector<Outcome>& outcomes);

// Runs everything; messages get the lines for standard error (Yosys' own lines as they are),
// summary the text for standard output. False on any error, and then no file is written.
bool runFaultcov(const Options& options, std::string& summary, std::vector<v2c::Message>& messages);

}  // namespace fc
