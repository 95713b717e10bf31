#include "Unit1.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QResizeEvent>
#include <QScreen>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <clocale>
#include <exception>

#include "CircuitView.h"
#include "SearchPlot.h"
#include "analysis_mode_box.h"
#include "handlers.h"
#include "run_command.h"

// Not owned here. The destructor resets it when it points to the window being destroyed.
TForm1* Form1 = nullptr;

namespace {

// A label that shows its whole text where it fits: else in a smaller font (down to a floor),
// else elided with the whole text as its tool tip.
class FittingLabel : public QLabel {
 public:
  FittingLabel(QWidget* parent, Qt::TextElideMode mode, int smallestPixels)
      : QLabel(parent), mode(mode), smallestPixels(smallestPixels) {}

  void setFullText(const QString& text) {
    full = text;
    refit();
  }
  const QString& fullText() const { return full; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    refit();
  }

 private:
  void refit() {
    QFont f = font();
    if (baseSize == 0) baseSize = QFontInfo(f).pixelSize();
    const int room = contentsRect().width();
    int size = baseSize;
    f.setPixelSize(size);
    while (size > smallestPixels && QFontMetrics(f).horizontalAdvance(full) > room)
      f.setPixelSize(--size);
    setFont(f);
    const QString shown = QFontMetrics(f).elidedText(full, mode, room);
    QLabel::setText(shown);
    setToolTip(shown == full ? QString() : full);
  }

  QString full;
  Qt::TextElideMode mode;
  int smallestPixels;
  int baseSize = 0;
};

QString toQt(const std::string& s) { return QString::fromStdString(s); }

// Keeps a control's place in its layout while it is hidden, so that showing and hiding
// controls never moves the others.
void keepPlaceWhenHidden(QWidget* w) {
  QSizePolicy policy = w->sizePolicy();
  policy.setRetainSizeWhenHidden(true);
  w->setSizePolicy(policy);
}

// A small edit field for a number of up to the given number of characters.
void makeNumberField(QLineEdit* edit, int characters) {
  // Measured with the font the field has now and then fixed, so the window's font must be set
  // before the fields are built. The 12 pixels leave room for the frame and the cursor.
  int width = edit->fontMetrics().horizontalAdvance(QString(characters, QLatin1Char('0'))) + 12;
  edit->setFixedWidth(width);
}

// The grid of rows inside a group box, in the window's spacing.
QGridLayout* gridIn(QGroupBox* group) {
  auto* grid = new QGridLayout(group);
  grid->setContentsMargins(4, 4, 4, 4);
  grid->setVerticalSpacing(2);
  return grid;
}

// A check box without a caption takes no more room than its box, so a click anywhere on it
// hits the box.
void makeBareCheckBox(QCheckBox* box) {
  box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The window's font: a compact sans serif close to the classic dialog font, where one of the
// usual ones is installed, else the desktop's own family.
QFont windowFont(const QFont& desktop) {
  QFont f = desktop;
  QStringList families = {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                          QStringLiteral("Helvetica"), QStringLiteral("Nimbus Sans")};
  // Qt tries the families in order, so the desktop's own come last, as the fallback.
  families.append(desktop.families());
  f.setFamilies(families);
  // A size in pixels, not points, because the window's size is fixed in pixels too and the
  // captions have to fit it at any screen resolution.
  f.setPixelSize(11);
  return f;
}

// Whether a control's caption is shown whole inside the window.
bool captionFits(const QWidget* w, const QWidget* window) {
  const QRect place(w->mapTo(window, QPoint(0, 0)), w->size());
  // A control pushed partly over the window's edge counts as not fitting, even if its own caption
  // has room.
  if (!QRect(QPoint(0, 0), window->size()).contains(place)) return false;
  if (auto* label = qobject_cast<const QLabel*>(w)) {
    // A wrapped label may be narrower than its text, so the test is whether the lines it needs at
    // its present width fit its height.
    if (label->wordWrap()) return label->heightForWidth(label->width()) <= label->height();
    return w->width() >= w->sizeHint().width();
  }
  if (auto* button = qobject_cast<const QPushButton*>(w)) {
    // A push button's size hint has a style minimum; what matters is its text.
    int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
    return w->width() >= button->fontMetrics().horizontalAdvance(button->text()) + 2 * margin &&
           w->height() >= button->fontMetrics().height();
  }
  if (qobject_cast<const QAbstractButton*>(w)) return w->width() >= w->sizeHint().width();
  // Edit fields, lists, memos and bars have no caption to cut, so being inside the window is
  // enough for them.
  return true;
}

}  // namespace

// Creates a control and files it under its number, which is what control(c) and all the calls by
// number rely on. The parent owns the widget; the table only points to it. Making the same number
// twice would leave the first widget on screen but out of reach.
template <typename W>
W* TForm1::make(Control c, QWidget* parent) {
  W* w = new W(parent);
  w->setObjectName(QString::fromLatin1(controlName(c)));
  widgets[static_cast<size_t>(c)] = w;
  return w;
}

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setWindowTitle(QStringLiteral("Vardex: Vardex tool"));
  // The window cannot grow to suit a wide font, which is why fitCaptions shrinks captions instead.
  setFixedSize(251, 721);
  // Set before buildControls, since the children inherit this font and the field widths are
  // measured with it.
  setFont(windowFont(font()));
  buildControls();
  fitCaptions();
  // Gets the finished window, as it can use the controls only once they exist.
  initWindow(*this);
  setSearchObserver(this);
}

