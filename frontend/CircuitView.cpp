/*
 * Turns a design table into a picture of nodes and links, laid out by an external Graphviz process
 * and drawn in a graphics scene. showDesign builds and values the picture, startLayout picks the
 * nodes to show, and runLayout returns while Graphviz works; layoutDone then parses the text, may
 * ask for a second pass, and draws. The export hands the same selection, measure and direction to
 * Graphviz again. layoutProcess and exportProcess name the current run of each kind, and the
 * signal handlers compare themselves with them, so a run that was replaced or stopped changes
 * nothing.
 */
#include "CircuitView.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsPathItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <system_error>

#include "analysis_mode_box.h"
#include "cleanup.h"
#include "picture_values.h"

namespace {

QString toQt(const std::string& s) { return QString::fromStdString(s); }

QColor toColor(const Rgb& c) { return QColor(c.r, c.g, c.b); }

// The colour scale with its ends and the two colours outside it.
class ScaleLegend : public QWidget {
 public:
  // The fixed parts that paintEvent lays out add up to 2 + 200 + 16 + 2 * 30 = 278 pixels, and the
  // sample string stands for the texts between them. The 300 here must grow with any wider bar,
  // gap or extra swatch there.
  explicit ScaleLegend(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ViewLegend"));
    const QFontMetrics fm = fontMetrics();
    setMinimumSize(fm.horizontalAdvance(QStringLiteral("0 1 no values clock, select")) + 300,
                   fm.height() * 2 + 6);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QFontMetrics fm = p.fontMetrics();
    const int barTop = 2;
    const int barHeight = 14;
    const int left = fm.horizontalAdvance(QStringLiteral("0 ")) + 2;
    const int barWidth = 200;
    for (int x = 0; x < barWidth; ++x) {
      // Dividing by barWidth - 1 lets both ends of the scale appear: column 0 gives 0.0 and column
      // 199 gives exactly 1.0.
      p.setPen(toColor(valueColour(static_cast<double>(x) / (barWidth - 1))));
      p.drawLine(left + x, barTop, left + x, barTop + barHeight);
    }
    p.setPen(Qt::black);
    p.drawRect(left, barTop, barWidth, barHeight);
    const int textY = barTop + barHeight + fm.ascent() + 1;
    p.drawText(0, barTop + fm.ascent(), QStringLiteral("0"));
    p.drawText(left + barWidth + 3, barTop + fm.ascent(), QStringLiteral("1"));
    p.drawText(left + barWidth / 2 - fm.horizontalAdvance(QStringLiteral("0.5")) / 2, textY,
               QStringLiteral("0.5"));
    int x = left + barWidth + 16;
    const struct {
      Rgb colour;
      const char* text;
    } extras[] = {{unknownColour(), "no values"}, {unratedColour(), "clock, select"}};
    for (const auto& e : extras) {
      p.fillRect(x, barTop, 14, barHeight, toColor(e.colour));
      p.drawRect(x, barTop, 14, barHeight);
      p.drawText(x + 18, barTop + fm.ascent(), QString::fromLatin1(e.text));
      // 14 pixels of swatch, 4 of gap, the text, then 12 before the next swatch.
      x += 18 + fm.horizontalAdvance(QString::fromLatin1(e.text)) + 12;
    }
  }
};

// Both zoom functions clamp to this range. A fitted picture passes through it too, so one that
// would need less than 0.02 stays larger than the window.
constexpr double kMinScale = 0.02;
constexpr double kMaxScale = 8.0;

// The font size of a cell's text, in scene units: as large as the cell allows, up to 10.
double cellFontPixels(double cellHeight) {
  // A height of 12 gives 8, a height of 30 gives the upper limit 10, and a height of 6 gives 4
  // rather than 2.
  return std::max(4, std::min(10, static_cast<int>(cellHeight) - 4));
}

// A cell of a node, in scene coordinates, with its text clipped to it.
QGraphicsRectItem* addCell(QGraphicsItem* parent, const QRectF& rect, const QColor& fill,
                           const QString& text, bool bold) {
  // The parent item owns the cell and the cell owns its label, so deleting a node's outline
  // removes them all.
  auto* cell = new QGraphicsRectItem(rect, parent);
  cell->setBrush(fill);
  cell->setPen(QPen(Qt::black, 0.6));
  cell->setFlag(QGraphicsItem::ItemClipsChildrenToShape);
  if (text.isEmpty()) return cell;
  auto* label = new QGraphicsSimpleTextItem(text, cell);
  QFont font(QStringLiteral("Helvetica"));
  // The size is in scene units and scales with the view; what the user sees is this size times the
  // zoom, which smallestLabelPixels and initialZoom rely on.
  font.setPixelSize(static_cast<int>(cellFontPixels(rect.height())));
  font.setBold(bold);
  label->setFont(font);
  const QRectF size = label->boundingRect();
  label->setPos(rect.center().x() - size.width() / 2, rect.center().y() - size.height() / 2);
  return cell;
}


// What vardex interrupted by a signal must clean up for a Graphviz run: the process (started in
// a process group of its own) and the file it writes, if any. It lives as long as the process
// object does.
class GraphvizCleanup : public QObject {
 public:
  // The output file is registered at once, before the process can create it. The process id exists
  // only after started, so the child is registered there, and it is released on finished because
  // the system may give the id to another process afterwards.
  GraphvizCleanup(QProcess* process, const QString& output) : QObject(process) {
    if (!output.isEmpty()) file = safeout::registerFile(output.toStdString());
    connect(process, &QProcess::started, this,
            [this, process] { child = safeout::registerChild(static_cast<pid_t>(process->processId())); });
    connect(process, &QProcess::finished, this, [this] { child.release(); });
  }

