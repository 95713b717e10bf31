// The Run command driven through the vardex window like a user would: open the bundled example
// by typing its path, tick Scan and "Reflect design constraints during search", click Run, and
// read everything the search leaves behind (both logs, the message area, the details log, the
// last modified design), against the real engine, offscreen.
//
// The example has one register, r1, so every modification with scan is the same: r1 as a
// scan register in a chain of its own. With the window's defaults (10 iterations, 1 repetition,
// targets 10.0 and 4.8):
//   area as opened 68 (add1) + 56 (r1) + 30 (m1) = 154, with r1 scanned 68 + 88 + 30 = 186,
//   areaOverhead = 186 * 100 / 154 - 100 = 20.7792207792208;
//   pins as opened 8 + 8 + 1 + 1 + 8 = 26, with the three scan ports 29,
//   pinOverhead = 29 * 100 / 26 - 100 = 11.5384615384615;
//   the engine gives the scanned design tst 0.6898368744601941 in c1.json (0.690 in c1.par;
//   98 nodes, 100.0 % controllable, 93.9 % observable), and the search scores the full
//   precision: fitness = 0.68983687... / (1.107792... * 1.067384...) = 0.5834009883339982.
// Only the first modification beats the best of 0 (an equal fitness keeps the earlier best),
// and a best at iteration 0 does not extend the run: ten records in the search log, one in the
// best log.
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QtTest>
#include <cstdio>
#include <memory>
#include <string>

#include "Unit1.h"
#include "gui_support.h"
#include "search.h"

using guitest::memoLines;

