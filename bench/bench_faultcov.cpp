// faultcov benchmarks: the good machine alone against the fault simulation of every collapsed
// fault, on one and on eight threads, under full scan with random tests.
//
// Designs: the real ones in ../shared/designs (synthesized once by Yosys, as faultcov does) when
// that folder exists, and generated gate-level netlists of 1,000 to 100,000 gates. After the
// benchmarks a table gives per design the times, the faults x tests per second, the fault
// simulation against the good machine (goal: at most 20 on one thread) and the speed-up of
// eight threads over one (goal: at least 5).
//   bench_faultcov [--tests N] [--gates N,N,...] [--designs DIR] [benchmark options]
// With --read FILE,... and --memory FILE,... [--memory-tests N,...] only these run: reading each
// written netlist (faultcov --write-netlist) up to the fault list, and faultcov's peak memory on
// each with 10,000 and 10,000,000 random tests (or the numbers given) under full scan (with
// --atpg too, test generation and compaction after them).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "atpg.h"
#include "faultcov.h"
#include "faults.h"
#include "gate_netlist.h"
#include "patterns.h"
#include "process.h"
#include "simulator.h"
#include "synthesis.h"

namespace {

struct Case {
  std::string name;
  fc::Circuit circuit;
  fc::FaultList faults;
  std::vector<int> scanned;
  fc::TestSet tests;
  std::map<std::string, double> seconds;  // by measurement: good, 1, 8
};

std::vector<std::unique_ptr<Case>> cases;

// "g12", "in[3]": a stem and a number (appended, which keeps GCC 12 from a false warning).
std::string named(const char* stem, std::size_t n, const char* end = "") {
  std::string s = stem;
  s += std::to_string(n);
  s += end;
  return s;
}

// A netlist made of modules of about 1,000 gates, as real designs are (their cones do not grow
// with the design). A module's gates read its own recent nets, now and then an older one of the
// module; it reads eight primary inputs and the flip-flops of the module before it, and it has
// one flip-flop per ten gates and four primary outputs.
fc::Circuit generated(int gates, int gatesPerFlipFlop = 10) {
  fc::Circuit c;
  std::mt19937 rng(static_cast<unsigned>(gates));
  auto pick = [&](std::size_t n) { return static_cast<int>(rng() % n); };
  long long bit = 2;
  c.clockNet = c.addNet(bit++);
  c.clockName = "clk";
  for (int i = 0; i < 32; ++i) c.inputs.push_back({named("in[", i, "]"), c.addNet(bit++)});
  const int modules = std::max(1, gates / 1000);
  std::vector<int> previousQ;
  for (int m = 0; m < modules; ++m) {
    const int size = gates / modules + (m < gates % modules ? 1 : 0);
    std::vector<int> nets;
    for (int i = 0; i < 8; ++i) nets.push_back(c.inputs[pick(c.inputs.size())].net);
    const std::size_t firstFlipFlop = c.flipFlops.size();
    std::vector<int> ownQ;
    for (int f = 0; f < std::max(1, size / gatesPerFlipFlop); ++f) {
      c.flipFlops.push_back({0, c.addNet(bit++), named("ff", c.flipFlops.size())});
      ownQ.push_back(c.flipFlops.back().q);
    }
    for (int q : previousQ.empty() ? ownQ : previousQ) nets.push_back(q);
    const std::size_t sources = nets.size();
    for (int g = 0; g < size; ++g) {
      fc::Gate gate;
      gate.type = static_cast<fc::GateType>(pick(fc::kGateTypeCount));
      for (int p = 0; p < fc::gateInputCount(gate.type); ++p)
        gate.in[p] = pick(8) == 0 ? nets[pick(nets.size())] : nets[nets.size() - 1 - pick(std::min<std::size_t>(nets.size(), 64))];
      gate.out = c.addNet(bit++);
      gate.name = named("g", c.gates.size());
      nets.push_back(gate.out);
      c.gates.push_back(gate);
    }
    for (std::size_t f = firstFlipFlop; f < c.flipFlops.size(); ++f) c.flipFlops[f].d = nets[sources + pick(nets.size() - sources)];
    for (int o = 0; o < 4; ++o)
      c.outputs.push_back({named("out[", c.outputs.size(), "]"), nets[nets.size() - 1 - pick(std::min<std::size_t>(nets.size() - sources, 32))]});
    previousQ = ownQ;
  }
  std::string error;
  if (!c.finish(error)) std::fprintf(stderr, "bench_faultcov: %s\n", error.c_str());
  return c;
}

bool synthesized(const std::string& file, fc::Circuit& c) {
  fc::SynthesisRequest request;
  request.files = {file};
  fc::Synthesis synthesis;
  std::vector<v2c::Message> messages;
  std::string error;
  if (!fc::synthesize(request, synthesis, messages) || !fc::readGateNetlist(synthesis.netlist, synthesis.registers, c, error)) {
    std::fprintf(stderr, "bench_faultcov: %s cannot be synthesized\n", file.c_str());
    return false;
  }
  return true;
}

std::unique_ptr<Case> makeCase(const std::string& name, fc::Circuit circuit, int tests) {
  auto k = std::make_unique<Case>(Case{name, std::move(circuit), {}, {}, {}, {}});
  k->faults = fc::listFaults(k->circuit);
  for (int f = 0; f < static_cast<int>(k->circuit.flipFlops.size()); ++f) k->scanned.push_back(f);
  fc::RandomTestPlan plan;
  plan.tests = tests;
  k->tests = fc::randomTests(static_cast<int>(k->circuit.inputs.size()), static_cast<int>(k->scanned.size()), plan);
  return k;
}

double seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void goodMachine(benchmark::State& state, Case* k) {
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    long long ones = 0;
    fc::simulateGood(k->circuit, k->scanned, k->tests, [&](int, int, const std::uint8_t* v) { ones += v[fc::kFirstNet]; });
    benchmark::DoNotOptimize(ones);
    k->seconds["good"] = seconds(start);
  }
  state.counters["gates"] = static_cast<double>(k->circuit.gates.size());
}

