// The random search: modifications of the open design (scan layouts, test multiplexers), each
// written as circuitName + ".mod", analysed by the engine, scored and logged.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "design_table.h"
#include "formulas.h"
#include "state.h"
#include "window.h"

// The two search logs of a Run command, open for appending.
struct SearchLogs {
  std::FILE* all = nullptr;   // circuitName + "_seach_all.txt": every recorded modification
  std::FILE* best = nullptr;  // circuitName + "_search_best.txt": the new bests only
};

// Writes text to the search log and then to the best log.
void logBoth(SearchLogs& logs, const std::string& text);

// The date and time texts of the logs' time stamps: "YYYY-MM-DD" and "HH:MM:SS", local time.
struct TimeStamp {
  std::string date;
  std::string time;
};
TimeStamp currentTimeStamp();
// Replaces the clock behind currentTimeStamp (tests); an empty function restores the clock.
void setTimeStampSource(std::function<TimeStamp()> source);

// x in the shortest general form with up to 15 significant digits ("10", "4.8", "12.345"),
// '.' as the separator whatever the locale.
std::string Num(double x);
// x with six decimals ("%lf"), '.' as the separator whatever the locale.
std::string fixed6(double x);

// The area of the items of a table: the weight of each item token ("(ADD)", "(REG)", ...), the
// engine's area of that item kind (common::area).
int designArea(const DesignTable& table);
// The total bit width of the circuit's primary ports.
int designNPIOs(const DesignTable& table);

// Overhead in percent of value against base, as the engine computes it; 0 when base is 0.
using common::overheadPercent;
// Testability reduced by 1 % per percentage point by which each overhead misses its target.
double fitnessOf(double tst, double areaTarget, double areaOverhead, double pinTarget,
                 double pinOverhead);

// What one record line of the logs says about a modification.
struct ModificationRecord {
  std::string layoutText;
  double tst = 0.0;
  double fitness = 0.0;
  long run = 0;
  long gen = 0;
  long total = 0;
  double areaOverhead = 0.0;
  double pinOverhead = 0.0;
  double cRatio = 0.0;
  double oRatio = 0.0;
  long chains = 0;
  long sregs = 0;
  std::vector<std::string> muxPorts;
  TimeStamp stamp;
};
// The record line, ended by a line feed.
std::string recordLine(const ModificationRecord& record);

// The entries of a scan layout joined without anything between them ("R1R2.R5").
std::string layoutText(const std::vector<std::string>& layout);

// The setting of an edit field as a whole number or a decimal (0 when it is none).
long wholeSetting(const Window& w, Control field);
double decimalSetting(const Window& w, Control field);

// Why a long command is asked to stop: the user pressed Stop, or the window is closing.
enum class StopRequest { None, ByUser, WindowClosing };

// What the window learns of a search while it runs: the Run command starting, every candidate
// as it is scored, and the end. The search's behaviour and files do not depend on it, except
// that a stop asked for ends the Run command before its next candidate (and ends a running
// engine at once).
struct CandidateResult {
  long run = 0;
  long gen = 0;
  double tst = 0.0;
  double fitness = 0.0;
  double areaTarget = 0.0;  // the targets the candidate was scored against
  double pinTarget = 0.0;
  std::string layoutText;  // as layoutDisplay shows it ("r2, r1; r3")
};
class SearchObserver {
 public:
  virtual ~SearchObserver() = default;
  virtual void searchStarted(const std::string& circuit) = 0;
  virtual void candidateScored(const CandidateResult& result) = 0;
  // completed: the search ran to its end (false: it stopped, on a Stop or a failure).
  virtual void searchEnded(bool completed) = 0;
  // Asked before every candidate and while the engine runs; anything but None stops.
  virtual StopRequest stopRequested() = 0;
};
// The observer of every search from now on; nullptr for none (the default).
void setSearchObserver(SearchObserver* observer);
SearchObserver* searchObserver();
// Whether the observer asks the search (or an engine run) to stop, and why.
bool searchStopRequested();
StopRequest searchStopRequest();

// Texts for a person: a score with 3 significant digits ("0.239", "0.5", "1"), a percentage with one
// decimal ("15.8"), and a layout with its register names separated by ", " and its chains by
// "; " ("state, uscite; r3"; "no scan" when empty).
std::string scoreText(double x);
std::string percentText(double x);
std::string layoutDisplay(const std::vector<std::string>& layout);

// One run of the search (run counts from 0). Leaves the design table as it found it. Returns
// false when a modification could not be written or analysed: the run then stops at once with
// the table restored (the engine runner has reported the failure).
bool randomSearch(VardexState& st, Window& w, SearchLogs& logs, int run);