// Shrinks the captions that do not fit, one pixel per pass, and lays the window out again before
// each new check, because a smaller caption can free room for its neighbours. Controls that
// already fit keep their font. Eight passes are enough to bring a caption from 16 pixels down to
// the limit of 8.
void TForm1::fitCaptions() {
  constexpr int kSmallestPixelSize = 8;
  ensurePolished();  // the style's fonts and margins, as they will be shown
  for (int pass = 0; pass < 8; ++pass) {
    // The window is not shown yet, so without this the controls would still have no real positions
    // and sizes to check.
    layout()->activate();
    bool shrunk = false;
    for (QWidget* w : widgets) {
      // Some numbers may have no widget. Group boxes are left out because a font set on one would
      // pass down to the controls inside it.
      if (w == nullptr || qobject_cast<QGroupBox*>(w) != nullptr) continue;
      // A hidden control that keeps no place gets no geometry from the layout, so there is nothing
      // to measure. One that keeps its place is checked, as it can appear later without a new
      // fitting.
      if (w->isHidden() && !w->sizePolicy().retainSizeWhenHidden()) continue;
      if (captionFits(w, this)) continue;
      QFont f = w->font();
      int size = QFontInfo(f).pixelSize();
      // The caption stays cut rather than become unreadable. Such a control does not set shrunk,
      // so it cannot keep the loop going.
      if (size <= kSmallestPixelSize) continue;
      f.setPixelSize(size - 1);
      w->setFont(f);
      shrunk = true;
    }
    if (!shrunk) break;
  }
}