 private:
  safeout::Registration child;
  safeout::Registration file;
};

// Starts Graphviz in a process group of its own, registered for the cleanup on signals.
void startGraphviz(QProcess* process, const QString& program, const QStringList& arguments,
                   const QString& output = QString()) {
  // Runs in the child between fork and exec, so it may call only async-signal-safe functions such
  // as setpgid. The child becomes the leader of a group whose id is its own process id, and a
  // Ctrl-C in the terminal no longer reaches it directly.
  process->setChildProcessModifier([] { setpgid(0, 0); });
  // Must exist before start, or the started signal could pass unseen. The process owns it, so
  // nothing else has to delete it.
  new GraphvizCleanup(process, output);
  process->start(program, arguments);
}

}  // namespace

// --- PictureArea ----------------------------------------------------------------------------

PictureArea::PictureArea(QWidget* parent) : QGraphicsView(parent) {
  setObjectName(QStringLiteral("ViewPicture"));
  setDragMode(QGraphicsView::ScrollHandDrag);
  setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
  setRenderHint(QPainter::Antialiasing);
  setBackgroundBrush(Qt::white);
}

// Multiplies the current zoom, shortening the step at the limits: from 7.0 with factor 1.5 the
// wanted zoom is 8.0, so the view is scaled by 8/7. m11 stands for the whole zoom because both
// axes are scaled alike.
void PictureArea::zoomBy(double factor) {
  const double now = transform().m11();
  const double wanted = std::clamp(now * factor, kMinScale, kMaxScale);
  if (now > 0) scale(wanted / now, wanted / now);
  emit zoomChanged(transform().m11());
}

// Sets an absolute zoom. scale multiplies the present transform, hence the reset first.
void PictureArea::zoomTo(double wanted) {
  const double clamped = std::clamp(wanted, kMinScale, kMaxScale);
  resetTransform();
  scale(clamped, clamped);
  emit zoomChanged(clamped);
}

void PictureArea::wheelEvent(QWheelEvent* event) {
  const int steps = event->angleDelta().y();
  if (steps == 0) return QGraphicsView::wheelEvent(event);
  // One wheel notch is 120 units and zooms by 1.15. The power makes finer steps add up to the same
  // result: two events of 60 give 1.15^0.5 each, together 1.15.
  zoomBy(std::pow(1.15, steps / 120.0));
  event->accept();
}

// --- CircuitView ----------------------------------------------------------------------------

CircuitView::CircuitView(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("CircuitView"));
  setWindowTitle(QStringLiteral("Vardex: circuit view"));
  resize(900, 640);
  buildControls();
}

CircuitView::~CircuitView() {
  // Done while the members still exist: the processes are children of this widget and would
  // otherwise be destroyed later, by the base class, with their handlers still connected.
  stopLayout();
  stopExport();
}

