// Stop and closing the window during a Verilog import: a running Yosys (here a stand-in that
// would run for a minute, with a child of its own) is ended at once, the import says it was
// stopped, and neither a process nor the importer's private folder is left behind.
#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core_test_support.h"
#include "fake_window.h"
#include "handlers.h"
#include "search.h"
#include "test_support.h"

#ifdef VARDEX_HAS_IMPORTER

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using coretest::EnvironmentVariable;
using testsupport::TempDir;
using testsupport::WorkingDirectory;
using testsupport::writeFile;

// The process ids the stand-in wrote (its own, then its child's).
std::vector<pid_t> pidsIn(const std::string& file) {
  std::vector<pid_t> pids;
  std::ifstream in(file);
  for (long pid; in >> pid;) pids.push_back(static_cast<pid_t>(pid));
  return pids;
}

// Gone, or a zombie that its new parent has yet to reap.
bool ended(pid_t pid) {
  if (kill(pid, 0) != 0) return errno == ESRCH;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// Asks for a stop once the stand-in Yosys and its child run.
class StopWhenStarted : public SearchObserver {
 public:
  StopWhenStarted(std::string pidFile, StopRequest reason) : pidFile(std::move(pidFile)), reason(reason) {}
  void searchStarted(const std::string&) override {}
  void candidateScored(const CandidateResult&) override {}
  void searchEnded(bool) override {}
  StopRequest stopRequested() override { return pidsIn(pidFile).size() == 2 ? reason : StopRequest::None; }

 private:
  std::string pidFile;
  StopRequest reason;
};

struct StopCase {
  StopRequest reason;
  const char* said;
};

TEST(ImportStop, StopAndClosingEndYosysAtOnceAndLeaveNothingBehind) {
  const StopCase cases[] = {{StopRequest::ByUser, "stopped by the user; nothing written"},
                            {StopRequest::WindowClosing, "stopped: the window is closing; nothing written"}};
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.said);
    TempDir dir;
    WorkingDirectory cwd{dir.path()};
    fs::create_directory(dir.file("bin"));
    fs::create_directory(dir.file("tmp"));
    const std::string pidFile = dir.file("pids");
    coretest::writeFakeEngine(dir.file("bin/yosys"), "echo $$ >> '" + pidFile + "'\nsleep 60 &\necho $! >> '" +
                                                         pidFile + "'\nwait\n");
    EnvironmentVariable path("PATH", dir.file("bin") + ":" + std::getenv("PATH"));
    EnvironmentVariable tmp("TMPDIR", dir.file("tmp"));
    writeFile(dir.file("slow.v"), "module slow(input a, output b); assign b = a; endmodule\n");
    StopWhenStarted observer(pidFile, c.reason);
    setSearchObserver(&observer);
    VardexState st;
    FakeWindow w;
    w.preset(Control::Edit1).text = "slow.v";
    fileFieldKeyPress(st, w, 13);
    setSearchObserver(nullptr);

    const std::string line = std::string("ERROR: Cannot import the Verilog file 'slow.v': ") + c.said;
    EXPECT_EQ(w.calls, (Lines{"setText StatusBar1 Importing 'slow.v' with Yosys...",
                              "appendLine Memo1 verilog2cir: Yosys was stopped by signal 15",
                              "appendLine Memo2 " + line, "setText StatusBar1 " + line}));
    EXPECT_EQ(st.inputFileName, "");
    const std::vector<pid_t> pids = pidsIn(pidFile);
    ASSERT_EQ(pids.size(), 2u);
    // The stand-in is reaped by the importer; its child, ended with its process group, by
    // whoever adopted it.
    for (int wait = 0; wait < 100 && !ended(pids[1]); ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (pid_t pid : pids) EXPECT_TRUE(ended(pid)) << pid;
    EXPECT_TRUE(fs::is_empty(dir.file("tmp")));
    EXPECT_FALSE(fs::exists(dir.file("slow.cir")));
  }
}

}  // namespace

#endif
