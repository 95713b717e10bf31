// The output checks that verilog2cir and scaninsert share: every kind of output, and runs
// interrupted while Yosys runs and when the output's temporary file is whole. Each tool runs in
// a fresh folder holding its Verilog input, with TMPDIR pointing at a folder of the test's own,
// which must be empty after every run (no private folder left).
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "output_cases.h"
#include "test_support.h"

namespace outputcases {

struct VerilogTool {
  std::string program;             // the built tool
  std::string name;                // its name in messages ("verilog2cir")
  std::vector<std::string> args;   // its arguments before "-o OUT" and the input
  std::string input;               // the Verilog file's name in the folder
  std::string inputText;
  std::string output;              // the output's name in the folder
};

struct ToolResult {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out, err;
};

inline ToolResult runTool(const VerilogTool& tool, const std::string& dir, const std::string& output,
                          const std::string& tmp, std::vector<std::string> env = {}) {
  std::vector<std::string> argv = {tool.name};
  argv.insert(argv.end(), tool.args.begin(), tool.args.end());
  argv.insert(argv.end(), {"-o", output, tool.input});
  env.push_back("TMPDIR=" + tmp);
  testsupport::TempDir io;
  const pid_t pid = start(tool.program, argv, dir, env, io.file("out"), io.file("err"));
  const int status = waitEnded(pid, 120);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(io.file("out")), slurp(io.file("err"))};
}

// Every kind of output: written whole in place of an earlier file, written to a device or a
// FIFO, refused for a folder and for the input under any name.
inline void checkEveryKindOfOutput(const VerilogTool& tool) {
  testsupport::TempDir refDir, tmp;
  testsupport::writeFile(refDir.file(tool.input), tool.inputText);
  const ToolResult ref = runTool(tool, refDir.path(), tool.output, tmp.path());
  ASSERT_EQ(0, ref.status) << ref.err;
  const std::string written = slurp(refDir.file(tool.output));
  const std::string prefix = tool.name + ": ";
  const std::string overwrite = prefix + "the output '" + tool.output + "' would overwrite the input '" + tool.input + "'\n";
  struct Case {
    Kind kind;
    std::string err;  // "" for a run that writes the output
  };
  const std::vector<Case> cases = {
      {Kind::Regular, ""},
      {Kind::Missing, ""},
      {Kind::Device, ""},
      {Kind::Fifo, ""},
      {Kind::Folder, prefix + "cannot write '" + tool.output + "': it is a folder\n"},
      {Kind::InputSpelling, prefix + "the output './" + tool.input + "' would overwrite the input '" + tool.input + "'\n"},
      {Kind::InputSymlink, overwrite},
      {Kind::InputHardLink, overwrite},
      {Kind::Symlink, ""},
      {Kind::HardLink, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(kindName(k.kind));
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file(tool.input), tool.inputText);
    prepare(dir.path(), tool.output, tool.input, k.kind);
    std::map<std::string, std::string> expected = snapshot(dir.path());
    std::unique_ptr<FifoReader> reader;
    if (k.kind == Kind::Fifo) reader = std::make_unique<FifoReader>(dir.file(tool.output));
    if (k.err.empty() && k.kind != Kind::Device && k.kind != Kind::Fifo) {
      if (k.kind == Kind::Symlink) expected["sub/target"] = written;
      else expected[tool.output] = written;
    }
    // A hard link's other name keeps the earlier text; the output is a file of its own now.
    if (k.kind == Kind::HardLink) expected["other"] = "earlier\n";
    const std::string output = k.kind == Kind::InputSpelling ? "./" + tool.input : tool.output;
    const ToolResult r = runTool(tool, dir.path(), output, tmp.path());
    EXPECT_EQ(k.err.empty() ? 0 : 1, r.status);
    EXPECT_EQ(k.err, r.err);
    EXPECT_EQ(k.err.empty() ? ref.out : "", r.out);
    if (reader) {
      EXPECT_EQ(written, reader->take());
    }
    EXPECT_EQ(expected, snapshot(dir.path()));
    EXPECT_TRUE(snapshot(tmp.path()).empty());
  }
  struct stat st {};
  ASSERT_EQ(0, stat("/dev/null", &st));
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// Interrupted while Yosys runs (a stand-in that only SIGKILL ends, with a folder of its own and
// a process of its own) and when the output's temporary file is whole: the tool ends with the
// signal, the earlier output is as it was, nothing is left in the folder or under TMPDIR, and
// no process of Yosys' group runs on.
inline void checkInterruptions(const VerilogTool& tool, int duringYosys, int atTemporaryFile) {
  for (const bool yosys : {true, false}) {
    const int sig = yosys ? duringYosys : atTemporaryFile;
    SCOPED_TRACE(std::string(yosys ? "during Yosys, " : "at the temporary file, ") + strsignal(sig));
    testsupport::TempDir dir, tmp, stub, io;
    testsupport::writeFile(dir.file(tool.input), tool.inputText);
    testsupport::writeFile(dir.file(tool.output), "earlier\n");
    const auto before = snapshot(dir.path());
    std::vector<std::string> argv = {tool.name};
    argv.insert(argv.end(), tool.args.begin(), tool.args.end());
    argv.insert(argv.end(), {"-o", tool.output, tool.input});
    std::vector<std::string> env = {"TMPDIR=" + tmp.path()};
    if (yosys) env.push_back("PATH=" + writeStubbornYosys(stub.path()) + ":" + std::getenv("PATH"));
    else env.push_back("SAFEOUT_STOP_BEFORE_RENAME=1");
    const pid_t pid = start(tool.program, argv, dir.path(), env, io.file("out"), io.file("err"));
    ASSERT_GT(pid, 0);
    pid_t child = 0;
    if (yosys) {
      child = waitForChild(pid, tmp.path(), "started");
      ASSERT_GT(child, 0) << slurp(io.file("err"));
      kill(pid, sig);
    } else {
      int status = 0;
      ASSERT_TRUE(waitStopped(pid, status)) << slurp(io.file("err"));
      EXPECT_EQ(1u, namesStartingWith(dir.path(), "." + tool.name + "-").size());
      kill(pid, sig);
      kill(pid, SIGCONT);
    }
    const int status = waitEnded(pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_EQ(before, snapshot(dir.path()));
    EXPECT_TRUE(snapshot(tmp.path()).empty());
    if (child > 0) {
      EXPECT_EQ(0, liveMembers(child));
    }
  }
}

}  // namespace outputcases
