// Helpers of the tests on how the programs write their outputs: what a folder holds (hidden
// files, links and FIFOs included), outputs of every kind, a reader for a FIFO, and runs that a
// test interrupts: stopped by the program itself before it renames a finished temporary file
// (SAFEOUT_STOP_BEFORE_RENAME), or while a child process runs.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace outputcases {

namespace fs = std::filesystem;

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every entry under dir, hidden ones included, by relative path: a regular file as its
// contents (with "hard links: n" when it has more than one name), a link as "-> target", a
// FIFO as "fifo", a device as "device", a folder as "folder".
inline std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string path = it->path().string();
    const std::string name = path.substr(dir.size() + 1);
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) out[name] = "-> " + fs::read_symlink(path, ec).string();
    else if (S_ISFIFO(st.st_mode)) out[name] = "fifo";
    else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) out[name] = "device";
    else if (S_ISDIR(st.st_mode)) out[name] = "folder";
    else out[name] = slurp(path) + (st.st_nlink > 1 ? " (hard links: " + std::to_string(st.st_nlink) + ")" : "");
  }
  return out;
}

// The names in dir that begin with prefix.
inline std::vector<std::string> namesStartingWith(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
  }
  return names;
}

// The kinds of output a program meets.
enum class Kind {
  Regular,        // an earlier file
  Missing,        // no file yet
  Device,         // a symbolic link to /dev/null: written to, never replaced
  Fifo,           // a FIFO: written to, never replaced
  Folder,         // an error
  InputSpelling,  // the input under another spelling ("./in")
  InputSymlink,   // a symbolic link to the input
  InputHardLink,  // a hard link of the input
  Symlink,        // a symbolic link to a file in a subfolder: that file is replaced, the link stays
  HardLink,       // a hard link of another file: the name gets a new file, the other keeps the old
};

inline const char* kindName(Kind k) {
  switch (k) {
    case Kind::Regular: return "regular";
    case Kind::Missing: return "missing";
    case Kind::Device: return "device";
    case Kind::Fifo: return "fifo";
    case Kind::Folder: return "folder";
    case Kind::InputSpelling: return "input spelled otherwise";
    case Kind::InputSymlink: return "symbolic link to the input";
    case Kind::InputHardLink: return "hard link of the input";
    case Kind::Symlink: return "symbolic link";
    case Kind::HardLink: return "hard link";
  }
  return "";
}

// Makes dir/name an output of the kind (input: the input's name in dir). The earlier files hold
// "earlier\n".
inline void prepare(const std::string& dir, const std::string& name, const std::string& input, Kind kind) {
  const std::string path = dir + "/" + name;
  auto write = [](const std::string& p) { std::ofstream(p, std::ios::binary) << "earlier\n"; };
  switch (kind) {
    case Kind::Regular: write(path); break;
    case Kind::Missing: break;
    case Kind::Device: fs::create_symlink("/dev/null", path); break;
    case Kind::Fifo: mkfifo(path.c_str(), 0644); break;
    case Kind::Folder: fs::create_directory(path); break;
    case Kind::InputSpelling: break;
    case Kind::InputSymlink: fs::create_symlink(input, path); break;
    case Kind::InputHardLink: fs::create_hard_link(dir + "/" + input, path); break;
    case Kind::Symlink:
      fs::create_directory(dir + "/sub");
      write(dir + "/sub/target");
      fs::create_symlink("sub/target", path);
      break;
    case Kind::HardLink:
      write(dir + "/other");
      fs::create_hard_link(dir + "/other", path);
      break;
  }
}

