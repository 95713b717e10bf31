/*
 * Tries random modifications of the open design one after another and keeps the best. randomSearch
 * loops over modification, which edits the shared design table, has the engine analyse the written
 * file, turns the result into a fitness, reports it and then undoes its edits, so that the next
 * candidate starts from the same table. The two share the loop bound: a recorded new best makes
 * the run longer. The window's edit fields and check boxes are the settings and are read again for
 * each candidate. The helpers around them format numbers and layouts, measure a table, and hold
 * the replaceable clock and the observer.
 */
#include "search.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <string_view>
#include <system_error>

#include "design_io.h"
#include "engine_runner.h"
#include "formulas.h"
#include "scan.h"
#include "testpoints.h"

namespace {

// Returns a reference to one function-local object, so setTimeStampSource can assign through it;
// it is created on first use and starts empty, which currentTimeStamp takes to mean the real
// clock.
std::function<TimeStamp()>& timeStampSource() {
  static std::function<TimeStamp()> source;
  return source;
}

TimeStamp clockTimeStamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[32];
  char time[32];
  std::strftime(date, sizeof date, "%Y-%m-%d", &local);
  std::strftime(time, sizeof time, "%H:%M:%S", &local);
  return TimeStamp{date, time};
}

std::string formatDouble(double x, std::chars_format format, int precision) {
  // The longest fixed text needed here is that of the largest double: 309 digits, a sign, a point
  // and six decimals, which fits in 400 characters. to_chars writes no terminating null, so the
  // string is built from the two ends.
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, x, format, precision);
  if (ec != std::errc()) return "nan";
  return std::string(buffer, end);
}

// Area weights of the item tokens (the engine's areas of the item kinds), tried in this order.
struct ItemWeight {
  std::string_view marker;
  int weight;
};
// The order is a priority: tokenWeight uses the lowest index found, so moving an entry changes the
// weight of a token that holds several markers.
constexpr ItemWeight ITEM_WEIGHTS[] = {{"(ADD)", common::area::ADD},   {"(SUB)", common::area::SUB},
                                       {"(MUL)", common::area::MUL},   {"(DIV)", common::area::DIV},
                                       {"(COMP)", common::area::COMP}, {"(REG)", common::area::REG},
                                       {"(MUX)", common::area::MUX},   {"(SREG)", common::area::SREG}};

constexpr int kItemWeightCount = static_cast<int>(std::size(ITEM_WEIGHTS));

// Index in ITEM_WEIGHTS of the marker that text begins with, or kItemWeightCount. Two markers
// never begin at the same place (none is the beginning of another); the character after the
// '(' rules out all but at most two before any comparison.
int markerAt(std::string_view text) {
  for (int i = 0; i < kItemWeightCount; ++i) {
    const std::string_view marker = ITEM_WEIGHTS[i].marker;
    // The length test has to come first: it guarantees that text[1] exists even when the '(' is
    // the last character of the token.
    if (text.size() >= marker.size() && text[1] == marker[1] && text.starts_with(marker)) return i;
  }
  return kItemWeightCount;
}

// The weight of the first marker of ITEM_WEIGHTS, in its order, that the token contains. Every
// marker begins with '(', so only the places of '(' are looked at.
int tokenWeight(std::string_view token) {
  // Holds the lowest index found so far, and the scan ends early at 0 because nothing can beat it.
  // For "(REG)(ADD)" the first '(' gives 5 and the second gives 0, so the weight is that of
  // "(ADD)".
  int first = kItemWeightCount;
  for (std::size_t at = token.find('('); at != std::string_view::npos && first > 0;
       at = token.find('(', at + 1))
    first = std::min(first, markerAt(token.substr(at)));
  return first < kItemWeightCount ? ITEM_WEIGHTS[first].weight : 0;
}

// The width of a port token: the whole number after its first ',' (up to the next ')').
long portWidth(const std::string& token) {
  size_t comma = token.find(',');
  if (comma == std::string::npos) return 0;
  // The search starts behind the comma, so an earlier ')' does not count. In "p(a,8)" the text
  // between the two is "8", giving 8; without a comma, a later ')' or a readable number the width
  // is 0.
  size_t close = token.find(')', comma + 1);
  if (close == std::string::npos) return 0;
  long width = 0;
  std::string text = token.substr(comma + 1, close - comma - 1);
  return parseWholeNumber(text, width) ? width : 0;
}

