/*
 * Gives tests temporary directories, whole-file reading and writing, sorted listings, program
 * lookup and child processes whose output is captured. runProgram builds on the others: it keeps
 * the child's streams as files in a TempDir and reads them back once the child has ended. TempDir
 * and DiscardedStdout undo their effect in the destructor, so their scope decides how long it
 * lasts.
 */
#include "test_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testsupport {

TempDir::TempDir() {
  // mkdtemp replaces the X characters in place, so it needs this writable string, which then holds
  // the real path.
  std::string pattern = (fs::temp_directory_path() / "morvel-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir = pattern;
}

TempDir::~TempDir() {
  // With an error code, remove_all reports a failed removal without throwing, which a destructor
  // must not do.
  std::error_code ec;
  fs::remove_all(dir, ec);
}

std::string readFile(const std::string& path) {
  // Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty
  // string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::vector<std::string> writeFiles(const std::string& dir,
                                    const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<std::string> names;
  for (const auto& [name, text] : files) {
    writeFile(dir + "/" + name, text);
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool fileExists(const std::string& path) { return fs::exists(path); }

std::vector<std::string> listFiles(const std::string& dir) {
  std::vector<std::string> names;
  // Throws when dir cannot be opened, unlike listFilePaths.
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> listFilePaths(const std::string& dir) {
  std::vector<std::string> paths;
  std::error_code ec;
  // On an error the iterator equals the end, so the loop does not run and the result is empty.
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.is_regular_file()) paths.push_back(e.path().string());
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  // A final line end adds no empty line, but blank lines inside count: "a\n\nb\n" gives "a", ""
  // and "b".
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::string findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string d = dirs.substr(start, end - start);
    std::error_code ec;
    if (!d.empty() && fs::is_regular_file(fs::path(d) / name, ec)) return (fs::path(d) / name).string();
    // After the last entry, end is the size of dirs, so start passes it and the loop ends.
    start = end + 1;
  }
  return "";
}

DiscardedStdout::DiscardedStdout() {
  // Text already buffered belongs to the real output and must leave before the descriptor changes.
  std::fflush(stdout);
  savedStdout = dup(STDOUT_FILENO);
  const int devNull = open("/dev/null", O_WRONLY);
  dup2(devNull, STDOUT_FILENO);
  close(devNull);
}

DiscardedStdout::~DiscardedStdout() {
  // Flushed while the descriptor still points to /dev/null; otherwise the text to be discarded
  // would appear after the restore.
  std::fflush(stdout);
  dup2(savedStdout, STDOUT_FILENO);
  close(savedStdout);
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd, const std::string* input, const std::string& argv0) {
  // Files, unlike pipes, cannot fill up and block the child, so the parent can simply wait and
  // read afterwards.
  TempDir io;
  const std::string outPath = io.file("stdout"), errPath = io.file("stderr"), inPath = io.file("stdin");
  if (input) writeFile(inPath, *input);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int in = open(input ? inPath.c_str() : "/dev/null", O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The child leaves with _exit, which neither runs the parent's exit handlers nor flushes its
    // copied buffers. The caller sees a failed setup or execv as status 127.
    if (in < 0 || out < 0 || err < 0 || chdir(cwd.c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(argv0.empty() ? program.c_str() : argv0.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Runs after chdir, so a relative program path is resolved from cwd.
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int wstatus = 0;
  // Repeats a wait that a signal interrupted.
  while (waitpid(pid, &wstatus, 0) < 0) {
  }
  RunResult r;
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  r.out = readFile(outPath);
  r.err = readFile(errPath);
  return r;
}

}  // namespace testsupport
