// Helpers for the engine's in-process tests: circuits read from a text or a file, the names
// in a circuit's lists, and the console output of engine code.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "model.h"
#include "test_support.h"

namespace enginetest {

using Names = std::vector<std::string>;

// The names of a circuit's items, of an item's ports and of the ports a port drives, each in
// list order.
Names itemNames(const Circuit& c);
Names portNames(const Item* item);
Names fanOut(const Port* port);

// What a piece of engine code printed.
struct Console {
  std::string out, err;
};

// Runs f and returns what it printed on standard output and standard error.
template <typename F>
Console captureConsole(F f) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  f();
  std::fflush(stdout);
  std::fflush(stderr);
  Console r;
  r.err = testing::internal::GetCapturedStderr();
  r.out = testing::internal::GetCapturedStdout();
  return r;
}

// The same with dir as the working directory (result files go to the working directory).
template <typename F>
Console captureConsoleIn(const std::string& dir, F f) {
  testsupport::WorkingDirectory cwd(dir);
  return captureConsole(f);
}

// A description read from text, or from the file at path. A fixture must read without errors
// (a failed expectation otherwise); the reader's progress line is not shown.
std::unique_ptr<Circuit> readCircuitText(const std::string& text);
std::unique_ptr<Circuit> readCircuitFile(const std::string& path);

// Sets an environment variable for the life of the object; engine runs started meanwhile
// inherit it (MORVEL_SEED, MORVEL_THREADS).
class EnvScope {
 public:
  EnvScope(const char* name, const char* value) : name_(name) { setenv(name, value, 1); }
  ~EnvScope() { unsetenv(name_); }
  EnvScope(const EnvScope&) = delete;
  EnvScope& operator=(const EnvScope&) = delete;

 private:
  const char* name_;
};

// MORVEL_SEED for the engine runs started in the scope.
class SeedScope : public EnvScope {
 public:
  explicit SeedScope(const char* seed) : EnvScope("MORVEL_SEED", seed) {}
};

// Runs the engine (MORVEL_PATH) with args in dir, as testsupport::runProgram does; when the run
// ends without errors and wrote a "<circuit>.json", that file is checked against the schema and
// against the run's reports, so every run of the suite checks its JSON.
testsupport::RunResult runEngine(const std::vector<std::string>& args, const std::string& dir,
                                 const std::string* input = nullptr, const std::string& argv0 = "");

// A description from the benchmarks' design generator (gen_design KIND ITEMS SEED).
std::string generatedDesign(const char* kind, int items, int seed);

}  // namespace enginetest
