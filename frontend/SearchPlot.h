// SearchPlot, the window that plots a random search while it runs: every candidate's score and
// the best score so far against the candidate's number, with the target setting named. It
// keeps the last search until the next one starts.
#pragma once

#include <QWidget>

#include "search_plot_data.h"

class SearchPlot : public QWidget {
  Q_OBJECT

 public:
  explicit SearchPlot(QWidget* parent = nullptr);

  void start(const std::string& circuit);
  void add(const CandidateResult& result);
  void finish(bool completed);
  // Forgets the last search (another design was opened).
  void clear();

  const SearchSeries& series() const { return data; }
  int pointCount() const { return static_cast<int>(data.points().size()); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  SearchSeries data;
};