TForm1::~TForm1() {
  // Only its own registration is withdrawn, so an observer that has been set since then stays in
  // place, and a search never calls a destroyed window.
  if (searchObserver() == this) setSearchObserver(nullptr);
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::buildControls() {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(6, 4, 6, 0);
  root->setSpacing(4);
  // The groups from top to bottom, in the order the controls are made (which is also the order
  // Tab moves through them).
  buildHeading(root);
  buildDetails(root);
  buildSearchParameters(root);
  buildDftSelection(root);
  buildAnalysisMode(root);
  buildConstraints(root);
  buildFileAndStatus(root);
  connectEvents();
}

void TForm1::addNumberFields(QGridLayout* grid, QWidget* parent, const std::vector<NumberField>& fields,
                             int firstRow, int characters) {
  int row = firstRow;
  for (const NumberField& f : fields) {
    auto* label = make<QLabel>(f.label, parent);
    label->setText(QString::fromLatin1(f.caption));
    auto* edit = make<QLineEdit>(f.edit, parent);
    edit->setText(QString::fromLatin1(f.value));
    makeNumberField(edit, characters);
    grid->addWidget(label, row, 0);
    grid->addWidget(edit, row, 1);
    ++row;
  }
}

// "Analyzed circuit:", the circuit's name, the hidden test button and View.
void TForm1::buildHeading(QVBoxLayout* root) {
  auto* heading = new QHBoxLayout;
  auto* headingWords = new QVBoxLayout;
  headingWords->setSpacing(0);
  make<QLabel>(Control::Label15, this)->setText(QStringLiteral("Analyzed"));
  make<QLabel>(Control::Label16, this)->setText(QStringLiteral("circuit:"));
  headingWords->addWidget(control(Control::Label15));
  headingWords->addWidget(control(Control::Label16));
  heading->addLayout(headingWords);
  auto* label14 = new FittingLabel(this, Qt::ElideMiddle, 10);
  label14->setObjectName(QString::fromLatin1(controlName(Control::Label14)));
  widgets[static_cast<size_t>(Control::Label14)] = label14;
  QFont nameFont(QStringLiteral("Arial"));
  nameFont.setPixelSize(16);
  nameFont.setBold(true);
  label14->setFont(nameFont);
  // A long name takes a smaller font, then is elided (whole in its tool tip), instead of
  // widening the window.
  label14->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  heading->addWidget(label14, 1);
  auto* button3 = make<QPushButton>(Control::Button3, this);
  button3->setText(QStringLiteral("...test..."));
  QFont boldFont = button3->font();
  boldFont.setBold(true);
  button3->setFont(boldFont);
  button3->hide();
  heading->addWidget(button3);
  // Beside the circuit's name, at the right end of the heading, so that every other control
  // keeps its place.
  viewButton = new QPushButton(QStringLiteral("View"), this);
  viewButton->setObjectName(QStringLiteral("ViewButton"));
  viewButton->setToolTip(QStringLiteral("Show the design as a picture coloured by testability"));
  viewButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  heading->addWidget(viewButton);
  root->addLayout(heading);
}

// "Details": the message area, the hidden details log and its buttons.
void TForm1::buildDetails(QVBoxLayout* root) {
  auto* details = make<QGroupBox>(Control::GroupBox1, this);
  details->setTitle(QStringLiteral("Details"));
  auto* detailsLayout = new QVBoxLayout(details);
  detailsLayout->setContentsMargins(4, 4, 4, 4);
  auto* memo2 = make<QPlainTextEdit>(Control::Memo2, details);
  memo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo2->setPlainText(QStringLiteral("\n               Welcome to Vardex!\n"));
  detailsLayout->addWidget(memo2, 1);
  auto* memo1 = make<QPlainTextEdit>(Control::Memo1, details);
  memo1->setReadOnly(true);
  memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo1->hide();
  detailsLayout->addWidget(memo1, 1);
  auto* detailButtons = new QHBoxLayout;
  auto* button2 = make<QPushButton>(Control::Button2, details);
  button2->setText(QStringLiteral("Clear details"));
  button2->hide();
  auto* button4 = make<QPushButton>(Control::Button4, details);
  button4->setText(QStringLiteral("Clear all"));
  keepPlaceWhenHidden(button4);
  button4->hide();
  detailButtons->addWidget(button2);
  detailButtons->addStretch(1);
  detailButtons->addWidget(button4);
  detailsLayout->addLayout(detailButtons);
  root->addWidget(details, 1);
}

// "Search parameters", with the hidden auto-search fields to its right.
void TForm1::buildSearchParameters(QVBoxLayout* root) {
  auto* searchRow = new QHBoxLayout;
  auto* params = make<QGroupBox>(Control::GroupBox3, this);
  params->setTitle(QStringLiteral("Search parameters"));
  auto* paramsLayout = gridIn(params);
  addNumberFields(paramsLayout, params,
                  {{Control::Label9, Control::Edit3, "# iterations", "10"},
                   {Control::Label4, Control::Edit5, "# repetitions", "1"},
                   {Control::Label17, Control::Edit10, "dft-mux prob.", "1"},
                   {Control::Label18, Control::Edit11, "dft-mux width", "16"}},
                  0, 3);
  for (Control c : {Control::Label17, Control::Edit10, Control::Label18, Control::Edit11})
    control(c)->setEnabled(false);
  searchRow->addWidget(params);

  auto* autoLayout = new QGridLayout;
  autoLayout->setVerticalSpacing(2);
  auto* label7 = make<QLabel>(Control::Label7, this);
  label7->setText(QStringLiteral("Auto-search"));
  auto* checkBox8 = make<QCheckBox>(Control::CheckBox8, this);
  makeBareCheckBox(checkBox8);
  autoLayout->addWidget(label7, 0, 0);
  autoLayout->addWidget(checkBox8, 0, 1);
  addNumberFields(autoLayout, this,
                  {{Control::Label10, Control::Edit7, "AO-step (%)", "5"},
                   {Control::Label11, Control::Edit6, "PO-step (%)", "5"},
                   {Control::Label12, Control::Edit8, "AO-end (%)", "15"},
                   {Control::Label13, Control::Edit9, "PO-end (%)", "30"}},
                  1, 3);
  for (Control c : {Control::Label10, Control::Edit7, Control::Label11, Control::Edit6,
                    Control::Label12, Control::Edit8, Control::Label13, Control::Edit9})
    control(c)->setEnabled(false);
  for (Control c : {Control::Label7, Control::CheckBox8, Control::Label10, Control::Edit7,
                    Control::Label11, Control::Edit6, Control::Label12, Control::Edit8,
                    Control::Label13, Control::Edit9}) {
    keepPlaceWhenHidden(control(c));
    control(c)->hide();
  }
  searchRow->addLayout(autoLayout);
  root->addLayout(searchRow);
}

// "DFT selection": the techniques, and the hidden scan kind.
void TForm1::buildDftSelection(QVBoxLayout* root) {
  auto* dft = make<QGroupBox>(Control::GroupBox2, this);
  dft->setTitle(QStringLiteral("DFT selection"));
  auto* dftLayout = gridIn(dft);
  const struct {
    Control label, box;
    const char* caption;
  } techniques[] = {{Control::Label1, Control::CheckBox1, "Scan"},
                    {Control::Label2, Control::CheckBox2, "Test point insertion"},
                    {Control::Label3, Control::CheckBox3, "BIST"}};
  int row = 0;
  for (const auto& t : techniques) {
    auto* label = make<QLabel>(t.label, dft);
    label->setText(QString::fromLatin1(t.caption));
    auto* box = make<QCheckBox>(t.box, dft);
    makeBareCheckBox(box);
    dftLayout->addWidget(label, row, 0);
    dftLayout->addWidget(box, row, 1);
    ++row;
  }
  control(Control::Label3)->setEnabled(false);
  control(Control::CheckBox3)->setEnabled(false);
  auto* combo = make<QComboBox>(Control::ComboBox1, dft);
  combo->addItem(QStringLiteral("full"));
  combo->addItem(QStringLiteral("partial"));
  combo->setCurrentIndex(0);
  combo->setEnabled(false);
  keepPlaceWhenHidden(combo);
  combo->hide();
  dftLayout->addWidget(combo, 0, 2);
  dftLayout->setColumnStretch(2, 1);
  root->addWidget(dft);
}

// The analysis mode of every engine run, on a line of its own below the techniques (the
// message area above gives up the room it takes), and the check box under it.
void TForm1::buildAnalysisMode(QVBoxLayout* root) {
  auto* analysisRow = new QHBoxLayout;
  auto* analysisLabel = new QLabel(QStringLiteral("Analysis mode"), this);
  analysisLabel->setObjectName(QStringLiteral("AnalysisLabel"));
  auto* analysisBox = make<QComboBox>(Control::AnalysisBox, this);
  offerAnalysisModes(analysisBox, analysisLabel, "Used by every analysis and search from now on.");
  analysisRow->addWidget(analysisLabel);
  analysisRow->addWidget(analysisBox);
  analysisRow->addStretch(1);
  root->addLayout(analysisRow);

  auto* checkBox4 = make<QCheckBox>(Control::CheckBox4, this);
  checkBox4->setText(QStringLiteral("Reflect design constraints during search"));
  root->addWidget(checkBox4);
}

// "Design constraints" with Run and Stop beside it.
void TForm1::buildConstraints(QVBoxLayout* root) {
  auto* constraintsRow = new QHBoxLayout;
  auto* constraints = make<QGroupBox>(Control::GroupBox4, this);
  constraints->setTitle(QStringLiteral("Design constraints"));
  auto* constraintsLayout = gridIn(constraints);
  addNumberFields(constraintsLayout, constraints,
                  {{Control::Label5, Control::Edit2, "Area overhead (%)", "10.0"},
                   {Control::Label6, Control::Edit4, "Pin overhead (%)", "4.8"}},
                  0, 4);
  int row = 2;
  auto* label8 = make<QLabel>(Control::Label8, constraints);
  label8->setText(QStringLiteral("Maximal testability at minimal:"));
  label8->setWordWrap(true);
  constraintsLayout->addWidget(label8, row++, 0, 1, 2);
  const struct {
    Control box;
    const char* caption;
  } objectives[] = {{Control::CheckBox5, "total overhead"},
                    {Control::CheckBox6, "area overhead"},
                    {Control::CheckBox7, "pin overhead"}};
  for (const auto& o : objectives) {
    auto* box = make<QCheckBox>(o.box, constraints);
    box->setText(QString::fromLatin1(o.caption));
    constraintsLayout->addWidget(box, row++, 0, 1, 2);
  }
  keepPlaceWhenHidden(constraints);
  constraintsRow->addWidget(constraints, 1);
  auto* run = make<QPushButton>(Control::Button5, this);
  run->setText(QStringLiteral("Run"));
  QFont runFont = run->font();
  runFont.setBold(true);
  runFont.setPixelSize(QFontInfo(runFont).pixelSize() * 3 / 2);
  run->setFont(runFont);
  run->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  run->setMinimumWidth(run->fontMetrics().horizontalAdvance(QStringLiteral("Run")) + 24);
  run->setEnabled(false);
  // Stop under Run: enabled while a command runs.
  auto* runColumn = new QVBoxLayout;
  runColumn->addWidget(run, 1);
  auto* stop = make<QPushButton>(Control::StopButton, this);
  stop->setText(QStringLiteral("Stop"));
  stop->setToolTip(QStringLiteral("Stops the search before its next candidate"));
  stop->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  stop->setCursor(Qt::ArrowCursor);
  stop->setEnabled(false);
  runColumn->addWidget(stop);
  constraintsRow->addLayout(runColumn);
  root->addLayout(constraintsRow);
}

// The progress bar, the file field with Browse, and the status bar.
void TForm1::buildFileAndStatus(QVBoxLayout* root) {
  auto* progress = make<QProgressBar>(Control::ProgressBar1, this);
  progress->setRange(0, 100);
  progress->setValue(10);
  progress->setTextVisible(false);
  progress->setFixedHeight(14);
  root->addWidget(progress);

  auto* fileRow = new QHBoxLayout;
  auto* edit1 = make<QLineEdit>(Control::Edit1, this);
  edit1->installEventFilter(this);
  fileRow->addWidget(edit1, 1);
  auto* button1 = make<QPushButton>(Control::Button1, this);
  button1->setText(QStringLiteral("Browse"));
  fileRow->addWidget(button1);
  root->addLayout(fileRow);

  auto* statusBar = make<QStatusBar>(Control::StatusBar1, this);
  statusBar->setSizeGripEnabled(false);
  statusText = new FittingLabel(statusBar, Qt::ElideRight, QFontInfo(font()).pixelSize());
  statusText->setObjectName(QStringLiteral("StatusText"));
  // A long message is elided (the whole text is its tool tip) instead of widening the window;
  // the message area holds every error in full.
  statusText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  statusBar->addWidget(statusText, 1);
  root->addWidget(statusBar);
}

void TForm1::connectEvents() {
  // A button's handler runs when it is clicked; a check box's whenever its state changes, by the
  // user or by setChecked.
  const auto clicked = &QAbstractButton::clicked;
  const auto toggled = &QAbstractButton::toggled;
  const struct {
    Control control;
    void (QAbstractButton::*signal)(bool);
    void (TForm1::*handler)();
  } events[] = {{Control::Button1, clicked, &TForm1::Button1Click},
                {Control::Button2, clicked, &TForm1::Button2Click},
                {Control::Button3, clicked, &TForm1::Button3Click},
                {Control::Button4, clicked, &TForm1::Button4Click},
                {Control::Button5, clicked, &TForm1::Button5Click},
                {Control::CheckBox1, toggled, &TForm1::CheckBox1Click},
                {Control::CheckBox2, toggled, &TForm1::CheckBox2Click},
                {Control::CheckBox4, toggled, &TForm1::CheckBox4Click},
                {Control::CheckBox5, toggled, &TForm1::CheckBox5Click},
                {Control::CheckBox6, toggled, &TForm1::CheckBox6Click},
                {Control::CheckBox7, toggled, &TForm1::CheckBox7Click},
                {Control::CheckBox8, toggled, &TForm1::CheckBox8Click}};
  for (const auto& e : events)
    connect(static_cast<QAbstractButton*>(control(e.control)), e.signal, this,
            [this, handler = e.handler] { guarded([this, handler] { (this->*handler)(); }); });
  // Stop acts at once, outside the busy bookkeeping of the command it stops.
  connect(static_cast<QPushButton*>(control(Control::StopButton)), &QPushButton::clicked, this,
          [this] { StopButtonClick(); });
  connect(viewButton, &QPushButton::clicked, this, [this] { guarded([this] { ViewButtonClick(); }); });
  connect(static_cast<QComboBox*>(control(Control::AnalysisBox)), &QComboBox::currentIndexChanged, this,
          [this] { guarded([this] { AnalysisBoxChange(); }); });
}

// --- Window ---------------------------------------------------------------------------------

std::string TForm1::text(Control c) const {
  if (c == Control::StatusBar1) return static_cast<FittingLabel*>(statusText)->fullText().toStdString();
  if (c == Control::OpenDialog1) return lastChosenFile;
  QWidget* w = control(c);
  if (auto* fitting = dynamic_cast<FittingLabel*>(w)) return fitting->fullText().toStdString();
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text().toStdString();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text().toStdString();
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text().toStdString();
  if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title().toStdString();
  if (auto* cb = qobject_cast<QComboBox*>(w)) return cb->currentText().toStdString();
  if (auto* m = qobject_cast<QPlainTextEdit*>(w)) return m->toPlainText().toStdString();
  if (auto* p = qobject_cast<QProgressBar*>(w)) return std::to_string(p->value());
  return std::string();
}

void TForm1::setText(Control c, const std::string& text) {
  QString t = toQt(text);
  if (c == Control::StatusBar1) {
    static_cast<FittingLabel*>(statusText)->setFullText(t);
    return;
  }
  QWidget* w = control(c);
  if (auto* fitting = dynamic_cast<FittingLabel*>(w)) {
    fitting->setFullText(t);
  } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
    e->setText(t);
  } else if (auto* l = qobject_cast<QLabel*>(w)) {
    l->setText(t);
  } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    b->setText(t);
  } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
    g->setTitle(t);
  } else if (auto* cb = qobject_cast<QComboBox*>(w)) {
    cb->setCurrentText(t);
  } else if (auto* m = qobject_cast<QPlainTextEdit*>(w)) {
    m->setPlainText(t);
  }
}

