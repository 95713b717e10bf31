// Golden outputs: the engine's analysis task (with and without scan notations) on a corpus of
// generated designs must write exactly the files, standard output, standard error and exit
// status recorded in tests/fixtures/golden/manifest.txt. Files are compared whole, through a
// 64-bit FNV-1a hash and their length.
//
// The corpus (designs/*.cir and runs.txt, one run per line: design file and arguments) was made
// by tests/fixtures/golden/make_corpus.sh. To record the manifest again with a known-good
// engine, run this test with MORVEL_GOLDEN_RECORD set to the path of the manifest to write.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "json_check.h"
#include "spawn_support.h"
#include "test_support.h"

namespace {

using testsupport::listFiles;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

const std::string kGoldenDir = std::string(FIXTURES_DIR) + "/golden";

std::uint64_t fnv1a(const std::string& data) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : data) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// What one output (a written file, stdout, stderr) looked like: hash and length.
struct Digest {
  std::uint64_t hash = 0;
  std::size_t size = 0;
  bool operator==(const Digest& o) const { return hash == o.hash && size == o.size; }
};

Digest digestOf(const std::string& data) { return {fnv1a(data), data.size()}; }

std::string hex(std::uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

// One run: the design file, the engine's arguments after it, and its outputs by name
// ("stdout", "stderr", "status" with the status as its size, or a file name).
struct GoldenRun {
  std::string design;
  std::vector<std::string> args;
  std::map<std::string, Digest> outputs;
  std::string label() const {
    std::string s = design;
    for (const auto& a : args) s += " " + a;
    return s;
  }
};

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string t; in >> t;) w.push_back(t);
  return w;
}

std::vector<GoldenRun> readRunList(const std::string& path) {
  std::vector<GoldenRun> runs;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> w = words(line);
    if (w.empty() || w[0][0] == '#') continue;
    GoldenRun r;
    r.design = w[0];
    r.args.assign(w.begin() + 1, w.end());
    runs.push_back(r);
  }
  return runs;
}

// Manifest lines: "run DESIGN ARGS..." followed by "out NAME HASH SIZE" lines of that run.
std::vector<GoldenRun> readManifest(const std::string& path) {
  std::vector<GoldenRun> runs;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> w = words(line);
    if (w.empty() || w[0][0] == '#') continue;
    if (w[0] == "run" && w.size() >= 2) {
      GoldenRun r;
      r.design = w[1];
      r.args.assign(w.begin() + 2, w.end());
      runs.push_back(r);
    } else if (w[0] == "out" && w.size() == 4 && !runs.empty()) {
      Digest d;
      d.hash = std::strtoull(w[2].c_str(), nullptr, 16);
      d.size = std::strtoull(w[3].c_str(), nullptr, 10);
      runs.back().outputs[w[1]] = d;
    }
  }
  return runs;
}

// One engine run in progress: its working directory (a copy of the design in it) and the files
// its standard output and error go to.
struct EngineJob {
  const GoldenRun* run = nullptr;
  std::unique_ptr<TempDir> dir;
  std::unique_ptr<TempDir> io;
  pid_t pid = -1;
};

// Starts the engine on a copy of the design in a fresh directory.
bool startEngine(EngineJob& job) {
  job.dir = std::make_unique<TempDir>();
  job.io = std::make_unique<TempDir>();
  const GoldenRun& run = *job.run;
  writeFile(job.dir->file(run.design), readFile(kGoldenDir + "/designs/" + run.design));
  std::vector<std::string> args{"morvel", run.design};
  args.insert(args.end(), run.args.begin(), run.args.end());
  job.pid = testsupport::startProgram(MORVEL_PATH, args, job.dir->path(), job.io->file("stdout"),
                                      job.io->file("stderr"));
  return job.pid != -1;
}

