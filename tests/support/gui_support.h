// Helpers for the window tests (QtTest, offscreen): a fresh working directory per test, the
// window's controls by designer name, the lines of a memo, and a quiet offscreen platform.
#pragma once

#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtGlobal>
#include <QtTest>
#include <memory>

#include "Unit1.h"

namespace guitest {

// A fresh temporary directory as the working directory until destroyed; then the previous
// working directory is restored and the directory removed.
class ScratchWorkingDirectory {
 public:
  ScratchWorkingDirectory() : previous(QDir::currentPath()) {
    entered = dir.isValid() && QDir::setCurrent(dir.path());
  }
  ~ScratchWorkingDirectory() { QDir::setCurrent(previous); }
  ScratchWorkingDirectory(const ScratchWorkingDirectory&) = delete;
  ScratchWorkingDirectory& operator=(const ScratchWorkingDirectory&) = delete;

  // Whether the directory was made and is the working directory.
  bool isEntered() const { return entered; }
  QString filePath(const QString& name) const { return dir.filePath(name); }

 private:
  QTemporaryDir dir;
  QString previous;
  bool entered = false;
};

// What every window test holds: a fresh working directory and a fresh window per test (made
// by the test's init), the window's controls by designer name, and a user's clicks and typing.
class WindowFixture {
 protected:
  std::unique_ptr<ScratchWorkingDirectory> dir;
  std::unique_ptr<TForm1> form;

  // The control with the given designer name; a missing one ends the test program.
  template <typename W = QWidget>
  W* find(const char* name) const {
    W* w = form->findChild<W*>(QString::fromLatin1(name));
    if (w == nullptr) qFatal("no control %s", name);
    return w;
  }

  void click(const char* name) { QTest::mouseClick(find(name), Qt::LeftButton); }

  // A fresh working directory and a shown window for every test, gone after it (a test class's
  // init() and cleanup() slots call these). QVERIFY needs a function that returns void.
  void openWindow() {
    dir = std::make_unique<ScratchWorkingDirectory>();
    QVERIFY(dir->isEntered());
    form = std::make_unique<TForm1>();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  }
  void closeWindow() {
    form.reset();
    dir.reset();
  }

  // Types a path into the file field and presses Enter.
  void typeAndEnter(const QString& path) {
    auto* edit1 = find<QLineEdit>("Edit1");
    edit1->clear();
    QTest::keyClicks(edit1, path);
    QTest::keyClick(edit1, Qt::Key_Return);
  }
};

// The lines of a memo as the user sees them.
inline QStringList memoLines(const QPlainTextEdit* memo) {
  if (memo->document()->isEmpty()) return {};
  return memo->toPlainText().split(QLatin1Char('\n'));
}

// The offscreen platform warns about window operations it does not offer (raise, size hints);
// those lines say nothing about the window and are dropped.
inline QtMessageHandler& defaultMessageHandler() {
  static QtMessageHandler handler = nullptr;
  return handler;
}
inline void quietOffscreenWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (text.startsWith(QLatin1String("This plugin does not support"))) return;
  defaultMessageHandler()(type, context, text);
}
inline void installQuietOffscreenWarnings() {
  defaultMessageHandler() = qInstallMessageHandler(quietOffscreenWarnings);
}

}  // namespace guitest
