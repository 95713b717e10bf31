// Engine benchmarks on generated designs: reading, the full analysis, the reduced analysis and
// one GA evaluation (implement a layout, score it with the reduced analysis, remove it).
//
// Memory is measured on the heap: this program replaces the global operator new and delete and
// keeps the bytes in use (as malloc_usable_size reports them) and their peak. Counters:
//   model_MB  heap the circuit model holds after reading;
//   peak_MB   peak heap during the measured operation, the model included (for BM_Read: the
//             peak while reading, from what was in use before).
// So peak_MB / model_MB is the growth factor an operation needs over the bare model.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "error.h"
#include "ga.h"
#include "model.h"

// ---------------------------------------------------------------------------------------------
// Heap accounting

namespace {

// The GA's evaluations run on several threads, so the counters are atomic.
std::atomic<long> heapInUse{0};
std::atomic<long> heapPeak{0};

void* allocate(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) return nullptr;
  const long now = heapInUse += static_cast<long>(malloc_usable_size(p));
  long peak = heapPeak.load(std::memory_order_relaxed);
  while (now > peak && !heapPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
  return p;
}

// Not inlined into operator delete, where g++ would see free() meet operator new.
[[gnu::noinline]] void release(void* p) {
  if (p == nullptr) return;
  heapInUse -= static_cast<long>(malloc_usable_size(p));
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) {
  if (void* p = allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  if (void* p = allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

namespace {

double megabytes(long bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// Starts a new peak measurement from the current level.
void resetPeak() { heapPeak = heapInUse.load(); }

// ---------------------------------------------------------------------------------------------
// Designs

// A directory for the generated designs and the files the analyses write, removed at exit.
// Its name lives as long as the process, so the exit handler can still read it.
const std::string& workDir() {
  static const std::string* const dir = [] {
    char tmpl[] = "/tmp/morvel-bench-XXXXXX";
    const char* d = mkdtemp(tmpl);
    if (d == nullptr) return new std::string("/tmp");
    auto* path = new std::string(d);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(workDir(), ec);
    });
    return path;
  }();
  return *dir;
}

// The generated design of the given kind and size (seed 1), made once per process.
const std::string& designFile(const char* kind, long items) {
  static std::map<std::string, std::string> files;
  const std::string key = std::string(kind) + std::to_string(items);
  auto it = files.find(key);
  if (it != files.end()) return it->second;
  const std::string path = workDir() + "/" + key + ".cir";
  const std::string cmd =
      std::string(GEN_DESIGN_PATH) + " " + kind + " " + std::to_string(items) + " 1 > " + path;
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "cannot generate %s\n", path.c_str());
  return files[key] = path;
}

// The engine's messages go to standard output, which is silenced from the first benchmark on;
// the benchmark's own report goes to standard error (and to --benchmark_out, which
// scripts/bench reads). The engine writes its result files into the work directory.
struct Silence {
  Silence() {
    if (chdir(workDir().c_str()) != 0) std::perror("chdir");
    if (!std::freopen("/dev/null", "w", stdout)) std::perror("freopen");
  }
};

Circuit* readDesign(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return nullptr;
  nerrors = 0;
  Circuit* c = readCirData(f);
  std::fclose(f);
  if (c != nullptr && nerrors != 0) {
    delete c;
    return nullptr;
  }
  return c;
}

// ---------------------------------------------------------------------------------------------
// Benchmarks

void BM_Read(benchmark::State& state, const char* kind) {
  Silence s;
  const std::string& path = designFile(kind, state.range(0));
  const long before = heapInUse;
  resetPeak();
  long modelBytes = 0;
  bool ok = true;
  for (auto _ : state) {
    std::unique_ptr<Circuit> c(readDesign(path));
    state.PauseTiming();
    ok = ok && c != nullptr;
    modelBytes = heapInUse - before;
    c.reset();
    // The engine reads its circuit into a fresh heap; without this, every read after the
    // first would also pay for sorting the freed model back into the allocator's bins.
    malloc_trim(0);
    state.ResumeTiming();
  }
  if (!ok) state.SkipWithError("cannot read the design");
  state.counters["model_MB"] = megabytes(modelBytes);
  state.counters["peak_MB"] = megabytes(heapPeak - before);
}

// The design of the benchmark's kind and size, read, with the heap in use before reading and
// the heap the model took; null (and the benchmark skipped) when it cannot be read.
std::unique_ptr<Circuit> readBenchmarkDesign(benchmark::State& state, const char* kind, long& before,
                                             long& modelBytes) {
  const std::string& path = designFile(kind, state.range(0));
  before = heapInUse;
  std::unique_ptr<Circuit> c(readDesign(path));
  modelBytes = heapInUse - before;
  if (!c) state.SkipWithError("cannot read the design");
  return c;
}

void reportHeap(benchmark::State& state, long before, long modelBytes) {
  state.counters["model_MB"] = megabytes(modelBytes);
  state.counters["peak_MB"] = megabytes(heapPeak - before);
}

template <typename Op>
void withCircuit(benchmark::State& state, const char* kind, Op op) {
  Silence s;
  long before = 0, modelBytes = 0;
  std::unique_ptr<Circuit> c = readBenchmarkDesign(state, kind, before, modelBytes);
  if (!c) return;
  auto prepared = op(c.get());  // per-circuit set-up, outside the measurement
  resetPeak();
  for (auto _ : state) prepared();
  reportHeap(state, before, modelBytes);
}

void BM_FullAnalysis(benchmark::State& state, const char* kind) {
  withCircuit(state, kind, [](Circuit* c) { return [c] { c->testability_analysisFULL(); }; });
}

// Both propagations and the measures, silent, as the GA's fitness runs them, in either mode: the
// sequential mode against the seed's on the same circuit.
void bothPropagations(benchmark::State& state, const char* kind, AnalysisMode mode) {
  withCircuit(state, kind, [mode](Circuit* c) {
    c->setAnalysisMode(mode);
    return [c] {
      int n = 0;
      c->testability_analysisBoth(n);
      benchmark::DoNotOptimize(n);
    };
  });
}

void BM_SeedBoth(benchmark::State& state, const char* kind) {
  bothPropagations(state, kind, AnalysisMode::Seed);
}

void BM_SequentialBoth(benchmark::State& state, const char* kind) {
  bothPropagations(state, kind, AnalysisMode::Sequential);
}

// Not an operation of the engine: one walk over every item and port that reads each port once
// (evalCon), the least any analysis must do. A reference for how the memory hierarchy alone
// makes the time grow with the size of the circuit.
void BM_PortWalk(benchmark::State& state, const char* kind) {
  withCircuit(state, kind, [](Circuit* c) {
    return [c] {
      c->evalCon();
      benchmark::DoNotOptimize(c->getCon());
    };
  });
}

void BM_ReducedAnalysis(benchmark::State& state, const char* kind) {
  withCircuit(state, kind, [](Circuit* c) { return [c] { c->testability_analysis(); }; });
}

// size random ordered layouts on c, the same for every run (fixed seed).
std::shared_ptr<Population> randomLayouts(Circuit* c, int size) {
  auto pop = std::make_shared<Population>("bench", size, getScanChrLen(ORDERED_SCAN, c->getNREGs()),
                                          ORDERED_SCAN, c);
  setenv("MORVEL_SEED", "1", 1);
  init_random();
  pop->initPopulation();
  return pop;
}

// One GA evaluation as the GA driver does it: a random ordered layout (fixed seed, so every run
// measures the same layout) is implemented, scored and removed.
void BM_GAEvaluation(benchmark::State& state, const char* kind) {
  std::shared_ptr<Population> pop;
  withCircuit(state, kind, [&](Circuit* c) {
    pop = randomLayouts(c, 1);
    return [c, p = pop.get()] {
      p->implementDFTLayout(0);
      benchmark::DoNotOptimize(p->evalFitness(0, c->origArea, c->origNPIOs, 0.0));
      p->deimplementDFTLayout(0);
    };
  });
}

// The two parts of an evaluation on their own: the reduced analysis of the circuit with the layout
// implemented, as an evaluation runs it (the layout is implemented before and removed after it,
// outside the measurement: an evaluation never analyses the same layout twice in a row, so the
// circuit is not left in the cache as a repeated analysis would find it), and implementing and
// removing the layout.
void BM_LayoutAnalysis(benchmark::State& state, const char* kind) {
  Silence s;
  long before = 0, modelBytes = 0;
  std::unique_ptr<Circuit> c = readBenchmarkDesign(state, kind, before, modelBytes);
  if (!c) return;
  const std::shared_ptr<Population> pop = randomLayouts(c.get(), 1);
  resetPeak();
  for (auto _ : state) {
    state.PauseTiming();
    pop->implementDFTLayout(0);
    state.ResumeTiming();
    c->testability_analysis();
    state.PauseTiming();
    pop->deimplementDFTLayout(0);
    state.ResumeTiming();
  }
  reportHeap(state, before, modelBytes);
}

void BM_ImplementRemove(benchmark::State& state, const char* kind) {
  std::shared_ptr<Population> pop;
  withCircuit(state, kind, [&](Circuit* c) {
    pop = randomLayouts(c, 1);
    return [p = pop.get()] {
      p->implementDFTLayout(0);
      p->deimplementDFTLayout(0);
    };
  });
}

// Evaluations per second of a generation of 32 random ordered layouts scored on state.range(1)
// threads (the calling one included), each thread but the first on its own copy of the circuit,
// as the GA does it. The copies are made outside the measurement.
constexpr int kGeneration = 32;

void BM_GAThreads(benchmark::State& state, const char* kind) {
  std::shared_ptr<Population> pop;
  std::shared_ptr<LayoutEvaluator> evaluator;
  withCircuit(state, kind, [&](Circuit* c) {
    pop = randomLayouts(c, kGeneration);
    evaluator = std::make_shared<LayoutEvaluator>(c, pop->getChrLen(), ORDERED_SCAN, static_cast<int>(state.range(1)),
                                                  c->origArea, c->origNPIOs, 0.0);
    return [p = pop.get(), e = evaluator.get()] {
      std::vector<double> fitness;
      std::vector<std::vector<std::string>> errors;
      e->evaluate(*p, kGeneration, fitness, errors);
      benchmark::DoNotOptimize(fitness.data());
    };
  });
  evaluator.reset();  // before the circuit goes
  state.SetItemsProcessed(state.iterations() * kGeneration);
}

constexpr long kSizes[] = {1000, 10000, 100000};

// The fastest repetition: the one least disturbed by other work on the machine.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// n < 0: the arguments are set already.
void setUp(benchmark::internal::Benchmark* b, long n) {
  if (n >= 0) b->Arg(n);
  b->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
}

void registerAll() {
  for (const char* kind : {"datapath", "pipeline", "muxtree"}) {
    const std::string k(kind);
    for (long n : kSizes) {
      auto add = [&](const char* op, void (*fn)(benchmark::State&, const char*)) {
        setUp(benchmark::RegisterBenchmark(("BM_" + std::string(op) + "/" + k).c_str(), fn, kind),
              n);
      };
      add("Read", BM_Read);
      add("FullAnalysis", BM_FullAnalysis);
      add("ReducedAnalysis", BM_ReducedAnalysis);
      add("SeedBoth", BM_SeedBoth);
      add("SequentialBoth", BM_SequentialBoth);
      add("GAEvaluation", BM_GAEvaluation);
      add("PortWalk", BM_PortWalk);
      add("LayoutAnalysis", BM_LayoutAnalysis);
      add("ImplementRemove", BM_ImplementRemove);
      for (long threads : {1, 2, 4, 8})
        setUp(benchmark::RegisterBenchmark(("BM_GAThreads/" + k).c_str(), BM_GAThreads, kind)
                  ->Args({n, threads})
                  ->UseRealTime(),
              -1);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  registerAll();
  benchmark::Initialize(&argc, argv);
  benchmark::ConsoleReporter report;
  report.SetOutputStream(&std::cerr);
  report.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&report);
  benchmark::Shutdown();
  return 0;
}