// The boxes are filled before their signals are connected, so setting the starting values triggers
// no analysis, layout or recolouring. The layout timer is made here as well, and stopLayout uses
// it without a check, so this has to run before any layout call.
void CircuitView::buildControls() {
  auto* root = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  bar->addWidget(new QLabel(QStringLiteral("Colour by"), this));
  measureBox = new QComboBox(this);
  measureBox->setObjectName(QStringLiteral("ViewMeasure"));
  for (Measure m : {Measure::Tst, Measure::Con, Measure::Obs})
    measureBox->addItem(QString::fromLatin1(measureName(m)), static_cast<int>(m));
  bar->addWidget(measureBox);
  bar->addSpacing(8);
  auto* analysisLabel = new QLabel(QStringLiteral("Analysis"), this);
  bar->addWidget(analysisLabel);
  analysisBox = new QComboBox(this);
  analysisBox->setObjectName(QStringLiteral("ViewAnalysis"));
  offerAnalysisModes(analysisBox, analysisLabel,
                     "Choosing one analyses the design again; the search uses it too.");
  bar->addWidget(analysisBox);
  bar->addSpacing(12);
  findField = new QLineEdit(this);
  findField->setObjectName(QStringLiteral("ViewFind"));
  findField->setPlaceholderText(QStringLiteral("Find item by name"));
  findField->setClearButtonEnabled(true);
  bar->addWidget(findField, 1);
  root->addLayout(bar);
  // The controls go on two rows, so that the view fits beside the main window on a screen of
  // 1600 pixels.
  bar = new QHBoxLayout;
  bar->addWidget(new QLabel(QStringLiteral("Least testable items"), this));
  reducedBox = new QSpinBox(this);
  reducedBox->setObjectName(QStringLiteral("ViewReducedItems"));
  reducedBox->setRange(1, 100000);
  reducedBox->setValue(reducedItems);
  reducedBox->setToolTip(
      QStringLiteral("Designs of more than %1 items are shown reduced to this many least "
                     "testable items and their direct neighbours")
          .arg(kFullPictureItemLimit));
  bar->addWidget(reducedBox);
  fitButton = new QPushButton(QStringLiteral("Fit"), this);
  fitButton->setObjectName(QStringLiteral("ViewFit"));
  fitButton->setToolTip(QStringLiteral("Zoom so that the whole picture fits the window"));
  bar->addWidget(fitButton);
  zoomLabel = new QLabel(this);
  zoomLabel->setObjectName(QStringLiteral("ViewZoom"));
  bar->addWidget(zoomLabel);
  exportButton = new QPushButton(QStringLiteral("Export..."), this);
  exportButton->setObjectName(QStringLiteral("ViewExport"));
  bar->addWidget(exportButton);
  bar->addStretch(1);
  root->addLayout(bar);

  pictureLabel = new QLabel(this);
  pictureLabel->setObjectName(QStringLiteral("ViewPictureText"));
  pictureLabel->setWordWrap(true);
  root->addWidget(pictureLabel);

  scene = new QGraphicsScene(this);
  view = new PictureArea(this);
  view->setScene(scene);
  root->addWidget(view, 1);

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(new ScaleLegend(this));
  statusLabel = new QLabel(this);
  statusLabel->setObjectName(QStringLiteral("ViewStatus"));
  statusLabel->setWordWrap(true);
  bottom->addWidget(statusLabel, 1);
  root->addLayout(bottom);

  layoutTimer = new QTimer(this);
  layoutTimer->setSingleShot(true);
  connect(layoutTimer, &QTimer::timeout, this, [this] {
    // Stopping first disconnects the process, so its kill is not reported as a second failure
    // after the one below.
    stopLayout();
    failLayout(QStringLiteral("Graphviz did not finish the layout within %1 s; it was stopped. "
                              "Choose fewer least testable items.")
                   .arg(layoutLimitMs / 1000.0));
  });
  connect(measureBox, &QComboBox::currentIndexChanged, this, [this] {
    setMeasure(static_cast<Measure>(measureBox->currentData().toInt()));
  });
  // The label follows the signal, so a new way of zooming must end in zoomBy or zoomTo to keep it
  // right.
  connect(view, &PictureArea::zoomChanged, this,
          [this] { zoomLabel->setText(zoomText()); });
  connect(fitButton, &QPushButton::clicked, this, [this] { fitPicture(); });
  connect(analysisBox, &QComboBox::currentIndexChanged, this,
          [this] { emit analysisModeChosen(analysisBox->currentText()); });
  connect(findField, &QLineEdit::returnPressed, this, [this] { findNode(findField->text()); });
  // editingFinished rather than valueChanged: typing 250 starts one layout, not one for each
  // digit. It also comes when the box merely loses the focus, which setReducedItems ignores if the
  // number is the same.
  connect(reducedBox, &QSpinBox::editingFinished, this,
          [this] { setReducedItems(reducedBox->value()); });
  connect(exportButton, &QPushButton::clicked, this, [this] {
    // A name is proposed: the circuit and the measure, in the working directory.
    const QString proposed =
        haveDesign ? QDir::current().filePath(toQt(circuitPicture.circuit) + QStringLiteral("_") +
                                              QString::fromLatin1(measureName(measure)) +
                                              QStringLiteral(".svg"))
                   : QString();
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Export picture"), proposed,
        QStringLiteral("SVG picture (*.svg);;PNG picture (*.png)"));
    if (!path.isEmpty()) exportPicture(path);
  });
}

