// vardex: the desktop front end. One window; every analysis runs in a separate engine process.
#include <QApplication>

#include "Unit1.h"
#include "cleanup.h"

int main(int argc, char** argv) {
  // A Verilog import runs Yosys from this process: an interruption ends it and removes the
  // temporary files and folders.
  safeout::installSignalCleanup();
  QApplication app(argc, argv);
  return TForm1::runProgram(app);
}
