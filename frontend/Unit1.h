// TForm1, the vardex window: builds and lays out the controls, implements the core's Window
// operations on them, and forwards every event to the core's handlers.
#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "search.h"
#include "state.h"
#include "window.h"

class CircuitView;
class QApplication;
class QCloseEvent;
class QEvent;
class QGridLayout;
class QPushButton;
class QShowEvent;
class QVBoxLayout;
class SearchPlot;

class TForm1 : public QWidget, public Window, public SearchObserver {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // The front end's state, shared by every handler; a new window starts with a fresh one.
  VardexState& state() { return st; }

  // The widget of a control (nullptr for the file dialog, which has none).
  QWidget* control(Control c) const { return widgets[static_cast<size_t>(c)]; }

  // Replaces the file-open dialog (tests): gets the initial folder, returns the chosen path or
  // an empty text when cancelled.
  std::function<QString(const QString&)> fileChooser;

  // Window (QWidget's own setEnabled and setVisible stay reachable beside the per-control ones)
  using QWidget::setEnabled;
  using QWidget::setVisible;
  std::string text(Control c) const override;
  void setText(Control c, const std::string& text) override;
  void setPlaceholder(Control edit, const std::string& text) override;
  void appendLine(Control memo, const std::string& line) override;
  void clearLines(Control memo) override;
  bool enabled(Control c) const override;
  void setEnabled(Control c, bool on) override;
  void setVisible(Control c, bool on) override;
  bool checked(Control c) const override;
  void setChecked(Control c, bool on) override;
  void setProgress(int position) override;
  std::string chooseFile(const std::string& initialDir) override;
  void processEvents() override;

  // The handlers, named after control and event.
  void FormShow();
  void Button1Click();
  void Edit1KeyPress(char key);
  void CheckBox1Click();
  void CheckBox2Click();
  void CheckBox4Click();
  void CheckBox5Click();
  void CheckBox6Click();
  void CheckBox7Click();
  void CheckBox8Click();
  void Button2Click();
  void Button3Click();
  void Button4Click();
  void Button5Click();
  // The View button beside the circuit name: shows the open design as a picture.
  void ViewButtonClick();
  // The analysis mode (in "Search parameters", or chosen in the circuit view): analyses the
  // open design again and shows the new values in the view.
  void AnalysisBoxChange();

  // The circuit view and the search plot, each a window of its own made when first needed
  // (nullptr before).
  CircuitView* circuitView() const { return view; }
  SearchPlot* searchPlot() const { return plot; }

  // SearchObserver: the plot follows the search; Stop and closing the window stop it.
  void searchStarted(const std::string& circuit) override;
  void candidateScored(const CandidateResult& result) override;
  void searchEnded(bool completed) override;
  StopRequest stopRequested() override;
  // StopButtonClick: asks the running command to stop (a search before its next candidate, an
  // engine run at once).
  void StopButtonClick();

  // The program: runs the application's event loop with one main window until that window is
  // closed, and returns the exit status.
  static int runProgram(QApplication& app);

  // Runs a handler; an exception escaping it is shown in an error box and the window goes on.
  // While a handler runs the window is busy: the pointer shows it, the window repaints, Stop
  // takes clicks and every other control of vardex's windows ignores the user's input.
  void guarded(const std::function<void()>& handler);
  bool busy() const { return busyDepth > 0; }

 signals:
  // The window was closed (the program ends).
  void windowClosed();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The window's controls, group by group from top to bottom, and their events.
  void buildControls();
  void buildHeading(QVBoxLayout* root);
  void buildDetails(QVBoxLayout* root);
  void buildSearchParameters(QVBoxLayout* root);
  void buildDftSelection(QVBoxLayout* root);
  void buildAnalysisMode(QVBoxLayout* root);
  void buildConstraints(QVBoxLayout* root);
  void buildFileAndStatus(QVBoxLayout* root);
  void connectEvents();
  // A caption and a small edit field for a number, with its first text.
  struct NumberField {
    Control label, edit;
    const char* caption;
    const char* value;
  };
  // One field a row of grid, from row firstRow, in fields of the given number of characters.
  void addNumberFields(QGridLayout* grid, QWidget* parent, const std::vector<NumberField>& fields, int firstRow,
                       int characters);
  // Shrinks the font of any control whose caption does not fit its place, so that every
  // caption stays whole whatever fonts the desktop has.
  void fitCaptions();
  template <typename W>
  W* make(Control c, QWidget* parent);
  VardexState st;
  bool formShown = false;  // FormShow has run
  std::array<QWidget*, kControlCount> widgets{};
  class QLabel* statusText = nullptr;
  std::string lastChosenFile;
  QPushButton* viewButton = nullptr;
  CircuitView* view = nullptr;
  SearchPlot* plot = nullptr;
  bool closing = false;  // the window is being closed: a running search stops
  bool stopAsked = false;  // Stop was pressed during the running command
  int busyDepth = 0;       // handlers running (a handler may raise another)
  void beginBusy();
  void endBusy();
  // Whether the user's input to this object may pass while the window is busy.
  bool takesInputWhileBusy(QObject* target) const;
  // Shows the open design again in the circuit view when the view is open.
  void refreshView();
  // Another design was opened (or tried): nothing of the previous one stays in the other windows.
  void designChanged();
  // Makes the circuit view, connected to the window, when it is first needed.
  void ensureView();
  void placeBeside(QWidget& window) const;
};

// The one main window of the program.
extern TForm1* Form1;