// Reads a FIFO on a thread of its own, from before a writer opens it. take(), called when the
// writer has ended, gives everything written (and never waits for a writer that never came, or
// for a FIFO that a faulty program replaced).
class FifoReader {
 public:
  explicit FifoReader(const std::string& fifo)
      : fd(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK)), thread([this] { read(); }) {}
  ~FifoReader() { take(); }
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;
  const std::string& take() {
    stop = true;
    if (thread.joinable()) thread.join();
    if (fd >= 0) ::close(fd);
    fd = -1;
    return text;
  }

 private:
  void read() {
    char buffer[65536];
    while (fd >= 0) {
      const bool stopping = stop.load();
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (stopping) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  int fd;
  std::atomic<bool> stop{false};
  std::string text;
  std::thread thread;
};

// Starts program (args[0] the name it sees) in cwd with the extra environment entries
// ("NAME=value"), standard input from /dev/null, standard output and error into the files.
inline pid_t start(const std::string& program, std::vector<std::string> args, const std::string& cwd,
                   std::vector<std::string> extraEnv, const std::string& out, const std::string& err) {
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const char* eq = std::strchr(*e, '=');
    const std::string key(*e, eq != nullptr ? static_cast<std::size_t>(eq - *e) : std::strlen(*e));
    bool replaced = false;
    for (const auto& x : extraEnv) replaced = replaced || x.compare(0, key.size() + 1, key + "=") == 0;
    if (!replaced) env.emplace_back(*e);
  }
  for (auto& x : extraEnv) env.push_back(x);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  // The signals these tests send reach the program with their default handling.
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, sig);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return pid;
}

// Waits until pid stops (true) or ends (false, its wait status in status).
inline bool waitStopped(pid_t pid, int& status) {
  while (waitpid(pid, &status, WUNTRACED) < 0) {
  }
  return WIFSTOPPED(status);
}

// Waits for pid to end for at most seconds; kills it when it does not. Its wait status, or -1
// when it had to be killed.
inline int waitEnded(pid_t pid, int seconds = 20) {
  int status = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r < 0 && errno != EINTR) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

// Fields of /proc/PID/stat after the command name: state, ppid, pgrp.
struct ProcessInfo {
  pid_t pid = 0;
  char state = '?';
  pid_t ppid = 0, pgrp = 0;
};

inline std::vector<ProcessInfo> processes() {
  std::vector<ProcessInfo> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = slurp("/proc/" + name + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    ProcessInfo p;
    p.pid = std::atoi(name.c_str());
    std::istringstream rest(stat.substr(close + 2));
    rest >> p.state >> p.ppid >> p.pgrp;
    out.push_back(p);
  }
  return out;
}

// The running (not zombie) processes of the process group, once those sent SIGKILL are gone
// (waited for up to 2 s).
inline int liveMembers(pid_t pgrp) {
  int n = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  do {
    n = 0;
    for (const auto& p : processes())
      if (p.pgrp == pgrp && p.state != 'Z' && p.state != 'X') ++n;
    if (n > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (n > 0 && std::chrono::steady_clock::now() < until);
  return n;
}

// Waits until the program has a child whose folder (under tmp) holds a file named marker:
// the child's pid, or 0 after 20 s.
inline pid_t waitForChild(pid_t parent, const std::string& tmp, const std::string& marker) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(tmp, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      if (it->path().filename() == marker)
        for (const auto& p : processes())
          if (p.ppid == parent) return p.pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return 0;
}

// A stand-in for Yosys for the interruption tests: it makes a folder of its own under TMPDIR
// (as Yosys' abc pass does), marks that it started, and waits in a process of its own (a
// grandchild) while ignoring SIGTERM, so that only SIGKILL ends it.
inline std::string writeStubbornYosys(const std::string& dir) {
  const std::string bin = dir + "/bin";
  fs::create_directory(bin);
  const std::string path = bin + "/yosys";
  std::ofstream(path) << "#!/bin/sh\n"
                         "trap '' TERM\n"
                         "mkdir -p \"$TMPDIR/own\"\n"
                         "sleep 30 &\n"
                         "touch \"$TMPDIR/own/started\"\n"
                         "wait\n";
  fs::permissions(path, fs::perms::owner_all);
  return bin;
}

}  // namespace outputcases
