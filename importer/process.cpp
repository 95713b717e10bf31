/*
 * Gives a caller a temporary folder tied to an object's lifetime, a way to run one program to its
 * end with its output in a log, and readers that turn files into text or lines. The folder object
 * has to outlive the child and every read of its files, because its destructor deletes them.
 * Failures come back as values: an error text, an errno number or an empty string.
 */
#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace v2c {

namespace fs = std::filesystem;

bool isPlainPath(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  for (char c : path)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '_' || c == '-' || c == '.')) return false;
  return true;
}

PrivateFolder::PrivateFolder() {
  const char* tmp = std::getenv("TMPDIR");
  // A TMPDIR with a space in it, say, falls back to /tmp, since the folder's path goes unquoted
  // into the Yosys script.
  std::string base = tmp && isPlainPath(tmp) && fs::is_directory(tmp) ? std::string(tmp) : std::string("/tmp");
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string pattern = base + "/verilog2cir-XXXXXX";
  if (mkdtemp(pattern.data())) path = pattern;
  else error = std::strerror(errno);
}

PrivateFolder::~PrivateFolder() {
  std::error_code ec;
  if (!path.empty()) fs::remove_all(path, ec);
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // The '\r' goes before the emptiness test, so "a\r\n\r\nb" gives "a" and "b" with no blank
    // line between.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

SpawnResult spawnAndWait(const std::vector<std::string>& args, const std::string& logPath) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Duplicating descriptor 1 after it was opened makes both streams share one file offset, so
  // neither overwrites the other's text.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);

  // As system() does: while Yosys runs, an interrupt from the terminal stops Yosys only, so
  // that this side still removes its temporary files and reports the stop. Yosys itself gets
  // the default handling back.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  struct sigaction ignore {}, oldInt {}, oldQuit {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);

  pid_t pid = 0;
  SpawnResult r;
  r.spawnError = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // A handled signal can interrupt the wait with EINTR, which only means waiting again; another
  // error lands in spawnError and ends the loop.
  while (r.spawnError == 0 && waitpid(pid, &r.waitStatus, 0) < 0) {
    if (errno != EINTR) r.spawnError = errno;
  }
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  return r;
}

}  // namespace v2c
