// verilog2cir: turns a Verilog design into a native circuit description through Yosys.
#include <cstdio>
#include <cstring>
#include <string>

#include "cleanup.h"
#include "command_line.h"
#include "importer.h"

namespace {

const char* const kUsage = "Usage: verilog2cir [--top MODULE] [--name NAME] [--sv] [-o OUT.cir] FILE.v...\n";

// Asked-for help goes to standard output, while usageError sends the same usage line to standard
// error.
void printHelp() {
  std::printf("%s", kUsage);
  std::printf("%s",
              "Reads a Verilog design through Yosys and writes it as a native circuit description\n"
              "(CIR, ITM and LINK lines) that morvel and vardex read.\n"
              "\n"
              "  --top MODULE  the top module (default: the only module no other module uses)\n"
              "  --name NAME   the circuit name (default: the top module's name)\n"
              "  --sv          read the files as SystemVerilog\n"
              "  -o OUT.cir    the output file (default: <circuit>.cir in the working folder)\n"
              "  --time        also print how long Yosys and the import took\n"
              "  --help        print this text\n"
              "  --version     print the version\n"
              "\n"
              "Yosys (Debian package yosys) must be installed. On any error nothing is written.\n");
}

}  // namespace

// The exit status is 0 after a successful import, help or version, 1 when the import fails and 2
// for a usage error.
int main(int argc, char** argv) {
  // An interrupted run leaves no temporary file or folder and no Yosys running.
  safeout::installSignalCleanup();
  v2c::ImportOptions options;
  bool timing = false;
  // The parser writes straight into options, so options is declared first and must outlive it.
  v2c::CommandLine line("verilog2cir", options.files);
  line.value("--top", options.top, "--top needs a module name");
  line.value("--name", options.name, "--name needs a circuit name");
  // An empty --top or --name means the default, but an empty -o is refused as if its value were
  // missing.
  line.nonEmpty("-o", options.output, "-o needs a file name");
  line.flag("--sv", options.systemVerilog);
  line.flag("--time", timing);
  const v2c::CommandLine::Result read = line.parse(argc, argv);
  if (read == v2c::CommandLine::Result::Error) return line.usageError(line.error, kUsage);
  if (read == v2c::CommandLine::Result::Help) printHelp();
  // Version also ends here with status 0; parse has already printed its line.
  if (read != v2c::CommandLine::Result::Run) return 0;
  // CLI11 accepts a command line without files, so their absence is caught only here.
  if (options.files.empty()) return line.usageError("no Verilog file given", kUsage);

  v2c::ImportReport report;
  bool ok = v2c::importDesign(options, report);
  for (const auto& m : report.messages) {
    // Yosys' lines go to standard error without a prefix; of the others, only Info goes to
    // standard output.
    if (m.kind == v2c::Message::Kind::Yosys) std::fprintf(stderr, "%s\n", m.text.c_str());
    else std::fprintf(m.kind == v2c::Message::Kind::Info ? stdout : stderr, "verilog2cir: %s\n", m.text.c_str());
  }
  // Printed after a failed import too; a time that was not set stays at its initial 0.
  if (timing)
    std::printf("verilog2cir: time: Yosys %.3f s, import %.3f s (reading the netlist %.3f s, mapping %.3f s, writing %.3f s)\n",
                report.yosysSeconds, report.readSeconds + report.mapSeconds + report.writeSeconds, report.readSeconds,
                report.mapSeconds, report.writeSeconds);
  return ok ? 0 : 1;
}
