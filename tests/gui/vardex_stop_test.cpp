// Ending things in the vardex window, offscreen: closing the main window ends the program's
// event loop (with nothing open, and during a search whose engine hangs: the engine is ended
// too), and Stop ends a search within one candidate while the rest of the window ignores
// clicks.
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <cerrno>
#include <csignal>
#include <memory>

#include "SearchPlot.h"
#include "Unit1.h"
#include "gui_support.h"

using guitest::memoLines;

namespace {

const QString kExample = QStringLiteral(EXAMPLES_DIR "/example.cir");

void writeText(const QString& path, const QByteArray& text, bool executable = false) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(text);
  f.close();
  if (executable) f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
}

// A generated design: a pipeline of adder and register stages, so that every candidate has
// registers to scan.
QByteArray pipelineDesign(int stages) {
  QByteArray text = "CIR pipe a(in,8) clk(clk,1) z(out,8)\n";
  QByteArray links;
  QByteArray clocks = "LINK pipe.clk ->";
  QByteArray from = "pipe.a";
  for (int i = 0; i < stages; ++i) {
    const QByteArray n = QByteArray::number(i);
    text += "ITM f" + n + "(ADD) x(in,8) y(in,8) o(out,8)\n";
    text += "ITM r" + n + "(REG) d(in,8) c(clk,1) q(out,8)\n";
    links += "LINK " + from + " -> f" + n + ".x f" + n + ".y\nLINK f" + n + ".o -> r" + n + ".d\n";
    clocks += " r" + n + ".c";
    from = "r" + n + ".q";
  }
  return text + links + "LINK " + from + " -> pipe.z\n" + clocks + "\n";
}

// The window the program made (Form1) and a control of it.
template <typename W = QWidget>
W* programControl(const char* name) {
  return Form1 == nullptr ? nullptr : Form1->findChild<W*>(QString::fromLatin1(name));
}

void typeInto(QLineEdit* edit, const QString& text) {
  edit->clear();
  QTest::keyClicks(edit, text);
  QTest::keyClick(edit, Qt::Key_Return);
}

}  // namespace

class VardexStopTest : public QObject, protected guitest::WindowFixture {
  Q_OBJECT

 private:
  // Runs the program's own event loop (TForm1::runProgram, as main does) with first as its
  // first event; a loop that has not ended after 20 s is ended with status 99.
  int runProgramWith(const std::function<void()>& first) {
    QTimer::singleShot(0, first);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(20000);
    return TForm1::runProgram(*qApp);
  }

 private slots:
  void initTestCase() {
    qputenv("MORVEL", MORVEL_PATH);
    qunsetenv("MORVEL_ANALYSIS");  // the seed's analysis, whatever the caller's setting
    guitest::installQuietOffscreenWarnings();
  }
  void init() { dir = std::make_unique<guitest::ScratchWorkingDirectory>(); }
  void cleanup() { closeWindow(); }

  void closingTheEmptyWindowEndsTheProgram() {
    const int status = runProgramWith([] { QTimer::singleShot(50, [] { Form1->close(); }); });
    QCOMPARE(status, 0);
    QVERIFY(Form1 == nullptr);
  }

  // The engine of the first candidate hangs; closing the window ends it, the search and the
  // program within a second.
  void closingDuringASearchEndsTheEngineAndTheProgram() {
    const QString engine = dir->filePath(QStringLiteral("engine"));
    writeText(engine,
              "#!/bin/sh\n[ -e hang ] && { echo $$ > engine.pid; exec sleep 30; }\n"
              "exec '" MORVEL_PATH "' \"$@\"\n",
              true);
    qputenv("MORVEL", engine.toLocal8Bit());
    QElapsedTimer sinceClose;
    QStringList memo2;
    const int status = runProgramWith([&] {
      typeInto(programControl<QLineEdit>("Edit1"), kExample);
      writeText(QStringLiteral("hang"), "");
      QTest::mouseClick(programControl("CheckBox1"), Qt::LeftButton);
      QTimer::singleShot(300, [&] {
        sinceClose.start();
        Form1->close();
      });
      QTest::mouseClick(programControl("Button5"), Qt::LeftButton);  // returns once stopped
      memo2 = memoLines(programControl<QPlainTextEdit>("Memo2"));
    });
    qputenv("MORVEL", MORVEL_PATH);
    QCOMPARE(status, 0);
    QVERIFY2(sinceClose.elapsed() < 1000, qPrintable(QString::number(sinceClose.elapsed())));
    QVERIFY(memo2.contains(QStringLiteral(
        "Random search stopped: the window is closing; the logs keep what was written so far")));
    QFile pidFile(QStringLiteral("engine.pid"));
    QVERIFY(pidFile.open(QIODevice::ReadOnly));
    const pid_t pid = static_cast<pid_t>(pidFile.readAll().trimmed().toLong());
    QVERIFY(pid > 0);
    QCOMPARE(kill(pid, 0), -1);  // ended and reaped
    QCOMPARE(errno, ESRCH);
  }

  // Stop, clicked after two candidates of a generated design, ends the search before the
  // candidate after the running one; during the search the pointer shows that vardex is busy
  // and every other control ignores clicks.
  void stopEndsTheSearchWithinOneCandidate() {
    openWindow();
    writeText(QStringLiteral("pipe.cir"), pipelineDesign(12));
    typeAndEnter(QStringLiteral("pipe.cir"));
    QVERIFY(find("Button5")->isEnabled());
    QVERIFY(!find("StopButton")->isEnabled());
    click("CheckBox1");
    find<QLineEdit>("Edit3")->setText(QStringLiteral("500"));
    int pointsAtStop = -1;
    bool stopEnabled = false;
    bool busyPointer = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, [&] {
      SearchPlot* plot = form->searchPlot();
      if (pointsAtStop >= 0 || plot == nullptr || plot->pointCount() < 2) return;
      click("CheckBox2");  // ignored while the search runs
      stopEnabled = find("StopButton")->isEnabled();
      busyPointer = form->cursor().shape() == Qt::BusyCursor;
      pointsAtStop = plot->pointCount();
      click("StopButton");
    });
    poll.start(5);
    click("Button5");
    poll.stop();
    QVERIFY(stopEnabled);
    QVERIFY(busyPointer);
    QCOMPARE(form->cursor().shape(), Qt::ArrowCursor);
    QVERIFY(pointsAtStop >= 2);
    QVERIFY2(form->searchPlot()->pointCount() <= pointsAtStop + 1,
             qPrintable(QString::number(form->searchPlot()->pointCount())));
    QVERIFY(!find<QCheckBox>("CheckBox2")->isChecked());
    const QStringList memo2 = memoLines(find<QPlainTextEdit>("Memo2"));
    QVERIFY(memo2.size() >= 2);
    QCOMPARE(memo2.at(memo2.size() - 2),
             QStringLiteral("Random search stopped by the user; the logs keep what was written so far"));
    QVERIFY2(memo2.back().startsWith(QStringLiteral("Best of %1 candidates: ")
                                         .arg(form->searchPlot()->pointCount())),
             qPrintable(memo2.back()));
    QVERIFY(!find("StopButton")->isEnabled());
    QVERIFY(find("Button5")->isEnabled());
    const QString title = QString::fromStdString(form->searchPlot()->series().title());
    QVERIFY2(title.endsWith(QStringLiteral(", stopped")), qPrintable(title));
  }
};

QTEST_MAIN(VardexStopTest)
#include "vardex_stop_test.moc"
