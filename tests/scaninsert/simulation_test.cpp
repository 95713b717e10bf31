// The scan-inserted designs in simulation (Icarus Verilog), against the original Verilog: with
// SCAN_MODE = 0 they give the same outputs for the same random inputs; with SCAN_MODE = 1 every
// chain is a shift register from SCAN_IN<c> to SCAN_OUT<c>; and a state shifted in, one
// functional clock, then shifted out gives the original design's next state.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "scan_support.h"
#include "test_support.h"

namespace {

using scantest::DesignInfo;
using scantest::PortInfo;
using testsupport::TempDir;
using testsupport::writeFile;

using Chains = std::vector<std::vector<std::string>>;

struct SimFixture {
  const char* file;
  Chains allRegisters;   // every register, in one or more chains
  Chains someRegisters;  // a partial layout
  std::map<std::string, std::string> originalReg;  // register name -> the reg in the original Verilog
  std::map<std::string, int> startValues;  // inputs held at these values for the first cycles (resets)
  std::map<std::string, int> rareActive;   // inputs that take this value only now and then
  std::map<std::string, int> asyncIdle;    // asynchronous controls: held at this value while shifting
  // Two asynchronous controls that are never active together: released in the same instant, the
  // gates of the netlist may see one of them alone for a moment, which the source does not.
  std::pair<std::string, std::string> exclusive;
};

const SimFixture kFixtures[] = {
    {"counter.v", {{"count"}}, {}, {{"count", "count"}}, {{"rst", 1}}, {{"rst", 1}}, {}, {}},
    {"accumulator.v", {{"acc"}}, {}, {{"acc", "acc"}}, {{"rst", 1}}, {{"rst", 1}}, {{"rst", 0}}, {}},
    {"memory.v",
     {{"mem_0", "mem_1"}, {"mem_3", "mem_2"}},
     {{"mem_2"}},
     {{"mem_0", "mem[0]"}, {"mem_1", "mem[1]"}, {"mem_2", "mem[2]"}, {"mem_3", "mem[3]"}},
     {{"we", 1}},
     {},
     {},
     {}},
    {"hierarchy.v", {{"total", "partial"}}, {{"partial"}}, {{"partial", "first.sum"}, {"total", "second.sum"}}, {}, {}, {}, {}},
    {"controls.v",
     {{"sync_value", "gated_count", "async_set_flag", "loaded", "set_clear"}, {"falling"}},
     {{"loaded", "sync_value"}, {"async_set_flag"}},
     {{"sync_value", "sync_value"},
      {"gated_count", "gated_count"},
      {"async_set_flag", "async_set_flag"},
      {"loaded", "loaded"},
      {"set_clear", "set_clear"},
      {"falling", "falling"}},
     {{"rst_n", 0}, {"clr", 1}, {"en_n", 0}, {"pre", 0}, {"ld", 1}},
     {{"rst_n", 0}, {"clr", 1}, {"pre", 1}, {"ld", 1}},
     {{"clr", 0}, {"pre", 0}, {"ld", 0}},
     {"clr", "pre"}},
};

constexpr int kStartCycles = 2;
constexpr int kFunctionalCycles = 300;
constexpr int kStateTrials = 12;

std::string chainText(const Chains& chains) {
  std::string s;
  for (const auto& chain : chains) {
    if (!s.empty()) s += ";";
    for (std::size_t i = 0; i < chain.size(); ++i) s += (i ? "," : "") + chain[i];
  }
  return s;
}

std::string bitsLiteral(const std::string& bits) { return std::to_string(bits.size()) + "'b" + bits; }

// Writes a testbench: the design's ports as regs and wires, one instance, and a stimulus of
// cycles. Inputs change at the start of a cycle, outputs are printed 2 time units later, the
// clocks rise at 5 and fall at 10, and the next cycle begins at 11.
class Testbench {
 public:
  Testbench(const DesignInfo& info, const Chains* scanChains) : design(info), chains(scanChains) {}

  std::string randomBits(int width) {
    std::string s;
    for (int i = 0; i < width; ++i) s += static_cast<char>('0' + (random() & 1));
    return s;
  }
  unsigned random() { return static_cast<unsigned>(generator()); }