// Waits for the job's engine and digests what it produced.
std::map<std::string, Digest> finishEngine(EngineJob& job) {
  const int status = testsupport::waitProgram(job.pid);
  std::map<std::string, Digest> outputs;
  outputs["stdout"] = digestOf(readFile(job.io->file("stdout")));
  outputs["stderr"] = digestOf(readFile(job.io->file("stderr")));
  outputs["status"] = Digest{0, static_cast<std::size_t>(status)};
  for (const std::string& name : listFiles(job.dir->path()))
    if (name != job.run->design) outputs[name] = digestOf(readFile(job.dir->file(name)));
  // Every run's JSON file must agree with its schema and with the run's text reports.
  const std::vector<std::string>& args = job.run->args;
  for (const auto& entry : outputs) {
    const std::string& name = entry.first;
    if (name.size() <= 5 || name.compare(name.size() - 5, 5, ".json") != 0 || args.size() < 2) continue;
    jsoncheck::checkRunFiles(job.dir->path(), name.substr(0, name.size() - 5), std::atoi(args[args.size() - 2].c_str()),
                             args.back(), "morvel " + job.run->label());
  }
  return outputs;
}

// Runs the engine for every run, a few at a time, and hands each run's outputs to done in the
// order of runs.
template <typename F>
void runAll(const std::vector<GoldenRun>& runs, F done) {
  constexpr std::size_t kInFlight = 3;
  std::deque<EngineJob> jobs;
  std::size_t next = 0;
  while (next < runs.size() || !jobs.empty()) {
    while (next < runs.size() && jobs.size() < kInFlight) {
      EngineJob job;
      job.run = &runs[next++];
      if (!startEngine(job)) {
        ADD_FAILURE() << "cannot start " << MORVEL_PATH;
        return;
      }
      jobs.push_back(std::move(job));
    }
    EngineJob job = std::move(jobs.front());
    jobs.pop_front();
    done(*job.run, finishEngine(job));
  }
}

void record(const std::string& manifestPath) {
  std::vector<GoldenRun> runs = readRunList(kGoldenDir + "/runs.txt");
  std::ofstream out(manifestPath, std::ios::trunc);
  out << "# Golden outputs of the runs in runs.txt: per run its outputs with FNV-1a 64 hash and\n"
         "# length (for \"status\": the exit status).\n";
  runAll(runs, [&](const GoldenRun& run, const std::map<std::string, Digest>& outputs) {
    out << "run " << run.label() << "\n";
    for (const auto& [name, d] : outputs)
      out << "out " << name << " " << hex(d.hash) << " " << d.size << "\n";
  });
}

TEST(GoldenOutputs, AnalysisTaskReproducesRecordedFiles) {
  if (const char* path = std::getenv("MORVEL_GOLDEN_RECORD"); path != nullptr && *path != '\0') {
    record(path);
    GTEST_SKIP() << "recorded " << path;
  }
  const std::vector<GoldenRun> runs = readManifest(kGoldenDir + "/manifest.txt");
  ASSERT_GT(runs.size(), 400u) << "manifest missing or truncated";
  int failedRuns = 0;
  runAll(runs, [&](const GoldenRun& run, const std::map<std::string, Digest>& got) {
    std::vector<std::string> differences;
    std::set<std::string> names;
    for (const auto& entry : run.outputs) names.insert(entry.first);
    for (const auto& entry : got) names.insert(entry.first);
    for (const std::string& name : names) {
      auto want = run.outputs.find(name);
      auto have = got.find(name);
      if (want == run.outputs.end())
        differences.push_back(name + " written but not expected");
      else if (have == got.end())
        differences.push_back(name + " expected but not written");
      else if (name == "status" && !(want->second == have->second))
        differences.push_back("exit status " + std::to_string(have->second.size) + ", expected " +
                              std::to_string(want->second.size));
      else if (!(want->second == have->second))
        differences.push_back(name + " differs (" + std::to_string(have->second.size) +
                              " bytes, expected " + std::to_string(want->second.size) + ")");
    }
    if (differences.empty()) return;
    // The first few failing runs are reported in full; the rest only counted.
    if (++failedRuns <= 5) {
      std::string msg = "morvel " + run.label() + ":";
      for (const std::string& d : differences) msg += "\n  " + d;
      ADD_FAILURE() << msg;
    }
  });
  EXPECT_EQ(failedRuns, 0) << "runs whose outputs differ from the recorded ones";
}

}  // namespace