// The good machine 64 tests side by side, as the fault simulation runs it under full scan.
void parallelGoodMachine(benchmark::State& state, Case* k) {
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    fc::Word ones = 0;
    fc::simulateGoodParallel(k->circuit, k->scanned, k->tests, [&](int, int, const fc::Value* v) { ones ^= v[fc::kFirstNet].one; });
    benchmark::DoNotOptimize(ones);
    k->seconds["good64"] = seconds(start);
  }
}

void faultSimulation(benchmark::State& state, Case* k, int threads) {
  fc::SimOptions options;
  options.threads = threads;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto status = fc::simulateFaults(k->circuit, k->scanned, k->faults, k->tests, options);
    benchmark::DoNotOptimize(status.data());
    k->seconds[std::to_string(threads)] = seconds(start);
  }
  state.counters["faults"] = k->faults.collapsed();
  state.counters["fault_tests_per_s"] =
      benchmark::Counter(static_cast<double>(k->faults.collapsed()) * k->tests.tests(), benchmark::Counter::kIsIterationInvariantRate);
}

// The baseline is the faster good machine: 64 tests side by side under full scan.
void printTable() {
  std::printf("\n%-10s %7s %6s %8s %7s %9s %9s %9s %9s %7s %7s %12s\n", "design", "gates", "ffs", "faults", "tests", "good_s",
              "good64_s", "faults_1", "faults_8", "ratio", "speedup", "f*t/s @8");
  bool met = true;
  for (const auto& k : cases) {
    auto get = [&](const char* key) {
      auto it = k->seconds.find(key);
      return it == k->seconds.end() ? 0.0 : it->second;
    };
    double good = get("good"), good64 = get("good64"), one = get("1"), eight = get("8");
    if (good == 0 || one == 0 || eight == 0) continue;
    double baseline = good64 > 0 ? std::min(good, good64) : good;
    double ratio = one / baseline, speedup = one / eight;
    std::printf("%-10s %7zu %6zu %8d %7d %9.3f %9.3f %9.3f %9.3f %7.1f %7.1f %12.3g\n", k->name.c_str(), k->circuit.gates.size(),
                k->circuit.flipFlops.size(), k->faults.collapsed(), k->tests.tests(), good, good64, one, eight, ratio, speedup,
                static_cast<double>(k->faults.collapsed()) * k->tests.tests() / eight);
    met = met && ratio <= 20 && speedup >= 5;
  }
  std::printf("goals (fault simulation <= 20 x good machine on one thread, 8 threads >= 5 x one): %s\n", met ? "met" : "not met");
}

