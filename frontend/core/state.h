// The front end's shared state: one object, owned by the window unit, so a test can make a
// fresh one.
#pragma once

#include <string>
#include <vector>

#include "design_table.h"

// The values of one ".par" file.
struct ParResult {
  std::string nnodes;
  double tst = 0.0;
  std::string conRatio;
  std::string obsRatio;
  std::string pOver;
  std::string aOver;
  double fit = 0.0;
};

// The best candidate of the running Run command, whatever is recorded in the logs.
struct SearchBest {
  bool found = false;
  std::string layout;  // as layoutDisplay shows it
  double fitness = 0.0;
  double tst = 0.0;
  double areaOverhead = 0.0;
  double pinOverhead = 0.0;
  long candidate = 0;  // its number in the Run command, from 1, as the plot numbers it
  std::vector<std::string> muxPorts;
};

struct VardexState {
  std::string inputFileName;
  std::string circuitName;
  DesignTable designTable;
  int lastRow = -1;
  ParResult parResult;
  std::vector<std::string> registerNames;
  std::vector<std::string> fuNames;
  std::vector<std::string> uncontrFuPorts;
  std::vector<std::string> scanLayout;
  double bestFit = 0.0;
  // Test-point insertion of the current modification.
  int dftMuxCount = 0;
  std::vector<std::string> muxPorts;
  // The design as opened, measured by the Run command.
  int baseArea = 0;
  int baseNPIOs = 0;
  // The Run command's candidates so far and its best one.
  long candidateCount = 0;
  SearchBest searchBest;
};
