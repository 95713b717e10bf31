// The good machine against Icarus Verilog: the importer's fixtures synthesized to gates,
// simulated with random inputs, and the original Verilog simulated by iverilog with the same
// inputs; wherever the good machine knows an output bit (0 or 1), iverilog must show the same.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "gate_netlist.h"
#include "patterns.h"
#include "simulator.h"
#include "synthesis.h"
#include "test_support.h"

namespace {

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

// A port and the indices of its bits ("a[3]" is bit 3 of a; "a" a one-bit port).
struct PortShape {
  std::string name;
  bool vector = false;
  long low = 0, high = 0;
};

// Groups neighbouring bits that share a base name, so the bits of a port must follow one another
// in the list: a[0], a[1], en become a with low 0 and high 1, then en as a one-bit port.
std::vector<PortShape> shapes(const std::vector<fc::PortBit>& bits) {
  std::vector<PortShape> ports;
  for (const auto& b : bits) {
    std::size_t open = b.name.find('[');
    std::string name = b.name.substr(0, open);
    // std::stol stops at the closing bracket, so "3]" gives 3.
    long index = open == std::string::npos ? 0 : std::stol(b.name.substr(open + 1));
    // A new port starts with both bounds at this bit's own index; starting from 0 would stretch a
    // port such as a[7:4] down to a[7:0].
    if (ports.empty() || ports.back().name != name) ports.push_back({name, open != std::string::npos, index, index});
    ports.back().low = std::min(ports.back().low, index);
    ports.back().high = std::max(ports.back().high, index);
  }
  return ports;
}

std::string declarations(const char* kind, const std::vector<PortShape>& ports) {
  std::string s;
  for (const auto& p : ports) {
    s += std::string("  ") + kind;
    if (p.vector) s += " [" + std::to_string(p.high) + ":" + std::to_string(p.low) + "]";
    s += " " + p.name + ";\n";
  }
  return s;
}

// A test bench that applies every cycle's inputs, shows the outputs bit by bit in the circuit's
// order, and clocks.
std::string testBench(const fc::Circuit& c, const std::string& top, const fc::TestSet& tests) {
  std::string s = "`timescale 1ns/1ns\nmodule faultcov_bench;\n";
  std::vector<PortShape> ins = shapes(c.inputs), outs = shapes(c.outputs);
  // The clock is declared apart from c.inputs and starts at 0, so setting it to 1 in the first
  // cycle is a rising edge.
  if (!c.clockName.empty()) s += "  reg " + c.clockName + " = 0;\n";
  s += declarations("reg", ins) + declarations("wire", outs);
  s += "  " + top + " dut(";
  std::string connections;
  if (!c.clockName.empty()) connections += "." + c.clockName + "(" + c.clockName + ")";
  for (const auto* group : {&ins, &outs})
    for (const auto& p : *group) connections += (connections.empty() ? "." : ", .") + p.name + "(" + p.name + ")";
  s += connections + ");\n  initial begin\n";
  // The delay lets the new inputs propagate before the outputs are printed. One %b per output bit
  // makes character b of a printed line belong to c.outputs[b].
  std::string show = "    #1 $display(\"";
  for (std::size_t o = 0; o < c.outputs.size(); ++o) show += "%b";
  show += "\"";
  for (const auto& o : c.outputs) show += ", " + o.name;
  show += ");\n";
  // The outputs are printed before the rising edge, so they show the state left by the previous
  // cycle. Inputs change after the clock has risen and fallen again, which keeps them stable at
  // the edge. The values must be 0 or 1, as they are pasted in as binary digits.
  auto cycle = [&](const std::uint8_t* values) {
    for (std::size_t i = 0; i < c.inputs.size(); ++i) s += "    " + c.inputs[i].name + " = 1'b" + std::to_string(values[i]) + ";\n";
    s += show;
    if (!c.clockName.empty()) s += "    " + c.clockName + " = 1;\n    #1 " + c.clockName + " = 0;\n";
    else s += "    #1;\n";
  };
  // Initialization cycles print a line too, so the good machine has to report them as well for the
  // line counts to match.
  for (int i = 0; i < tests.initCycles(); ++i) cycle(tests.initInputs(i));
  for (int t = 0; t < tests.tests(); ++t) cycle(tests.inputs(t, 0));
  s += "    $finish;\n  end\nendmodule\n";
  return s;
}

TEST(GoodMachine, AgreesWithIcarusVerilogOnTheImporterFixtures) {
  const std::string iverilog = testsupport::findProgram("iverilog"), vvp = testsupport::findProgram("vvp");
  if (iverilog.empty() || vvp.empty())
    GTEST_SKIP() << "iverilog is not installed (Debian package iverilog)";
  struct Design {
    const char* file;
    const char* reset;  // an input that resets the design, or ""
  };
  const Design designs[] = {{"accumulator.v", "rst"}, {"counter.v", "rst"}, {"hierarchy.v", ""}, {"memory.v", ""},
                            {"mux_tree.v", ""}};
  for (const auto& d : designs) {
    TempDir dir;
    // The fixture is copied next to the bench because iverilog runs in this directory and gets
    // both files by bare name.
    writeFile(dir.file(d.file), readFile(std::string(IMPORTER_FIXTURES_DIR) + "/" + d.file));
    fc::SynthesisRequest request;
    request.files = {dir.file(d.file)};
    fc::Synthesis synthesis;
    std::vector<v2c::Message> messages;
    ASSERT_TRUE(fc::synthesize(request, synthesis, messages)) << d.file;
    fc::Circuit c;
    std::string error;
    ASSERT_TRUE(fc::readGateNetlist(synthesis.netlist, synthesis.registers, c, error)) << error;

    fc::RandomTestPlan plan;
    plan.tests = 60;
    plan.seed = 5;
    plan.fixed.assign(c.inputs.size(), -1);
    // The reset is given as a position in c.inputs, not as a net number. With d.reset empty no
    // name matches and the plan keeps its default.
    for (int i = 0; i < static_cast<int>(c.inputs.size()); ++i)
      if (c.inputs[i].name == d.reset) plan.resetBits = {i};
    // No flip-flop is scanned, in line with the empty list given to simulateGood: the bench has no
    // way to load a state.
    fc::TestSet tests = fc::randomTests(static_cast<int>(c.inputs.size()), 0, plan);

    std::vector<std::string> ours;
    // The values are indexed by net, and 2 stands for unknown, which "01x" turns into the letter
    // iverilog prints.
    fc::simulateGood(c, {}, tests, [&](int, int, const std::uint8_t* values) {
      std::string line;
      for (const auto& o : c.outputs) line += "01x"[values[o.net]];
      ours.push_back(line);
    });
    writeFile(dir.file("bench.v"), testBench(c, synthesis.topModule, tests));
    auto compile = testsupport::runProgram(iverilog, {"-o", "bench.vvp", "bench.v", d.file}, dir.path());
    ASSERT_EQ(compile.status, 0) << compile.err;
    // With -n a $stop ends the simulation instead of waiting at a prompt.
    auto run = testsupport::runProgram(vvp, {"-n", "bench.vvp"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> theirs;
    // Keeps the lines made up of value characters and drops other messages of the simulator. A z
    // stays in, so that it counts as a cycle and fails against a known bit.
    for (const auto& line : testsupport::splitLines(run.out))
      if (!line.empty() && line.find_first_not_of("01xz") == std::string::npos) theirs.push_back(line);
    ASSERT_EQ(theirs.size(), ours.size()) << d.file << "\n" << run.out;
    std::size_t known = 0, bits = 0;
    for (std::size_t cyc = 0; cyc < ours.size(); ++cyc) {
      ASSERT_EQ(theirs[cyc].size(), ours[cyc].size());
      for (std::size_t b = 0; b < ours[cyc].size(); ++b) {
        ++bits;
        // The check goes one way: an x here accepts whatever iverilog shows, since Verilog source
        // can settle on a value where gates stay unknown, but a 0 or 1 here against an x there is
        // a failure.
        if (ours[cyc][b] == 'x') continue;
        ++known;
        EXPECT_EQ(theirs[cyc][b], ours[cyc][b]) << d.file << ", cycle " << cyc << ", output " << c.outputs[b].name;
      }
    }
    // Most values must be known, or the comparison says little.
    EXPECT_GT(known * 10, bits * 6) << d.file;
  }
}

}  // namespace
