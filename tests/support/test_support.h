// Helpers shared by the tests: temporary directories, whole-file reads, running programs.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// A fresh directory under the system's temporary folder, removed with its contents at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return dir; }
  std::string file(const std::string& name) const { return dir + "/" + name; }

 private:
  std::string dir;
};

// The bundled example design in the native syntax, one statement per line, without its
// comment: input, adder, register, multiplexer, output.
inline constexpr const char* kExampleCircuit =
    "CIR c1 a(in,8) b(in,8) clk(clk,1) s(sel,1) z(out,8)\n"
    "ITM add1(ADD) i1(in,8) i2(in,8) o(out,8)\n"
    "ITM r1(REG) d(in,8) c(clk,1) q(out,8)\n"
    "ITM m1(MUX) x(in,8) y(in,8) s(sel,1) o(out,8)\n"
    "LINK c1.a -> add1.i1 m1.y\n"
    "LINK c1.b -> add1.i2\n"
    "LINK add1.o -> r1.d\n"
    "LINK c1.clk -> r1.c\n"
    "LINK r1.q -> m1.x\n"
    "LINK c1.s -> m1.s\n"
    "LINK m1.o -> c1.z\n";

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);
// Writes every (name, text) into dir; the names in sorted order, as listFiles gives them.
std::vector<std::string> writeFiles(const std::string& dir,
                                    const std::vector<std::pair<std::string, std::string>>& files);
bool fileExists(const std::string& path);
// Names of the regular files in a directory, sorted.
std::vector<std::string> listFiles(const std::string& dir);
// Full paths of the regular files in a directory, sorted; none when the directory is missing.
std::vector<std::string> listFilePaths(const std::string& dir);
// The lines of a text, without their line ends.
std::vector<std::string> splitLines(const std::string& text);
// The path of a program found through PATH, or "" when it is not installed.
std::string findProgram(const std::string& name);

// Makes dir the working directory until the end of the scope.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string& dir) : previous(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~WorkingDirectory() {
    std::error_code ec;
    std::filesystem::current_path(previous, ec);
  }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  std::filesystem::path previous;
};

// Runs body with dir as the working directory (result files go to the working directory).
template <typename F>
void inDirectory(const std::string& dir, F body) {
  WorkingDirectory cwd(dir);
  body();
}

// Standard output goes to /dev/null until the end of the scope (the engine prints its progress).
class DiscardedStdout {
 public:
  DiscardedStdout();
  ~DiscardedStdout();
  DiscardedStdout(const DiscardedStdout&) = delete;
  DiscardedStdout& operator=(const DiscardedStdout&) = delete;

 private:
  int savedStdout = -1;
};

struct RunResult {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// Runs program with args in directory cwd, standard input from /dev/null (or from input when
// given), and collects its standard output and standard error. argv0, when not empty, is the
// name the program sees as its own (so its messages can be compared independently of paths).
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd, const std::string* input = nullptr,
                     const std::string& argv0 = "");

}  // namespace testsupport