void CircuitView::showDesign(const DesignTable& table, const std::string& circuit,
                             const std::string& folder) {
  // A layout still running refers to the nodes of the picture about to be replaced, so it must end
  // before circuitPicture changes.
  stopLayout();
  circuitPicture = buildPicture(table);
  // A circuit name alone is not enough: a design without nodes counts as none, and nothing is sent
  // to Graphviz.
  haveDesign = !circuit.empty() && !circuitPicture.nodes.empty();
  // A search typed for the previous picture does not stay.
  findField->clear();
  if (!haveDesign) {
    clearPicture();
    pictureLabel->setText(QString());
    setWindowTitle(QStringLiteral("Vardex: circuit view"));
    setStatus(QStringLiteral("No design is open: open one in the main window, then press View."));
    return;
  }
  const PictureValues values = readAnalysisValues(folder, circuit);
  const int matched = applyValues(circuitPicture, values);
  if (!values.problem.empty()) {
    // The note is only stored here. The layout writes its own progress to the status line, and
    // layoutDone shows the note once the picture is drawn.
    valuesNote = "The design has not been analysed: " + values.problem +
                 ". Its structure is shown uncoloured.";
  } else {
    valuesNote = "Values of the last analysis from '" +
                 std::filesystem::path(values.file).filename().string() + "' (" +
                 std::to_string(matched) + " ports" +
                 (values.analysis.empty() ? std::string() : ", " + values.analysis + " mode") +
                 ").";
  }
  setWindowTitle(QStringLiteral("Vardex: circuit view of ") + toQt(circuit));
  startLayout();
}

// Fills selection, which the layout, the summary text and the export all read. It is set only at
// the start of a layout, so it still describes the running layout when the result arrives.
void CircuitView::choosePicture() {
  selection = showsReduced(circuitPicture.itemCount, kFullPictureItemLimit)
                  ? selectLeastTestable(circuitPicture, reducedItems, reducedNodeLimit(reducedItems))
                  : selectWhole(circuitPicture);
}

// Returns an empty path when the program is missing, having put the reason in the status line.
// Callers pass statusText() on as their failure message, so they must read it before setting
// another status.
QString CircuitView::graphvizProgram(const char* name) {
  const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
  if (path.isEmpty())
    setStatus(QStringLiteral("Graphviz's '%1' was not found on PATH: install Graphviz (Debian "
                             "package graphviz) to see the picture.")
                  .arg(QString::fromLatin1(name)));
  return path;
}

void CircuitView::startLayout() {
  stopLayout();
  choosePicture();
  // An empty firstLayout marks the first pass; a layout left from an earlier run would make
  // layoutDone compare against the wrong picture.
  firstLayout.reset();
  runLayout(LayoutDirection::LeftToRight);
}

// Starts one pass and returns before it has finished; the result comes through layoutDone or
// failLayout. The direction is kept in a member because the export reuses it.
void CircuitView::runLayout(LayoutDirection wanted) {
  direction = wanted;
  const char* programName = layoutProgram(static_cast<int>(selection.nodes.size()));
  pictureLabel->setText(toQt(selectionSummary(circuitPicture, selection)) +
                        QStringLiteral(" Laying out with Graphviz's %1...").arg(programName));
  const QString program = graphvizProgram(programName);
  if (program.isEmpty()) {
    failLayout(statusText());
    return;
  }
  setStatus(QStringLiteral("Laying out %1 nodes and %2 links with %3%4...")
                .arg(selection.nodes.size())
                .arg(selection.links.size())
                .arg(QString::fromLatin1(programName))
                .arg(firstLayout ? QStringLiteral(", top to bottom to suit the window")
                                 : QString()));
  layoutProcess = new QProcess(this);
  // The handlers capture this copy, while the member may by then be null or name a later run.
  // Comparing the two tells a current signal from a late one.
  QProcess* process = layoutProcess;
  connect(process, &QProcess::finished, this, [this, process](int exitCode, QProcess::ExitStatus status) {
    if (process != layoutProcess) return;
    layoutTimer->stop();
    const QString output = QString::fromUtf8(process->readAllStandardOutput());
    const QString errors = QString::fromLocal8Bit(process->readAllStandardError()).trimmed();
    // Cleared before layoutDone, which may call runLayout and store a new process here.
    // deleteLater is needed because the process is still emitting its signal.
    layoutProcess = nullptr;
    process->deleteLater();
    // A crashed process has no meaningful exit code, so -1 sends it down the failure path.
    layoutDone(status == QProcess::NormalExit ? exitCode : -1, output, errors);
  });
  connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
    // Only a failed start is handled here, because finished does not follow it. A crash emits
    // finished as well and is reported there.
    if (process != layoutProcess || error != QProcess::FailedToStart) return;
    layoutTimer->stop();
    layoutProcess = nullptr;
    // Deletion waits for the event loop, so errorString can still be read in the next statement.
    process->deleteLater();
    failLayout(QStringLiteral("Graphviz could not be started: ") + process->errorString());
  });
  startGraphviz(process, program, {QStringLiteral("-Tplain")});
  // QProcess buffers the text until the program takes it, so the temporary string may go at the
  // end of this statement.
  process->write(
      pictureDot(circuitPicture, selection, measure, DotPurpose::Layout, direction).c_str());
  // Graphviz reads its input to the end and would keep waiting if the channel stayed open.
  process->closeWriteChannel();
  // The limit applies to each pass: a second pass in the other direction gets the full time again.
  layoutTimer->start(layoutLimitMs);
}