// The range is symmetric: the lowest result is -2147483647, one above the smallest int. The sums
// are kept in long long so that they can pass the int range before they are cut here.
int clampToInt(long long value) {
  if (value > 0x7fffffffLL) return 0x7fffffff;
  if (value < -0x7fffffffLL) return -0x7fffffff;
  return static_cast<int>(value);
}

// Position of the progress bar: the share of the setting's runs done, each run measured
// against its current length (a new best that extends the run moves the bar back), 0 to 100.
int progressPosition(long run, long gen, long target, long repetitions) {
  // Guards both divisions below, since an edit field without a readable number arrives here as 0.
  if (repetitions <= 0 || target <= 0) return 0;
  const double done = (static_cast<double>(run) + static_cast<double>(gen) / static_cast<double>(target)) /
                      static_cast<double>(repetitions);
  // With run 0, gen 5, target 13 and 2 repetitions, done is (0 + 5/13) / 2 = 0.192, so the bar
  // stands at 19.
  const double position = std::floor(done * 100.0);
  if (position > 100) return 100;
  if (position < 0) return 0;
  return static_cast<int>(position);
}

// "Candidate 6 of 13 (extended by new bests), run 1 of 2": the candidate counted from 1 in its
// run, against the run's current length.
std::string progressText(long run, long gen, long target, long iterations, long repetitions) {
  std::string text = "Candidate " + std::to_string(gen + 1) + " of " + std::to_string(target);
  if (target > iterations) text += " (extended by new bests)";
  if (repetitions > 1)
    text += ", run " + std::to_string(run + 1) + " of " + std::to_string(repetitions);
  return text;
}

// Removes a file left by the previous modification; false when it is still there.
bool removeStale(const std::string& path) {
  std::error_code ec;
  // Removed, or not there to begin with: gone without asking again.
  if (std::filesystem::remove(path, ec) || !ec) return true;
  return !std::filesystem::exists(path, ec);
}

void writeBoth(SearchLogs& logs, const std::string& text, bool toBest) {
  // Either log may be null, in which case its text is dropped and the other log is still written.
  if (logs.all != nullptr) std::fputs(text.c_str(), logs.all);
  if (toBest && logs.best != nullptr) std::fputs(text.c_str(), logs.best);
}

}  // namespace

void logBoth(SearchLogs& logs, const std::string& text) { writeBoth(logs, text, true); }

namespace {
// Not owned: nothing here deletes it, so an observer has to be unregistered with
// setSearchObserver(nullptr) before it is destroyed.
SearchObserver* currentObserver = nullptr;
}  // namespace

void setSearchObserver(SearchObserver* observer) { currentObserver = observer; }

SearchObserver* searchObserver() { return currentObserver; }

StopRequest searchStopRequest() {
  return currentObserver != nullptr ? currentObserver->stopRequested() : StopRequest::None;
}

bool searchStopRequested() { return searchStopRequest() != StopRequest::None; }

std::string scoreText(double x) { return formatDouble(x, std::chars_format::general, 3); }

std::string percentText(double x) {
  std::string text = formatDouble(x, std::chars_format::fixed, 1);
  // A small negative value such as -0.04 rounds to "-0.0"; the sign is dropped so that no negative
  // zero is displayed.
  return text == "-0.0" ? "0.0" : text;
}

std::string layoutDisplay(const std::vector<std::string>& layout) {
  std::string text;
  // A separator only sets this flag, and the "; " is written when the next register arrives.
  // Leading, trailing or repeated separators therefore leave no empty chain in the text: r2, r1,
  // ".", r3 becomes "r2, r1; r3".
  bool chainStart = true;
  for (const std::string& entry : layout) {
    if (entry == ".") {
      chainStart = true;
      continue;
    }
    if (!text.empty()) text += chainStart ? "; " : ", ";
    text += entry;
    chainStart = false;
  }
  return text.empty() ? "no scan" : text;
}

