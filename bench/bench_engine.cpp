// Engine benchmarks on generated designs: reading, the full analysis, the reduced analysis and
// one GA evaluation (implement a layout, reduced analysis, remove it), with memory figures.
//
// Counters: model_MB is the memory the circuit model holds after reading (growth of the
// resident set); peak_MB is the peak resident set during the measured operation, above the
// level before it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "error.h"
#include "ga.h"
#include "model.h"

namespace {

std::string workDir() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/morvel-bench-XXXXXX";
    const char* d = mkdtemp(tmpl);
    return std::string(d ? d : "/tmp");
  }();
  return dir;
}

// The generated design of the given kind and size, made once per process.
const std::string& designFile(const char* kind, long items) {
  static std::map<std::string, std::string> files;
  std::string key = std::string(kind) + std::to_string(items);
  auto it = files.find(key);
  if (it != files.end()) return it->second;
  std::string path = workDir() + "/" + key + ".cir";
  std::string cmd = std::string(GEN_DESIGN_PATH) + " " + kind + " " + std::to_string(items) + " 1 > " + path;
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "cannot generate %s\n", path.c_str());
  return files[key] = path;
}

long residentKB() {
  long pages = 0, resident = 0;
  std::ifstream statm("/proc/self/statm");
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long peakKB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

void resetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

Circuit* readDesign(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return nullptr;
  // The reader announces itself on standard output; keep the benchmark table clean.
  FILE* out = std::freopen("/dev/null", "w", stdout);
  (void)out;
  nerrors = 0;
  Circuit* c = readCirData(f);
  std::fclose(f);
  return c;
}

struct Silence {
  Silence() {
    if (chdir(workDir().c_str()) != 0) std::perror("chdir");
    if (!std::freopen("/dev/null", "w", stdout)) std::perror("freopen");
  }
};

template <typename Op>
void measure(benchmark::State& state, Circuit* c, long modelKB, Op op) {
  long before = residentKB();
  resetPeak();
  for (auto _ : state) op(c);
  long peak = peakKB() - before;
  state.counters["model_MB"] = static_cast<double>(modelKB) / 1024.0;
  state.counters["peak_MB"] = static_cast<double>(peak > 0 ? peak : 0) / 1024.0;
}

void BM_Read(benchmark::State& state, const char* kind) {
  Silence s;
  const std::string& path = designFile(kind, state.range(0));
  long before = residentKB();
  resetPeak();
  long modelKB = 0;
  for (auto _ : state) {
    long start = residentKB();
    std::unique_ptr<Circuit> c(readDesign(path));
    modelKB = residentKB() - start;
    benchmark::DoNotOptimize(c.get());
  }
  state.counters["model_MB"] = static_cast<double>(modelKB) / 1024.0;
  state.counters["peak_MB"] = static_cast<double>(peakKB() - before) / 1024.0;
}

template <typename Op>
void withCircuit(benchmark::State& state, const char* kind, Op op) {
  Silence s;
  const std::string& path = designFile(kind, state.range(0));
  long start = residentKB();
  std::unique_ptr<Circuit> c(readDesign(path));
  long modelKB = residentKB() - start;
  if (!c) {
    state.SkipWithError("cannot read the design");
    return;
  }
  measure(state, c.get(), modelKB, op);
}

void BM_FullAnalysis(benchmark::State& state, const char* kind) {
  withCircuit(state, kind, [](Circuit* c) { c->testability_analysisFULL(); });
}

void BM_ReducedAnalysis(benchmark::State& state, const char* kind) {
  withCircuit(state, kind, [](Circuit* c) { c->testability_analysis(); });
}

// One GA evaluation: a random ordered layout is implemented, scored and removed.
void BM_GAEvaluation(benchmark::State& state, const char* kind) {
  withCircuit(state, kind, [&](Circuit* c) {
    static Population* pop = nullptr;
    static Circuit* owner = nullptr;
    if (owner != c) {
      delete pop;
      int len = getScanChrLen(ORDERED_SCAN, c->getNREGs());
      pop = new Population("bench", 1, len, ORDERED_SCAN, c);
      init_random();
      pop->initPopulation();
      owner = c;
    }
    pop->implementDFTLayout(0);
    benchmark::DoNotOptimize(pop->evalFitness(0, c->origArea, c->origNPIOs, 0.0));
    pop->deimplementDFTLayout(0);
  });
}

constexpr long kSizes[] = {1000, 10000, 100000};

void registerAll() {
  for (const char* kind : {"datapath", "pipeline", "muxtree"}) {
    std::string k(kind);
    for (long n : kSizes) {
      benchmark::RegisterBenchmark(("BM_Read/" + k).c_str(), BM_Read, kind)->Arg(n)->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("BM_FullAnalysis/" + k).c_str(), BM_FullAnalysis, kind)
          ->Arg(n)->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("BM_ReducedAnalysis/" + k).c_str(), BM_ReducedAnalysis, kind)
          ->Arg(n)->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("BM_GAEvaluation/" + k).c_str(), BM_GAEvaluation, kind)
          ->Arg(n)->Unit(benchmark::kMillisecond);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  registerAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
