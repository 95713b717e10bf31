// scaninsert: stitches the scan chains of a layout into a Verilog design through Yosys.
#include <cstdio>
#include <string>

#include "cleanup.h"
#include "command_line.h"
#include "scaninsert.h"

namespace {

// Both the help text and the usage errors print this string, so the two show the same synopsis. It
// ends with its own newline.
const char* const kUsage =
    "Usage: scaninsert [--top MODULE] [--sv] (--layout C.json | --chains \"R1,R2;R3\") [-o OUT.v] FILE.v...\n";

void printHelp() {
  std::printf("%s", kUsage);
  std::printf("%s",
              "Reads a Verilog design through Yosys, turns the registers of a scan layout into scan\n"
              "chains and writes the scan-inserted design as Verilog.\n"
              "\n"
              "  --top MODULE     the top module (default: the only module no other module uses)\n"
              "  --sv             read the files as SystemVerilog\n"
              "  --layout C.json  take the chains of morvel's JSON result file, in their order\n"
              "  --chains LIST    chains separated by ';', registers by ',' (names as verilog2cir gives them)\n"
              "  -o OUT.v         the output file (default: <top>_scan.v in the working folder)\n"
              "  --help           print this text\n"
              "  --version        print the version\n"
              "\n"
              "Every chain c gets an input SCAN_IN<c> and an output SCAN_OUT<c>; one input SCAN_MODE\n"
              "switches all chains to shifting. A chain runs from SCAN_IN<c> through its registers in\n"
              "order, each from its most significant to its least significant bit, to SCAN_OUT<c>.\n"
              "Yosys (Debian package yosys) must be installed. On any error nothing is written.\n");
}

}  // namespace

// The command line is settled completely before insertScan is called. Messages are only collected
// in the report during the run and are printed here afterwards, on failure as well as on success.
int main(int argc, char** argv) {
  // An interrupted run leaves no temporary file or folder and no Yosys running.
  safeout::installSignalCleanup();
  // The fields are bound to the command line below and get their values in parse, so options is
  // declared before line and outlives it.
  scan::Options options;
  v2c::CommandLine line("scaninsert", options.files);
  line.value("--top", options.top, "--top needs a module name");
  CLI::Option* layout = line.nonEmpty("--layout", options.layoutFile, "--layout needs a file name");
  CLI::Option* chains = line.value("--chains", options.chainList, "--chains needs a list of chains");
  line.nonEmpty("-o", options.output, "-o needs a file name");
  line.flag("--sv", options.systemVerilog);
  const v2c::CommandLine::Result read = line.parse(argc, argv);
  if (read == v2c::CommandLine::Result::Error) return line.usageError(line.error, kUsage);
  if (read == v2c::CommandLine::Result::Help) printHelp();
  if (read != v2c::CommandLine::Result::Run) return 0;
  // Presence is taken from the option counts, not from the strings, because --chains "" is a real
  // request: a layout without chains, which writes the design unchanged.
  const bool haveLayout = layout->count() > 0, haveChains = chains->count() > 0;
  // Equal flags mean that both options were given or neither was, and one test catches both cases.
  if (haveLayout == haveChains) return line.usageError("give the layout with either --layout or --chains", kUsage);
  if (options.files.empty()) return line.usageError("no Verilog file given", kUsage);

  scan::Report report;
  bool ok = scan::insertScan(options, report);
  // Messages keep the order in which the run recorded them. Yosys' own text goes out without the
  // program prefix. Errors and Yosys text go to stderr, information and notes to stdout.
  for (const auto& m : report.messages) {
    switch (m.kind) {
      case scan::Message::Kind::Yosys: std::fprintf(stderr, "%s\n", m.text.c_str()); break;
      case scan::Message::Kind::Info: std::printf("scaninsert: %s\n", m.text.c_str()); break;
      case scan::Message::Kind::Note: std::printf("scaninsert: note: %s\n", m.text.c_str()); break;
      case scan::Message::Kind::Error: std::fprintf(stderr, "scaninsert: %s\n", m.text.c_str()); break;
    }
  }
  return ok ? 0 : 1;
}