  void set(const std::string& name, const std::string& bits) { body += "    " + name + " = " + bitsLiteral(bits) + ";\n"; }
  void statement(const std::string& s) { body += "    " + s + "\n"; }
  void observe(const std::string& s) { body += "    #2 " + s + "\n"; }
  void clock() {
    std::string rise, fall;
    for (const auto& p : design.inputs)
      if (p.clock) rise += " " + p.name + " = 1;", fall += " " + p.name + " = 0;";
    body += "    #3" + rise + "\n    #5" + fall + "\n    #1;\n";
  }

  // Every functional input: random, or its start value in the first cycles, or (for a rare one)
  // mostly inactive; an asynchronous control at its idle value when idleAsync.
  using Assignments = std::vector<std::pair<std::string, std::string>>;
  Assignments drawInputs(const SimFixture& f, int cycle, bool idleAsync) {
    Assignments values;
    for (const auto& p : design.inputs) {
      if (p.clock) continue;
      std::string bits = randomBits(p.width);
      auto start = f.startValues.find(p.name);
      auto rare = f.rareActive.find(p.name);
      auto idle = f.asyncIdle.find(p.name);
      if (idleAsync && idle != f.asyncIdle.end()) bits = std::string(p.width, static_cast<char>('0' + idle->second));
      else if (cycle < kStartCycles && start != f.startValues.end()) bits = std::string(p.width, static_cast<char>('0' + start->second));
      else if (rare != f.rareActive.end())
        bits = std::string(p.width, static_cast<char>('0' + (random() % 16 == 0 ? rare->second : 1 - rare->second)));
      values.emplace_back(p.name, bits);
    }
    auto active = [&](const std::string& name) {
      auto rare = f.rareActive.find(name);
      for (const auto& [input, bits] : values)
        if (input == name && rare != f.rareActive.end()) return bits[0] == '0' + rare->second;
      return false;
    };
    if (active(f.exclusive.first) && active(f.exclusive.second))
      for (auto& [input, bits] : values)
        if (input == f.exclusive.second) bits[0] = static_cast<char>('0' + 1 - f.rareActive.at(input));
    return values;
  }
  void apply(const Assignments& values) {
    for (const auto& [name, bits] : values) set(name, bits);
  }
  void functionalInputs(const SimFixture& f, int cycle, bool idleAsync) { apply(drawInputs(f, cycle, idleAsync)); }

  std::string outputsDisplay() const {
    std::string format, args;
    for (const auto& p : design.outputs) format += (format.empty() ? "" : " ") + std::string("%b"), args += ", " + p.name;
    return "$display(\"" + format + "\"" + args + ");";
  }

  std::string text(const std::string& declarations = "") const {
    std::string t = "`timescale 1ns/1ns\nmodule tb;\n";
    std::string connections;
    auto declare = [&](const char* kind, const std::string& name, int width) {
      t += "  " + std::string(kind) + (width > 1 ? " [" + std::to_string(width - 1) + ":0] " : " ") + name + ";\n";
      connections += (connections.empty() ? "" : ", ") + ("." + name + "(" + name + ")");
    };
    for (const auto& p : design.inputs) declare("reg", p.name, p.width);
    for (const auto& p : design.outputs) declare("wire", p.name, p.width);
    if (chains && !chains->empty()) {
      declare("reg", "SCAN_MODE", 1);
      for (std::size_t c = 0; c < chains->size(); ++c) {
        declare("reg", "SCAN_IN" + std::to_string(c), 1);
        declare("wire", "SCAN_OUT" + std::to_string(c), 1);
      }
    }
    t += declarations;
    t += "  " + design.top + " dut(" + connections + ");\n";
    t += "  initial begin\n";
    for (const auto& p : design.inputs)
      if (p.clock) t += "    " + p.name + " = 0;\n";
    t += body + "    $finish;\n  end\nendmodule\n";
    return t;
  }

