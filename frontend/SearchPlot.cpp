/*
 * Plots a search's scores against candidate numbers in a window of its own. The methods that
 * report a search's progress only pass it to one shared series and ask for a repaint. Painting
 * rebuilds the whole picture from that series, so a resize needs no extra state. It fixes the
 * frame and the two mappings to pixels first, then paints from back to front: grid, axes, setting
 * lines, best-so-far steps, score dots and legend.
 */
#include "SearchPlot.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {

// Four significant digits: 0.25 stays "0.25", while 12000 becomes "1.2e+04".
QString tickText(double value) { return QString::number(value, 'g', 4); }

}  // namespace

// Qt::Window keeps this a separate window even with a parent, which still owns it.
SearchPlot::SearchPlot(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("SearchPlot"));
  setWindowTitle(QStringLiteral("Vardex: search plot"));
  setMinimumSize(360, 240);
  resize(640, 400);
}

void SearchPlot::start(const std::string& circuit) {
  data.start(circuit);
  update();
}

// update() only schedules a paint, so several results added before the event loop runs may share
// one.
void SearchPlot::add(const CandidateResult& result) {
  data.add(result);
  update();
}

void SearchPlot::finish(bool completed) {
  data.finish(completed);
  update();
}

void SearchPlot::clear() {
  data.clear();
  update();
}

void SearchPlot::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  p.setRenderHint(QPainter::Antialiasing);
  const QFontMetrics fm = p.fontMetrics();
  p.setPen(Qt::black);
  p.drawText(QRect(8, 4, width() - 16, fm.height() * 2), Qt::AlignLeft | Qt::TextWordWrap,
             QString::fromStdString(data.title()));

  const std::vector<PlotPoint>& points = data.points();
  const int left = fm.horizontalAdvance(QStringLiteral("0.0000")) + 14;
  const int top = fm.height() * 2 + 12;
  // Leaves three text rows below the frame: tick numbers, axis name and legend.
  const int bottom = height() - fm.height() * 3 - 8;
  const int right = width() - 16;
  if (right - left < 40 || bottom - top < 40) return;
  const QRect plot(QPoint(left, top), QPoint(right, bottom));
  const double xMax = std::max<double>(points.size(), 1.0);
  // yOf divides by this, so it must be above zero even when there are no points.
  const double yMax = data.top();
  // A margin inside the frame keeps the first and the newest point whole.
  const double pad = 8.0;
  // Candidate 1 sits pad pixels inside the left edge. With 11 candidates and a width of 516,
  // candidate 6 lands at 8 + 5/10 * 500 = 258 from the left. A single candidate goes in the
  // middle, as xMax - 1 would divide by zero.
  auto xOf = [&](double index) {
    if (xMax <= 1.0) return plot.left() + plot.width() / 2.0;
    return plot.left() + pad + (index - 1.0) / (xMax - 1.0) * (plot.width() - 2 * pad);
  };
  auto yOf = [&](double score) {
    return plot.bottom() - std::clamp(score, 0.0, yMax) / yMax * plot.height();
  };

  // Axes with their ticks and names.
  p.setPen(QColor(225, 225, 225));
  const std::vector<double> yTicks = axisTicks(0.0, yMax, 6);
  for (double t : yTicks) p.drawLine(QPointF(plot.left(), yOf(t)), QPointF(plot.right(), yOf(t)));
  p.setPen(Qt::black);
  p.drawRect(plot);
  for (double t : yTicks) {
    const QString text = tickText(t);
    p.drawText(QPointF(plot.left() - 6 - fm.horizontalAdvance(text), yOf(t) + fm.ascent() / 2.0),
               text);
  }
  // Candidate numbers are whole: never more ticks than candidates.
  for (double t : axisTicks(1.0, xMax, std::clamp(static_cast<int>(xMax), 2, 8))) {
    const QString text = tickText(t);
    p.drawLine(QPointF(xOf(t), plot.bottom()), QPointF(xOf(t), plot.bottom() + 4));
    p.drawText(QPointF(xOf(t) - fm.horizontalAdvance(text) / 2.0, plot.bottom() + 4 + fm.ascent()),
               text);
  }
  p.drawText(QRect(plot.left(), plot.bottom() + fm.height() + 6, plot.width(), fm.height()),
             Qt::AlignHCenter, QStringLiteral("candidate"));
  // After the turn, x runs up the window, so the text rectangle is as wide as the plot is high;
  // restore() brings back window coordinates for the rest.
  p.save();
  p.translate(10, plot.center().y());
  p.rotate(-90);
  p.drawText(QRect(-plot.height() / 2, -fm.height() + 4, plot.height(), fm.height()),
             Qt::AlignHCenter, QStringLiteral("score (fitness)"));
  p.restore();

  // Where a new target setting begins (auto-search), named at the top of the plot.
  QPen settingPen(QColor(120, 120, 120), 1, Qt::DashLine);
  for (const PlotSetting& s : data.settings()) {
    if (s.firstIndex <= 1) continue;
    p.setPen(settingPen);
    // Half a step back puts the line between two candidates: a setting starting at 11 is drawn at
    // 10.5.
    const double x = xOf(s.firstIndex - 0.5);
    p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
  }

  // Every candidate's score as a dot, the best so far as steps: it changes only at a new best.
  const QColor scoreColour(70, 110, 200);
  const QColor bestColour(26, 152, 80);
  QPainterPath best;
  for (const PlotPoint& pt : points) {
    const QPointF at(xOf(pt.index), yOf(pt.best));
    if (best.elementCount() == 0) {
      best.moveTo(at);
      continue;
    }
    // Runs level at the old best to this candidate, then rises there: from 0.4 at 3 to 0.6 at 4,
    // the step stands at 4.
    best.lineTo(QPointF(at.x(), best.currentPosition().y()));
    best.lineTo(at);
  }
  p.setPen(QPen(bestColour, 2));
  p.setBrush(Qt::NoBrush);
  p.drawPath(best);
  p.setPen(Qt::NoPen);
  p.setBrush(scoreColour);
  // Smaller dots keep a long search from merging into a blot.
  const double radius = points.size() > 500 ? 1.5 : 3.0;
  for (const PlotPoint& pt : points) p.drawEllipse(QPointF(xOf(pt.index), yOf(pt.score)), radius, radius);

  // The legend under the axis name.
  const int legendY = height() - fm.height() + fm.ascent() - 4;
  p.setBrush(scoreColour);
  p.drawEllipse(QPointF(plot.left() + 4, legendY - fm.ascent() / 2.0), 3, 3);
  p.setPen(Qt::black);
  p.drawText(QPointF(plot.left() + 12, legendY), QStringLiteral("candidate's score"));
  const int bestX = plot.left() + 24 + fm.horizontalAdvance(QStringLiteral("candidate's score"));
  p.setPen(QPen(bestColour, 2));
  p.drawLine(QPointF(bestX, legendY - fm.ascent() / 2.0), QPointF(bestX + 16, legendY - fm.ascent() / 2.0));
  p.setPen(Qt::black);
  p.drawText(QPointF(bestX + 22, legendY), QStringLiteral("best so far"));
}