// ---- Test generation -----------------------------------------------------------------------
//
// As `faultcov --atpg --scan-all --reset <reset>=1` runs it: 10,000 random tests, then a test for
// every fault left, compaction, on one and on eight threads.

struct AtpgFigures {
  int randomDetected = 0, detected = 0, untestable = 0, aborted = 0, generated = 0, kept = 0, collapsed = 0;
  double seconds[2] = {0, 0};  // one, eight threads
};
std::map<std::string, AtpgFigures> atpgFigures;

std::vector<int> resetBits(const fc::Circuit& c) {
  for (int i = 0; i < static_cast<int>(c.inputs.size()); ++i)
    if (c.inputs[i].name == "reset" || c.inputs[i].name == "RESET") return {i};
  return {};
}

void testGeneration(benchmark::State& state, Case* k, int threads) {
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    fc::RandomTestPlan plan;
    plan.tests = k->tests.tests();
    plan.fixed.assign(k->circuit.inputs.size(), -1);
    plan.resetBits = resetBits(k->circuit);
    fc::TestSet random = fc::randomTests(static_cast<int>(k->circuit.inputs.size()), static_cast<int>(k->scanned.size()), plan);
    fc::SimOptions sim;
    sim.threads = threads;
    std::vector<fc::FaultStatus> status = fc::simulateFaults(k->circuit, k->scanned, k->faults, random, sim);
    fc::AtpgRequest request;
    request.scanned = k->scanned;
    request.fixed = plan.fixed;
    request.resetBits = plan.resetBits;
    request.conflictLimit = fc::kDefaultAtpgLimit;
    request.threads = threads;
    fc::AtpgResult result;
    std::string error;
    if (!fc::runAtpg(k->circuit, k->faults, random, status, request, result, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    AtpgFigures& f = atpgFigures[k->name];
    f.seconds[threads == 1 ? 0 : 1] = seconds(start);
    f = AtpgFigures{0, 0, 0, 0, result.generatedTests, result.tests.tests(), k->faults.collapsed(), {f.seconds[0], f.seconds[1]}};
    for (int i = 0; i < k->faults.collapsed(); ++i) {
      f.randomDetected += status[i].status == fc::Status::Detected;
      f.detected += result.status[i].status == fc::Status::Detected;
      f.untestable += result.outcome[i] == fc::Outcome::Untestable;
      f.aborted += result.outcome[i] == fc::Outcome::Aborted;
    }
  }
}

void printAtpgTable() {
  std::printf("\n%-10s %7s %6s %8s %9s %9s %9s %6s %4s %9s %6s %9s %9s %7s\n", "design", "gates", "ffs", "faults", "random_%",
              "fault_%", "test_%", "UT", "AB", "generated", "kept", "atpg_1_s", "atpg_8_s", "speedup");
  bool coverage = true, speed = true, compaction = true;
  for (const auto& [name, f] : atpgFigures) {
    const Case* k = nullptr;
    for (const auto& c : cases)
      if (c->name == name) k = c.get();
    const double percent = 100.0 / std::max(1, f.collapsed);
    const double test = 100.0 * f.detected / std::max(1, f.collapsed - f.untestable);
    const double speedup = f.seconds[1] > 0 ? f.seconds[0] / f.seconds[1] : 0;
    std::printf("%-10s %7zu %6zu %8d %9.2f %9.2f %9.2f %6d %4d %9d %6d %9.3f %9.3f %7.1f\n", name.c_str(), k->circuit.gates.size(),
                k->circuit.flipFlops.size(), f.collapsed, f.randomDetected * percent, f.detected * percent, test, f.untestable,
                f.aborted, k->tests.tests() + f.generated, f.kept, f.seconds[0], f.seconds[1], speedup);
    if (name.rfind("gen", 0) != 0) coverage = coverage && test >= 99.9 && f.aborted == 0;
    if (name == "b12" || name == "b13") speed = speed && f.seconds[0] < 10;
    if (name == "diffeq1" || name == "diffeq2") speed = speed && f.seconds[1] < 60 && speedup >= 4;
    compaction = compaction && 2 * f.kept <= k->tests.tests() + f.generated;
  }
  std::printf("goal (test coverage >= 99.9%%, no AB, on the real designs): %s\n", coverage ? "met" : "not met");
  std::printf("goal (b12, b13 under 10 s on one thread; diffeq1, diffeq2 under 60 s on eight, 8 threads >= 4 x one): %s\n",
              speed ? "met" : "not met");
  std::printf("goal (compacted set at most half the tests generated): %s\n", compaction ? "met" : "not met");
}

// ---- A large design from a written netlist -------------------------------------------------
//
// A generated netlist written as `faultcov --write-netlist` writes it (registers of ten
// flip-flops), then `faultcov --netlist FILE --scan-all --atpg` on eight threads: the time before
// the simulation starts (reading the netlist, the faults, the tests) and the whole run.

std::string bitText(const fc::Circuit& c, int net) {
  if (net == fc::kConst0) return "\"0\"";
  if (net == fc::kConst1) return "\"1\"";
  if (net == fc::kConstX) return "\"x\"";
  return std::to_string(c.netBit[net]);
}

std::string writtenNetlist(const fc::Circuit& c) {
  static const char* const cellTypes[fc::kGateTypeCount] = {"$_BUF_", "$_NOT_", "$_AND_", "$_NAND_", "$_OR_", "$_NOR_",
                                                            "$_XOR_", "$_XNOR_", "$_ANDNOT_", "$_ORNOT_", "$_MUX_"};
  auto bits = [&](const std::vector<int>& nets) {
    std::string t = "[";
    for (std::size_t i = 0; i < nets.size(); ++i) t += (i ? ", " : "") + bitText(c, nets[i]);
    return t + "]";
  };
  std::vector<int> ins, outs;
  for (const auto& p : c.inputs) ins.push_back(p.net);
  for (const auto& p : c.outputs) outs.push_back(p.net);
  std::string registers, netnames;
  for (std::size_t f = 0; f < c.flipFlops.size(); f += 10) {
    std::vector<int> q;
    for (std::size_t k = f; k < std::min(f + 10, c.flipFlops.size()); ++k) q.push_back(c.flipFlops[k].q);
    const std::string name = named("r", f / 10);
    registers += std::string(registers.empty() ? "" : ",") + "{\"name\":\"" + name + "\",\"net\":\"" + name + "\"}";
    netnames += ",\n        \"" + name + "\": {\"bits\": " + bits(q) + "}";
  }
  std::string t = "{\n  \"faultcov\": {\"format_version\":1,\"design\":\"gen\",\"top_module\":\"gen\",\"registers\":[" +
                  registers + "]},\n  \"modules\": {\n    \"gen\": {\n      \"attributes\": {\"top\": 1},\n";
  t += "      \"ports\": {\n        \"clk\": {\"direction\": \"input\", \"bits\": " + bits({c.clockNet}) +
       "},\n        \"in\": {\"direction\": \"input\", \"bits\": " + bits(ins) +
       "},\n        \"out\": {\"direction\": \"output\", \"bits\": " + bits(outs) + "}\n      },\n      \"cells\": {\n";
  bool first = true;
  for (const auto& g : c.gates) {
    t += std::string(first ? "" : ",\n") + "        \"" + g.name + "\": {\"type\": \"" + cellTypes[static_cast<int>(g.type)] +
         "\", \"connections\": {";
    for (int p = 0; p < fc::gateInputCount(g.type); ++p) t += std::string("\"") + fc::gatePinName(g.type, p) + "\": " + bits({g.in[p]}) + ", ";
    t += "\"Y\": " + bits({g.out}) + "}}";
    first = false;
  }
  for (const auto& f : c.flipFlops)
    t += ",\n        \"" + f.name + "\": {\"type\": \"$_DFF_P_\", \"connections\": {\"C\": " + bits({c.clockNet}) +
         ", \"D\": " + bits({f.d}) + ", \"Q\": " + bits({f.q}) + "}}";
  t += "\n      },\n      \"netnames\": {\n        \"in\": {\"bits\": " + bits(ins) + "},\n        \"out\": {\"bits\": " +
       bits(outs) + "}" + netnames + "\n      }\n    }\n  }\n}\n";
  return t;
}

struct LargeRun {
  std::string name;
  std::size_t gates = 0, flipFlops = 0;
  double before = 0, total = 0, coverage = 0, testCoverage = 0;
  int aborted = 0, tests = 0;
};
std::vector<LargeRun> largeRuns;

void fromWrittenNetlist(benchmark::State& state, int gates, int gatesPerFlipFlop, int tests) {
  fc::Circuit c = generated(gates, gatesPerFlipFlop);
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("bench_faultcov_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string netlist = (dir / "gen.json").string(), result = (dir / "result.json").string();
  {
    std::FILE* f = std::fopen(netlist.c_str(), "w");
    const std::string text = writtenNetlist(c);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  for (auto _ : state) {
    fc::Options o;
    o.netlist = netlist;
    o.scan = fc::Options::Scan::All;
    o.atpg = true;
    o.tests = tests;
    o.threads = 8;
    o.json = result;
    std::string summary;
    std::vector<v2c::Message> messages;
    if (!fc::runFaultcov(o, summary, messages)) {
      state.SkipWithError(messages.empty() ? "failed" : messages.back().text.c_str());
      break;
    }
    std::ifstream in(result);
    nlohmann::json j = nlohmann::json::parse(in);
    const auto& a = j["atpg"];
    LargeRun run{"gen" + std::to_string(gates), c.gates.size(), c.flipFlops.size()};
    run.total = j["seconds"].get<double>();
    run.before = run.total - a["random_seconds"].get<double>() - a["atpg_seconds"].get<double>() - a["compaction_seconds"].get<double>();
    run.coverage = a["fault_coverage"].get<double>();
    run.testCoverage = a["test_coverage"].get<double>();
    run.aborted = a["aborted"].get<int>();
    run.tests = j["tests"].get<int>();
    largeRuns.push_back(run);
  }
  std::filesystem::remove_all(dir);
}

void printLargeTable() {
  if (largeRuns.empty()) return;
  std::printf("\n%-10s %7s %6s %9s %9s %8s %4s %6s %9s\n", "design", "gates", "ffs", "before_s", "total_s", "fault_%", "AB",
              "tests", "test_%");
  bool met = true;
  for (const auto& r : largeRuns) {
    std::printf("%-10s %7zu %6zu %9.3f %9.3f %8.2f %4d %6d %9.2f\n", r.name.c_str(), r.gates, r.flipFlops, r.before, r.total,
                r.coverage, r.aborted, r.tests, r.testCoverage);
    met = met && r.before < 2 && r.total < 600;
  }
  std::printf("goal (from a written netlist, 8 threads: under 2 s before the simulation, under 10 minutes in all): %s\n",
              met ? "met" : "not met");
}

// ---- Reading a written netlist of a generated chain ---------------------------------------
//
// `faultcov --netlist FILE` up to the fault list: the file read, parsed, the circuit built and
// ordered, the faults listed. The chains (scripts/gen-chain) are synthesized by Yosys in
// scripts/bench-faultcov --chains, which passes their written netlists here; the time per gate
// stays flat when reading grows linearly with the design.

struct ReadRun {
  std::string name;
  std::size_t gates = 0, flipFlops = 0, bytes = 0;
  double seconds = 0;
};
std::vector<ReadRun> readRuns;

void readWrittenNetlist(benchmark::State& state, std::string file) {
  ReadRun run{std::filesystem::path(file).stem().string()};
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    const std::string text = v2c::readText(file);
    fc::Synthesis synthesis;
    fc::Circuit circuit;
    std::string error;
    if (!fc::readNetlistFile(text, synthesis, circuit, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    fc::FaultList faults = fc::listFaults(circuit);
    benchmark::DoNotOptimize(faults.collapsed());
    const double s = seconds(start);
    if (run.seconds == 0 || s < run.seconds) run.seconds = s;
    run.gates = circuit.gates.size();
    run.flipFlops = circuit.flipFlops.size();
    run.bytes = text.size();
  }
  state.counters["gates"] = static_cast<double>(run.gates);
  readRuns.push_back(run);
}

void printReadTable() {
  if (readRuns.empty()) return;
  std::printf("\n%-12s %8s %7s %9s %9s %12s\n", "netlist", "gates", "ffs", "MB", "read_s", "us_per_gate");
  double low = 0, high = 0;
  for (const auto& r : readRuns) {
    const double perGate = 1e6 * r.seconds / std::max<std::size_t>(1, r.gates);
    std::printf("%-12s %8zu %7zu %9.1f %9.3f %12.2f\n", r.name.c_str(), r.gates, r.flipFlops, r.bytes / 1e6, r.seconds, perGate);
    low = low == 0 ? perGate : std::min(low, perGate);
    high = std::max(high, perGate);
  }
  std::printf("time per gate, largest against smallest: %.2f (linear: about 1)\n", low > 0 ? high / low : 0.0);
}

// ---- Peak memory against the number of tests -----------------------------------------------
//
// `faultcov --netlist FILE --scan-all --tests N --threads 1` (and --atpg, when given) in a child
// process of its own; its peak resident memory is the child's maximum resident set (wait4).
// Goal: at 10,000,000 tests within 10% of that at 10,000.

struct MemoryRun {
  std::string name;
  int tests = 0;
  long peakKb = 0;
  double seconds = 0;
};
std::vector<MemoryRun> memoryRuns;

void peakMemory(benchmark::State& state, std::string file, int tests, bool atpg) {
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    const std::string count = std::to_string(tests);
    const pid_t pid = fork();
    if (pid == 0) {
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, 1);
      std::vector<const char*> args = {FAULTCOV_PATH, "--netlist", file.c_str(), "--scan-all", "--tests", count.c_str(),
                                       "--threads", "1"};
      if (atpg) args.push_back("--atpg");
      args.push_back(nullptr);
      execv(FAULTCOV_PATH, const_cast<char* const*>(args.data()));
      _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("faultcov failed");
      return;
    }
    memoryRuns.push_back({std::filesystem::path(file).stem().string() + (atpg ? " atpg" : ""), tests, usage.ru_maxrss, seconds(start)});
    state.counters["peak_MB"] = usage.ru_maxrss / 1024.0;
  }
}

void printMemoryTable() {
  if (memoryRuns.empty()) return;
  std::printf("\n%-12s %10s %9s %9s %9s\n", "netlist", "tests", "peak_MB", "time_s", "peak/first");
  bool met = true;
  std::map<std::string, long> first;
  for (const auto& r : memoryRuns) {
    if (!first.count(r.name)) first[r.name] = r.peakKb;
    const double ratio = static_cast<double>(r.peakKb) / std::max(1L, first[r.name]);
    std::printf("%-12s %10d %9.1f %9.2f %9.3f\n", r.name.c_str(), r.tests, r.peakKb / 1024.0, r.seconds, ratio);
    met = met && ratio <= 1.10;
  }
  std::printf("goal (peak memory at the most tests within 10%% of that at the fewest): %s\n", met ? "met" : "not met");
}

std::vector<std::string> names(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t from = 0; from < text.size();) {
    std::size_t comma = text.find(',', from);
    out.push_back(text.substr(from, comma - from));
    from = comma == std::string::npos ? text.size() : comma + 1;
  }
  return out;
}

std::vector<int> numbers(const std::string& text) {
  std::vector<int> out;
  for (std::size_t from = 0; from < text.size();) {
    std::size_t comma = text.find(',', from);
    out.push_back(std::atoi(text.substr(from, comma - from).c_str()));
    from = comma == std::string::npos ? text.size() : comma + 1;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int tests = 10000;
  std::vector<int> sizes = {1000, 10000, 100000};
  std::string designs = DESIGNS_DIR;
  bool atpg = false;  // test generation instead of the fault simulation alone
  int large = 100000;  // with --atpg: the gates of the design run from a written netlist (one flip-flop per 20)
  std::string writeLarge;  // only write that netlist to this file, for faultcov --netlist
  std::vector<std::string> chains;  // written netlists to time the reading of (no other case runs)
  std::vector<std::string> memory;  // written netlists to measure the peak memory on (no other case runs)
  std::vector<int> memoryTests = {10000, 10000000};
  std::vector<char*> rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--tests" && i + 1 < argc) tests = std::atoi(argv[++i]);
    else if (a == "--gates" && i + 1 < argc) sizes = numbers(argv[++i]);
    else if (a == "--designs" && i + 1 < argc) designs = argv[++i];
    else if (a == "--atpg") atpg = true;
    else if (a == "--large" && i + 1 < argc) large = std::atoi(argv[++i]);
    else if (a == "--write-large" && i + 1 < argc) writeLarge = argv[++i];
    else if (a == "--read" && i + 1 < argc) chains = names(argv[++i]);
    else if (a == "--memory" && i + 1 < argc) memory = names(argv[++i]);
    else if (a == "--memory-tests" && i + 1 < argc) memoryTests = numbers(argv[++i]);
    else rest.push_back(argv[i]);
  }
  if (!writeLarge.empty()) {
    std::FILE* f = std::fopen(writeLarge.c_str(), "w");
    const std::string text = writtenNetlist(generated(large, 20));
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size()) return 1;
    return std::fclose(f) == 0 ? 0 : 1;
  }
  if (!chains.empty() || !memory.empty()) {
    for (const auto& file : chains)
      benchmark::RegisterBenchmark(("BM_ReadWrittenNetlist/" + std::filesystem::path(file).stem().string()).c_str(),
                                   readWrittenNetlist, file)
          ->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
    for (const auto& file : memory)
      for (int t : memoryTests)
        benchmark::RegisterBenchmark(("BM_PeakMemory/" + std::filesystem::path(file).stem().string() + (atpg ? "/atpg" : "") +
                                      "/tests:" + std::to_string(t)).c_str(),
                                     peakMemory, file, t, atpg)
            ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printReadTable();
    printMemoryTable();
    return 0;
  }
  const char* real[] = {"b01", "b02", "b03", "b04", "b05", "b06", "b07", "b08", "b09", "b10", "b11", "b12", "b13", "diffeq1", "diffeq2"};
  for (const char* d : real) {
    std::string file = designs + "/" + d + ".v";
    fc::Circuit c;
    if (std::filesystem::exists(file) && synthesized(file, c)) cases.push_back(makeCase(d, std::move(c), tests));
  }
  for (int n : sizes)
    if (n > 0) cases.push_back(makeCase("gen" + std::to_string(n), generated(n), tests));
  for (const auto& owned : cases) {
    Case* k = owned.get();
    if (atpg) {
      for (int t : {1, 8})
        benchmark::RegisterBenchmark(("BM_TestGeneration/" + k->name + "/threads:" + std::to_string(t)).c_str(), testGeneration, k, t)
            ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
      continue;
    }
    benchmark::RegisterBenchmark(("BM_GoodMachine/" + k->name).c_str(), goodMachine, k)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_GoodMachine64/" + k->name).c_str(), parallelGoodMachine, k)->Iterations(1)->Unit(benchmark::kMillisecond);
    for (int t : {1, 8})
      benchmark::RegisterBenchmark(("BM_FaultSimulation/" + k->name + "/threads:" + std::to_string(t)).c_str(), faultSimulation, k, t)
          ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
  }
  if (atpg && large > 0)
    benchmark::RegisterBenchmark(("BM_FromWrittenNetlist/gen" + std::to_string(large)).c_str(), fromWrittenNetlist, large, 20, tests)
        ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (atpg) {
    printAtpgTable();
    printLargeTable();
  }
  else printTable();
  return 0;
}