 private:
  const DesignInfo& design;
  const Chains* chains;
  std::mt19937 generator{20261225};
  std::string body;
};

class ScanSimulation : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!scantest::haveIverilog()) GTEST_SKIP() << "iverilog is not installed";
    if (testsupport::findProgram("yosys").empty()) GTEST_SKIP() << "yosys is not installed";
  }

  // The fixture in dir with its scan-inserted copy scan.v for the chains.
  bool prepare(const TempDir& dir, const SimFixture& f, const Chains& chains) {
    writeFile(dir.file(f.file), scantest::fixture(f.file));
    testsupport::RunResult r = scantest::scaninsert(dir.path(), {"--chains", chainText(chains), "-o", "scan.v", f.file});
    EXPECT_EQ(r.status, 0) << f.file << "\n" << r.err;
    return r.status == 0;
  }

  // The fixture's ports and registers, its scan-inserted copy for the chains, and their lengths.
  struct Setup {
    DesignInfo info;
    std::vector<int> lengths;
    int longest = 0;
  };
  bool setUpChains(const TempDir& dir, const SimFixture& f, const Chains& chains, Setup& s) {
    s.info = scantest::describe(scantest::fixturePath(f.file));
    EXPECT_FALSE(s.info.top.empty()) << f.file;
    if (s.info.top.empty() || !prepare(dir, f, chains)) return false;
    for (const auto& chain : chains) {
      int bits = 0;
      for (const auto& name : chain) bits += s.info.registerWidths.at(name);
      s.lengths.push_back(bits);
      s.longest = std::max(s.longest, bits);
    }
    return true;
  }

  std::string run(const TempDir& dir, const std::string& design, const std::string& bench) {
    writeFile(dir.file("tb.v"), bench);
    return scantest::simulate(dir.path(), {"tb.v", design});
  }
};

// The same random inputs over hundreds of cycles, from the same reset, give the same outputs
// cycle by cycle, for a full and a partial layout and for one without registers (the design
// written back unchanged); SCAN_IN changes at random all the while.
TEST_F(ScanSimulation, FunctionalModeBehavesAsTheOriginal) {
  for (const auto& f : kFixtures) {
    const Chains none;
    for (const Chains* chains : {&f.allRegisters, &f.someRegisters, &none}) {
      if (chains->empty() && chains != &none) continue;
      TempDir dir;
      Setup setup;
      if (!setUpChains(dir, f, *chains, setup)) continue;
      const DesignInfo& info = setup.info;
      Testbench original(info, nullptr), scanned(info, chains);
      for (int t = 0; t < kFunctionalCycles; ++t) {
        Testbench::Assignments inputs = scanned.drawInputs(f, t, false);
        for (Testbench* bench : {&original, &scanned}) bench->apply(inputs);
        if (!chains->empty()) scanned.set("SCAN_MODE", "0");
        for (std::size_t c = 0; c < chains->size(); ++c) scanned.set("SCAN_IN" + std::to_string(c), scanned.randomBits(1));
        for (Testbench* bench : {&original, &scanned}) {
          bench->observe(bench->outputsDisplay());
          bench->clock();
        }
      }
      std::string expected = run(dir, f.file, original.text());
      ASSERT_EQ(std::count(expected.begin(), expected.end(), '\n'), kFunctionalCycles) << f.file << "\n" << expected;
      EXPECT_EQ(run(dir, "scan.v", scanned.text()), expected) << f.file << " with " << chainText(*chains);
    }
  }
}

// In scan mode each chain delays SCAN_IN<c> by its length in clocks, whatever the other inputs
// do (enables and synchronous resets change at random; asynchronous controls stay idle).
TEST_F(ScanSimulation, ChainsShiftTheirBitsUnchangedAndInOrder) {
  for (const auto& f : kFixtures) {
    const Chains& chains = f.allRegisters;
    TempDir dir;
    Setup setup;
    if (!setUpChains(dir, f, chains, setup)) continue;
    const DesignInfo& info = setup.info;
    const std::vector<int>& lengths = setup.lengths;
    const int longest = setup.longest;
    Testbench bench(info, &chains);
    std::vector<std::string> fed(chains.size());
    std::string expected, format, args;
    for (std::size_t c = 0; c < chains.size(); ++c)
      format += c ? " %b" : "%b", args += ", SCAN_OUT" + std::to_string(c);
    bench.set("SCAN_MODE", "1");
    for (int t = 0; t < 3 * longest; ++t) {
      bench.functionalInputs(f, kStartCycles, true);
      std::string line;
      for (std::size_t c = 0; c < chains.size(); ++c) {
        fed[c] += bench.randomBits(1);
        bench.set("SCAN_IN" + std::to_string(c), fed[c].substr(t, 1));
        if (t >= lengths[c]) line += (c ? " " : "") + fed[c].substr(t - lengths[c], 1);
        else line += c ? " ?" : "?";
      }
      if (t >= longest) {
        bench.observe("$display(\"" + format + "\"" + args + ");");
        expected += line + "\n";
      }
      bench.clock();
    }
    EXPECT_EQ(run(dir, "scan.v", bench.text()), expected) << f.file;
  }
}