void TForm1::setPlaceholder(Control edit, const std::string& text) {
  if (auto* e = qobject_cast<QLineEdit*>(control(edit))) e->setPlaceholderText(toQt(text));
}

void TForm1::appendLine(Control memo, const std::string& line) {
  // For a control that is not a memo this does nothing.
  if (auto* m = qobject_cast<QPlainTextEdit*>(control(memo))) m->appendPlainText(toQt(line));
}

void TForm1::clearLines(Control memo) {
  if (auto* m = qobject_cast<QPlainTextEdit*>(control(memo))) m->clear();
}

// A control's own enabled flag, whatever its group's state (as the designer's Enabled).
bool TForm1::enabled(Control c) const {
  QWidget* w = control(c);
  // Only an explicit setEnabled(false) on the control sets this flag. Edit3 in a disabled group
  // therefore still reads as enabled, although isEnabled would say no. A number without a widget
  // reads as enabled.
  return w ? !w->testAttribute(Qt::WA_ForceDisabled) : true;
}

void TForm1::setEnabled(Control c, bool on) {
  if (QWidget* w = control(c)) w->setEnabled(on);
}

void TForm1::setVisible(Control c, bool on) {
  if (QWidget* w = control(c)) w->setVisible(on);
}

bool TForm1::checked(Control c) const {
  auto* b = qobject_cast<QAbstractButton*>(control(c));
  return b && b->isChecked();
}

