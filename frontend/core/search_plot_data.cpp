/*
 * Collects the scored candidates of a Run command as plot points and derives the plot's title,
 * score axis and tick values from them. The calls come in the order start, add for each candidate,
 * then finish; clear goes back to the state before the first search. The title is composed from
 * the flags and the last entries of the two lists.
 */
#include "search_plot_data.h"


#include <algorithm>
#include <cmath>
#include <cstdio>

void SearchSeries::start(const std::string& circuitName) {
  circuit = circuitName;
  plotted.clear();
  settingList.clear();
  isRunning = true;
  stopped = false;
  started = true;
}

void SearchSeries::add(const CandidateResult& result) {
  PlotPoint point;
  point.index = static_cast<int>(plotted.size()) + 1;
  point.score = result.fitness;
  // Each point carries the running maximum, so the last point holds the best of the whole series:
  // scores 0.3, 0.5, 0.4 give 0.3, 0.5, 0.5.
  point.best = plotted.empty() ? result.fitness : std::max(plotted.back().best, result.fitness);
  plotted.push_back(point);
  const std::string name = settingName(result.areaTarget, result.pinTarget);
  // Only the latest setting is compared, so returning to an earlier one adds a new entry with its
  // own first index.
  if (settingList.empty() || settingList.back().name != name)
    settingList.push_back(PlotSetting{point.index, name});
}

void SearchSeries::finish(bool completed) {
  isRunning = false;
  stopped = !completed;
}

void SearchSeries::clear() { *this = SearchSeries(); }

std::string SearchSeries::title() const {
  if (!started) return "No search yet";
  std::string text = "Search over " + circuit + ": " + std::to_string(plotted.size()) +
                     (plotted.size() == 1 ? " candidate" : " candidates");
  if (!plotted.empty()) text += ", best " + scoreText(plotted.back().best);
  if (!settingList.empty()) text += " (" + settingList.back().name + ")";
  text += isRunning ? ", running" : stopped ? ", stopped" : ", finished";
  return text;
}

double SearchSeries::top() const {
  double highest = 0.0;
  for (const PlotPoint& p : plotted)
    if (std::isfinite(p.score)) highest = std::max(highest, p.score);
  // Scores are testabilities reduced by the overheads' penalties, so at most 1.
  return highest > 0.0 ? std::min(1.0, highest * 1.1) : 1.0;
}

std::string settingName(double areaTarget, double pinTarget) {
  char text[128];
  std::snprintf(text, sizeof text, "targets: area %g %%, pin %g %%", areaTarget, pinTarget);
  return text;
}

std::vector<double> axisTicks(double low, double high, int maxTicks) {
  // Written as !(high > low) so that a NaN bound is caught too; maxTicks below 2 would make the
  // division below fail.
  if (!(high > low) || maxTicks < 2 || !std::isfinite(low) || !std::isfinite(high)) return {low};
  const double rough = (high - low) / (maxTicks - 1);
  const int exponent = static_cast<int>(std::floor(std::log10(rough)));
  const double power = std::pow(10.0, exponent);
  double factor = 1.0;
  // Takes the smallest round step not below the rough one. For 0 to 0.583 with 5 ticks, rough is
  // 0.146 and power 0.1, so the step is 0.2 and the ticks are 0, 0.2 and 0.4.
  for (double f : {1.0, 2.0, 5.0, 10.0}) {
    factor = f;
    if (f * power >= rough) break;
  }
  // Each tick is a whole multiple of factor scaled by the power of ten in one rounding step,
  // so that 3 steps of 0.2 give 0.6 and not 0.6000000000000001.
  auto tick = [&](double k) {
    return exponent < 0 ? k * factor / std::pow(10.0, -exponent) : k * factor * power;
  };
  std::vector<double> ticks;
  for (double k = std::ceil(low / (factor * power)); tick(k) <= high * (1 + 1e-12); ++k) {
    ticks.push_back(tick(k));
    if (static_cast<int>(ticks.size()) > maxTicks) break;
  }
  return ticks;
}
