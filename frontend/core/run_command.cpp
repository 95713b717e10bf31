#include "run_command.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "design_io.h"
#include "engine_runner.h"
#include "search.h"
#include "summaries.h"
#include "testpoints.h"

namespace {

// A setting the Run command converts, with the caption its field carries in the window.
struct Setting {
  Control field;
  const char* caption;
};

std::string inQuotes(const std::string& text) { return "'" + text + "'"; }

std::string refusal(const std::string& reason) { return "Cannot start the search: " + reason; }

// A decimal setting that a double can hold ("1e999" is refused).
bool parseSetting(const std::string& text, double& value) {
  return parseNumber(text, value) && std::isfinite(value);
}

// The refusal for a setting whose text is not what it must be.
std::string badSetting(const Window& w, const Setting& s, const char* mustBe) {
  return refusal(inQuotes(s.caption) + " must be " + mustBe + " (it is " +
                 inQuotes(w.text(s.field)) + ")");
}

// The first reason not to start the search with the window's settings, or an empty text.
std::string settingsProblem(const Window& w) {
  long whole = 0;
  double decimal = 0.0;
  const Setting iterations{Control::Edit3, "# iterations"};
  const Setting repetitions{Control::Edit5, "# repetitions"};
  for (const Setting& s : {iterations, repetitions})
    if (!parseWholeNumber(w.text(s.field), whole)) return badSetting(w, s, "a whole number");

  const bool autoSearch = w.checked(Control::CheckBox8);
  const bool total = w.checked(Control::CheckBox5);
  // A target the search overwrites itself (auto-search, an objective) is not read as typed.
  const Setting areaTarget{Control::Edit2, "Area overhead (%)"};
  const Setting pinTarget{Control::Edit4, "Pin overhead (%)"};
  if (!autoSearch && !total && !w.checked(Control::CheckBox6) &&
      !parseSetting(w.text(areaTarget.field), decimal))
    return badSetting(w, areaTarget, "a number");
  if (!autoSearch && !total && !w.checked(Control::CheckBox7) &&
      !parseSetting(w.text(pinTarget.field), decimal))
    return badSetting(w, pinTarget, "a number");

  const Setting probability{Control::Edit10, "dft-mux prob."};
  if (w.checked(Control::CheckBox2) && !parseWholeNumber(w.text(probability.field), whole))
    return badSetting(w, probability, "a whole number");

  if (!autoSearch) return "";
  struct Axis {
    Setting step;
    Setting end;
  };
  const Axis axes[] = {{{Control::Edit7, "AO-step (%)"}, {Control::Edit8, "AO-end (%)"}},
                       {{Control::Edit6, "PO-step (%)"}, {Control::Edit9, "PO-end (%)"}}};
  for (const Axis& axis : axes) {
    double step = 0.0;
    double end = 0.0;
    if (!parseSetting(w.text(axis.step.field), step)) return badSetting(w, axis.step, "a number");
    if (!parseSetting(w.text(axis.end.field), end)) return badSetting(w, axis.end, "a number");
    if (step <= 0) return badSetting(w, axis.step, "greater than 0");
    // A step lost in the rounding of the end value would never get there.
    if (end >= step && end + step == end)
      return refusal(inQuotes(axis.step.caption) + " is too small to reach " +
                     inQuotes(axis.end.caption));
  }
  return "";
}

// The two logs of one Run command, closed at the end of the command whatever happens.
class LogFiles {
 public:
  ~LogFiles() { close(nullptr); }

  // Opens both logs for appending; false (with nothing left behind) when one cannot be opened.
  bool open(const std::string& circuit, std::string& problem) {
    const std::string names[2] = {circuit + "_seach_all.txt", circuit + "_search_best.txt"};
    std::FILE** files[2] = {&logs.all, &logs.best};
    for (int i = 0; i < 2; ++i) {
      std::error_code ec;
      created[i] = !std::filesystem::exists(names[i], ec);
      paths[i] = names[i];
      *files[i] = std::fopen(names[i].c_str(), "a");
      if (*files[i] == nullptr) {
        problem = refusal("the log " + inQuotes(names[i]) + " cannot be opened for appending");
        discard();
        return false;
      }
    }
    return true;
  }