namespace {

const QString kExample = QStringLiteral(EXAMPLES_DIR "/example.cir");
const char* const kSeed = "4242";

// The example as the design table holds it: one row per statement, tokens joined by a blank.
const QStringList kOpenedRows = {
    "CIR c1 a(in,8) b(in,8) clk(clk,1) s(sel,1) z(out,8)",
    "ITM add1(ADD) i1(in,8) i2(in,8) o(out,8)",
    "ITM r1(REG) d(in,8) c(clk,1) q(out,8)",
    "ITM m1(MUX) x(in,8) y(in,8) s(sel,1) o(out,8)",
    "LINK c1.a -> add1.i1 m1.y",
    "LINK c1.b -> add1.i2",
    "LINK add1.o -> r1.d",
    "LINK c1.clk -> r1.c",
    "LINK r1.q -> m1.x",
    "LINK c1.s -> m1.s",
    "LINK m1.o -> c1.z",
};

// The modified design of every modification: r1 scanned, one chain.
const char* const kModifiedDesign =
    "CIR c1 a(in,8) b(in,8) clk(clk,1) s(sel,1) z(out,8) SCAN_IN0(in,1) SCAN_OUT0(out,1) "
    "SCAN_MODE(sel,1)\n"
    "ITM add1(ADD) i1(in,8) i2(in,8) o(out,8)\n"
    "ITM r1(SREG) d(in,8) c(clk,1) q(out,8) SCAN_IN(in,1) SCAN_MODE(sel,1) SCAN_OUT(out,1)\n"
    "ITM m1(MUX) x(in,8) y(in,8) s(sel,1) o(out,8)\n"
    "LINK c1.a -> add1.i1 m1.y\n"
    "LINK c1.b -> add1.i2\n"
    "LINK add1.o -> r1.d\n"
    "LINK c1.clk -> r1.c\n"
    "LINK r1.q -> m1.x\n"
    "LINK c1.s -> m1.s\n"
    "LINK m1.o -> c1.z\n"
    "LINK c1.SCAN_MODE -> r1.SCAN_MODE\n"
    "LINK c1.SCAN_IN0 -> r1.SCAN_IN\n"
    "LINK r1.SCAN_OUT -> c1.SCAN_OUT0\n";

// What the engine writes for the modified design.
const char* const kModifiedPar = "'' 98 0.690 100.0 93.9 0.000 0.000 0.000 ";

// The n-th time stamp the logs ask for (counting from 0): each one differs, so a stamp taken
// at the wrong moment shows.
TimeStamp stampNumber(int n) {
  char time[32];
  std::snprintf(time, sizeof time, "08:%02d:%02d", n / 60, n % 60);
  return TimeStamp{"2031-05-17", time};
}
QString stampText(int n) {
  TimeStamp s = stampNumber(n);
  return QString::fromStdString(s.date + ", " + s.time);
}

// The record line of modification gen of run 0, stamped with time stamp n.
QString record(int gen, int n) {
  return QStringLiteral("---> r1 (tst: 0.689837, fit: 0.583401, run#: 0, iteration: %1, "
                        "total: %1) aOver: 20.779221 pOver: 11.538462 cRatio: 100.000000 "
                        "oRatio: 93.900000, #scan_chains: 1, #scan_regs: 1, DFT muxes placed "
                        "at: ---(Time-stamp: %2)\n")
      .arg(gen)
      .arg(stampText(n));
}

// One Run command's block in a log; start is the number of its first time stamp, areaTarget
// the text of "Area overhead (%)" when Run was clicked. The search log holds all ten records,
// the best log those of the given gens.
QString block(int start, const QList<int>& gens, const QString& areaTarget = "10.0") {
  QString text = "Started on " + stampText(start) + "\n" +
                 "Random search over circuit c1 (aOver constraint: " + areaTarget +
                 ", pOver constraint: 4.8)\n"
                 "#############\n"
                 "Random search over circuit c1\n";
  for (int gen : gens) text += record(gen, start + 1 + gen);
  text += "Time-stamp: " + stampText(start + 11) + "\n";
  text += "--------\n";
  return text;
}
const QList<int> kAllGens = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

QString readText(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("<cannot read %1>").arg(path);
  return QString::fromUtf8(f.readAll());
}

QStringList tableRows(const DesignTable& table) {
  QStringList rows;
  for (int r = 0; r < table.rowCount(); ++r) {
    QStringList tokens;
    for (const std::string& t : table.row(r)) tokens << QString::fromStdString(t);
    rows << tokens.join(QLatin1Char(' '));
  }
  return rows;
}

// Message area lines of a Run command with constraints reflected.
const QStringList kRunHeader = {"---> Evolution of best results for 'c1' circuit",
                                "(design constraints reflected:",
                                "searching best-testable DFT-organization",
                                "fulfilling given constraints)"};

// Details log lines of one run over the example with scan.
QStringList searchDetails() {
  QStringList lines = {"Original_design area is: 154", "Original_design nPIOs is: 26",
                       "Random search started...",
                       "Design constraints reflected during exploration"};
  for (int gen = 0; gen < 10; ++gen)
    lines << QStringLiteral("---> Modification number: %1").arg(gen)
          << "T: 0.689836874460194, nnodes: 98, conRatio: 100.0, obsRatio: 93.9, aOver: 0.000, pOver: 0.000"
          << "Design area is: 186 (overhead: 20.7792207792208 %)"
          << "Original_design nPIOs is: 29 (overhead: 11.5384615384615 %)";
  lines << "Random search finished...";
  return lines;
}

}  // namespace

// The best candidate's numbers as the message area shows them: rounded, the candidate numbered
// from 1 as in the plot.
const QString kBestNumbers = QStringLiteral("(F: 0.583, T: 0.69, Ao: 20.8 %, Po: 11.5 %, candidate 1)");

class VardexRunTest : public QObject, protected guitest::WindowFixture {
  Q_OBJECT

 private:
  QString design;  // the copy of the example in the working directory
  int stamps = 0;

  QStringList memo(const char* name) const { return memoLines(find<QPlainTextEdit>(name)); }

  // Opens the copy of the example as a user would and chooses scan with constraints reflected.
  void openAndChoose() {
    typeAndEnter(design);
    QCOMPARE(find<QLabel>("Label14")->text(), QStringLiteral("c1"));
    QVERIFY(find("Button5")->isEnabled());
    click("CheckBox1");
    click("CheckBox4");
    QVERIFY(find<QCheckBox>("CheckBox1")->isChecked());
    QVERIFY(find<QCheckBox>("CheckBox4")->isChecked());
  }

