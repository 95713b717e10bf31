// Helpers shared by the tests: temporary directories, whole-file reads, running programs.
#pragma once

#include <string>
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

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);
bool fileExists(const std::string& path);
// Names of the regular files in a directory, sorted.
std::vector<std::string> listFiles(const std::string& dir);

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
