// faultcov's command line.
#include <cerrno>
#include <cstdlib>
#include <functional>

#include "command_line.h"
#include "faultcov.h"

namespace fc {

// Turns the command line into an Options, and supplies the two texts that main prints around it.
// Each option is registered with a handler that checks its value and stores it in the Options at
// once, while a few local flags only note what was used. Rules that involve several options are
// tested after the whole line has been read, because options may come in any order. A failed check
// gives false and a message, which main prints together with the usage text.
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
         "                        (under full scan a generated test sets it where its fault needs it)\n"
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
         "  --version             print the version\n"
         "\n"
         "Yosys (Debian package yosys) must be installed. On any error nothing is written and the\n"
         "exit status is 1.\n";
}

namespace {

// A whole decimal number from 1 to limit.
bool positive(const std::string& text, long long limit, long long& value) {
  // strtoll would skip leading blanks and take a sign, so the first character must be a digit: "
  // 5" and "+5" are refused here.
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  // strtoll reports overflow only through errno and never clears it, so an old error would
  // otherwise reject a good number.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  // A character left at end means trailing text such as "12x". The value is stored only after
  // every test has passed, so a refused text leaves it unchanged.
  if (errno != 0 || *end != '\0' || v < 1 || v > limit) return false;
  value = v;
  return true;
}

// Splits NAME=0 or NAME=1, leaving the target untouched when the text has another form.
bool setting(const std::string& text, InputSetting& into) {
  std::size_t eq = text.rfind('=');
  // The last '=' separates the value, so the name itself may contain one. Exactly one character
  // must follow it: in "b[3]=1" the '=' is at 4 and the size is 6, so 4 + 2 fits, while "b[3]=10"
  // has size 7 and fails. A '=' at 0 would leave no name.
  if (eq == std::string::npos || eq == 0 || eq + 2 != text.size() || (text[eq + 1] != '0' && text[eq + 1] != '1')) return false;
  into.input = text.substr(0, eq);
  into.value = static_cast<std::uint8_t>(text[eq + 1] - '0');
  return true;
}

// Empty parts are dropped, so "a,,b," gives a and b, and "," gives an empty list, which
// parseArguments rejects for --scan.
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

// The handlers write into the options while the line is read, so after a false result the options
// may be partly filled and must not be used. For help and version the result is true, but the
// rules between options have not been tested.
bool parseArguments(int argc, char** argv, Options& o, bool& help, bool& version, std::string& error) {
  help = version = false;
  bool zeroTests = false, atpgOptionGiven = false;
  int scanChoices = 0;
  std::vector<std::string> sink;  // the values go through the checks below
  v2c::CommandLine line("faultcov", o.files);
  // An option with a value, which take checks and keeps; an empty value is missing too.
  auto option = [&](const std::string& name, std::function<std::string(const std::string&)> take) {
    // All options with a value share one sink whose content is never read here; the handler given
    // to check does the storing. The sink is declared before line so that it outlives it.
    CLI::Option* opt = line.values(name, sink, name + " needs a value");
    // The name and handler are captured by copy because both are gone when the registration
    // returns, well before parse runs. An empty string from a handler means the value was
    // accepted, any other string is the message.
    line.check(opt, [name, take](const std::string& value) { return value.empty() ? name + " needs a value" : take(value); });
    return opt;
  };
  auto text = [&](const std::string& name, std::string& into) {
    // Captures the target by reference, so it must outlive the parse; the callers below pass
    // fields of the options.
    return option(name, [&into](const std::string& value) {
      into = value;
      return std::string();
    });
  };
  auto number = [&](const std::string& name, long long limit, std::function<void(long long)> into) {
    return option(name, [name, limit, into](const std::string& value) {
      long long n = 0;
      // Limits passed for values that end up in an int must fit one, since the handlers narrow the
      // long long without a further test.
      if (!positive(value, limit, n)) return name + " needs a whole number from 1 to " + std::to_string(limit) + ", not '" + value + "'";
      into(n);
      return std::string();
    });
  };
  text("--top", o.top);
  line.flag("--sv", o.systemVerilog);
  option("--scan", [&](const std::string& value) {
    // Counted at every use, not derived from the scan choice, which would only show the option
    // handled last.
    ++scanChoices;
    o.scan = Options::Scan::Registers;
    o.scanRegisters = commaList(value);
    return std::string();
  });
  line.flagFunction("--scan-all", [&] {
    ++scanChoices;
    o.scan = Options::Scan::All;
  });
  option("--scan-from", [&](const std::string& value) {
    ++scanChoices;
    o.scan = Options::Scan::FromLayout;
    o.scanFrom = value;
    return std::string();
  });
  // 0 only with --atpg, checked below.
  option("--tests", [&](const std::string& value) {
    long long n = 0;
    // Only the exact text "0" takes this path and leaves n at 0; "00" goes to positive and is
    // refused because it is below 1. Whether zero is allowed depends on --atpg, which may come
    // later on the line.
    if (value == "0") zeroTests = true;
    else if (!positive(value, 100000000, n)) return "--tests needs a whole number from 1 to 100000000, not '" + value + "'";
    o.tests = static_cast<int>(n);
    // Records that an option shaping the random tests was given. The other handlers for --capture,
    // --seed, --hold and --reset do the same; no rule in this method tests it.
    o.randomOptionGiven = true;
    return std::string();
  });
  line.flag("--atpg", o.atpg);
  number("--depth", 64, [&](long long n) {
    o.depth = static_cast<int>(n);
    atpgOptionGiven = true;
  });
  number("--atpg-limit", 1000000000, [&](long long n) {
    o.atpgLimit = n;
    atpgOptionGiven = true;
  });
  number("--capture", 10000, [&o](long long n) {
    o.capture = static_cast<int>(n);
    o.randomOptionGiven = true;
  });
  // Does not use the number helper, because a seed may be 0 and may fill all 64 unsigned bits,
  // beyond what a long long holds.
  option("--seed", [&o](const std::string& value) {
    errno = 0;
    char* end = nullptr;
    unsigned long long n = std::strtoull(value.c_str(), &end, 10);
    // The digit test matters for a minus sign: strtoull turns "-1" into the largest value without
    // setting errno.
    if (value[0] < '0' || value[0] > '9' || *end != '\0' || errno != 0)
      return "--seed needs a whole number from 0 to 18446744073709551615, not '" + value + "'";
    o.seed = n;
    o.randomOptionGiven = true;
    return std::string();
  });
  auto inputSetting = [&o](const std::string& name, const std::string& value, InputSetting& s) {
    o.randomOptionGiven = true;
    return setting(value, s) ? std::string() : name + " needs INPUT=0 or INPUT=1, not '" + value + "'";
  };
  option("--hold", [&](const std::string& value) {
    InputSetting s;
    std::string problem = inputSetting("--hold", value, s);
    // May be repeated, each valid setting adding one entry in command line order.
    if (problem.empty()) o.hold.push_back(s);
    return problem;
  });
  option("--reset", [&](const std::string& value) {
    std::string problem = inputSetting("--reset", value, o.reset);
    // Tested before hasReset is set, so the first use passes and the second fails. By then the
    // second value has already replaced the first, which does not matter as the parse fails.
    if (problem.empty() && o.hasReset) problem = "--reset is given twice";
    o.hasReset = true;
    return problem;
  });
  number("--threads", 1024, [&o](long long n) { o.threads = static_cast<int>(n); });
  text("--json", o.json);
  text("--write-netlist", o.writeNetlist);
  text("--write-patterns", o.writePatterns);
  text("--patterns", o.patterns);
  text("--netlist", o.netlist);
  text("--write-faults", o.writeFaults);
  const v2c::CommandLine::Result read = line.parse(argc, argv);
  // Copied before the switch so that the error case can simply return false.
  error = line.error;
  switch (read) {
    // Help and version return before the rules below, so they work without a Verilog file.
    case v2c::CommandLine::Result::Help: help = true; return true;
    case v2c::CommandLine::Result::Version: version = true; return true;
    case v2c::CommandLine::Result::Error: return false;
    case v2c::CommandLine::Result::Run: break;
  }
  // Gives the same message as the range check in the handler, so without --atpg a zero looks like
  // any other number out of range.
  if (zeroTests && !o.atpg) {
    error = "--tests needs a whole number from 1 to 100000000, not '0'";
    return false;
  }
  // Uses a flag because a depth equal to its default could not be told from one that was not
  // given.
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
  // Reached when the value held nothing but commas, as a wholly empty value is refused by the
  // option's handler.
  if (o.scan == Options::Scan::Registers && o.scanRegisters.empty()) {
    error = "--scan needs register names";
    return false;
  }
  // Must come before the test for missing files, which a netlist alone satisfies.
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