void TForm1::setChecked(Control c, bool on) {
  // If the state changes, the box's connected handler has already run when this returns.
  if (auto* b = qobject_cast<QAbstractButton*>(control(c))) b->setChecked(on);
}

void TForm1::setProgress(int position) {
  // The bar ignores values outside its range of 0 to 100: with 120 it stays where it was.
  static_cast<QProgressBar*>(control(Control::ProgressBar1))->setValue(position);
}

std::string TForm1::chooseFile(const std::string& initialDir) {
  QString dir = toQt(initialDir);
  // Designs and Verilog sources (imported when opened) by default; the others narrow the list
  // to one kind, or show every file, as a design may have any name.
  const QString filter = QStringLiteral(
      "Designs and Verilog (*.cir *.mod *.txt *.v *.sv);;Designs (*.cir *.mod *.txt);;"
      "Verilog (*.v *.sv);;All files (*)");
  QString chosen = fileChooser ? fileChooser(dir)
                               : QFileDialog::getOpenFileName(this, QStringLiteral("Open"), dir,
                                                              filter);
  if (!chosen.isEmpty()) lastChosenFile = chosen.toStdString();
  return lastChosenFile;
}

void TForm1::processEvents() {
  // The user's input reaches Stop only (the filter below), so the window stays responsive
  // without a second command starting inside the running one.
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// --- The program ----------------------------------------------------------------------------

int TForm1::runProgram(QApplication& app) {
  // Qt takes the C library's locale from the environment; numbers the front end reads and
  // writes always use '.' as the decimal separator.
  std::setlocale(LC_NUMERIC, "C");
  try {
    TForm1 form;
    Form1 = &form;
    // A tool window does not count as the application's last window, so closing the main
    // window ends the event loop itself; a handler running below the close (a search) stops
    // first and returns.
    connect(&form, &TForm1::windowClosed, &app, [] { QCoreApplication::exit(0); });
    form.show();
    // "vardex DESIGN" opens the design once the window is up, as typing its path and Enter.
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() > 1) {
      const QString design = arguments.at(1);
      QTimer::singleShot(0, &form, [&form, design] {
        form.setText(Control::Edit1, design.toStdString());
        form.guarded([&form] { form.Edit1KeyPress(13); });
      });
    }
    const int status = QApplication::exec();
    Form1 = nullptr;
    return status;
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, QStringLiteral("Vardex"), QString::fromLocal8Bit(e.what()));
  } catch (...) {
    QMessageBox::critical(nullptr, QStringLiteral("Vardex"),
                          QStringLiteral("An unexpected error occurred."));
  }
  return 1;
}

