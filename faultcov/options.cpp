// faultcov's command line.
#include <cerrno>
#include <cstdlib>

#include "faultcov.h"

namespace fc {

const char* usageText() {
  return "Usage: faultcov [--top MODULE] [--sv] [--scan REG,REG... | --scan-all | --scan-from C.json]\n"
         "                [--tests N] [--capture L] [--seed S] [--hold INPUT=0|1]... [--reset INPUT=0|1]\n"
         "                [--threads N] [--atpg [--depth D] [--atpg-limit C]]\n"
         "                [--json OUT.json] [--write-netlist OUT.json] [--write-patterns OUT.txt]\n"
         "                [--patterns IN.txt] [--write-faults OUT.txt] FILE.v... | --netlist IN.json\n";
}

const char* helpText() {
  return "Measures the single stuck-at fault coverage of a Verilog design under a scan layout: Yosys\n"
         "synthesizes it to simple gates and D flip-flops, and a three-valued fault simulator applies\n"
         "random tests (or the tests of a pattern file) to every collapsed fault. With --atpg a SAT\n"
         "solver then makes a test for every fault still undetected, or proves that none exists.\n"
         "\n"
         "  --top MODULE          the top module (default: Yosys picks it)\n"
         "  --sv                  read the files as SystemVerilog\n"
         "  --scan REG,REG...     scan these registers (named as verilog2cir names them)\n"
         "  --scan-all            scan every flip-flop\n"
         "  --scan-from C.json    scan the registers of the chains of an engine result file\n"
         "  --tests N             random tests (default 10000)\n"
         "  --capture L           capture cycles per test (default 1)\n"
         "  --seed S              seed of the random tests (default 1)\n"
         "  --hold INPUT=V        keep a primary input (a port or one bit, \"b[3]\") at 0 or 1\n"
         "  --reset INPUT=V       start with one cycle with INPUT at V, then hold it at the other value\n"
         "  --threads N           threads (default: the hardware threads)\n"
         "  --atpg                after the random tests (--tests may be 0), generate tests for the faults\n"
         "                        left, compact the tests, and give each fault's status (DT, UT, UD, AB)\n"
         "  --depth D             without full scan: capture cycles of a generated test (default 4)\n"
         "  --atpg-limit C        solver conflicts per fault before it is aborted (default 10000)\n"
         "  --json OUT.json       write the results and the coverage curve as JSON\n"
         "  --write-netlist F     write the gate-level netlist (Yosys JSON) that names the fault sites\n"
         "  --write-patterns F    write the tests applied\n"
         "  --patterns F          apply the tests of a pattern file instead of random ones\n"
         "  --netlist F           start from a netlist that --write-netlist wrote, without Yosys\n"
         "  --write-faults F      write every collapsed fault with its status (DT, PD, UD, ...) and first test\n"
         "  --help                print this text\n"
         "\n"
         "Yosys (Debian package yosys) must be installed. On any error nothing is written and the\n"
         "exit status is 1.\n";
}

namespace {

// A whole decimal number from 1 to limit.
bool positive(const std::string& text, long long limit, long long& value) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < 1 || v > limit) return false;
  value = v;
  return true;
}

bool setting(const std::string& text, InputSetting& into) {
  std::size_t eq = text.rfind('=');
  if (eq == std::string::npos || eq == 0 || eq + 2 != text.size() || (text[eq + 1] != '0' && text[eq + 1] != '1')) return false;
  into.input = text.substr(0, eq);
  into.value = static_cast<std::uint8_t>(text[eq + 1] - '0');
  return true;
}

std::vector<std::string> commaList(const std::string& text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (;;) {
    std::size_t comma = text.find(',', from);
    std::string part = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    if (!part.empty()) out.push_back(part);
    if (comma == std::string::npos) return out;
    from = comma + 1;
  }
}

}  // namespace

