// The circuit view and the search plot, driven through the vardex window against the real
// engine and Graphviz, offscreen: the view of the bundled examples and of a design above the
// size where the picture is reduced, the picture of a design that failed to analyse, Graphviz
// missing, failing, hanging and cancelled, the search, export, and the plot during a search.
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScreen>
#include <QPushButton>
#include <QLabel>
#include <QStatusBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest>
#include <cmath>
#include <memory>

#include "CircuitView.h"
#include "SearchPlot.h"
#include "Unit1.h"
#include "gui_support.h"

using guitest::memoLines;

namespace {

QString example(const char* name) { return QStringLiteral(EXAMPLES_DIR "/") + QLatin1String(name); }

void writeText(const QString& path, const QByteArray& text, bool executable = false) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(text);
  f.close();
  if (executable) f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
}

// A design of many small adders side by side: above the size where the picture is reduced,
// and still quick to analyse and lay out.
QByteArray wideDesign(int items) {
  QByteArray text = "CIR wide a(in,8) b(in,8) z(out,8)\n";
  QByteArray fromA = "LINK wide.a ->";
  QByteArray fromB = "LINK wide.b ->";
  for (int i = 0; i < items; ++i) {
    text += "ITM f" + QByteArray::number(i) + "(ADD) x(in,8) y(in,8) o(out,8)\n";
    fromA += " f" + QByteArray::number(i) + ".x";
    fromB += " f" + QByteArray::number(i) + ".y";
  }
  return text + fromA + "\n" + fromB + "\nLINK f0.o -> wide.z\n";
}

// Replaces PATH until destroyed.
class PathOverride {
 public:
  explicit PathOverride(const QByteArray& path) : previous(qgetenv("PATH")) { qputenv("PATH", path); }
  ~PathOverride() { qputenv("PATH", previous); }

 private:
  QByteArray previous;
};

QColor colourOf(double value) {
  const Rgb c = valueColour(value);
  return QColor(c.r, c.g, c.b);
}

}  // namespace

// The tests that lay out real pictures need Graphviz (scripts/setup installs it).
#define REQUIRE_GRAPHVIZ()                                                    \
  if (QStandardPaths::findExecutable(QStringLiteral("dot")).isEmpty()) \
  QSKIP("Graphviz's dot is not installed")

class VardexViewTest : public QObject, protected guitest::WindowFixture {
  Q_OBJECT

 private:
  // Opens a design by typing its path, presses View and waits for the picture; while the
  // layout runs the line above the picture says so.
  CircuitView* openAndView(const QString& path, bool expectPicture = true) {
    typeAndEnter(path);
    click("ViewButton");
    CircuitView* view = form->circuitView();
    if (view == nullptr) return nullptr;
    if (view->layoutRunning()) {
      if (!view->pictureText().contains(QStringLiteral("Laying out with Graphviz's"))) return nullptr;
      QSignalSpy finished(view, &CircuitView::layoutFinished);
      if (!finished.wait(30000)) return nullptr;
      if (finished.first().first().toBool() != expectPicture) return nullptr;
    }
    return view;
  }

  // Waits for an export and returns whether it succeeded.
  bool exportAndWait(CircuitView* view, const QString& path, QString& message) {
    QSignalSpy done(view, &CircuitView::exportFinished);
    view->exportPicture(path);
    if (done.isEmpty() && !done.wait(30000)) return false;
    message = done.first().at(1).toString();
    return done.first().first().toBool();
  }

 private slots:
  void initTestCase() {
    qputenv("MORVEL", MORVEL_PATH);
    qunsetenv("MORVEL_ANALYSIS");  // the seed's analysis, whatever the caller's setting
    guitest::installQuietOffscreenWarnings();
  }

  void init() { openWindow(); }
  void cleanup() { closeWindow(); }