TimeStamp currentTimeStamp() {
  const std::function<TimeStamp()>& source = timeStampSource();
  return source ? source() : clockTimeStamp();
}

void setTimeStampSource(std::function<TimeStamp()> source) { timeStampSource() = std::move(source); }

std::string Num(double x) { return formatDouble(x, std::chars_format::general, 15); }

std::string fixed6(double x) { return formatDouble(x, std::chars_format::fixed, 6); }

int designArea(const DesignTable& table) {
  long long area = 0;
  for (int r = 0; r < table.rowCount(); ++r)
    for (const std::string& token : table.row(r)) area += tokenWeight(token);
  return clampToInt(area);
}

int designNPIOs(const DesignTable& table) {
  long long pins = 0;
  for (int r = 0; r < table.rowCount(); ++r) {
    // Only rows that start with "CIR" hold the circuit's ports. The count test must come before
    // token(r, 0), and the port tokens start at index 2.
    if (table.tokenCount(r) == 0 || table.token(r, 0) != "CIR") continue;
    for (int t = 2; t < table.tokenCount(r); ++t) pins += portWidth(table.token(r, t));
  }
  return clampToInt(pins);
}

double fitnessOf(double tst, double areaTarget, double areaOverhead, double pinTarget,
                 double pinOverhead) {
  // Missing a target from below costs as much as exceeding it, and the divisor is at least 1, so
  // the penalty never raises a non-negative tst. With tst 0.9, an area overhead of 20 against a
  // target of 10 and the pin target met, the result is 0.9 / 1.1 = 0.818.
  return tst / ((1 + 0.01 * std::fabs(areaTarget - areaOverhead)) *
                (1 + 0.01 * std::fabs(pinTarget - pinOverhead)));
}

std::string recordLine(const ModificationRecord& rec) {
  std::string line = "---> " + rec.layoutText + " (tst: " + fixed6(rec.tst) +
                     ", fit: " + fixed6(rec.fitness) + ", run#: " + std::to_string(rec.run) +
                     ", iteration: " + std::to_string(rec.gen) +
                     ", total: " + std::to_string(rec.total) + ") aOver: " +
                     fixed6(rec.areaOverhead) + " pOver: " + fixed6(rec.pinOverhead) +
                     " cRatio: " + fixed6(rec.cRatio) + " oRatio: " + fixed6(rec.oRatio);
  line += ", #scan_chains: " + std::to_string(rec.chains) +
          ", #scan_regs: " + std::to_string(rec.sregs) + ", DFT muxes placed at: ";
  if (rec.muxPorts.empty()) {
    line += "---";
  } else {
    // Each port is followed by a space, which also parts the last one from the time stamp.
    for (const std::string& port : rec.muxPorts) line += port + " ";
  }
  line += "(Time-stamp: " + rec.stamp.date + ", " + rec.stamp.time + ")\n";
  return line;
}

std::string layoutText(const std::vector<std::string>& layout) {
  std::string text;
  for (const std::string& entry : layout) text += entry;
  return text;
}

long wholeSetting(const Window& w, Control field) {
  long value = 0;
  return parseWholeNumber(w.text(field), value) ? value : 0;
}

double decimalSetting(const Window& w, Control field) {
  double value = 0.0;
  return parseNumber(w.text(field), value) ? value : 0.0;
}

