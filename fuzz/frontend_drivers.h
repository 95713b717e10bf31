// The front end's code paths that the fuzz targets drive, shared with the regression tests so
// that every saved input runs exactly as it ran when it failed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "design_io.h"
#include "engine_runner.h"
#include "fake_window.h"
#include "fuzz_bytes.h"
#include "scan.h"
#include "state.h"
#include "summaries.h"
#include "testpoints.h"

namespace fuzzdrivers {

inline bool holdsScanRegister(const DesignTable& table) {
  for (int r = 0; r < table.rowCount(); ++r)
    for (const std::string& token : table.row(r))
      if (token.find("(SREG)") != std::string::npos) return true;
  return false;
}

// Candidate test points: every source and destination of the link rows (so both sides of the
// insertion are reached), then every port of every functional unit; at most limit of them.
inline std::vector<std::string> testPointCandidates(const VardexState& st, size_t limit) {
  std::vector<std::string> out;
  const DesignTable& t = st.designTable;
  for (int r = 0; r < t.rowCount() && out.size() < limit; ++r) {
    if (t.tokenCount(r) == 0 || t.token(r, 0) != "LINK") continue;
    for (int k = 1; k < t.tokenCount(r) && out.size() < limit; ++k)
      if (t.token(r, k) != "->") out.push_back(t.token(r, k));
  }
  for (int r = 0; r < t.rowCount() && out.size() < limit; ++r) {
    if (t.tokenCount(r) < 2 || t.token(r, 0) != "ITM") continue;
    const std::string& itemToken = t.token(r, 1);
    const std::string item = itemToken.substr(0, itemToken.find('('));
    if (!isFU(st, item)) continue;
    for (int k = 2; k < t.tokenCount(r) && out.size() < limit; ++k) {
      const std::string& portToken = t.token(r, k);
      out.push_back(item + "." + portToken.substr(0, portToken.find('(')));
    }
  }
  return out;
}

// Scan layouts over the design's registers: none, all in one chain in table order, each in a
// chain of its own in reverse order, and one drawn at random from a seed made of the input.
inline std::vector<std::vector<std::string>> scanLayouts(VardexState& st, unsigned long seed) {
  std::vector<std::vector<std::string>> layouts(1);
  const std::vector<std::string>& regs = st.registerNames;
  if (regs.empty()) return layouts;
  layouts.push_back(regs);
  std::vector<std::string> separate;
  for (auto it = regs.rbegin(); it != regs.rend(); ++it) {
    if (!separate.empty()) separate.push_back(SCAN_CHAIN_SEPARATOR);
    separate.push_back(*it);
  }
  layouts.push_back(separate);
  seedRandomWith(seed);
  drawScanLayout(st, randomBelow(static_cast<int>(regs.size())) + 1);
  layouts.push_back(st.scanLayout);
  return layouts;
}

// Reads a design from the bytes (file "design.cir" in the current directory), writes it back
// and reads that again, then applies several scan layouts, each with test points at up to eight
// candidates, writing every modified design, and takes them out again. Returns a broken
// invariant, or an empty text.
inline std::string readAndModifyDesign(const uint8_t* data, size_t size) {
  writeBytes("design.cir", data, size);
  VardexState st;
  FakeWindow w;
  st.inputFileName = "design.cir";
  w.preset(Control::Edit10).text = "100";
  w.preset(Control::Edit11).text = "16";
  if (!readDesign(st, w, "design.cir")) return "";
  if (st.lastRow != st.designTable.rowCount() - 1) return "lastRow is not the last row read";

  if (!writeDesign(st, w, "written.cir")) return "writeDesign failed";
  VardexState again;
  FakeWindow w2;
  if (!readDesign(again, w2, "written.cir")) return "a written design is refused";
  if (!(again.designTable == st.designTable)) return "a written design reads back differently";
  if (again.circuitName != st.circuitName) return "a written design has another circuit name";

  collectRegisters(st);
  collectFUs(st);
  const DesignTable original = st.designTable;
  const bool ownScan = holdsScanRegister(original);
  const std::vector<std::string> candidates = testPointCandidates(st, 8);
  st.uncontrFuPorts = candidates;

  for (const std::vector<std::string>& layout : scanLayouts(st, size)) {
    st.scanLayout = layout;
    insertScanLayout(st);
    writeDesign(st, w, "scan.mod");
    const DesignTable withScan = st.designTable;
    placeDftMuxes(st, w);
    if (st.muxPorts != candidates || st.dftMuxCount != static_cast<int>(candidates.size()))
      return "a test point probability of 100 did not take every candidate";
    writeDesign(st, w, "scan.mod");
    st.designTable = withScan;
    removeScanLayout(st);
    if (!ownScan && !(st.designTable == original))
      return "removing a scan layout did not restore the design";
    st.designTable = original;
  }
  return "";
}

// Reads the bytes as the engine's ".par" file of circuit "c".
inline std::string readPar(const uint8_t* data, size_t size) {
  writeBytes("c.par", data, size);
  VardexState st;
  st.circuitName = "c";
  if (!readParResults(st)) return "an existing .par file was not read";
  return "";
}

// The first line of the bytes lists the functional units (names separated by blanks); the rest
// is read as the engine's ".txt" report. Every port found must belong to a listed unit.
inline std::string readReport(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const size_t firstLineEnd = text.find('\n');
  const std::string names = text.substr(0, firstLineEnd);
  const std::string report = firstLineEnd == std::string::npos ? "" : text.substr(firstLineEnd + 1);
  writeBytes("c.txt", reinterpret_cast<const uint8_t*>(report.data()), report.size());

  VardexState st;
  FakeWindow w;
  size_t start = 0;
  while (start <= names.size()) {
    size_t end = names.find(' ', start);
    if (end == std::string::npos) end = names.size();
    if (end > start) st.fuNames.push_back(names.substr(start, end - start));
    start = end + 1;
  }
  readUncontrolledPorts(st, w, "c.txt");
  for (const std::string& port : st.uncontrFuPorts)
    if (!isFU(st, port.substr(0, port.find('.')))) return "port '" + port + "' is not of a unit";
  return "";
}

}  // namespace fuzzdrivers
