// Helpers shared by the fuzz targets: a scratch working directory for the files that the code
// under test writes, entered for each input and emptied after it, and a target's start and
// run of one input.
#pragma once

#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzzsupport {

// The directory in which every input runs. libFuzzer itself keeps the working directory it was
// started in (relative corpus and artifact paths stay valid): each input enters the scratch
// directory and leaves it again.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(const char* target) {
    std::string pattern = (std::filesystem::temp_directory_path() / "morvel-fuzz-").string();
    pattern += target;
    pattern += "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    path = pattern;
    dirFd = open(path.c_str(), O_RDONLY | O_DIRECTORY);
    homeFd = open(".", O_RDONLY | O_DIRECTORY);
    if (dirFd < 0 || homeFd < 0) {
      std::perror("open");
      std::abort();
    }
  }
  ~ScratchDirectory() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  void enter() const {
    if (fchdir(dirFd) != 0) std::abort();
  }
  // Removes what the input left (result files are named after the circuit, so every input may
  // leave new names) and returns to the starting directory.
  void leave() const {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(path, ec))
      std::filesystem::remove_all(entry.path(), ec);
    if (fchdir(homeFd) != 0) std::abort();
  }

 private:
  std::string path;
  int dirFd = -1;
  int homeFd = -1;
};

// Runs one input inside the scratch directory.
class InScratch {
 public:
  explicit InScratch(const ScratchDirectory& d) : dir(d) { dir.enter(); }
  ~InScratch() { dir.leave(); }
  InScratch(const InScratch&) = delete;
  InScratch& operator=(const InScratch&) = delete;

 private:
  const ScratchDirectory& dir;
};

// Console output of the code under test goes nowhere, and a read from standard input (the
// engine's final "Press ENTER") ends at once.
inline void silenceConsole() {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  if (std::freopen("/dev/null", "r", stdin) == nullptr) std::abort();
}

// A broken invariant is a finding: report it and abort, so libFuzzer saves the input. The
// sanitizers' report stream stays open when libFuzzer closes standard error (-close_fd_mask).
inline void check(const std::string& problem) {
  if (problem.empty()) return;
  const std::string summary = "fuzz invariant broken: " + problem;
  __sanitizer_report_error_summary(summary.c_str());
  std::abort();
}

// The scratch directory of the running target, made by startTarget.
inline const ScratchDirectory* targetScratch = nullptr;

// A target's start (LLVMFuzzerInitialize): the console silenced, the scratch directory made.
inline void startTarget(const char* name) {
  silenceConsole();
  static const ScratchDirectory dir(name);
  targetScratch = &dir;
}

// A driver of the code under test: runs one input and returns a broken invariant, or "".
using Driver = std::string (*)(const uint8_t*, size_t);

// One input (LLVMFuzzerTestOneInput) through the driver, inside the scratch directory.
inline int runInput(Driver driver, const uint8_t* data, size_t size) {
  InScratch in(*targetScratch);
  check(driver(data, size));
  return 0;
}

}  // namespace fuzzsupport
