// vardex: the desktop front end. One window; every analysis runs in a separate engine process.
#include <QApplication>
#include <QMessageBox>
#include <clocale>
#include <exception>

#include "Unit1.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Qt takes the C library's locale from the environment; numbers the front end reads and
  // writes always use '.' as the decimal separator.
  std::setlocale(LC_NUMERIC, "C");
  try {
    TForm1 form;
    Form1 = &form;
    form.show();
    return app.exec();
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, QStringLiteral("Vardex"), QString::fromLocal8Bit(e.what()));
  } catch (...) {
    QMessageBox::critical(nullptr, QStringLiteral("Vardex"),
                          QStringLiteral("An unexpected error occurred."));
  }
  return 1;
}
