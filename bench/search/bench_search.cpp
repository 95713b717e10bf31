// The random search's time per candidate against the engine alone on the same ".mod" file.
//
// BM_Candidate/<design>: one modification of the search (scan layout and test multiplexers
// written into the design table, the ".mod" file written, the engine started and waited for,
// its ".par" read, the candidate scored, logged and the table restored), through randomSearch
// with one iteration; the reported time is the candidate's. Each candidate is paired with a
// run of the engine alone on the same ".mod" contents (spawned with "-n 0 -1" and waited for),
// after the candidate or, every other time, before it, so both figures come from the same
// files under the same machine load and neither side always follows the other. Counters,
// medians over the pairs: candidate_ms, engine_ms, frontend_ms (the candidate minus its engine
// run: table edits, writing, waiting, reading, logging), share_pct = frontend_ms / engine_ms in
// percent, frontend_cpu_ms (CPU time of this process during the candidate, which leaves out
// the engine process) and cpu_share_pct = frontend_cpu_ms / engine_ms in percent.
//
// BM_Engine/<design>: the engine alone on the same candidates' ".mod" files, as a separate
// measurement.
//
// Settings: the window's defaults with "Scan", "Test point insertion" and "Reflect design
// constraints during search" ticked and one iteration per run. Every candidate is recorded as
// a new best (both logs and the message lines), the costliest path of a modification. Both
// benchmarks of a design cycle through the same kCandidates candidates: the generator is
// reseeded with the same value at the start of every cycle.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "fake_window.h"
#include "handlers.h"
#include "scan.h"
#include "search.h"
#include "state.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kCandidates = 16;
constexpr unsigned long kSeed = 1;

// A design to measure: the bundled example, or one made by gen_design.
struct Design {
  std::string name;   // benchmark name and folder name
  std::string kind;   // gen_design kind; empty for the bundled example
  long items = 0;     // gen_design size
  long pairs = 0;     // candidates (each with its engine-alone run) measured
};

// One design opened in its own working directory, with the window set up for the search.
struct Session {
  fs::path dir;
  VardexState st;
  FakeWindow w;
  SearchLogs logs;
  std::vector<std::string> mods;  // copies of the cycle's ".mod" files, for the engine alone
  std::string error;

  ~Session() {
    if (logs.all != nullptr) std::fclose(logs.all);
    if (logs.best != nullptr) std::fclose(logs.best);
  }
};

fs::path& rootDir() {
  static fs::path root;
  return root;
}

// Runs args[0] with the given arguments, standard input and error on /dev/null and standard
// output into outFile (or /dev/null), and waits for it. Returns its exit status, or -1 when it
// could not be started or did not exit normally.
int runAndWait(const std::vector<std::string>& args, const std::string& outFile = "/dev/null") {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, copy[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) == -1) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The engine alone on a design file in the current directory, as the search starts it.
bool runEngineAlone(const std::string& designFile) {
  return runAndWait({MORVEL_PATH, designFile, "-n", "0", "-1"}) == 0;
}

// Keeps the fake window's records from growing over thousands of candidates.
void trimWindow(FakeWindow& w) {
  w.calls.clear();
  w.progressHistory.clear();
  w.preset(Control::Memo1).lines.clear();
  w.preset(Control::Memo2).lines.clear();
}

// One candidate of the search, recorded as a new best.
bool candidate(Session& s) {
  s.st.bestFit = 0.0;
  return randomSearch(s.st, s.w, s.logs, 0);
}

void setUpWindow(FakeWindow& w) {
  w.preset(Control::Edit2).text = "10.0";  // area overhead target
  w.preset(Control::Edit3).text = "1";     // iterations: one candidate per call
  w.preset(Control::Edit4).text = "4.8";   // pin overhead target
  w.preset(Control::Edit5).text = "1";     // repetitions
  w.preset(Control::Edit10).text = "1";    // dft-mux probability, percent
  w.preset(Control::Edit11).text = "16";   // dft-mux width
  w.preset(Control::CheckBox1).checked = true;  // scan
  w.preset(Control::CheckBox2).checked = true;  // test point insertion
  w.preset(Control::CheckBox4).checked = true;  // reflect design constraints: record
}

// Writes the design into dir and returns its file name (relative to dir).
std::string placeDesign(const Design& d, const fs::path& dir, std::string& error) {
  std::string file = d.name + ".cir";
  if (d.kind.empty()) {
    std::error_code ec;
    fs::copy_file(fs::path(EXAMPLES_DIR) / "example.cir", dir / file,
                  fs::copy_options::overwrite_existing, ec);
    if (ec) error = "cannot copy the example: " + ec.message();
  } else if (runAndWait({GEN_DESIGN_PATH, d.kind, std::to_string(d.items), "1"},
                        (dir / file).string()) != 0) {
    error = "cannot generate the design";
  }
  return file;
}