  // Closes both logs; a log that could not be written completely is reported in Memo2.
  void close(Window* w) {
    std::FILE** files[2] = {&logs.all, &logs.best};
    for (int i = 0; i < 2; ++i) {
      if (*files[i] == nullptr) continue;
      bool failed = std::ferror(*files[i]) != 0;
      failed = std::fclose(*files[i]) != 0 || failed;
      *files[i] = nullptr;
      if (failed && w != nullptr)
        w->appendLine(Control::Memo2, "ERROR: Cannot write all of the log " + inQuotes(paths[i]));
    }
  }

  SearchLogs logs;

 private:
  // Closes what was opened and removes the logs this command created.
  void discard() {
    close(nullptr);
    for (int i = 0; i < 2; ++i) {
      std::error_code ec;
      if (created[i] && !paths[i].empty()) std::filesystem::remove(paths[i], ec);
    }
  }

  std::string paths[2];
  bool created[2] = {false, false};
};

void logTimeStamp(SearchLogs& logs, const char* label) {
  TimeStamp stamp = currentTimeStamp();
  logBoth(logs, std::string(label) + stamp.date + ", " + stamp.time + "\n");
}

void logConstraints(SearchLogs& logs, const Window& w) {
  if (!w.checked(Control::CheckBox4)) {
    logBoth(logs, " (design constraints off, searching best testable modification)");
    return;
  }
  const bool total = w.checked(Control::CheckBox5);
  const bool area = w.checked(Control::CheckBox6);
  const bool pin = w.checked(Control::CheckBox7);
  if (!total && !area && !pin && !w.checked(Control::CheckBox8)) {
    logBoth(logs, " (aOver constraint: " + w.text(Control::Edit2) +
                      ", pOver constraint: " + w.text(Control::Edit4) + ")");
    return;
  }
  if (total) logBoth(logs, " (maximal testability at minimal total overhead)");
  if (area) logBoth(logs, " (maximal testability at minimal area overhead)");
  if (pin) logBoth(logs, " (maximal testability at minimal pin overhead)");
}

// The runs of one constraint setting. Every run starts from the targets of the setting (a run
// sets the fields back to their defaults when it ends). False when a run failed.
bool runRepetitions(VardexState& st, Window& w, SearchLogs& logs, const std::string& areaTarget,
                    const std::string& pinTarget) {
  for (long run = 0; run < wholeSetting(w, Control::Edit5); ++run) {
    if (run > 0) {
      w.setText(Control::Edit2, areaTarget);
      w.setText(Control::Edit4, pinTarget);
    }
    if (!randomSearch(st, w, logs, static_cast<int>(run))) return false;
    logTimeStamp(logs, "Time-stamp: ");
  }
  return true;
}

// The grid of auto-search: area targets from one step up to the end value, and for each the
// pin targets likewise.
bool runGrid(VardexState& st, Window& w, SearchLogs& logs) {
  const double aoStep = decimalSetting(w, Control::Edit7);
  const double poStep = decimalSetting(w, Control::Edit6);
  for (double ao = aoStep; decimalSetting(w, Control::Edit8) >= ao; ao += aoStep) {
    for (double po = poStep; decimalSetting(w, Control::Edit9) >= po; po += poStep) {
      w.setText(Control::Edit2, Num(ao));
      w.setText(Control::Edit4, Num(po));
      w.appendLine(Control::Memo2, "-----------");
      w.appendLine(Control::Memo2, "ao: " + Num(ao) + ", po: " + Num(po));
      logBoth(logs, "\t### Change of parameters: AO, PO ###\n");
      if (!runRepetitions(st, w, logs, Num(ao), Num(po))) return false;
      if (po + poStep == po) break;
    }
    if (ao + aoStep == ao) break;
  }
  return true;
}

std::string candidatesText(long n) {
  return std::to_string(n) + (n == 1 ? " candidate" : " candidates");
}

// The best candidate of the command, at its end however it ends, whether or not the logs
// record candidates.
void showSearchBest(const VardexState& st, Window& w) {
  const SearchBest& best = st.searchBest;
  if (!best.found) {
    w.appendLine(Control::Memo2, "No candidate was scored");
    return;
  }
  w.appendLine(Control::Memo2, "Best of " + candidatesText(st.candidateCount) + ": " + best.layout +
                                   " (F: " + scoreText(best.fitness) + ", T: " +
                                   scoreText(best.tst) + ", Ao: " + percentText(best.areaOverhead) +
                                   " %, Po: " + percentText(best.pinOverhead) + " %, candidate " +
                                   std::to_string(best.candidate) + ")");
  if (best.muxPorts.empty()) return;
  std::string ports;
  for (const std::string& port : best.muxPorts) ports += (ports.empty() ? "" : ", ") + port;
  w.appendLine(Control::Memo2, "Dft-muxes placed at: " + ports);
}

}  // namespace

