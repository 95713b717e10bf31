// vardex: the desktop front end. One window; every analysis runs in a separate engine process.
#include <QApplication>

#include "Unit1.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  return TForm1::runProgram(app);
}