// Opens the design in its own folder (made once per design and process) and makes the
// candidates' ".mod" files. The working directory is the session's folder afterwards.
Session& session(const Design& d) {
  static std::map<std::string, std::unique_ptr<Session>> sessions;
  auto it = sessions.find(d.name);
  if (it != sessions.end()) {
    std::error_code ec;
    fs::current_path(it->second->dir, ec);
    if (ec) it->second->error = "cannot enter " + it->second->dir.string();
    return *it->second;
  }
  Session& s = *(sessions[d.name] = std::make_unique<Session>());
  s.dir = rootDir() / d.name;
  std::error_code ec;
  fs::create_directories(s.dir, ec);
  fs::current_path(s.dir, ec);
  if (ec) {
    s.error = "cannot make the working directory " + s.dir.string();
    return s;
  }
  s.st.inputFileName = placeDesign(d, s.dir, s.error);
  if (!s.error.empty()) return s;

  setUpWindow(s.w);
  if (!openDesign(s.st, s.w)) {
    s.error = "cannot open the design";
    return s;
  }
  s.st.baseArea = designArea(s.st.designTable);
  s.st.baseNPIOs = designNPIOs(s.st.designTable);
  s.logs.all = std::fopen((s.st.circuitName + "_seach_all.txt").c_str(), "a");
  s.logs.best = std::fopen((s.st.circuitName + "_search_best.txt").c_str(), "a");
  if (s.logs.all == nullptr || s.logs.best == nullptr) {
    s.error = "cannot open the search logs";
    return s;
  }

  seedRandomWith(kSeed);
  for (int k = 0; k < kCandidates; ++k) {
    if (!candidate(s)) {
      s.error = "a candidate failed";
      return s;
    }
    std::string kept = "candidate" + std::to_string(k) + ".mod";
    fs::copy_file(s.st.circuitName + ".mod", kept, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      s.error = "cannot keep " + kept;
      return s;
    }
    s.mods.push_back(kept);
  }
  trimWindow(s.w);
  return s;
}

double milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

void BM_Engine(benchmark::State& state, const Design& d) {
  Session& s = session(d);
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  std::size_t k = 0;
  for (auto _ : state) {
    if (!runEngineAlone(s.mods[k])) {
      state.SkipWithError("the engine failed");
      break;
    }
    k = (k + 1) % s.mods.size();
  }
}

// CPU time of this process (the front end's own work; the engine is a child process).
Clock::duration processCpuTime() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

// Times of one candidate and of the engine alone on the same ".mod" contents.
struct Pair {
  double candidateMs = 0.0;
  double engineMs = 0.0;
  double cpuMs = 0.0;
};

void BM_Candidate(benchmark::State& state, const Design& d) {
  Session& s = session(d);
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  const std::string modFile = s.st.circuitName + ".mod";
  std::vector<Pair> pairs;
  long k = 0;
  for (auto _ : state) {
    if (k % kCandidates == 0) seedRandomWith(kSeed);
    // Every other pair runs the engine alone first, on the copy kept of the file this
    // candidate is about to write, so neither side always follows the other.
    const bool engineFirst = k % 2 == 1;
    const std::string& kept = s.mods[static_cast<std::size_t>(k % kCandidates)];
    ++k;
    Pair p;
    if (engineFirst) {
      const Clock::time_point start = Clock::now();
      if (!runEngineAlone(kept)) {
        state.SkipWithError("the engine failed");
        break;
      }
      p.engineMs = milliseconds(Clock::now() - start);
    }
    const Clock::duration cpuStart = processCpuTime();
    const Clock::time_point start = Clock::now();
    const bool ok = candidate(s);
    const Clock::time_point candidateEnd = Clock::now();
    p.cpuMs = milliseconds(processCpuTime() - cpuStart);
    p.candidateMs = milliseconds(candidateEnd - start);
    if (!ok) {
      state.SkipWithError("a candidate failed");
      break;
    }
    if (!engineFirst) {
      if (!runEngineAlone(modFile)) {
        state.SkipWithError("the engine failed");
        break;
      }
      p.engineMs = milliseconds(Clock::now() - candidateEnd);
    }
    state.SetIterationTime(p.candidateMs / 1000.0);
    pairs.push_back(p);
    trimWindow(s.w);
  }
  if (pairs.empty()) return;
  // Medians: single runs slowed down by other work on the machine do not move them.
  std::vector<double> candidates, engines, differences, cpu;
  for (const Pair& p : pairs) {
    candidates.push_back(p.candidateMs);
    engines.push_back(p.engineMs);
    differences.push_back(p.candidateMs - p.engineMs);
    cpu.push_back(p.cpuMs);
  }
  const double engineMs = median(engines);
  const double frontendMs = median(differences);
  const double cpuMs = median(cpu);
  state.counters["candidate_ms"] = median(candidates);
  state.counters["engine_ms"] = engineMs;
  state.counters["frontend_ms"] = frontendMs;
  state.counters["share_pct"] = engineMs > 0 ? frontendMs * 100.0 / engineMs : 0.0;
  state.counters["frontend_cpu_ms"] = cpuMs;
  state.counters["cpu_share_pct"] = engineMs > 0 ? cpuMs * 100.0 / engineMs : 0.0;
}

const std::vector<Design>& designs() {
  static const std::vector<Design> all = {
      {"example", "", 0, 1000},
      {"datapath-1000", "datapath", 1000, 8 * kCandidates},
      {"muxtree-1000", "muxtree", 1000, 8 * kCandidates},
  };
  return all;
}

void registerAll() {
  for (const Design& d : designs()) {
    benchmark::RegisterBenchmark(("BM_Engine/" + d.name).c_str(), BM_Engine, d)
        ->Iterations(d.pairs)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_Candidate/" + d.name).c_str(), BM_Candidate, d)
        ->UseManualTime()
        ->Iterations(d.pairs)
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The search starts this engine.
  setenv("MORVEL", MORVEL_PATH, 1);
  // The working directories go under TMPDIR (else /tmp): the file system matters, since every
  // candidate deletes and writes files there.
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                        "/vardex-search-bench-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  rootDir() = pattern;
  std::error_code ec;
  const fs::path start = fs::current_path(ec);

  registerAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  if (!start.empty()) fs::current_path(start, ec);
  fs::remove_all(rootDir(), ec);
  return 0;
}
