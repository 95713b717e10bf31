// How the engine writes its result files: whole or not at all. A table of output kinds (an
// earlier file, none, a device, a FIFO, a folder, the description under another name, links),
// interruptions at the moment a temporary file is whole, and two runs in one folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine_support.h"
#include "output_cases.h"
#include "test_support.h"

namespace {

using namespace outputcases;
using testsupport::readFile;
using testsupport::runProgram;
using testsupport::TempDir;
using testsupport::writeFile;
using Files = std::map<std::string, std::string>;

const char* const kOutputs[] = {"c1.dot", "c1.pro", "c1.txt", "c1.tex", "c1.html", "c1.par", "c1.eva", "c1.json"};

// What a plain analysis of the example writes, in a folder of its own.
struct Reference {
  std::string out;
  Files files;
};

Reference reference(const std::vector<std::string>& args, const std::string& design) {
  TempDir dir;
  writeFile(dir.file("d.cir"), design);
  const auto r = runProgram(MORVEL_PATH, args, dir.path(), nullptr, "morvel");
  EXPECT_EQ(0, r.status) << r.err;
  Files files = snapshot(dir.path());
  files.erase("d.cir");
  return {r.out, files};
}

struct KindCase {
  Kind kind;
  int status;
  std::string err;
};

TEST(EngineOutputs, EveryKindOfOutput) {
  const Reference ref = reference({"d.cir", "-n", "0", "-1"}, testsupport::kExampleCircuit);
  const std::string cantWrite = "ERROR(1): Can't write to 'c1.txt'!\n";
  const std::vector<KindCase> cases = {
      {Kind::Regular, 0, ""},         {Kind::Missing, 0, ""},       {Kind::Device, 0, ""},
      {Kind::Fifo, 0, ""},            {Kind::Folder, 1, cantWrite}, {Kind::InputSpelling, 1, cantWrite},
      {Kind::InputSymlink, 1, cantWrite}, {Kind::InputHardLink, 1, cantWrite}, {Kind::Symlink, 0, ""},
      {Kind::HardLink, 0, ""},
  };
  for (const KindCase& k : cases) {
    SCOPED_TRACE(kindName(k.kind));
    TempDir dir;
    // The description itself is c1.txt, the report's name, when the case is about its spelling.
    const std::string input = k.kind == Kind::InputSpelling ? "c1.txt" : "d.cir";
    writeFile(dir.file(input), testsupport::kExampleCircuit);
    prepare(dir.path(), "c1.txt", input, k.kind);
    Files expected = ref.files;
    expected[input] = testsupport::kExampleCircuit;
    std::unique_ptr<FifoReader> reader;
    switch (k.kind) {
      case Kind::Device: expected["c1.txt"] = "-> /dev/null"; break;
      case Kind::Fifo:
        reader = std::make_unique<FifoReader>(dir.file("c1.txt"));
        expected["c1.txt"] = "fifo";
        break;
      case Kind::Folder: expected["c1.txt"] = "folder"; break;
      case Kind::InputSymlink: expected["c1.txt"] = "-> d.cir"; break;
      case Kind::InputHardLink:
        expected["c1.txt"] = expected["d.cir"] = std::string(testsupport::kExampleCircuit) + " (hard links: 2)";
        break;
      case Kind::Symlink:
        expected["sub"] = "folder";
        expected["sub/target"] = ref.files.at("c1.txt");
        expected["c1.txt"] = "-> sub/target";
        break;
      case Kind::HardLink: expected["other"] = "earlier\n"; break;
      default: break;
    }
    const std::string arg = k.kind == Kind::InputSpelling ? "./c1.txt" : "d.cir";
    const auto r = runProgram(MORVEL_PATH, {arg, "-n", "0", "-1"}, dir.path(), nullptr, "morvel");
    std::string out = ref.out;
    if (k.status != 0) out.replace(out.find("morvel has ended with no errors."), 32, "morvel ended with 1 error(s).");
    for (std::size_t at = 0; arg != "d.cir" && (at = out.find("'d.cir'", at)) != std::string::npos; at += arg.size())
      out.replace(at, 7, "'" + arg + "'");
    EXPECT_EQ(k.status, r.status);
    EXPECT_EQ(k.err, r.err);
    EXPECT_EQ(out, r.out);
    if (reader) {
      EXPECT_EQ(ref.files.at("c1.txt"), reader->take());
    }
    EXPECT_EQ(expected, snapshot(dir.path()));
    struct stat st {};
    ASSERT_EQ(0, stat("/dev/null", &st));
    EXPECT_TRUE(S_ISCHR(st.st_mode));
  }
}

// Stopped when its first result file (.dot) is whole, then signalled: the program ends with the
// signal, every earlier result is as it was and its temporary file is gone.
TEST(EngineOutputs, AnInterruptedRunLeavesTheEarlierResults) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    TempDir dir;
    writeFile(dir.file("d.cir"), testsupport::kExampleCircuit);
    for (const char* name : kOutputs) writeFile(dir.file(name), std::string("earlier ") + name + "\n");
    const Files before = snapshot(dir.path());
    TempDir io;
    const pid_t pid = start(MORVEL_PATH, {"morvel", "d.cir", "-n", "0", "-1"}, dir.path(),
                            {"SAFEOUT_STOP_BEFORE_RENAME=1"}, io.file("out"), io.file("err"));
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_TRUE(waitStopped(pid, status)) << readFile(io.file("err"));
    EXPECT_EQ(1u, namesStartingWith(dir.path(), ".morvel-").size());
    kill(pid, sig);
    kill(pid, SIGCONT);
    status = waitEnded(pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_EQ(before, snapshot(dir.path()));
  }
}