void CircuitView::stopLayout() {
  layoutTimer->stop();
  stopProcess(layoutProcess);
}

void CircuitView::stopExport() { stopProcess(exportProcess); }

// Ends a run without any report to the view. Taking the pointer by reference lets it clear the
// member itself, and with no run it does nothing. The caller, which is the GUI thread, may be held
// for up to 2 seconds while the killed process ends.
void CircuitView::stopProcess(QProcess*& running) {
  if (running == nullptr) return;
  QProcess* process = running;
  running = nullptr;
  // Nothing it reports from now on reaches the view.
  process->disconnect(this);
  process->kill();
  process->waitForFinished(2000);
  // A direct delete works because the handlers clear the member before going on, so a process busy
  // with its own finished signal is not found here. The cleanup object goes with it.
  delete process;
}

bool CircuitView::layoutRunning() const { return layoutProcess != nullptr; }

// Receives the end of each pass. It reports a failure, asks for a second pass, or draws the better
// layout; layoutFinished is emitted in the first and last case but not between the passes.
void CircuitView::layoutDone(int exitCode, const QString& output, const QString& errors) {
  PictureLayout layout;
  std::string problem;
  if (exitCode != 0) {
    failLayout(QStringLiteral("Graphviz failed (exit status %1)%2")
                   .arg(exitCode)
                   .arg(errors.isEmpty() ? QString() : QStringLiteral(": ") + errors.left(400)));
    return;
  }
  if (!parsePlainLayout(output.toStdString(), static_cast<int>(circuitPicture.nodes.size()),
                        layout, problem)) {
    failLayout(toQt(problem));
    return;
  }
  // A reduced picture is laid out to use the window's shape: one much taller (or wider) than
  // the window is laid out the other way too, and the closer shape is shown.
  const QSize window = view->viewport()->size();
  const double mismatch = shapeMismatch(layout.width, layout.height, window.width(), window.height());
  // The rank direction has an effect in dot only, so another program would gain nothing from a
  // second pass.
  const bool dotLayout = std::string(layoutProgram(static_cast<int>(selection.nodes.size()))) == "dot";
  if (!firstLayout && dotLayout && selection.reduced && mismatch > kShapeMismatchLimit) {
    // Holding the first layout also marks the second pass, and the !firstLayout test above then
    // prevents a third.
    firstLayout = std::move(layout);
    runLayout(LayoutDirection::TopToBottom);
    return;
  }
  if (firstLayout) {
    // A tie keeps the left-to-right layout. If the first mismatch is 3.0 and the second 1.8, the
    // test fails and the new top-to-bottom layout stays.
    if (shapeMismatch(firstLayout->width, firstLayout->height, window.width(), window.height()) <=
        mismatch) {
      layout = std::move(*firstLayout);
      // runLayout had set the direction to top to bottom; it goes back so that an export matches
      // the picture shown.
      direction = LayoutDirection::LeftToRight;
    }
    firstLayout.reset();
  }
  drawLayout(layout);
  pictureLabel->setText(
      toQt(selectionSummary(circuitPicture, selection)) +
      QStringLiteral(" Laid out by Graphviz's %1.")
          .arg(QString::fromLatin1(layoutProgram(static_cast<int>(selection.nodes.size())))));
  setStatus(toQt(valuesNote));
  emit layoutFinished(true);
}

// scene->clear deletes the items, so marked and the pointers in nodeItems must be dropped in the
// same step. labelSize returns to 10, the largest size cellFontPixels gives, from which drawNode
// works down to the smallest.
void CircuitView::clearPicture() {
  labelSize = 10.0;
  scene->clear();
  marked = nullptr;
  nodeItems.clear();
  nodeItemOf.clear();
  edgeCount = 0;
}

void CircuitView::failLayout(const QString& why) {
  // No picture rather than the previous one under a message that says it failed.
  clearPicture();
  setStatus(why);
  // Emitted last, so a receiver finds the picture cleared and the reason already in the status
  // line.
  emit layoutFinished(false);
}

void CircuitView::drawLayout(const PictureLayout& layout) {
  clearPicture();
  // Maps a picture node to its place in nodeItems; -1 stands for a node that is not drawn, as
  // happens in a reduced picture.
  nodeItemOf.assign(circuitPicture.nodes.size(), -1);
  for (const LayoutEdge& edge : layout.edges) drawEdge(edge);
  for (const LayoutNode& box : layout.nodes) drawNode(box);
  // A margin of 20 on each side: the origin moves by -20 and the size grows by 40.
  scene->setSceneRect(QRectF(-20, -20, layout.width + 40, layout.height + 40));
  // Comes last because it needs the scene rectangle, the drawn nodes and the final labelSize.
  initialZoom();
}