namespace {

// Builds, analyses, scores and records modification gen of a run. False when it could not be
// written or analysed; the table is then restored.
bool modification(VardexState& st, Window& w, SearchLogs& logs, long run, long gen, long& G) {
  const long repetitions = wholeSetting(w, Control::Edit5);
  w.setText(Control::StatusBar1,
            progressText(run, gen, G, wholeSetting(w, Control::Edit3), repetitions));
  w.setProgress(progressPosition(run, gen, G, repetitions));
  w.processEvents();
  w.appendLine(Control::Memo1, "---> Modification number: " + std::to_string(gen));

  // The draw is from 1 to the number of registers. With no registers randomBelow(0) gives 0, so
  // one register is asked for and drawScanLayout yields an empty layout.
  if (w.checked(Control::CheckBox1))
    drawScanLayout(st, randomBelow(static_cast<int>(st.registerNames.size())) + 1);
  else
    st.scanLayout.clear();
  // The scan layout goes in before the test points, which are therefore placed in a table that
  // already holds the scan registers.
  insertScanLayout(st);

  // The test points are taken back edit by edit, then the scan layout is removed.
  st.muxPorts.clear();
  TableEdits testPointEdits;
  if (w.checked(Control::CheckBox2)) placeDftMuxes(st, w, &testPointEdits);

  // Undoes the insertions in reverse order. It needs st.scanLayout unchanged since the insertion,
  // and each way out of this function from here on has to call it, or the next candidate would
  // build on this one's edits.
  auto restore = [&] {
    undoTableEdits(st.designTable, testPointEdits);
    removeScanLayout(st);
  };

  const std::string modFile = st.circuitName + ".mod";
  const std::string parFile = st.circuitName + ".par";
  // Both files must be gone before the engine runs, so that a result left by the previous
  // candidate cannot be taken for this one's.
  if (!removeStale(modFile) || !removeStale(parFile)) {
    std::string line = "ERROR: Cannot remove the result files of the previous modification ('" +
                       modFile + "', '" + parFile + "')";
    w.appendLine(Control::Memo1, line);
    w.appendLine(Control::Memo2, line);
    w.setText(Control::StatusBar1, line);
    restore();
    return false;
  }
  if (!writeDesign(st, w, modFile)) {
    std::string line = "ERROR: Cannot write the modified design '" + modFile + "'";
    w.appendLine(Control::Memo2, line);
    w.setText(Control::StatusBar1, line);
    restore();
    return false;
  }
  if (!runEngineOnFile(st, w, modFile)) {
    restore();
    return false;
  }

  const ParResult& par = st.parResult;
  w.appendLine(Control::Memo1, "T: " + Num(par.tst) + ", nnodes: " + par.nnodes +
                                   ", conRatio: " + par.conRatio + ", obsRatio: " + par.obsRatio +
                                   ", aOver: " + par.aOver + ", pOver: " + par.pOver);

  // Area and pins are measured while the scan registers and multiplexers are still in the table;
  // after restore the overheads would be those of the unmodified design.
  const int area = designArea(st.designTable);
  const double areaOverhead = overheadPercent(area, st.baseArea);
  const int pins = designNPIOs(st.designTable);
  const double pinOverhead = overheadPercent(pins, st.baseNPIOs);
  const double cRatio = textToNumber(par.conRatio);
  const double oRatio = textToNumber(par.obsRatio);
  const std::string text = layoutText(st.scanLayout);

  // An objective makes its target 0.
  if (w.checked(Control::CheckBox5)) {
    // The zeros are written into the fields themselves, before the targets are read for the
    // fitness, so they also hold for the candidates that follow, until randomSearch puts its
    // closing values there.
    w.setText(Control::Edit2, "0");
    w.setText(Control::Edit4, "0");
  }
  if (w.checked(Control::CheckBox6)) w.setText(Control::Edit2, "0");
  if (w.checked(Control::CheckBox7)) w.setText(Control::Edit4, "0");
  const double fitness = fitnessOf(par.tst, decimalSetting(w, Control::Edit2), areaOverhead,
                                   decimalSetting(w, Control::Edit4), pinOverhead);
  // Counts scored candidates only, and regardless of CheckBox4. st.searchBest is likewise kept
  // whether or not anything is logged, while st.bestFit moves only for recorded candidates.
  ++st.candidateCount;
  if (!st.searchBest.found || fitness > st.searchBest.fitness)
    st.searchBest = SearchBest{true,         layoutDisplay(st.scanLayout), fitness,
                               par.tst,      areaOverhead,                 pinOverhead,
                               st.candidateCount, st.muxPorts};
  // The targets are read after any zeroing above, so the observer gets the same ones the fitness
  // was computed with.
  if (currentObserver != nullptr)
    currentObserver->candidateScored(CandidateResult{run, gen, par.tst, fitness,
                                                     decimalSetting(w, Control::Edit2),
                                                     decimalSetting(w, Control::Edit4),
                                                     layoutDisplay(st.scanLayout)});

  if (w.checked(Control::CheckBox4)) {
    ModificationRecord rec;
    rec.layoutText = text;
    rec.tst = par.tst;
    rec.fitness = fitness;
    rec.run = run;
    rec.gen = gen;
    rec.total = wholeSetting(w, Control::Edit3) * run + gen;
    rec.areaOverhead = areaOverhead;
    rec.pinOverhead = pinOverhead;
    rec.cRatio = cRatio;
    rec.oRatio = oRatio;
    rec.chains = scanChainCount(st.scanLayout);
    rec.sregs = scanRegisterCount(st.scanLayout);
    rec.muxPorts = st.muxPorts;
    rec.stamp = currentTimeStamp();
    const std::string line = recordLine(rec);
    // The comparison is strict, so a tie is neither written to the best log nor extends the run.
    // st.bestFit is not reset between runs here, so a later run has to beat the earlier ones.
    const bool newBest = fitness > st.bestFit;
    writeBoth(logs, line, newBest);
    if (newBest) {
      // G is the caller's loop bound, so this lengthens the current run by the number of
      // candidates before this one: a new best at gen 5 of 10 makes it 15, one at gen 0 adds
      // nothing.
      G += gen;
      st.bestFit = fitness;
      // For a person: names apart, numbers rounded, the candidate numbered as the plot does.
      w.appendLine(Control::Memo2, "---> " + layoutDisplay(st.scanLayout) + " (F: " +
                                       scoreText(fitness) + ", T: " + scoreText(par.tst) +
                                       ", Ao: " + percentText(areaOverhead) + " %, Po: " +
                                       percentText(pinOverhead) + " %, candidate " +
                                       std::to_string(st.candidateCount) + ")");
      w.appendLine(Control::Memo2, "No. scan chains: " + std::to_string(rec.chains) +
                                       ", No. scan registers: " + std::to_string(rec.sregs) +
                                       ", No. dft-muxes: " + std::to_string(st.muxPorts.size()));
      if (!st.muxPorts.empty()) {
        w.appendLine(Control::Memo2, "Dft-muxes placed at:");
        for (const std::string& port : st.muxPorts) w.appendLine(Control::Memo2, port);
      }
    }
  }

  w.appendLine(Control::Memo1, "Design area is: " + std::to_string(area) + " (overhead: " +
                                   Num(areaOverhead) + " %)");
  w.appendLine(Control::Memo1, "Original_design nPIOs is: " + std::to_string(pins) +
                                   " (overhead: " + Num(pinOverhead) + " %)");
  restore();
  return true;
}

}  // namespace

