// The vardex window, driven like a user would (typing, Enter, clicks) against the real engine,
// offscreen. Each test runs in a fresh working directory with a fresh window.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QtTest>
#include <memory>
#include <stdexcept>

#include "Unit1.h"
#include "gui_support.h"
#include "test_designs.h"

using guitest::memoLines;
using testdesigns::kSecondDesign;

namespace {

// EXAMPLES_DIR has to be a string literal macro, since the two pieces are joined at compile time.
// Each test works in a directory of its own, so a relative path here would be looked up there.
const QString kExample = QStringLiteral(EXAMPLES_DIR "/example.cir");

// A failed QVERIFY returns from this helper only: the test is marked as failed, but its caller
// goes on. The file is closed, and so flushed, when f goes out of scope, which is before the
// window is told to open it.
void writeText(const QString& path, const char* text) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(text);
}

// A control's own visible and enabled flags (whatever its group's).
bool ownVisible(const QWidget* w) { return w->isVisibleTo(w->parentWidget()); }
// An explicit setEnabled(false) sets WA_ForceDisabled on the widget itself, whereas isEnabled()
// also turns false for a child of a disabled group. Testing the attribute tells the two cases
// apart.
bool ownEnabled(const QWidget* w) { return !w->testAttribute(Qt::WA_ForceDisabled); }

}  // namespace

// Checks the window from outside: a test types or clicks through the helpers of WindowFixture,
// then compares the widgets, the form's own text() and state(), and the files left in the working
// directory. Qt Test calls the private slots by itself; a slot whose name ends in _data fills the
// rows for the slot of the same name, which then runs once per row. No test may rely on what
// another one left behind.
class VardexWindowTest : public QObject, protected guitest::WindowFixture {
  Q_OBJECT

 private:
  QPlainTextEdit* memo(const char* name) const { return find<QPlainTextEdit>(name); }

 private slots:
  // Runs once, before the first init(), so the environment is settled before a window is opened.
  void initTestCase() {
    qputenv("MORVEL", MORVEL_PATH);
    qunsetenv("MORVEL_ANALYSIS");  // the seed's analysis, whatever the caller's setting
    guitest::installQuietOffscreenWarnings();
  }

  // Qt Test calls this before each test and also before each data row, and cleanup() after it even
  // when the test failed. A test can therefore stop at a failed check, or leave boxes ticked,
  // without affecting the next one.
  void init() { openWindow(); }
  void cleanup() { closeWindow(); }

  void windowFrame() {
    QCOMPARE(form->windowTitle(), QStringLiteral("Vardex: Vardex tool"));
    // The size is checked together with equal minimum and maximum sizes, which is what keeps the
    // user from resizing the window.
    QCOMPARE(form->size(), QSize(251, 721));
    QCOMPARE(form->minimumSize(), QSize(251, 721));
    QCOMPARE(form->maximumSize(), QSize(251, 721));
    Qt::WindowFlags flags = form->windowFlags();
    // The window type is a value spread over several bits, not one flag: Qt::Tool shares bits with
    // Qt::Window and Qt::Dialog. Masking out the whole type and comparing it is needed, as a plain
    // test of flags & Qt::Tool would also succeed for an ordinary window.
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
  }