bool parseArguments(const std::vector<std::string>& args, Options& o, bool& help, std::string& error) {
  help = false;
  bool filesOnly = false;
  int scanChoices = 0;
  bool zeroTests = false, atpgOptionGiven = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        error = arg + " needs a value";
        return false;
      }
      into = args[++i];
      return true;
    };
    auto number = [&](long long limit, long long& into) {
      std::string text;
      if (!value(text)) return false;
      if (positive(text, limit, into)) return true;
      error = arg + " needs a whole number from 1 to " + std::to_string(limit) + ", not '" + text + "'";
      return false;
    };
    long long n = 0;
    std::string text;
    if (filesOnly || arg.empty() || arg[0] != '-' || arg == "-") {
      o.files.push_back(arg);
    } else if (arg == "--") {
      filesOnly = true;
    } else if (arg == "--help" || arg == "-h") {
      help = true;
      return true;
    } else if (arg == "--top") {
      if (!value(o.top)) return false;
    } else if (arg == "--sv") {
      o.systemVerilog = true;
    } else if (arg == "--scan") {
      if (!value(text)) return false;
      o.scan = Options::Scan::Registers;
      o.scanRegisters = commaList(text);
      ++scanChoices;
    } else if (arg == "--scan-all") {
      o.scan = Options::Scan::All;
      ++scanChoices;
    } else if (arg == "--scan-from") {
      if (!value(o.scanFrom)) return false;
      o.scan = Options::Scan::FromLayout;
      ++scanChoices;
    } else if (arg == "--tests") {
      // 0 only with --atpg, checked below.
      if (!value(text)) return false;
      if (text == "0") {
        zeroTests = true;
        n = 0;
      } else if (!positive(text, 100000000, n)) {
        error = arg + " needs a whole number from 1 to 100000000, not '" + text + "'";
        return false;
      }
      o.tests = static_cast<int>(n);
      o.randomOptionGiven = true;
    } else if (arg == "--atpg") {
      o.atpg = true;
    } else if (arg == "--depth") {
      if (!number(64, n)) return false;
      o.depth = static_cast<int>(n);
      atpgOptionGiven = true;
    } else if (arg == "--atpg-limit") {
      if (!number(1000000000, n)) return false;
      o.atpgLimit = n;
      atpgOptionGiven = true;
    } else if (arg == "--capture") {
      if (!number(10000, n)) return false;
      o.capture = static_cast<int>(n);
      o.randomOptionGiven = true;
    } else if (arg == "--seed") {
      if (!value(text)) return false;
      errno = 0;
      char* end = nullptr;
      unsigned long long seed = std::strtoull(text.c_str(), &end, 10);
      if (text[0] < '0' || text[0] > '9' || *end != '\0' || errno != 0) {
        error = "--seed needs a whole number from 0 to 18446744073709551615, not '" + text + "'";
        return false;
      }
      o.seed = seed;
      o.randomOptionGiven = true;
    } else if (arg == "--hold" || arg == "--reset") {
      if (!value(text)) return false;
      InputSetting s;
      if (!setting(text, s)) {
        error = arg + " needs INPUT=0 or INPUT=1, not '" + text + "'";
        return false;
      }
      if (arg == "--hold") {
        o.hold.push_back(s);
      } else {
        if (o.hasReset) {
          error = "--reset is given twice";
          return false;
        }
        o.hasReset = true;
        o.reset = s;
      }
      o.randomOptionGiven = true;
    } else if (arg == "--threads") {
      if (!number(1024, n)) return false;
      o.threads = static_cast<int>(n);
    } else if (arg == "--json") {
      if (!value(o.json)) return false;
    } else if (arg == "--write-netlist") {
      if (!value(o.writeNetlist)) return false;
    } else if (arg == "--write-patterns") {
      if (!value(o.writePatterns)) return false;
    } else if (arg == "--patterns") {
      if (!value(o.patterns)) return false;
    } else if (arg == "--netlist") {
      if (!value(o.netlist)) return false;
    } else if (arg == "--write-faults") {
      if (!value(o.writeFaults)) return false;
    } else {
      error = "unknown option '" + arg + "'";
      return false;
    }
  }
  if (zeroTests && !o.atpg) {
    error = "--tests needs a whole number from 1 to 100000000, not '0'";
    return false;
  }
  if (atpgOptionGiven && !o.atpg) {
    error = "--depth and --atpg-limit need --atpg";
    return false;
  }
  if (o.atpg && !o.patterns.empty()) {
    error = "--atpg generates the tests: --patterns cannot be used with it";
    return false;
  }
  if (scanChoices > 1) {
    error = "choose one of --scan, --scan-all and --scan-from";
    return false;
  }
  if (o.scan == Options::Scan::Registers && o.scanRegisters.empty()) {
    error = "--scan needs register names";
    return false;
  }
  if (!o.netlist.empty() && (!o.files.empty() || !o.top.empty() || o.systemVerilog)) {
    error = "--netlist gives the design: Verilog files, --top and --sv cannot be used with it";
    return false;
  }
  if (o.files.empty() && o.netlist.empty()) {
    error = "no Verilog file given";
    return false;
  }
  return true;
}

}  // namespace fc