// fitInView finds the scale, and zoomTo then limits it and emits zoomChanged, which fitInView does
// not do.
void CircuitView::fitPicture() {
  view->resetTransform();
  view->fitInView(scene->sceneRect(), Qt::KeepAspectRatio);
  // A small picture is not blown up beyond a comfortable reading size.
  view->zoomTo(std::min(view->transform().m11(), 1.5));
}

void CircuitView::initialZoom() {
  fitPicture();
  // The zoom at which the smallest label reaches the readable size; labels of 5 units need twice
  // the zoom that labels of 10 need.
  const double readable = kReadableLabelPixels / labelSize;
  // The fitted view stays if its labels are readable already, or if no allowed zoom could make
  // them so. The check for no nodes also protects the front() call below.
  if (view->zoom() >= readable || readable > kMaxScale || nodeItems.empty()) return;
  // Readable labels: the picture is larger than the window; it opens on its least testable
  // item, where the hard part is.
  view->zoomTo(readable);
  const NodeGraphics* weakest = &nodeItems.front();
  // Starts above the 0 to 1 scale, so the first node with a value replaces it. Nodes without a
  // value are passed over, equal values keep the node drawn earlier, and with no values at all the
  // view opens on the first node.
  double lowest = 2.0;
  for (const NodeGraphics& g : nodeItems) {
    const std::optional<double> v = nodeValue(circuitPicture.nodes[g.node], measure);
    if (v && *v < lowest) {
      lowest = *v;
      weakest = &g;
    }
  }
  view->centerOn(weakest->outline);
}

QString CircuitView::zoomText() const {
  return QStringLiteral("Zoom %1 %").arg(std::lround(view->zoom() * 100));
}

// In screen pixels: labels of 5 units at zoom 1.5 give 7.5.
double CircuitView::smallestLabelPixels() const { return labelSize * view->zoom(); }

// Draws a primary port as one cell, and an item as a title row over two columns, inputs left and
// outputs right. It also records the cells by port index, so that recolour can repaint them
// without a new layout.
void CircuitView::drawNode(const LayoutNode& box) {
  const PictureNode& node = circuitPicture.nodes[box.node];
  NodeGraphics g;
  g.node = box.node;
  // The layout gives the centre of a box, the rectangle needs its top left corner.
  const QRectF rect(box.x - box.width / 2, box.y - box.height / 2, box.width, box.height);
  g.outline = scene->addRect(rect, QPen(Qt::black, 1.0), Qt::NoBrush);
  // Above the edges, which stay at the default level 0.
  g.outline->setZValue(1);
  g.outline->setToolTip(toQt(nodeToolTip(circuitPicture, box.node)));
  if (node.primary) {
    labelSize = std::min(labelSize, cellFontPixels(rect.height()));
    g.title = addCell(g.outline, rect, toColor(nodeColour(node, measure)), toQt(node.name), false);
    g.title->setToolTip(g.outline->toolTip());
    // The title is also the cell of port 0, so repainting the title is enough for a primary port.
    g.cells.emplace_back(0, g.title);
  } else {
    const int rows = itemTableRows(node);
    const double rowHeight = box.height / rows;
    labelSize = std::min(labelSize, cellFontPixels(rowHeight));
    g.title = addCell(g.outline, QRectF(rect.left(), rect.top(), rect.width(), rowHeight),
                      toColor(nodeColour(node, measure)),
                      toQt(node.name) + QStringLiteral(" ") + toQt(node.kind), true);
    g.title->setToolTip(g.outline->toolTip());
    for (bool inputSide : {true, false}) {
      const std::vector<int> ports = sidePorts(node, inputSide);
      const double left = inputSide ? rect.left() : rect.center().x();
      for (std::size_t r = 0; r < ports.size(); ++r) {
        // Row 0 is the title, hence r + 1. In a box 40 high with 4 rows each row is 10, and the
        // second port of a side (r = 1) starts 20 below the top.
        const QRectF cellRect(left, rect.top() + rowHeight * static_cast<double>(r + 1),
                              rect.width() / 2, rowHeight);
        const PicturePort& port = node.ports[ports[r]];
        QGraphicsRectItem* cell =
            addCell(g.outline, cellRect, toColor(portColour(port, measure)), toQt(port.name), false);
        cell->setToolTip(toQt(portToolTip(circuitPicture, box.node, ports[r])));
        g.cells.emplace_back(ports[r], cell);
      }
    }
  }
  // Taken before the push, when the size is the index the new entry will get.
  nodeItemOf[box.node] = static_cast<int>(nodeItems.size());
  nodeItems.push_back(g);
}