// --- Events ---------------------------------------------------------------------------------

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Undoes the mark set by closeEvent; otherwise a search in a reopened window would be told to
  // stop at once.
  closing = false;
  // The start-up work runs once: showing the window again must not empty the lists of an
  // open design or reseed the search.
  if (event->spontaneous() || formShown) return;
  // Set before the work, so neither a nested show nor a failure in FormShow makes it run a second
  // time.
  formShown = true;
  guarded([this] { FormShow(); });
}

namespace {

bool isUserInput(const QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::Drop:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool TForm1::takesInputWhileBusy(QObject* target) const {
  auto* widget = qobject_cast<QWidget*>(target);
  // Input reaches widgets through their windows: those pass, the widgets are judged.
  if (widget == nullptr) return true;
  QWidget* stop = control(Control::StopButton);
  if (widget == stop || stop->isAncestorOf(widget)) return true;
  // A dialog a command opens (the file dialog, an error box) takes its input.
  QWidget* modal = QApplication::activeModalWidget();
  return modal != nullptr && (widget == modal || modal->isAncestorOf(widget));
}

void TForm1::beginBusy() {
  if (busyDepth++ > 0) return;
  stopAsked = false;
  qApp->installEventFilter(this);
  setCursor(Qt::BusyCursor);
  if (view != nullptr) view->setCursor(Qt::BusyCursor);
  if (plot != nullptr) plot->setCursor(Qt::BusyCursor);
  control(Control::StopButton)->setEnabled(true);
}

void TForm1::endBusy() {
  if (--busyDepth > 0) return;
  stopAsked = false;  // a Stop belongs to the command it stopped
  control(Control::StopButton)->setEnabled(false);
  unsetCursor();
  if (view != nullptr) view->unsetCursor();
  if (plot != nullptr) plot->unsetCursor();
  qApp->removeEventFilter(this);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (busyDepth > 0 && isUserInput(event) && !takesInputWhileBusy(watched)) return true;
  if (watched == control(Control::Edit1) && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      guarded([this] { Edit1KeyPress(13); });
      return true;
    }
    QString typed = key->text();
    if (typed.size() == 1 && typed[0].unicode() < 128) {
      char ch = static_cast<char>(typed[0].unicode());
      guarded([this, ch] { Edit1KeyPress(ch); });
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TForm1::guarded(const std::function<void()>& handler) {
  QString error;
  beginBusy();
  try {
    handler();
  } catch (const std::exception& e) {
    error = QString::fromLocal8Bit(e.what());
  } catch (...) {
    error = QStringLiteral("An unexpected error occurred.");
  }
  endBusy();
  if (!error.isEmpty()) QMessageBox::critical(this, windowTitle(), error);
}

// --- Handlers -------------------------------------------------------------------------------

void TForm1::FormShow() { formShow(st, *this); }
void TForm1::Button1Click() {
  if (browseForDesign(st, *this)) designChanged();
}
void TForm1::Edit1KeyPress(char key) {
  if (fileFieldKeyPress(st, *this, key)) designChanged();
}

void TForm1::designChanged() {
  // The plot of the previous design's search goes; the view shows the new design (or none).
  if (plot != nullptr) {
    plot->clear();
    plot->hide();
  }
  refreshView();
}
void TForm1::CheckBox1Click() { scanClick(*this); }
void TForm1::CheckBox2Click() { testPointsClick(*this); }
void TForm1::CheckBox4Click() { reflectConstraintsClick(*this); }
void TForm1::CheckBox5Click() { totalOverheadClick(*this); }
void TForm1::CheckBox6Click() { areaOverheadClick(*this); }
void TForm1::CheckBox7Click() { pinOverheadClick(*this); }
void TForm1::CheckBox8Click() { autoSearchClick(*this); }
void TForm1::Button2Click() { clearDetails(*this); }
void TForm1::Button3Click() { developerTest(st, *this); }
void TForm1::Button4Click() { clearAll(*this); }
void TForm1::Button5Click() { runCommand(st, *this); }

// Beside the main window, never over its controls: narrowed to the room the screen leaves there,
// though not below what its own controls need, and moved up where it would run past the bottom.
void TForm1::placeBeside(QWidget& window) const {
  QPoint at = frameGeometry().topRight() + QPoint(8, 0);
  const QScreen* shown = screen();
  if (shown != nullptr) {
    const QRect area = shown->availableGeometry();
    // Its frame not known before it is shown, the main window's stands for it.
    const QSize frame = frameGeometry().size() - size();
    window.ensurePolished();
    if (window.layout() != nullptr) window.layout()->activate();
    const int room = area.right() + 1 - at.x() - frame.width();
    const int least = std::max(window.minimumSizeHint().width(), window.minimumWidth());
    if (window.width() > room) window.resize(std::max(room, least), window.height());
    at.setY(std::max(area.top(), std::min(at.y(), area.bottom() + 1 - window.height() - frame.height())));
  }
  window.move(at);
}

void TForm1::ensureView() {
  if (view != nullptr) return;
  view = new CircuitView(this);
  view->setAnalysisMode(QString::fromStdString(text(Control::AnalysisBox)));
  // The view's choice is the window's setting: one mode for the view and the search.
  connect(view, &CircuitView::analysisModeChosen, this,
          [this](const QString& mode) { setText(Control::AnalysisBox, mode.toStdString()); });
}

void TForm1::AnalysisBoxChange() {
  analysisModeChanged(st, *this);
  if (view == nullptr) return;
  view->setAnalysisMode(QString::fromStdString(text(Control::AnalysisBox)));
  refreshView();
}

void TForm1::ViewButtonClick() {
  const bool first = view == nullptr;
  ensureView();
  view->showDesign(st.designTable, st.circuitName, QDir::currentPath().toStdString());
  if (first) placeBeside(*view);  // with the design's texts in its controls
  view->show();
  view->raise();
}

void TForm1::refreshView() {
  // A hidden view is left alone to save the layout work; the View button calls showDesign before
  // showing it, so it catches up then.
  if (view != nullptr && view->isVisible())
    view->showDesign(st.designTable, st.circuitName, QDir::currentPath().toStdString());
}

// --- Search plot ----------------------------------------------------------------------------

void TForm1::searchStarted(const std::string& circuit) {
  if (plot == nullptr) {
    plot = new SearchPlot(this);
    placeBeside(*plot);
  }
  plot->start(circuit);
  plot->show();
  plot->raise();  // in front of the circuit view, which shares its place
}

void TForm1::candidateScored(const CandidateResult& result) {
  if (plot != nullptr) plot->add(result);
}

void TForm1::searchEnded(bool completed) {
  if (plot != nullptr) plot->finish(completed);
}

StopRequest TForm1::stopRequested() {
  if (closing) return StopRequest::WindowClosing;
  return stopAsked ? StopRequest::ByUser : StopRequest::None;
}

void TForm1::StopButtonClick() {
  if (busyDepth == 0 || stopAsked) return;
  stopAsked = true;
  setText(Control::StatusBar1, "Stopping...");
}

void TForm1::closeEvent(QCloseEvent* event) {
  // A search running in a handler below this event stops before its next candidate, a running
  // engine is ended, and the view's Graphviz work ends with the view.
  closing = true;
  if (view != nullptr) view->close();
  if (plot != nullptr) plot->close();
  QWidget::closeEvent(event);
  emit windowClosed();
}