  // What every Run command over the example leaves in the window and the working directory.
  void checkWindowAfterRun(const QStringList& openedTable) {
    QCOMPARE(find<QLabel>("Label14")->text(), QStringLiteral("c1"));
    QCOMPARE(tableRows(form->state().designTable), openedTable);
    QCOMPARE(form->state().lastRow, 10);
    QCOMPARE(form->state().scanLayout, std::vector<std::string>{"r1"});
    QCOMPARE(form->state().bestFit, 0.6898368744601941 / ((1 + 0.01 * (20.779220779220779 - 10)) *
                                            (1 + 0.01 * (11.538461538461538 - 4.8))));
    QCOMPARE(readText(QStringLiteral("c1.mod")), QString::fromLatin1(kModifiedDesign));
    QCOMPARE(readText(QStringLiteral("c1.par")), QString::fromLatin1(kModifiedPar));
    QCOMPARE(readText(design), readText(kExample));
    QCOMPARE(find<QLineEdit>("Edit2")->text(), QStringLiteral("10"));
    QCOMPARE(find<QLineEdit>("Edit4")->text(), QStringLiteral("4.8"));
    QCOMPARE(QString::fromStdString(form->text(Control::StatusBar1)),
             QStringLiteral("Random search finished..."));
    QCOMPARE(find<QProgressBar>("ProgressBar1")->value(), 100);
    QVERIFY(find("Button5")->isEnabled());
  }

 private slots:
  void initTestCase() {
    qputenv("MORVEL", MORVEL_PATH);
    qunsetenv("MORVEL_ANALYSIS");  // the seed's analysis, whatever the caller's setting
    qputenv("VARDEX_SEED", kSeed);
    guitest::installQuietOffscreenWarnings();
  }

  void init() {
    dir = std::make_unique<guitest::ScratchWorkingDirectory>();
    QVERIFY(dir->isEntered());
    design = dir->filePath(QStringLiteral("example.cir"));
    QVERIFY(QFile::copy(kExample, design));
    stamps = 0;
    setTimeStampSource([this] { return stampNumber(stamps++); });
    form = std::make_unique<TForm1>();
    form->show();  // FormShow seeds the search's generator from VARDEX_SEED
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  }

  void cleanup() {
    form.reset();
    setTimeStampSource({});
    dir.reset();
  }

  void runWithScanAndReflectedConstraints() {
    openAndChoose();
    const QStringList openedTable = tableRows(form->state().designTable);
    QCOMPARE(openedTable, kOpenedRows);
    const QStringList openedDetails = memo("Memo1");
    QCOMPARE(openedDetails,
             QStringList({"Design successfully opened from '" + design + "' file",
                          "Filling rows from the file...", "Circuit name: c1", "Done", "",
                          "find-test"}));

    click("Button5");

    QCOMPARE(readText(QStringLiteral("c1_seach_all.txt")), block(0, kAllGens));
    QCOMPARE(readText(QStringLiteral("c1_search_best.txt")), block(0, {0}));
    QCOMPARE(stamps, 12);
    QCOMPARE(memo("Memo2"),
             kRunHeader + QStringList({"---> r1 " + kBestNumbers,
                                       "No. scan chains: 1, No. scan registers: 1, "
                                       "No. dft-muxes: 0",
                                       "Best of 10 candidates: r1 " + kBestNumbers}));
    QCOMPARE(memo("Memo1"), openedDetails + searchDetails());
    checkWindowAfterRun(openedTable);
  }

  // A second Run without reopening appends a second block to each log; its modifications only
  // equal the best of the first Run, so the best log's second block holds no record and the
  // message area announces the search and nothing more. The first run ended by setting the
  // area target to "10", and the second block logs the target as the field shows it.
  void secondRunAppendsAndKeepsTheBest() {
    openAndChoose();
    const QStringList openedTable = tableRows(form->state().designTable);
    click("Button5");
    click("Button5");

    QCOMPARE(readText(QStringLiteral("c1_seach_all.txt")), block(0, kAllGens) + block(12, kAllGens, "10"));
    QCOMPARE(readText(QStringLiteral("c1_search_best.txt")), block(0, {0}) + block(12, {}, "10"));
    QCOMPARE(memo("Memo2"), kRunHeader + QStringList({"Best of 10 candidates: r1 " + kBestNumbers}));
    checkWindowAfterRun(openedTable);
  }
};

QTEST_MAIN(VardexRunTest)
#include "vardex_run_test.moc"