// The points are a start followed by groups of three, each group two control points and an end.
// Seven points give two curves; five give one curve and then a straight line to the last point. An
// edge of fewer than two points is neither drawn nor counted.
void CircuitView::drawEdge(const LayoutEdge& edge) {
  if (edge.points.size() < 2) return;
  QPainterPath path(QPointF(edge.points[0].x, edge.points[0].y));
  std::size_t i = 1;
  for (; i + 2 < edge.points.size(); i += 3)
    path.cubicTo(edge.points[i].x, edge.points[i].y, edge.points[i + 1].x, edge.points[i + 1].y,
                 edge.points[i + 2].x, edge.points[i + 2].y);
  for (; i < edge.points.size(); ++i) path.lineTo(edge.points[i].x, edge.points[i].y);
  // Only the form #rrggbb is taken from the layout; anything else is drawn black.
  const QColor colour = edge.colour.size() == 7 && edge.colour[0] == '#'
                            ? QColor(toQt(edge.colour))
                            : QColor(Qt::black);
  QPen pen(colour, 1.0);
  if (edge.dashed) pen.setStyle(Qt::DashLine);
  scene->addPath(path, pen);
  // The arrow head, along the last piece of the curve, ending where Graphviz put the head.
  const LayoutPoint& tip = edge.points.back();
  // On a curve this is the last control point, so the difference to the tip is the curve's
  // direction at its end.
  const LayoutPoint& before = edge.points[edge.points.size() - 2];
  double dx = tip.x - before.x;
  double dy = tip.y - before.y;
  const double length = std::hypot(dx, dy);
  // Two equal points give no direction and would divide by zero, so such an edge gets no head.
  if (length > 0) {
    dx /= length;
    dy /= length;
    const QPointF end(tip.x + dx * 5, tip.y + dy * 5);
    QPolygonF head;
    // With direction (1, 0) and the tip at (10, 10), the point lies at (15, 10) and the base
    // corners at (10, 12.5) and (10, 7.5).
    head << end << QPointF(tip.x - dy * 2.5, tip.y + dx * 2.5)
         << QPointF(tip.x + dy * 2.5, tip.y - dx * 2.5);
    scene->addPolygon(head, QPen(colour, 0.5), QBrush(colour));
  }
  ++edgeCount;
}

int CircuitView::shownItemCount() const {
  int items = 0;
  for (const NodeGraphics& g : nodeItems)
    if (!circuitPicture.nodes[g.node].primary) ++items;
  return items;
}

// Repaints the cells in place, keeping positions, zoom and the marked node. Edges keep the colours
// they were drawn with.
void CircuitView::recolour() {
  for (NodeGraphics& g : nodeItems) {
    const PictureNode& node = circuitPicture.nodes[g.node];
    g.title->setBrush(toColor(nodeColour(node, measure)));
    if (node.primary) continue;
    for (auto& [port, cell] : g.cells) cell->setBrush(toColor(portColour(node.ports[port], measure)));
  }
}

// Called by the box and by other code. Changing the box here calls this method again through its
// signal; that inner call finds the index already equal, so the recursion stops after one step.
void CircuitView::setMeasure(Measure m) {
  measure = m;
  const int index = measureBox->findData(static_cast<int>(m));
  if (index >= 0 && index != measureBox->currentIndex()) measureBox->setCurrentIndex(index);
  recolour();
}

void CircuitView::setAnalysisMode(const QString& mode) {
  const int index = analysisBox->findText(mode);
  if (index < 0 || index == analysisBox->currentIndex()) return;
  // The signal is held back because this only shows a mode set elsewhere; analysisModeChosen would
  // announce it as a choice made by the user.
  const QSignalBlocker quiet(analysisBox);
  analysisBox->setCurrentIndex(index);
}

// setValue does not emit editingFinished, so updating the box does not lead back here. When the
// design is shown whole, the number is just kept for a later reduced picture.
void CircuitView::setReducedItems(int k) {
  if (k < 1 || k == reducedItems) return;
  reducedItems = k;
  if (reducedBox->value() != k) reducedBox->setValue(k);
  if (haveDesign && showsReduced(circuitPicture.itemCount, kFullPictureItemLimit)) startLayout();
}

// Looks for the exact name, upper and lower case distinct, with outer spaces removed, and takes
// the first match. It searches the whole design first, so that an unknown name and a node left out
// of the picture get different messages.
bool CircuitView::findNode(const QString& name) {
  const std::string wanted = name.trimmed().toStdString();
  if (wanted.empty()) return false;
  int found = -1;
  for (int n = 0; n < static_cast<int>(circuitPicture.nodes.size()) && found < 0; ++n)
    if (circuitPicture.nodes[n].name == wanted) found = n;
  if (found < 0) {
    setStatus(QStringLiteral("No item or primary port is named '%1'.").arg(name.trimmed()));
    return false;
  }
  // The size test comes first because nodeItemOf is empty while no picture is drawn.
  if (found >= static_cast<int>(nodeItemOf.size()) || nodeItemOf[found] < 0) {
    setStatus(QStringLiteral("'%1' is not in the picture shown (a reduced picture shows only "
                             "the least testable items and their neighbours).")
                  .arg(name.trimmed()));
    return false;
  }
  // Gives the previous find the pen that drawNode used; a change of pen there belongs here too.
  if (marked != nullptr) marked->setPen(QPen(Qt::black, 1.0));
  marked = nodeItems[nodeItemOf[found]].outline;
  marked->setPen(QPen(QColor(0, 90, 255), 4.0));
  // Zooms in to full size if needed, but leaves a closer view as it is.
  if (view->zoom() < 1.0) view->zoomTo(1.0);
  view->centerOn(marked);
  setStatus(toQt(nodeToolTip(circuitPicture, found)).replace(QLatin1Char('\n'), QStringLiteral("; ")));
  return true;
}