void runCommand(VardexState& st, Window& w) {
  std::string problem =
      st.circuitName.empty() ? refusal("no design is open") : settingsProblem(w);
  LogFiles files;
  if (problem.empty()) files.open(st.circuitName, problem);
  if (!problem.empty()) {
    w.appendLine(Control::Memo2, problem);
    w.setText(Control::StatusBar1, problem);
    return;
  }
  SearchLogs& logs = files.logs;
  // The observer hears of the start and of the end, however the command ends.
  struct ObserverScope {
    explicit ObserverScope(const std::string& circuit) {
      if (searchObserver() != nullptr) searchObserver()->searchStarted(circuit);
    }
    ~ObserverScope() {
      if (searchObserver() != nullptr) searchObserver()->searchEnded(completed);
    }
    bool completed = false;
  } observerScope(st.circuitName);

  w.clearLines(Control::Memo2);
  st.candidateCount = 0;
  st.searchBest = SearchBest();
  w.setProgress(0);
  logTimeStamp(logs, "Started on ");
  logBoth(logs, "Random search over circuit " + st.circuitName);
  logConstraints(logs, w);
  logBoth(logs, "\n");
  logBoth(logs, "#############\n");

  st.baseArea = designArea(st.designTable);
  w.appendLine(Control::Memo1, "Original_design area is: " + std::to_string(st.baseArea));
  st.baseNPIOs = designNPIOs(st.designTable);
  w.appendLine(Control::Memo1, "Original_design nPIOs is: " + std::to_string(st.baseNPIOs));

  w.appendLine(Control::Memo2, "---> Evolution of best results for '" + st.circuitName + "' circuit");
  if (w.checked(Control::CheckBox4)) {
    w.appendLine(Control::Memo2, "(design constraints reflected:");
    w.appendLine(Control::Memo2, "searching best-testable DFT-organization");
    w.appendLine(Control::Memo2, "fulfilling given constraints)");
  } else {
    w.appendLine(Control::Memo2, "(design constraints ignored:");
    w.appendLine(Control::Memo2, "searching best-testable DFT-organization");
    w.appendLine(Control::Memo2, "for given design)");
  }

  const bool done = w.checked(Control::CheckBox8)
                        ? runGrid(st, w, logs)
                        : runRepetitions(st, w, logs, w.text(Control::Edit2), w.text(Control::Edit4));
  if (!done) {
    const StopRequest stop = searchStopRequest();
    if (stop != StopRequest::None) {
      const char* reason = stop == StopRequest::ByUser ? "by the user" : "because the window closed";
      logBoth(logs, std::string("Random search stopped ") + reason + " after " +
                        std::to_string(st.candidateCount) + " candidates\n");
      logTimeStamp(logs, "Time-stamp: ");
    }
    const std::string line =
        stop == StopRequest::ByUser
            ? std::string("Random search stopped by the user; the logs keep what was written so far")
        : stop == StopRequest::WindowClosing
            ? std::string("Random search stopped: the window is closing; the logs keep what was "
                          "written so far")
            : "Random search stopped: the modified design '" + st.circuitName +
                  ".mod' could not be evaluated; the logs keep what was written so far";
    w.appendLine(Control::Memo2, line);
    showSearchBest(st, w);
    w.setText(Control::StatusBar1, stop == StopRequest::ByUser
                                       ? "Random search stopped by the user after " +
                                             candidatesText(st.candidateCount)
                                       : std::string("Random search stopped..."));
    files.close(&w);
    return;
  }
  observerScope.completed = true;
  logBoth(logs, "--------\n");
  w.setProgress(100);
  showSearchBest(st, w);
  files.close(&w);
}

void developerTest(VardexState& st, Window& w) {
  if (!findTest(st, w)) return;
  // The check leaves the open design as it was.
  const DesignTable opened = st.designTable;
  writeDesign(st, w, "1.txt");
  st.dftMuxCount = 0;
  insertDftMux(st, w, "ADD_12.a");
  writeDesign(st, w, "2.txt");
  st.designTable = opened;
}
