// The data of the search plot: every candidate's score (its fitness) and the best score so far
// against the candidate's number in the Run command, with the target setting each candidate was
// scored at, and the ticks of the plot's axes.
#pragma once

#include <string>
#include <vector>

#include "search.h"

struct PlotPoint {
  int index = 0;  // the candidate's number in the Run command, from 1
  double score = 0.0;
  double best = 0.0;  // the best score of the Run command up to this candidate
};

// A target setting and the first candidate scored at it.
struct PlotSetting {
  int firstIndex = 0;
  std::string name;
};

class SearchSeries {
 public:
  // A new Run command: the old points go.
  void start(const std::string& circuit);
  void add(const CandidateResult& result);
  // completed: the search ran to its end; false: it was stopped.
  void finish(bool completed);
  // Another design was opened: no search yet.
  void clear();

  const std::vector<PlotPoint>& points() const { return plotted; }
  const std::vector<PlotSetting>& settings() const { return settingList; }
  bool running() const { return isRunning; }
  // "Search over c1: 4 candidates, best 0.583 (targets: area 10 %, pin 4.8 %), running", the
  // setting being the current one and the end "running", "finished" or "stopped"; "No search
  // yet" before the first.
  std::string title() const;
  // The top of the score axis: a little above the highest score, at most 1 (1 without scores).
  double top() const;

 private:
  std::string circuit;
  std::vector<PlotPoint> plotted;
  std::vector<PlotSetting> settingList;
  bool isRunning = false;
  bool stopped = false;
  bool started = false;
};

// The name of a target setting: "targets: area 10 %, pin 4.8 %".
std::string settingName(double areaTarget, double pinTarget);

// Evenly spaced round tick values (1, 2 or 5 times a power of ten apart) covering [low, high]
// with at most maxTicks ticks; just low when the range is empty.
std::vector<double> axisTicks(double low, double high, int maxTicks);