// Killed outright, a run cannot remove its temporary file: the next run in the folder does.
TEST(EngineOutputs, TheNextRunRemovesWhatAKilledRunLeft) {
  const Reference ref = reference({"d.cir", "-n", "0", "-1"}, testsupport::kExampleCircuit);
  TempDir dir, io;
  writeFile(dir.file("d.cir"), testsupport::kExampleCircuit);
  const pid_t pid = start(MORVEL_PATH, {"morvel", "d.cir", "-n", "0", "-1"}, dir.path(),
                          {"SAFEOUT_STOP_BEFORE_RENAME=1"}, io.file("out"), io.file("err"));
  int status = 0;
  ASSERT_TRUE(waitStopped(pid, status));
  kill(pid, SIGKILL);
  waitEnded(pid);
  ASSERT_EQ(1u, namesStartingWith(dir.path(), ".morvel-").size());
  const auto r = runProgram(MORVEL_PATH, {"d.cir", "-n", "0", "-1"}, dir.path(), nullptr, "morvel");
  EXPECT_EQ(0, r.status);
  Files expected = ref.files;
  expected["d.cir"] = testsupport::kExampleCircuit;
  EXPECT_EQ(expected, snapshot(dir.path()));
}

// Each of two runs in one folder writes whole files: every file is one run's, never a mix.
TEST(EngineOutputs, TwoRunsInOneFolderNeverSpliceAFile) {
  const std::string design = runProgram(GEN_DESIGN_PATH, {"datapath", "6000", "3"}, "/").out;
  const std::vector<std::string> plain = {"d.cir", "-n", "0", "-1"}, scanned = {"d.cir", "-n", "0", "5"};
  const Reference a = reference(plain, design), b = reference(scanned, design);
  TempDir dir, io;
  writeFile(dir.file("d.cir"), design);
  std::vector<pid_t> runs;
  for (int i = 0; i < 2; ++i) {
    const auto& args = i == 0 ? plain : scanned;
    std::vector<std::string> argv = {"morvel"};
    argv.insert(argv.end(), args.begin(), args.end());
    runs.push_back(start(MORVEL_PATH, argv, dir.path(), {}, io.file("out" + std::to_string(i)), io.file("err")));
  }
  for (const pid_t pid : runs) {
    const int status = waitEnded(pid, 120);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  Files files = snapshot(dir.path());
  files.erase("d.cir");
  ASSERT_EQ(a.files.size(), files.size());
  for (const auto& [name, text] : files) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(a.files.count(name));
    EXPECT_TRUE(text == a.files.at(name) || text == b.files.at(name)) << text.size() << " bytes";
  }
}

// Two GA runs logging to one .gar at once: every line of the log is a whole line of one run's
// log, and every line of both is there.
TEST(EngineOutputs, TwoGaRunsNeverMixInsideALine) {
  const std::string design = runProgram(GEN_DESIGN_PATH, {"datapath", "300", "5"}, "/").out;
  const std::vector<std::string> args = {"d.cir", "-n", "1", "1", "10", "15", "6", "0", "8"};
  enginetest::EnvScope seed("MORVEL_SEED", "7");
  const Reference one = reference(args, design);
  const std::string& log = one.files.at("dp.gar");
  TempDir dir, io;
  writeFile(dir.file("d.cir"), design);
  std::vector<std::string> argv = {"morvel"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<pid_t> runs;
  for (int i = 0; i < 2; ++i) runs.push_back(start(MORVEL_PATH, argv, dir.path(), {}, io.file("out"), io.file("err")));
  for (const pid_t pid : runs) {
    const int status = waitEnded(pid, 120);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto sortedLines = [](const std::string& text) {
    std::vector<std::string> lines = testsupport::splitLines(text);
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  EXPECT_EQ(sortedLines(log + log), sortedLines(readFile(dir.file("dp.gar"))));
  // The other files are the same in both runs.
  Files files = snapshot(dir.path());
  files.erase("d.cir");
  files.erase("dp.gar");
  Files expected = one.files;
  expected.erase("dp.gar");
  EXPECT_EQ(expected, files);
}

}  // namespace
