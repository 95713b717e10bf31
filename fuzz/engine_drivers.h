// The engine's code paths that the fuzz targets drive, shared with the regression tests so that
// every saved input runs exactly as it ran when it failed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "error.h"
#include "fuzz_bytes.h"
#include "model.h"

namespace fuzzdrivers {

// The bytes as a stream opened for reading.
inline FILE* openBytes(const uint8_t* data, size_t size) {
  if (size == 0) return std::fopen("/dev/null", "r");
  return fmemopen(const_cast<uint8_t*>(data), size, "r");
}

struct Shape {
  size_t items = 0;
  size_t ports = 0;
};

inline Shape shapeOf(const Circuit& c) {
  Shape s;
  for (const Item* i = c.getIList(); i != nullptr; i = i->getNext()) {
    ++s.items;
    for (const Port* p = i->getPList(); p != nullptr; p = p->getNext()) ++s.ports;
  }
  return s;
}

// Reads the native export of c back: it must give as many items and ports. (Errors of the
// inner paths alone are no finding: an item whose line was never finished, such as a
// multiplexer without output on an unterminated last line, got none and raised none, but its
// exported line is complete.)
inline std::string checkNativeExport(const Circuit& c) {
  std::string fileName = c.getName();
  for (char& ch : fileName)
    if (ch == '.') ch = '_';
  fileName += ".mod";
  FILE* f = std::fopen(fileName.c_str(), "r");
  if (f == nullptr) return "the native export '" + fileName + "' was not written";
  Circuit* back = readCirData(f);
  std::fclose(f);
  std::string problem;
  if (back == nullptr) {
    problem = "the native export reads back into no circuit";
  } else {
    const Shape a = shapeOf(c), b = shapeOf(*back);
    if (a.items != b.items || a.ports != b.ports)
      problem = "the native export reads back into " + std::to_string(b.items) + " items and " +
                std::to_string(b.ports) + " ports instead of " + std::to_string(a.items) + " and " +
                std::to_string(a.ports);
  }
  delete back;
  return problem;
}

// Reads a description from the bytes; when it read without errors, runs task 0 without a scan
// notation (every writer, in the entry's order) and the native export. Works in the current
// directory. Returns a broken invariant, or an empty text.
inline std::string readAndAnalyse(const uint8_t* data, size_t size) {
  nerrors = 0;
  FILE* f = openBytes(data, size);
  if (f == nullptr) return "";
  Circuit* cir = readCirData(f);
  std::fclose(f);
  std::string problem;
  if (cir != nullptr && nerrors == 0) {
    cir->analyseAndReport();
    cir->export_native();
    // Names are cut at a NUL byte (the model keeps C strings), so a name made of NULs comes
    // out empty and its exported line does not read back: no finding for such inputs.
    const bool holdsNul = size != 0 && std::memchr(data, 0, size) != nullptr;
    if (nerrors == 0 && !holdsNul) problem = checkNativeExport(*cir);
    // The sequential mode on the same circuit: every value stays in [0, 1] where every port has a
    // positive width and the seed's values do (a negative width gives the seed's rules values
    // above 1 too).
    bool seedInRange = true;
    for (Item* i = cir->getIList(); i != nullptr; i = i->getNext())
      for (Port* p = i->getPList(); p != nullptr; p = p->getNext())
        if (p->getNBits() <= 0 || !(p->getCon() >= 0.0 && p->getCon() <= 1.0 && p->getObs() >= 0.0 &&
                                    p->getObs() <= 1.0))
          seedInRange = false;
    if (problem.empty() && nerrors == 0 && seedInRange) {
      cir->setAnalysisMode(AnalysisMode::Sequential);
      int tstNodes = 0;
      cir->testability_analysisBoth(tstNodes);
      for (Item* i = cir->getIList(); i != nullptr && problem.empty(); i = i->getNext())
        for (Port* p = i->getPList(); p != nullptr && problem.empty(); p = p->getNext())
          if (!(p->getCon() >= 0.0 && p->getCon() <= 1.0 && p->getObs() >= 0.0 && p->getObs() <= 1.0))
            problem = std::string("the sequential mode gives '") + p->getName() + "' a value outside [0, 1]";
    }
  }
  delete cir;
  nerrors = 0;
  return problem;
}

// One command-line input: the arguments after the program name, one per line, then an empty
// line and the content of the description file "d.cir" (absent without the empty line).
struct CliInput {
  std::vector<std::string> args;
  bool hasFile = false;
  std::string file;
};

inline CliInput splitCliInput(const uint8_t* data, size_t size) {
  CliInput in;
  const std::string text(reinterpret_cast<const char*>(data), size);
  size_t argsEnd = text.find("\n\n");
  if (argsEnd != std::string::npos) {
    in.hasFile = true;
    in.file = text.substr(argsEnd + 2);
  } else {
    argsEnd = text.size();
  }
  size_t start = 0;
  while (start < argsEnd) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos || end > argsEnd) end = argsEnd;
    in.args.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return in;
}

// Inputs the command-line target leaves alone: a file argument naming anything outside the
// working directory (a device or a pipe would block), and GA runs larger than a few tiny
// generations (a population of at most 4, at most 3 generations without improvement), which
// would only measure the GA's running time.
inline bool acceptCliInput(const CliInput& in) {
  const size_t n = in.args.size();
  if (n == 3 || n == 4 || n == 8 || n == 9) {
    if (in.args[0].find('/') != std::string::npos) return false;
  }
  if (n == 8 || n == 9) {
    const size_t t = (n == 9) ? 2 : 1;  // index of the task argument
    if (std::strtol(in.args[t].c_str(), nullptr, 10) == 1) {
      const long psize = std::strtol(in.args[t + 4].c_str(), nullptr, 10);
      const long maxruns = std::strtol(in.args[t + 6].c_str(), nullptr, 10);
      if (psize > 4 || maxruns > 3) return false;
    }
  }
  return true;
}

}  // namespace fuzzdrivers