bool randomSearch(VardexState& st, Window& w, SearchLogs& logs, int run) {
  w.setText(Control::StatusBar1, "Random search started...");
  w.appendLine(Control::Memo1, "Random search started...");
  const bool autoSearch = w.checked(Control::CheckBox8);
  if (autoSearch) logBoth(logs, "\t\t");
  logBoth(logs, "Random search over circuit " + st.circuitName);
  if (autoSearch)
    logBoth(logs, " (AO-constraint: " + fixed6(decimalSetting(w, Control::Edit2)) +
                      ", PO-constraint: " + fixed6(decimalSetting(w, Control::Edit4)) + ")");
  logBoth(logs, "\n");
  w.appendLine(Control::Memo1, w.checked(Control::CheckBox4)
                                   ? "Design constraints reflected during exploration"
                                   : "Design constraints ignored during exploration");

  // A local copy of the setting that modification may raise, so every run starts again from the
  // field's own length. An unreadable field gives 0, and the run ends normally without a
  // candidate.
  long G = wholeSetting(w, Control::Edit3);
  for (long gen = 0; gen < G; ++gen) {
    // Asked between candidates, when the table is already restored, so stopping here leaves
    // nothing to undo.
    if (searchStopRequested()) return false;
    if (!modification(st, w, logs, run, gen, G)) return false;
  }

  w.setText(Control::StatusBar1, "Random search finished...");
  w.appendLine(Control::Memo1, "Random search finished...");
  // Reached only by a run that completes; a stopped or failed one leaves the target fields as they
  // are.
  w.setText(Control::Edit2, Num(10));
  w.setText(Control::Edit4, Num(4.8));
  return true;
}