  // Every item and primary port of each bundled example is a box; the links from the clock and
  // select inputs are left out; the boxes take the colours of the analysis.
  void viewOfTheExamples_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("items");
    QTest::addColumn<int>("primaryPorts");
    QTest::addColumn<int>("drawnLinks");
    QTest::newRow("example") << example("example.cir") << 3 << 5 << 6;
    QTest::newRow("alu") << example("alu.cir") << 11 << 6 << 22;
    QTest::newRow("scan_accumulator") << example("scan_accumulator.cir") << 6 << 9 << 15;
  }
  void viewOfTheExamples() {
    REQUIRE_GRAPHVIZ();
    QFETCH(QString, file);
    QFETCH(int, items);
    QFETCH(int, primaryPorts);
    QFETCH(int, drawnLinks);
    CircuitView* view = openAndView(file);
    QVERIFY(view != nullptr);
    QVERIFY(view->isVisible());
    QCOMPARE(view->objectName(), QStringLiteral("CircuitView"));
    QCOMPARE(view->shownItemCount(), items);
    QCOMPARE(view->shownNodeCount(), items + primaryPorts);
    QCOMPARE(view->shownLinkCount(), drawnLinks);
    QVERIFY2(view->pictureText().startsWith(QStringLiteral("Whole design: %1 items and %2 primary ports.")
                                                .arg(items)
                                                .arg(primaryPorts)),
             qPrintable(view->pictureText()));
    QVERIFY2(view->statusText().startsWith(QStringLiteral("Values of the last analysis from '")),
             qPrintable(view->statusText()));
  }

  // The example's register r1: its weakest data port has tst 0.645349 (d) and con 0.395349 (q).
  void colourFollowsTheMeasure() {
    REQUIRE_GRAPHVIZ();
    CircuitView* view = openAndView(example("example.cir"));
    QVERIFY(view != nullptr);
    QCOMPARE(view->nodeFill(QStringLiteral("r1")), colourOf(0.6453488372093024));
    view->findChild<QComboBox*>(QStringLiteral("ViewMeasure"))->setCurrentText(QStringLiteral("con"));
    QCOMPARE(view->nodeFill(QStringLiteral("r1")), colourOf(0.3953488372093023));
    // The clock input is not rated: white.
    QCOMPARE(view->nodeFill(QStringLiteral("clk")), QColor(Qt::white));
  }

  // The view's analysis mode is the window's: choosing one analyses the design again with the
  // engine in that mode (in its environment) and recolours the view. The stand-in engine runs
  // the real one and, in sequential mode, rates every port 1.
  void analysisModeAnalysesAgainAndRecolours() {
    REQUIRE_GRAPHVIZ();
    const QString engine = dir->filePath(QStringLiteral("noting-engine"));
    writeText(engine,
              "#!/bin/sh\necho \"$MORVEL_ANALYSIS\" >> modes.txt\n'" MORVEL_PATH "' \"$@\" || exit\n"
              "[ \"$MORVEL_ANALYSIS\" = sequential ] && "
              "sed -i 's/\"tst\":[-+.0-9eE]*/\"tst\":1.0/g' c1.json\nexit 0\n",
              true);
    qputenv("MORVEL", engine.toLocal8Bit());
    CircuitView* view = openAndView(example("example.cir"));
    qputenv("MORVEL", MORVEL_PATH);
    QVERIFY(view != nullptr);
    QCOMPARE(view->nodeFill(QStringLiteral("r1")), colourOf(0.6453488372093024));
    auto* viewMode = view->findChild<QComboBox*>(QStringLiteral("ViewAnalysis"));
    auto* windowMode = find<QComboBox>("AnalysisBox");
    QCOMPARE(viewMode->currentText(), QStringLiteral("seed"));

    qputenv("MORVEL", engine.toLocal8Bit());
    QSignalSpy laidOut(view, &CircuitView::layoutFinished);
    viewMode->setCurrentText(QStringLiteral("sequential"));
    QVERIFY(laidOut.count() == 1 || laidOut.wait(30000));
    QCOMPARE(windowMode->currentText(), QStringLiteral("sequential"));
    QCOMPARE(view->nodeFill(QStringLiteral("r1")), colourOf(1.0));
    // The engine's JSON names the mode it ran in.
    QVERIFY2(view->statusText().endsWith(QStringLiteral(" ports, sequential mode).")),
             qPrintable(view->statusText()));
    QCOMPARE(find<QStatusBar>("StatusBar1")->findChild<QLabel*>()->text(),
             QStringLiteral("Circuit c1 analysed in sequential mode"));

    // The window's choice shows in the view too.
    windowMode->setCurrentText(QStringLiteral("seed"));
    QVERIFY(laidOut.count() == 2 || laidOut.wait(30000));
    qputenv("MORVEL", MORVEL_PATH);
    QCOMPARE(viewMode->currentText(), QStringLiteral("seed"));
    QCOMPARE(view->nodeFill(QStringLiteral("r1")), colourOf(0.6453488372093024));
    QVERIFY2(view->statusText().endsWith(QStringLiteral(" ports, seed mode).")),
             qPrintable(view->statusText()));
    QFile modes(QStringLiteral("modes.txt"));
    QVERIFY(modes.open(QIODevice::ReadOnly));
    QCOMPARE(modes.readAll(), QByteArray("seed\nsequential\nseed\n"));
  }

  void findCentresAnItem() {
    REQUIRE_GRAPHVIZ();
    CircuitView* view = openAndView(example("alu.cir"));
    QVERIFY(view != nullptr);
    auto* find = view->findChild<QLineEdit*>(QStringLiteral("ViewFind"));
    QTest::keyClicks(find, QStringLiteral("nosuch"));
    QTest::keyClick(find, Qt::Key_Return);
    QCOMPARE(view->statusText(), QStringLiteral("No item or primary port is named 'nosuch'."));
    const QString item = QString::fromStdString(view->picture().nodes.back().name);
    QVERIFY(view->findNode(item));
    QVERIFY(view->statusText().startsWith(item));
  }

  // The wheel zooms in and out; every box and port cell has its values as a tool tip.
  void zoomAndToolTips() {
    REQUIRE_GRAPHVIZ();
    CircuitView* view = openAndView(example("example.cir"));
    QVERIFY(view != nullptr);
    PictureArea* area = view->area();
    auto wheel = [&](int delta) {
      const QPointF at(area->viewport()->width() / 2.0, area->viewport()->height() / 2.0);
      QWheelEvent event(at, area->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta),
                        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(area->viewport(), &event);
      return area->transform().m11();
    };
    const double before = area->transform().m11();
    // It opens with labels of at least 9 pixels and the zoom shown, beside the main window,
    // narrowed to the room there: its controls fit it even on the 800-pixel screen of the test.
    QVERIFY2(view->smallestLabelPixels() >= kReadableLabelPixels,
             qPrintable(QString::number(view->smallestLabelPixels())));
    QVERIFY(view->frameGeometry().left() > form->frameGeometry().right());
    QVERIFY(view->width() < 900);
    QVERIFY(view->width() >= view->minimumSizeHint().width());
    QCOMPARE(view->frameGeometry().right(), view->screen()->availableGeometry().right());
    auto* zoom = view->findChild<QLabel*>(QStringLiteral("ViewZoom"));
    QCOMPARE(zoom->text(), QStringLiteral("Zoom %1 %").arg(std::lround(before * 100)));
    QVERIFY(wheel(120) > before);
    QCOMPARE(zoom->text(), QStringLiteral("Zoom %1 %").arg(std::lround(area->transform().m11() * 100)));
    QVERIFY(qAbs(wheel(-120) - before) < 1e-9);
    QCOMPARE(area->dragMode(), QGraphicsView::ScrollHandDrag);

    QStringList tips;
    for (QGraphicsItem* item : area->scene()->items())
      if (!item->toolTip().isEmpty()) tips << item->toolTip();
    QVERIFY(tips.contains(QStringLiteral("r1 (REG)\n"
                                         "r1.d (in, 8): con 0.814, obs 0.477, tst 0.645\n"
                                         "r1.c (clk, 1): con 1.000, obs 0.000, tst 0.000\n"
                                         "r1.q (out, 8): con 0.395, obs 0.977, tst 0.686")));
    QVERIFY(tips.contains(QStringLiteral("r1.q (out, 8): con 0.395, obs 0.977, tst 0.686")));
  }

  // Above the limit the view shows the least testable items with their neighbours, and a new
  // number of items lays the picture out again.
  void largeDesignIsReduced() {
    REQUIRE_GRAPHVIZ();
    const int items = kFullPictureItemLimit + 20;
    writeText(QStringLiteral("wide.cir"), wideDesign(items));
    CircuitView* view = openAndView(QStringLiteral("wide.cir"));
    QVERIFY(view != nullptr);
    QVERIFY2(view->pictureText().startsWith(
                 QStringLiteral("Reduced picture: the %1 least testable of %2 items")
                     .arg(kDefaultReducedItems)
                     .arg(items)),
             qPrintable(view->pictureText()));
    PictureSelection expected = selectLeastTestable(view->picture(), kDefaultReducedItems,
                                                    reducedNodeLimit(kDefaultReducedItems));
    QCOMPARE(view->shownNodeCount(), static_cast<int>(expected.nodes.size()));
    QVERIFY(view->shownItemCount() >= kDefaultReducedItems);
    // The adders side by side make a tall column from left to right, far from the window's
    // shape: it is laid out from top to bottom too, and the shape closer to the window's is
    // shown, with readable labels.
    const QRectF shown = view->area()->scene()->sceneRect().adjusted(20, 20, -20, -20);
    const QSize window = view->area()->viewport()->size();
    double mismatch[2] = {0, 0};
    for (LayoutDirection d : {LayoutDirection::LeftToRight, LayoutDirection::TopToBottom}) {
      QProcess dot;
      dot.start(QStringLiteral("dot"), {QStringLiteral("-Tplain")});
      dot.write(pictureDot(view->picture(), expected, Measure::Tst, DotPurpose::Layout, d).c_str());
      dot.closeWriteChannel();
      QVERIFY(dot.waitForFinished(30000));
      PictureLayout layout;
      std::string problem;
      QVERIFY(parsePlainLayout(dot.readAllStandardOutput().toStdString(),
                               static_cast<int>(view->picture().nodes.size()), layout, problem));
      mismatch[static_cast<int>(d)] = shapeMismatch(layout.width, layout.height, window.width(), window.height());
    }
    QVERIFY(mismatch[0] > kShapeMismatchLimit);
    QCOMPARE(shapeMismatch(shown.width(), shown.height(), window.width(), window.height()),
             std::min(mismatch[0], mismatch[1]));
    QVERIFY(view->smallestLabelPixels() >= kReadableLabelPixels - 1e-9);

    QSignalSpy finished(view, &CircuitView::layoutFinished);
    view->setReducedItems(20);
    QVERIFY(finished.wait(30000));
    expected = selectLeastTestable(view->picture(), 20, reducedNodeLimit(20));
    QCOMPARE(view->shownNodeCount(), static_cast<int>(expected.nodes.size()));
    QVERIFY(view->shownItemCount() < 40);
  }

  // The engine refuses a lower-case item type; the view still shows the structure, uncoloured.
  void designThatFailedToAnalyse() {
    REQUIRE_GRAPHVIZ();
    writeText(QStringLiteral("bad.cir"),
              "CIR bad a(in,8) z(out,8)\nITM f(add) x(in,8) o(out,8)\nLINK bad.a -> f.x\n"
              "LINK f.o -> bad.z\n");
    CircuitView* view = openAndView(QStringLiteral("bad.cir"));
    QVERIFY(view != nullptr);
    QVERIFY2(view->statusText().startsWith(QStringLiteral("The design has not been analysed")),
             qPrintable(view->statusText()));
    QCOMPARE(view->shownNodeCount(), 3);
    const Rgb grey = unknownColour();
    QCOMPARE(view->nodeFill(QStringLiteral("f")), QColor(grey.r, grey.g, grey.b));
  }

  void noDesignOpen() {
    click("ViewButton");
    QVERIFY(form->circuitView() != nullptr);
    QVERIFY(!form->circuitView()->layoutRunning());
    QCOMPARE(form->circuitView()->statusText(),
             QStringLiteral("No design is open: open one in the main window, then press View."));
  }

  void graphvizMissing() {
    typeAndEnter(example("example.cir"));
    PathOverride path(dir->filePath(QStringLiteral("nothing-here")).toLocal8Bit());
    click("ViewButton");
    CircuitView* view = form->circuitView();
    QVERIFY(!view->layoutRunning());
    QCOMPARE(view->statusText(),
             QStringLiteral("Graphviz's 'dot' was not found on PATH: install Graphviz (Debian "
                            "package graphviz) to see the picture."));
    QCOMPARE(view->shownNodeCount(), 0);
  }

  // Stand-ins for dot: one that fails, one that never ends (stopped by the time limit, and by
  // closing the view).
  void graphvizFailingOrHanging() {
    QVERIFY(QDir().mkdir(QStringLiteral("bin")));
    writeText(QStringLiteral("bin/dot"), "#!/bin/sh\necho 'Error: out of luck' >&2\nexit 3\n", true);
    typeAndEnter(example("example.cir"));
    const QByteArray fakeFirst = dir->filePath(QStringLiteral("bin")).toLocal8Bit() + ":" + qgetenv("PATH");
    PathOverride path(fakeFirst);
    CircuitView* view = openAndView(example("example.cir"), false);
    QVERIFY(view != nullptr);
    QCOMPARE(view->statusText(), QStringLiteral("Graphviz failed (exit status 3): Error: out of luck"));

    writeText(QStringLiteral("bin/dot"), "#!/bin/sh\nexec sleep 30\n", true);
    view->setLayoutTimeLimit(300);
    QSignalSpy finished(view, &CircuitView::layoutFinished);
    click("ViewButton");
    QVERIFY(view->layoutRunning());
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.first().first().toBool(), false);
    QVERIFY(!view->layoutRunning());
    QVERIFY(view->statusText().startsWith(QStringLiteral("Graphviz did not finish the layout")));

    view->setLayoutTimeLimit(60000);
    click("ViewButton");
    QVERIFY(view->layoutRunning());
    view->close();
    QVERIFY(!view->layoutRunning());
    // Closing the main window closes the view and ends its layout.
    click("ViewButton");
    QVERIFY(view->layoutRunning());
    form->close();
    QVERIFY(!view->isVisible());
    QVERIFY(!view->layoutRunning());
  }

  // Export runs Graphviz again on the shown picture with its legend.
  void exportWritesGraphvizFiles() {
    REQUIRE_GRAPHVIZ();
    CircuitView* view = openAndView(example("example.cir"));
    QVERIFY(view != nullptr);
    QString message;
    const QString svg = dir->filePath(QStringLiteral("c1.svg"));
    QVERIFY2(exportAndWait(view, svg, message), qPrintable(message));
    QCOMPARE(message, QStringLiteral("Picture written to %1.").arg(svg));
    QFile svgFile(svg);
    QVERIFY(svgFile.open(QIODevice::ReadOnly));
    const QByteArray svgText = svgFile.readAll();
    QVERIFY(svgText.contains("Generated by graphviz"));
    QVERIFY(svgText.contains("add1"));
    // The screen's legend: the continuous scale and both keys.
    QVERIFY(svgText.contains("linearGradient"));
    QVERIFY(svgText.contains("clock, select"));
    QVERIFY(svgText.contains("no values"));
    QVERIFY(!QFile::exists(svg + QStringLiteral(".part")));

    const QString png = dir->filePath(QStringLiteral("c1.png"));
    QVERIFY2(exportAndWait(view, png, message), qPrintable(message));
    QFile pngFile(png);
    QVERIFY(pngFile.open(QIODevice::ReadOnly));
    QCOMPARE(pngFile.read(4), QByteArray("\x89PNG"));

    QVERIFY(!exportAndWait(view, dir->filePath(QStringLiteral("c1.gif")), message));
    QCOMPARE(message, QStringLiteral("Export needs a file name ending in .svg or .png."));
    QVERIFY(!exportAndWait(view, dir->filePath(QStringLiteral("no/such/folder/c1.svg")), message));
    QVERIFY(message.startsWith(QStringLiteral("The picture could not be written to ")));
  }

  // Opening B after a search over A and a look at A's picture leaves no text of A in any
  // window: messages, status, plot, view, find field; after a failed open the view names no
  // design.
  void openingAnotherDesignLeavesNothingOfTheFirst() {
    REQUIRE_GRAPHVIZ();
    CircuitView* view = openAndView(example("example.cir"));
    QVERIFY(view != nullptr);
    click("CheckBox1");
    click("CheckBox4");
    find<QLineEdit>("Edit3")->setText(QStringLiteral("3"));
    click("Button5");
    QVERIFY(form->searchPlot() != nullptr && form->searchPlot()->isVisible());
    auto* findField = view->findChild<QLineEdit*>(QStringLiteral("ViewFind"));
    QTest::keyClicks(findField, QStringLiteral("r1"));
    QTest::keyClick(findField, Qt::Key_Return);

    QSignalSpy laidOut(view, &CircuitView::layoutFinished);
    typeAndEnter(example("alu.cir"));
    QVERIFY(laidOut.count() == 1 || laidOut.wait(30000));
    const QStringList texts =
        memoLines(find<QPlainTextEdit>("Memo2")) +
        QStringList{QString::fromStdString(form->text(Control::StatusBar1)),
                    QString::fromStdString(form->text(Control::Label14)), view->windowTitle(),
                    view->statusText(), view->pictureText(), findField->text(),
                    QString::fromStdString(form->searchPlot()->series().title())};
    for (const QString& text : texts) {
      QVERIFY2(!text.contains(QStringLiteral("c1")) && !text.contains(QStringLiteral("r1")) &&
                   !text.contains(QStringLiteral("example")),
               qPrintable(text));
    }
    QVERIFY(!form->searchPlot()->isVisible());
    QCOMPARE(form->searchPlot()->pointCount(), 0);
    QCOMPARE(view->windowTitle(), QStringLiteral("Vardex: circuit view of alu"));

    typeAndEnter(QStringLiteral("missing.cir"));
    QCOMPARE(view->windowTitle(), QStringLiteral("Vardex: circuit view"));
    QCOMPARE(view->shownNodeCount(), 0);
  }

  // One point per candidate, live; a new Run starts a new plot.
  void plotFollowsTheSearch() {
    typeAndEnter(example("example.cir"));
    click("CheckBox1");
    find<QLineEdit>("Edit3")->setText(QStringLiteral("4"));
    int seenDuringRun = -1;
    QTimer::singleShot(0, [&] {
      if (form->searchPlot() != nullptr) seenDuringRun = form->searchPlot()->pointCount();
    });
    click("Button5");
    SearchPlot* plot = form->searchPlot();
    QVERIFY(plot != nullptr);
    QCOMPARE(plot->objectName(), QStringLiteral("SearchPlot"));
    QVERIFY(plot->isVisible());
    QVERIFY(seenDuringRun >= 0 && seenDuringRun < 4);  // the plot was there while it ran
    QCOMPARE(plot->pointCount(), 4);
    QVERIFY(!plot->series().running());
    QCOMPARE(QString::fromStdString(plot->series().title()),
             QStringLiteral("Search over c1: 4 candidates, best 0.583 (targets: area 10 %, pin "
                            "4.8 %), finished"));
    click("Button5");
    QCOMPARE(plot->pointCount(), 4);
  }

  // Closing the main window while a search runs ends the search at once (the running engine
  // with it).
  void closingTheWindowStopsTheSearch() {
    typeAndEnter(example("example.cir"));
    click("CheckBox1");
    find<QLineEdit>("Edit3")->setText(QStringLiteral("200"));
    QTimer::singleShot(0, [&] { form->close(); });
    click("Button5");
    SearchPlot* plot = form->searchPlot();
    QVERIFY(plot != nullptr);
    QVERIFY(plot->pointCount() < 200);
    QVERIFY(memoLines(find<QPlainTextEdit>("Memo2"))
                .contains(QStringLiteral("Random search stopped: the window is closing; the logs "
                                         "keep what was written so far")));
  }

  // Writes the view of the design named by VARDEX_SCREENSHOT_DESIGN and the plot of a short
  // search on it to the files named by VARDEX_SCREENSHOT_VIEW and VARDEX_SCREENSHOT_PLOT.
  void screenshots() {
    REQUIRE_GRAPHVIZ();
    const QString design = qEnvironmentVariable("VARDEX_SCREENSHOT_DESIGN");
    const QString viewTarget = qEnvironmentVariable("VARDEX_SCREENSHOT_VIEW");
    const QString plotTarget = qEnvironmentVariable("VARDEX_SCREENSHOT_PLOT");
    if (design.isEmpty() || viewTarget.isEmpty() || plotTarget.isEmpty())
      QSKIP("VARDEX_SCREENSHOT_DESIGN, _VIEW and _PLOT not set");
    CircuitView* view = openAndView(design);
    QVERIFY(view != nullptr);
    view->resize(1100, 720);
    QApplication::processEvents();
    const QString measure = qEnvironmentVariable("VARDEX_SCREENSHOT_MEASURE");
    if (!measure.isEmpty())
      view->findChild<QComboBox*>(QStringLiteral("ViewMeasure"))->setCurrentText(measure);
    const QString focus = qEnvironmentVariable("VARDEX_SCREENSHOT_FIND");
    if (!focus.isEmpty()) {
      QVERIFY(view->findNode(focus));
      view->area()->zoomBy(0.6);
    }
    QApplication::processEvents();
    QVERIFY(view->grab().save(viewTarget));

    click("CheckBox1");
    click("CheckBox4");
    find<QLineEdit>("Edit3")->setText(QStringLiteral("40"));
    click("Button5");
    QVERIFY(form->searchPlot() != nullptr);
    form->searchPlot()->resize(640, 400);
    QApplication::processEvents();
    QVERIFY(form->searchPlot()->grab().save(plotTarget));
  }
};

QTEST_MAIN(VardexViewTest)
#include "vardex_view_test.moc"