  void startState_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("enabled");
    // The visible and enabled columns hold a control's own flags, so a row can say true for a
    // control that the user can't see at the start because the group around it is hidden. The
    // control's name also serves as the row's name in the test report.
    const struct {
      const char* name;
      const char* caption;
      bool visible, enabled;
    } rows[] = {
        {"Label15", "Analyzed", true, true},
        {"Label16", "circuit:", true, true},
        {"Label14", "", true, true},
        {"GroupBox1", "Details", true, true},
        {"Memo1", "", false, true},
        {"Button2", "Clear details", false, true},
        {"Button4", "Clear all", false, true},
        {"GroupBox3", "Search parameters", true, true},
        {"Label9", "# iterations", true, true},
        {"Edit3", "10", true, true},
        {"Label4", "# repetitions", true, true},
        {"Edit5", "1", true, true},
        {"Label17", "dft-mux prob.", true, false},
        {"Edit10", "1", true, false},
        {"Label18", "dft-mux width", true, false},
        {"Edit11", "16", true, false},
        {"Label7", "Auto-search", false, true},
        {"CheckBox8", "", false, true},
        {"Label10", "AO-step (%)", false, false},
        {"Edit7", "5", false, false},
        {"Label11", "PO-step (%)", false, false},
        {"Edit6", "5", false, false},
        {"Label12", "AO-end (%)", false, false},
        {"Edit8", "15", false, false},
        {"Label13", "PO-end (%)", false, false},
        {"Edit9", "30", false, false},
        {"GroupBox2", "DFT selection", true, true},
        {"Label1", "Scan", true, true},
        {"CheckBox1", "", true, true},
        {"ComboBox1", "full", false, false},
        {"Label2", "Test point insertion", true, true},
        {"CheckBox2", "", true, true},
        {"Label3", "BIST", true, false},
        {"CheckBox3", "", true, false},
        {"CheckBox4", "Reflect design constraints during search", true, true},
        {"GroupBox4", "Design constraints", false, false},
        {"Label5", "Area overhead (%)", true, true},
        {"Edit2", "10.0", true, true},
        {"Label6", "Pin overhead (%)", true, true},
        {"Edit4", "4.8", true, true},
        {"Label8", "Maximal testability at minimal:", true, true},
        {"CheckBox5", "total overhead", true, true},
        {"CheckBox6", "area overhead", true, true},
        {"CheckBox7", "pin overhead", true, true},
        {"Button5", "Run", true, false},
        {"StopButton", "Stop", true, false},
        {"AnalysisBox", "seed", true, true},
        {"ProgressBar1", "10", true, true},
        {"Edit1", "", true, true},
        {"Button1", "Browse", true, true},
        {"StatusBar1", "Welcome to Vardex!", true, true},
        {"Button3", "...test...", false, true},
    };
    for (const auto& r : rows)
      QTest::newRow(r.name) << QString::fromLatin1(r.name) << QString::fromLatin1(r.caption)
                            << r.visible << r.enabled;
  }

  void startState() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(bool, visible);
    QFETCH(bool, enabled);
    QWidget* w = form->findChild<QWidget*>(name);
    // The check must come before the casts below: it ends the test with the name of the missing
    // control instead of passing a null widget on.
    QVERIFY2(w != nullptr, qPrintable(name));
    // The caption is whatever the kind of widget shows as its text, so one table column serves
    // them all. Edit3 goes through the line edit branch and gives "10"; ProgressBar1 has the
    // number 10, which is turned into "10" to match its row. A widget of another kind leaves this
    // empty.
    QString shown;
    if (auto* l = qobject_cast<QLabel*>(w)) shown = l->text();
    else if (auto* e = qobject_cast<QLineEdit*>(w)) shown = e->text();
    else if (auto* b = qobject_cast<QAbstractButton*>(w)) shown = b->text();
    else if (auto* g = qobject_cast<QGroupBox*>(w)) shown = g->title();
    else if (auto* c = qobject_cast<QComboBox*>(w)) shown = c->currentText();
    else if (auto* p = qobject_cast<QProgressBar*>(w)) shown = QString::number(p->value());
    else if (auto* m = qobject_cast<QPlainTextEdit*>(w)) shown = m->toPlainText();
    else if (qobject_cast<QStatusBar*>(w)) shown = QString::fromStdString(form->text(Control::StatusBar1));
    QCOMPARE(shown, caption);
    QCOMPARE(ownVisible(w), visible);
    QCOMPARE(ownEnabled(w), enabled);
    // Holds for the check boxes among the rows, which have no column for their state: they all
    // have to start unticked.
    if (auto* box = qobject_cast<QCheckBox*>(w)) QVERIFY(!box->isChecked());
  }

  void startDetails() {
    QCOMPARE(memoLines(memo("Memo2")),
             QStringList({"", "               Welcome to Vardex!", ""}));
    QVERIFY(memo("Memo1")->isReadOnly());
    QCOMPARE(memo("Memo1")->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(memo("Memo2")->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    auto* combo = find<QComboBox>("ComboBox1");
    QCOMPARE(combo->count(), 2);
    QCOMPARE(combo->itemText(0), QStringLiteral("full"));
    QCOMPARE(combo->itemText(1), QStringLiteral("partial"));
    auto* progress = find<QProgressBar>("ProgressBar1");
    QCOMPARE(progress->minimum(), 0);
    QCOMPARE(progress->maximum(), 100);
    QFont nameFont = find("Label14")->font();
    QVERIFY(nameFont.bold());
    // pixelSize() gives -1 for a font whose size was set in points, so this also requires the size
    // to be set in pixels.
    QCOMPARE(nameFont.pixelSize(), 16);
    QVERIFY(find("Button3")->font().bold());
    QVERIFY(form->state().registerNames.empty());
    QVERIFY(form->state().scanLayout.empty());
  }

  // Every caption fits its control and the control lies inside the window, with everything
  // that can ever be shown made visible.
  void captionsAreReadable() {
    // Ticking this box brings up the constraints group and the auto-search controls through the
    // window's own handler; the loop below shows the remaining hidden controls directly.
    find<QCheckBox>("CheckBox4")->setChecked(true);
    for (const char* name : {"Button2", "Button4", "Button3", "ComboBox1"}) find(name)->show();
    QApplication::processEvents();
    const QRect window(QPoint(0, 0), form->size());
    for (QWidget* w : form->findChildren<QWidget*>()) {
      // isVisible() is false as soon as a parent is hidden, so the four show() calls and the
      // ticked box above decide how much is measured here.
      if (w->objectName().isEmpty() || !w->isVisible()) continue;
      const QString name = w->objectName();
      // The position is mapped into the form's coordinates because a control inside a group counts
      // its own from the group's corner.
      const QRect place(w->mapTo(form.get(), QPoint(0, 0)), w->size());
      QVERIFY2(window.contains(place), qPrintable(name));
      auto* label = qobject_cast<QLabel*>(w);
      if (label && label->wordWrap()) {
        // A wrapped label has a given width, so the text can overflow only downwards: the height
        // it needs at that width is compared with the height it has.
        QVERIFY2(label->heightForWidth(label->width()) <= label->height(), qPrintable(name));
      } else if (auto* button = qobject_cast<QPushButton*>(w)) {
        // The text needs 8 pixels to spare: a caption 40 pixels wide asks for a button of at least
        // 48. The size hint isn't used for push buttons, since it includes the style's own
        // generous padding.
        QVERIFY2(w->width() >= button->fontMetrics().horizontalAdvance(button->text()) + 8,
                 qPrintable(name));
        QVERIFY2(w->height() >= button->fontMetrics().height(), qPrintable(name));
      } else if (label || qobject_cast<QAbstractButton*>(w)) {
        // For plain labels and check boxes the size hint is the right measure, as for a check box
        // it counts the indicator beside the text too.
        QVERIFY2(w->width() >= w->sizeHint().width(), qPrintable(name));
        QVERIFY2(w->height() >= w->sizeHint().height(), qPrintable(name));
      } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
        QVERIFY2(g->width() >= g->fontMetrics().horizontalAdvance(g->title()) + 8, qPrintable(name));
      } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
        if (name != QLatin1String("Edit1"))
          QVERIFY2(e->width() >= e->fontMetrics().horizontalAdvance(e->text()) + 8, qPrintable(name));
      }
    }
  }

  // A long circuit name and a long error are shown whole in a smaller font or elided with the
  // whole text as their tool tip, never cut at the window's edge; the window reads them whole.
  void longTextsAreNotClipped() {
    // Opening a file in a folder that doesn't exist puts a long error, with the whole path in it,
    // into the status bar.
    typeAndEnter(QStringLiteral("no/such/folder/with/a/long/name/design-that-is-missing.cir"));
    const QString name = QStringLiteral("diffeq_paj_convert_with_a_long_name");
    form->setText(Control::Label14, name.toStdString());
    auto* label14 = find<QLabel>("Label14");
    auto* status = find<QLabel>("StatusText");
    const QString error = QStringLiteral(
        "ERROR: Cannot open file 'no/such/folder/with/a/long/name/design-that-is-missing.cir' "
        "for reading!");
    // text() has to give back the full string, although the label on the screen holds a shortened
    // one. Code that reads the window through text() depends on this.
    QCOMPARE(QString::fromStdString(form->text(Control::StatusBar1)), error);
    QCOMPARE(QString::fromStdString(form->text(Control::Label14)), name);
    for (QLabel* label : {label14, status}) {
      // Measures what the label shows now in the font it has now, against the room inside its
      // margins.
      QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width());
      QVERIFY(label->text().contains(QChar(0x2026)));  // elided
    }
    QCOMPARE(label14->toolTip(), name);
    QCOMPARE(status->toolTip(), error);
    // QFontInfo reports the font really used rather than the one asked for. The label starts at 16
    // pixels, as startDetails() checks.
    QVERIFY(QFontInfo(label14->font()).pixelSize() < 16);  // a smaller font first
  }

  void typingOpensNothingUntilEnter() {
    auto* edit1 = find<QLineEdit>("Edit1");
    edit1->clear();
    // Sends the characters as key presses without a closing Enter. The empty Memo1 and the
    // disabled Run button below show that no opening was attempted on the way.
    QTest::keyClicks(edit1, kExample);
    QCOMPARE(edit1->text(), kExample);
    QVERIFY(memoLines(memo("Memo1")).isEmpty());
    QVERIFY(!find("Button5")->isEnabled());
  }

  void openExampleWithEnter() {
    // The field's hint is a placeholder: the field itself is empty.
    QCOMPARE(find<QLineEdit>("Edit1")->placeholderText(), QStringLiteral("name and path of an input file"));
    typeAndEnter(kExample);
    QCOMPARE(find<QLabel>("Label14")->text(), QStringLiteral("c1"));
    QVERIFY(find("Button5")->isEnabled());
    QVERIFY(ownVisible(find("Button4")));
    QCOMPARE(memoLines(memo("Memo1")),
             QStringList({"Design successfully opened from '" + kExample + "' file",
                          "Filling rows from the file...", "Circuit name: c1", "Done", "",
                          "find-test"}));
    // Opening starts the message area afresh; the status bar says the design is ready.
    QVERIFY(memoLines(memo("Memo2")).isEmpty());
    QCOMPARE(QString::fromStdString(form->text(Control::StatusBar1)),
             QStringLiteral("Circuit c1 opened and analysed"));
    QCOMPARE(form->state().parResult.nnodes, std::string("92"));
    // The output is named after the circuit, not after the input file: example.cir describes c1,
    // hence c1.txt.
    QVERIFY(QFile::exists(dir->filePath(QStringLiteral("c1.txt"))));

    // "Clear all" empties the message area.
    form->appendLine(Control::Memo2, "a message");
    // The message area is already empty after opening, so a line is added first; otherwise the
    // click would have nothing to clear and the check would pass regardless.
    click("Button4");
    QVERIFY(memoLines(memo("Memo2")).isEmpty());
  }

  void secondDesignReplacesTheFirst() {
    // The first design must really be open, or the checks below would not show that its data is
    // replaced rather than added to.
    typeAndEnter(kExample);
    QVERIFY(find("Button5")->isEnabled());
    writeText(dir->filePath(QStringLiteral("two.cir")), kSecondDesign);
    typeAndEnter(QStringLiteral("two.cir"));
    const VardexState& st = form->state();
    QCOMPARE(find<QLabel>("Label14")->text(), QStringLiteral("top"));
    QCOMPARE(st.circuitName, std::string("top"));
    QCOMPARE(st.designTable.rowCount(), 9);
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // commas inside the braces. The comparison is by order as well as by content.
    QCOMPARE(st.registerNames, (std::vector<std::string>{"ra", "rb"}));
    QCOMPARE(st.fuNames, (std::vector<std::string>{"sub1"}));
    QCOMPARE(st.uncontrFuPorts, (std::vector<std::string>{"sub1.o", "sub1.b"}));
    QVERIFY(st.scanLayout.empty());
    // Memo1 keeps its log across openings, unlike Memo2. The first design wrote six lines, the
    // blank one included, so mid(6) leaves only the second design's.
    QCOMPARE(memoLines(memo("Memo1")).mid(6),
             QStringList({"Design successfully opened from 'two.cir' file",
                          "Filling rows from the file...", "Circuit name: top", "Done", "",
                          "find-test"}));
  }

  // A row names one of the three boxes and the controls it switches off. The box itself is not
  // among them, and one edit field stays usable for the two single overheads: Edit4 for CheckBox6,
  // Edit2 for CheckBox7.
  void objectiveBoxes_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QStringList>("disabled");
    QTest::newRow("total overhead")
        << "CheckBox5"
        << QStringList({"Edit2", "Edit4", "Label5", "Label6", "CheckBox6", "CheckBox7"});
    QTest::newRow("area overhead")
        << "CheckBox6" << QStringList({"Edit2", "Label5", "Label6", "CheckBox5", "CheckBox7"});
    QTest::newRow("pin overhead")
        << "CheckBox7" << QStringList({"Edit4", "Label5", "Label6", "CheckBox5", "CheckBox6"});
  }

  void objectiveBoxes() {
    QFETCH(QString, box);
    QFETCH(QStringList, disabled);
    const QStringList watched = {"Edit2",     "Edit4",     "Label5",    "Label6",
                                 "CheckBox5", "CheckBox6", "CheckBox7", "CheckBox8"};
    // The boxes sit among controls that are hidden at the start, and a mouse click has an effect
    // only on a control that is shown and enabled.
    click("CheckBox4");
    QVERIFY(find("GroupBox4")->isVisible());
    QVERIFY(find("CheckBox8")->isVisible());
    QTest::mouseClick(find(box.toLatin1().constData()), Qt::LeftButton);
    QVERIFY(find<QCheckBox>(box.toLatin1().constData())->isChecked());
    for (const QString& name : watched) {
      // CheckBox8 is switched off by all three boxes, so it is handled here instead of in the
      // rows. With CheckBox6 ticked, Edit2 is listed and must be disabled, Edit4 is not and must
      // be enabled, and CheckBox8 must be disabled.
      bool expected = !disabled.contains(name) && name != QLatin1String("CheckBox8");
      QVERIFY2(ownEnabled(form->findChild<QWidget*>(name)) == expected, qPrintable(name));
    }
    QVERIFY(!find<QCheckBox>("CheckBox8")->isChecked());
    // The second click unticks the box and has to undo the first completely, so every watched
    // control is enabled again.
    QTest::mouseClick(find(box.toLatin1().constData()), Qt::LeftButton);
    for (const QString& name : watched)
      QVERIFY2(ownEnabled(form->findChild<QWidget*>(name)), qPrintable(name));
    QVERIFY(!find<QCheckBox>("CheckBox8")->isChecked());
  }

  // Auto-search swaps two sets of controls: its own step and end fields come alive while the fixed
  // limits and the objective boxes freeze, and a second click swaps them back. Both sets are
  // checked after each click, so a handler that changes just one of them is caught.
  void autoSearch() {
    click("CheckBox4");
    const QStringList fields = {"Edit6",   "Edit7",   "Edit8",   "Edit9",
                                "Label10", "Label11", "Label12", "Label13"};
    const QStringList frozen = {"Edit2",     "Edit4",     "Label5",   "Label6",
                                "CheckBox5", "CheckBox6", "CheckBox7"};
    for (const QString& name : fields) {
      // Before auto-search is ticked its fields can be seen but not used, so visibility and
      // enabling are checked separately.
      QVERIFY2(form->findChild<QWidget*>(name)->isVisible(), qPrintable(name));
      QVERIFY2(!ownEnabled(form->findChild<QWidget*>(name)), qPrintable(name));
    }
    click("CheckBox8");
    for (const QString& name : fields)
      QVERIFY2(ownEnabled(form->findChild<QWidget*>(name)), qPrintable(name));
    for (const QString& name : frozen)
      QVERIFY2(!ownEnabled(form->findChild<QWidget*>(name)), qPrintable(name));
    click("CheckBox8");
    for (const QString& name : fields)
      QVERIFY2(!ownEnabled(form->findChild<QWidget*>(name)), qPrintable(name));
    for (const QString& name : frozen)
      QVERIFY2(ownEnabled(form->findChild<QWidget*>(name)), qPrintable(name));
  }

  void reflectConstraints() {
    click("CheckBox4");
    QVERIFY(find("GroupBox4")->isVisible());
    // The group is both hidden and disabled at the start, and this box has to change the two
    // together, in both directions.
    QVERIFY(ownEnabled(find("GroupBox4")));
    for (const char* name : {"Label7", "CheckBox8", "Label10", "Edit7", "Label11", "Edit6",
                             "Label12", "Edit8", "Label13", "Edit9"})
      QVERIFY2(find(name)->isVisible(), name);
    click("CheckBox4");
    QVERIFY(!find("GroupBox4")->isVisible());
    QVERIFY(!ownEnabled(find("GroupBox4")));
    for (const char* name : {"Label7", "CheckBox8", "Label10", "Edit7", "Label11", "Edit6",
                             "Label12", "Edit8", "Label13", "Edit9"})
      QVERIFY2(!find(name)->isVisible(), name);
  }

  void techniques() {
    click("CheckBox1");
    QVERIFY(ownEnabled(find("ComboBox1")));
    // Ticking the scan box enables the full/partial choice but leaves it hidden, as it was at the
    // start.
    QVERIFY(!ownVisible(find("ComboBox1")));
    click("CheckBox2");
    for (const char* name : {"Edit10", "Edit11", "Label17", "Label18"})
      QVERIFY2(ownEnabled(find(name)), name);
    click("CheckBox2");
    for (const char* name : {"Edit10", "Edit11", "Label17", "Label18"})
      QVERIFY2(!ownEnabled(find(name)), name);
    click("CheckBox3");  // disabled: nothing happens
    QVERIFY(!find<QCheckBox>("CheckBox3")->isChecked());
  }

  // The handlers invert the enabled flags instead of setting them, so one call too many would
  // leave the controls the wrong way round. CheckBox8 is the witness: disabled after one call, it
  // would be enabled again after a second.
  void setCheckedRaisesTheHandlerOnlyOnChange() {
    form->setChecked(Control::CheckBox4, true);
    form->setChecked(Control::CheckBox5, true);
    QVERIFY(!ownEnabled(find("CheckBox8")));
    form->setChecked(Control::CheckBox5, true);  // no change, no second inversion
    QVERIFY(!ownEnabled(find("CheckBox8")));
    form->setChecked(Control::CheckBox5, false);
    QVERIFY(ownEnabled(find("CheckBox8")));
  }

  void missingFile() {
    QElapsedTimer timer;
    timer.start();
    typeAndEnter(QStringLiteral("missing.cir"));
    // The time is read after the call has returned, so this catches an opening that waits too
    // long, but cannot break off one that hangs.
    QVERIFY(timer.elapsed() < 10000);
    const QString line = QStringLiteral("ERROR: Cannot open file 'missing.cir' for reading!");
    // Only the error and a blank line are logged: none of the usual opening lines may appear.
    QCOMPARE(memoLines(memo("Memo1")), QStringList({line, ""}));
    QCOMPARE(memoLines(memo("Memo2")).last(), line);
    QCOMPARE(QString::fromStdString(form->text(Control::StatusBar1)), line);
    QVERIFY(!find("Button5")->isEnabled());
    QVERIFY(!ownVisible(find("Button4")));
    QCOMPARE(find<QLabel>("Label14")->text(), QString());
  }

  void designTheEngineRejects() {
    // Unlike in missingFile(), the file exists and can be read, so the failure comes from its
    // content.
    writeText(dir->filePath(QStringLiteral("bad.cir")),
              "CIR bad a(in,8)\nITM x(FOO) q(out,8)\nLINK bad.a -> x.q\n");
    QElapsedTimer timer;
    timer.start();
    typeAndEnter(QStringLiteral("bad.cir"));
    QVERIFY(timer.elapsed() < 10000);
    QVERIFY(!find("Button5")->isEnabled());
    QVERIFY(!ownVisible(find("Button4")));
    const QString status = QString::fromStdString(form->text(Control::StatusBar1));
    // The exact wording is left open; the message only has to name the file, and the status bar
    // and the last line of Memo2 must agree.
    QVERIFY(status.contains(QStringLiteral("bad.cir")));
    QCOMPARE(memoLines(memo("Memo2")).last(), status);
  }

  void browse() {
    QVERIFY(QDir().mkdir(QStringLiteral("designs")));
    const QString chosen = QDir(QStringLiteral("designs")).absoluteFilePath("ex.cir");
    QVERIFY(QFile::copy(kExample, chosen));
    // Taken before the click, because choosing a file moves the program's working directory.
    const QString start = QDir::currentPath();
    QString offered;
    // Replaces the file dialog, which would otherwise wait for a user. The lambda refers to local
    // variables of this test, so it must not be called once the test has returned.
    form->fileChooser = [&](const QString& initial) {
      offered = initial;
      return chosen;
    };
    click("Button1");
    QCOMPARE(offered, start);
    QCOMPARE(QDir::currentPath(), QFileInfo(chosen).absolutePath());
    QCOMPARE(find<QLineEdit>("Edit1")->text(), chosen);
    QVERIFY(find("Button5")->isEnabled());
    // The relative name is looked up in the directory just entered, so the output has to be beside
    // the chosen design, not where the test began.
    QVERIFY(QFile::exists(QStringLiteral("c1.par")));
  }

  // A Verilog file is imported beside itself and the description it gives is opened.
  void openVerilogWithEnter() {
#ifdef VARDEX_HAS_IMPORTER
    QVERIFY(QFile::copy(QStringLiteral(EXAMPLES_DIR "/accumulator.v"),
                        QStringLiteral("accumulator.v")));
    typeAndEnter(QStringLiteral("accumulator.v"));
    QCOMPARE(find<QLabel>("Label14")->text(), QStringLiteral("accumulator"));
    QVERIFY(find("Button5")->isEnabled());
    // The field keeps the Verilog name the user typed, while the state further down records the
    // generated accumulator.cir as the input.
    QCOMPARE(find<QLineEdit>("Edit1")->text(), QStringLiteral("accumulator.v"));
    QCOMPARE(memoLines(memo("Memo1")),
             QStringList({"verilog2cir: wrote accumulator.cir: circuit accumulator, 4 items (ADD "
                          "1, COMP 1, REG 1, MUX 1), 6 primary ports, 11 links",
                          "Design successfully opened from 'accumulator.cir' file",
                          "Filling rows from the file...", "Circuit name: accumulator", "Done",
                          "", "find-test"}));
    QCOMPARE(form->state().inputFileName, std::string("accumulator.cir"));
    QVERIFY(QFile::exists(QStringLiteral("accumulator.par")));
#else
    QSKIP("vardex is built without the Verilog importer");
#endif
  }

  void errorEscapingAHandlerIsShownAndTheWindowGoesOn() {
    QString shown;
    // Queued before guarded() is called, because the message box blocks there in an event loop of
    // its own. That loop runs this callback, which reads the text and closes the box so that
    // guarded() can return.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // Without a message box the text stays empty, and the comparison below fails.
      if (box == nullptr) return;
      shown = box->text();
      box->accept();
    });
    form->guarded([] { throw std::runtime_error("something broke"); });
    QCOMPARE(shown, QStringLiteral("something broke"));
    // A complete opening after the error shows that the window still works.
    typeAndEnter(kExample);
    QVERIFY(find("Button5")->isEnabled());
  }

  // Writes the window after opening the example to the file named by VARDEX_SCREENSHOT.
  void screenshot() {
    const QString target = qEnvironmentVariable("VARDEX_SCREENSHOT");
    // An empty variable counts as unset, so an ordinary run skips this test rather than failing
    // it.
    if (target.isEmpty()) QSKIP("VARDEX_SCREENSHOT not set");
    // The copy lets the design be opened by its short name, which is then what the field shows in
    // the picture.
    QVERIFY(QFile::copy(kExample, QStringLiteral("example.cir")));
    typeAndEnter(QStringLiteral("example.cir"));
    QVERIFY(find("Button5")->isEnabled());
    click("CheckBox4");
    QApplication::processEvents();
    // save() picks the image format from the file name's suffix and returns false on failure. A
    // relative target would end up in the test's own working directory.
    QVERIFY(form->grab().save(target));
  }
};

// Builds the QApplication before initTestCase() runs, so the platform is already chosen by then.
// The .moc file is included below because the class with Q_OBJECT is defined in this source file
// and not in a header.
QTEST_MAIN(VardexWindowTest)
#include "vardex_window_test.moc"
