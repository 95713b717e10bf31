#include "cleanup.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <exception>

namespace safeout {

namespace {

constexpr int kSlots = 64;
constexpr std::size_t kPathSize = 4096;
// Levels of folders below a private folder that the handler removes (Yosys' own temporary
// folders sit one level down).
constexpr int kMaxDepth = 8;

enum State : int { Free, Claimed, Active };

// The handler reads this table while the program changes it: a slot's path is written before
// it becomes Active, and a slot is Free again before its path is changed.
struct Slot {
  std::atomic<int> state{Free};
  Registration::Kind kind = Registration::Kind::File;
  pid_t pid = 0;
  char path[kPathSize] = {};
};

Slot table[kSlots];
std::atomic<bool> cleaning{false};

// SIGQUIT (the quit key) is an interruption too, and SIGPIPE ends a run whose standard output was a
// pipe that closed (morvel ... | head): both clean up as the others do.
const int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// Everything below runs inside the signal handler: system calls only.

void pauseBriefly() {
  timespec ten{0, 10 * 1000 * 1000};
  nanosleep(&ten, nullptr);
}

void endChild(pid_t pid) {
  kill(-pid, SIGTERM);
  for (int i = 0; i < 50; ++i) {
    siginfo_t info;
    info.si_pid = 0;
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return;  // already waited for
    if (info.si_pid == pid) break;
    pauseBriefly();
  }
  // The group's other members (Yosys' own children) go too; the unwaited child keeps its
  // group id from being reused until then.
  kill(-pid, SIGKILL);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

bool isDots(const char* name) { return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')); }

void removeTreeAt(int parent, const char* name, int depth) {
  if (unlinkat(parent, name, 0) == 0) return;
  int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  char buffer[2048];
  // Entries removed while a folder is listed may make the listing skip others: list again
  // until a pass removes nothing.
  for (bool removed = true; removed;) {
    removed = false;
    lseek(fd, 0, SEEK_SET);
    for (;;) {
      const ssize_t n = getdents64(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
        at += entry->d_reclen;
        if (isDots(entry->d_name)) continue;
        if (unlinkat(fd, entry->d_name, 0) == 0) {
          removed = true;
        } else if (depth < kMaxDepth) {
          removeTreeAt(fd, entry->d_name, depth + 1);
          removed = removed || unlinkat(fd, entry->d_name, AT_REMOVEDIR) == 0;
        }
      }
    }
  }
  close(fd);
  unlinkat(parent, name, AT_REMOVEDIR);
}

void cleanUp() {
  // Children first: they may still be writing into the folders.
  for (Slot& s : table)
    if (s.state.load(std::memory_order_acquire) == Active && s.kind == Registration::Kind::Child) endChild(s.pid);
  for (Slot& s : table) {
    if (s.state.load(std::memory_order_acquire) != Active) continue;
    if (s.kind == Registration::Kind::File) unlink(s.path);
    if (s.kind == Registration::Kind::Folder) removeTreeAt(AT_FDCWD, s.path, 0);
  }
}

void onSignal(int sig) {
  if (cleaning.exchange(true)) {
    // Another thread is cleaning up and ends the program.
    for (;;) pause();
  }
  cleanUp();
  signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  raise(sig);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  _exit(128 + sig);
}

// An exception that nobody catches ends the program through here: it cleans up as on a
// signal, then aborts as the default handler would.
[[noreturn]] void onTerminate() {
  if (!cleaning.exchange(true)) cleanUp();
  std::abort();
}

}  // namespace

void installSignalCleanup() {
  std::set_terminate(onTerminate);
  for (int sig : kSignals) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int other : kSignals) sigaddset(&action.sa_mask, other);
    sigaction(sig, &action, nullptr);
  }
}

Registration::Registration(Kind kind, const std::string& path, pid_t child) {
  if (path.size() >= kPathSize) return;
  for (int i = 0; i < kSlots; ++i) {
    int expected = Free;
    if (!table[i].state.compare_exchange_strong(expected, Claimed)) continue;
    table[i].kind = kind;
    table[i].pid = child;
    std::memcpy(table[i].path, path.c_str(), path.size() + 1);
    table[i].state.store(Active, std::memory_order_release);
    slot = i;
    return;
  }
}

Registration& Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    release();
    slot = other.slot;
    other.slot = -1;
  }
  return *this;
}

void Registration::release() {
  if (slot >= 0) table[slot].state.store(Free, std::memory_order_release);
  slot = -1;
}

}  // namespace safeout
