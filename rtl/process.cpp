#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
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
  std::string base = tmp && isPlainPath(tmp) && fs::is_directory(tmp) ? std::string(tmp) : std::string("/tmp");
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string pattern = base + "/verilog2cir-XXXXXX";
  if (mkdtemp(pattern.data())) {
    path = pattern;
    registration = safeout::registerFolder(path);
  } else {
    error = std::strerror(errno);
  }
}

PrivateFolder::~PrivateFolder() {
  std::error_code ec;
  if (!path.empty()) fs::remove_all(path, ec);
  registration.release();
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
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

namespace {

// args[0] as execvp would find it: through PATH unless it holds a '/'. "" when not found.
std::string programPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t from = 0;
  while (from <= dirs.size()) {
    std::size_t to = dirs.find(':', from);
    if (to == std::string::npos) to = dirs.size();
    std::string dir = dirs.substr(from, to - from);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    from = to + 1;
  }
  return "";
}

// The environment with TMPDIR set to folder.
std::vector<std::string> childEnvironment(const std::string& folder) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "TMPDIR=", 7) != 0) env.emplace_back(*e);
  env.push_back("TMPDIR=" + folder);
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// In the child, between fork and exec: system calls only. Reports a failure's errno through
// the pipe and ends.
[[noreturn]] void startChild(pid_t parent, const char* program, char* const* argv, char* const* envp, const char* log,
                             int report) {
  setpgid(0, 0);
  // Ended with this program, even when it is killed without a chance to clean up.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);
  // This program's handlers must not run here (they would clean up the parent's files);
  // ignored signals stay ignored, as across exec.
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  sigemptyset(&defaults.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN && old.sa_handler != SIG_DFL)
      sigaction(sig, &defaults, nullptr);
  }
  int err = 0;
  int in = ::open("/dev/null", O_RDONLY);
  int out = ::open(log, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) err = errno;
  if (err == 0) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(program, argv, envp);
    err = errno;
  }
  (void)!::write(report, &err, sizeof err);
  _exit(127);
}

// The children spawnAndWait waits for, for stopChildren(); a child leaves the list once it
// has ended and before it is reaped, so its process group id is never signalled when free.
std::mutex runningLock;
std::vector<pid_t> running;
bool childrenStopped = false;

bool isRunning(pid_t pid) { return std::find(running.begin(), running.end(), pid) != running.end(); }

void signalChild(pid_t pid, int sig) {
  // The child makes its group first thing; a signal sent before that still reaches it (its
  // signals are blocked until it has its default handling back, and stay pending over exec).
  kill(-pid, sig);
  kill(pid, sig);
}

}  // namespace

void stopChildren() {
  std::vector<pid_t> ended;
  {
    std::lock_guard<std::mutex> lock(runningLock);
    childrenStopped = true;
    ended = running;
    for (pid_t pid : ended) signalChild(pid, SIGTERM);
  }
  for (int waited = 0; !ended.empty() && waited < 200; waited += 5) {
    usleep(5000);
    std::lock_guard<std::mutex> lock(runningLock);
    ended.erase(std::remove_if(ended.begin(), ended.end(), [](pid_t pid) { return !isRunning(pid); }), ended.end());
  }
  std::lock_guard<std::mutex> lock(runningLock);
  for (pid_t pid : ended)
    if (isRunning(pid)) signalChild(pid, SIGKILL);
}

void allowChildren() {
  std::lock_guard<std::mutex> lock(runningLock);
  childrenStopped = false;
}

SpawnResult spawnAndWait(const std::vector<std::string>& args, const std::string& logPath) {
  SpawnResult r;
  const std::string program = programPath(args.at(0));
  if (program.empty()) {
    r.spawnError = ENOENT;
    return r;
  }
  std::vector<std::string> argStrings = args, envStrings = childEnvironment(fs::path(logPath).parent_path().string());
  std::vector<char*> argv = pointers(argStrings), envp = pointers(envStrings);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    r.spawnError = errno;
    return r;
  }
  // No signal reaches the child before it has its default handling back, nor this side before
  // the child is registered for the cleanup.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  std::unique_lock<std::mutex> runningGuard(runningLock);
  if (childrenStopped) {
    runningGuard.unlock();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(report[0]);
    ::close(report[1]);
    r.spawnError = ECANCELED;
    return r;
  }
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) startChild(parent, program.c_str(), argv.data(), envp.data(), logPath.c_str(), report[1]);
  const int forkError = errno;
  safeout::Registration child;
  if (pid > 0) {
    child = safeout::registerChild(pid);
    running.push_back(pid);
  }
  runningGuard.unlock();
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    r.spawnError = forkError;
    return r;
  }
  int childError = 0;
  ssize_t n;
  while ((n = ::read(report[0], &childError, sizeof childError)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  // The child is waited for in two steps: it ends, it leaves the cleanup's table, and only then
  // is it reaped, so the cleanup never signals a process group id that is free again.
  siginfo_t info;
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  child.release();
  {
    std::lock_guard<std::mutex> lock(runningLock);
    running.erase(std::find(running.begin(), running.end(), pid));
  }
  while (waitpid(pid, &r.waitStatus, 0) < 0) {
    if (errno != EINTR) break;
  }
  if (n == static_cast<ssize_t>(sizeof childError)) r.spawnError = childError;
  return r;
}

}  // namespace v2c