// A random state shifted into the chains, one functional clock with random inputs, and the
// state shifted out give what the original design computes from that state and those inputs:
// its outputs before the clock and its registers after it, register by register in chain order.
TEST_F(ScanSimulation, ShiftedStateAdvancesAsInTheOriginal) {
  for (const auto& f : kFixtures) {
    const Chains& chains = f.allRegisters;
    TempDir dir;
    Setup setup;
    if (!setUpChains(dir, f, chains, setup)) continue;
    const DesignInfo& info = setup.info;
    const std::vector<int>& lengths = setup.lengths;
    const int longest = setup.longest;

    Testbench original(info, nullptr), scanned(info, &chains);
    std::string captured, stateFormat, stateArgs, originalFormat, originalArgs;
    for (std::size_t c = 0; c < chains.size(); ++c) {
      std::string n = std::to_string(c);
      captured += "  reg [" + std::to_string(lengths[c] - 1) + ":0] got" + n + ";\n";
      stateFormat += c ? " %b" : "%b", stateArgs += ", got" + n;
      originalFormat += c ? " " : "";
      for (const auto& reg : chains[c]) originalFormat += "%b", originalArgs += ", dut." + f.originalReg.at(reg);
    }
    for (int trial = 0; trial < kStateTrials; ++trial) {
      // The state, chain by chain in chain order (the most significant bit of the first
      // register first), into the original's registers directly and into the chains by shifting.
      std::vector<std::string> state;
      for (std::size_t c = 0; c < chains.size(); ++c) {
        state.push_back(scanned.randomBits(lengths[c]));
        int at = 0;
        for (const auto& reg : chains[c]) {
          int width = info.registerWidths.at(reg);
          original.set("dut." + f.originalReg.at(reg), state[c].substr(at, width));
          at += width;
        }
      }
      scanned.set("SCAN_MODE", "1");
      for (int t = 0; t < longest; ++t) {
        scanned.functionalInputs(f, kStartCycles, true);
        for (std::size_t c = 0; c < chains.size(); ++c) {
          // The bit for position p goes in at time longest - 1 - p.
          int p = longest - 1 - t;
          scanned.set("SCAN_IN" + std::to_string(c), p < lengths[c] ? state[c].substr(p, 1) : "0");
        }
        scanned.clock();
      }
      // One functional cycle, with the same inputs on both sides.
      scanned.set("SCAN_MODE", "0");
      Testbench* sides[] = {&original, &scanned};
      std::string inputsBits;
      for (const auto& p : info.inputs) {
        if (p.clock) continue;
        std::string bits = scanned.randomBits(p.width);
        auto rare = f.rareActive.find(p.name);
        if (rare != f.rareActive.end()) bits = std::string(p.width, static_cast<char>('0' + 1 - rare->second));
        for (Testbench* side : sides) side->set(p.name, bits);
      }
      for (Testbench* side : sides) {
        side->observe(side->outputsDisplay());
        side->clock();
      }
      original.statement("$display(\"" + originalFormat + "\"" + originalArgs + ");");
      // Shifting out: before the k-th clock SCAN_OUT<c> shows position length - 1 - k.
      scanned.set("SCAN_MODE", "1");
      for (int k = 0; k < longest; ++k) {
        scanned.functionalInputs(f, kStartCycles, true);
        std::string reads;
        for (std::size_t c = 0; c < chains.size(); ++c)
          if (k < lengths[c]) reads += " got" + std::to_string(c) + "[" + std::to_string(k) + "] = SCAN_OUT" + std::to_string(c) + ";";
        scanned.observe(reads);
        scanned.clock();
      }
      scanned.statement("$display(\"" + stateFormat + "\"" + stateArgs + ");");
    }
    std::string expected = run(dir, f.file, original.text());
    ASSERT_EQ(std::count(expected.begin(), expected.end(), '\n'), 2 * kStateTrials) << f.file << "\n" << expected;
    EXPECT_EQ(expected.find('x'), std::string::npos) << f.file << "\n" << expected;
    EXPECT_EQ(run(dir, "scan.v", scanned.text(captured)), expected) << f.file;
  }
}

}  // namespace