// Runs Graphviz again on the picture shown rather than rendering the scene. Refusals are reported
// through exportFinished before this returns, other results when the process ends.
void CircuitView::exportPicture(const QString& path) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix != QLatin1String("svg") && suffix != QLatin1String("png")) {
    emit exportFinished(false, QStringLiteral("Export needs a file name ending in .svg or .png."));
    return;
  }
  if (!haveDesign || nodeItems.empty()) {
    emit exportFinished(false, QStringLiteral("There is no picture to export."));
    return;
  }
  // One export at a time: an earlier one is killed and, being disconnected, sends no
  // exportFinished.
  stopExport();
  const QString program =
      graphvizProgram(layoutProgram(static_cast<int>(selection.nodes.size())));
  if (program.isEmpty()) {
    emit exportFinished(false, statusText());
    return;
  }
  // Graphviz writes beside the target, which is replaced only by a complete file.
  const QString partial = path + QStringLiteral(".part");
  exportProcess = new QProcess(this);
  QProcess* process = exportProcess;
  connect(process, &QProcess::finished, this,
          [this, process, path, partial](int exitCode, QProcess::ExitStatus status) {
            if (process != exportProcess) return;
            exportProcess = nullptr;
            process->deleteLater();
            const bool ok = status == QProcess::NormalExit && exitCode == 0;
            exportDone(path, partial, ok,
                       QString::fromLocal8Bit(process->readAllStandardError()).trimmed());
          });
  connect(process, &QProcess::errorOccurred, this, [this, process, path, partial](QProcess::ProcessError e) {
    if (process != exportProcess || e != QProcess::FailedToStart) return;
    exportProcess = nullptr;
    process->deleteLater();
    exportDone(path, partial, false, process->errorString());
  });
  // The format is given by -T, since the name written to ends in .part. That name is also passed
  // for registration, so an interrupted run's partial file is known to the cleanup.
  startGraphviz(process, program, {QStringLiteral("-T") + suffix, QStringLiteral("-o"), partial}, partial);
  process->write(
      pictureDot(circuitPicture, selection, measure, DotPurpose::Export, direction).c_str());
  process->closeWriteChannel();
  setStatus(QStringLiteral("Exporting to %1...").arg(path));
}

// The partial file lies in the target's folder, so the rename stays on one file system and
// replaces an older picture in one step. Until then the older picture is untouched.
void CircuitView::exportDone(const QString& target, const QString& partial, bool ok,
                             const QString& why) {
  std::error_code ec;
  if (ok) std::filesystem::rename(partial.toStdString(), target.toStdString(), ec);
  // A failed rename is treated like a failed run. The remove below reuses ec only to avoid an
  // exception; its result is not looked at.
  if (!ok || ec) {
    std::filesystem::remove(partial.toStdString(), ec);
    // Both texts go into one arg call, so a % sign followed by a digit in the path is not taken
    // for a place to fill.
    const QString message = QStringLiteral("The picture could not be written to %1%2")
                                .arg(target, why.isEmpty() ? QString() : QStringLiteral(": ") + why);
    setStatus(message);
    emit exportFinished(false, message);
    return;
  }
  const QString message = QStringLiteral("Picture written to %1.").arg(target);
  setStatus(message);
  emit exportFinished(true, message);
}

void CircuitView::setStatus(const QString& text) { statusLabel->setText(text); }

QString CircuitView::statusText() const { return statusLabel->text(); }

// Gives the colour of the title cell, or an invalid QColor when no drawn node has that name.
QColor CircuitView::nodeFill(const QString& name) const {
  for (const NodeGraphics& g : nodeItems)
    if (toQt(circuitPicture.nodes[g.node].name) == name) return g.title->brush().color();
  return QColor();
}

QString CircuitView::pictureText() const { return pictureLabel->text(); }

void CircuitView::closeEvent(QCloseEvent* event) {
  // Closing the view ends its Graphviz work at once.
  stopLayout();
  // Stopped runs are disconnected, so closing the view leads to no layoutFinished or
  // exportFinished for them.
  stopExport();
  QWidget::closeEvent(event);
}
