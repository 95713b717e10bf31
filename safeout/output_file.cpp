/*
 * Replaces output files in one step and remembers which files must not be replaced. open()
 * resolves links, refuses folders and protected inputs, then picks a device or a fresh temporary
 * file; write() fills the stream's buffer; commit() flushes, closes and renames. A failed commit()
 * ends in discard(), as does destruction, so the temporary file goes on those paths too. The first
 * error number is kept for the caller. The protected inputs and the list of swept folders are
 * shared by the whole process, each behind its own mutex, and protectInput() counts only for opens
 * that come after it.
 */
#include "output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <random>
#include <utility>
#include <vector>

namespace safeout {

namespace {

struct FileId {
  dev_t dev;
  ino_t ino;
};

std::mutex inputsMutex;
std::vector<FileId> protectedInputs;

bool isProtected(const struct stat& st) {
  std::lock_guard<std::mutex> lock(inputsMutex);
  for (const FileId& id : protectedInputs)
    if (id.dev == st.st_dev && id.ino == st.st_ino) return true;
  return false;
}

// "a/b" gives "a", "b" gives "." and "/b" gives "/", so appending "/" and a name always yields a
// usable path.
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

constexpr std::size_t kBufferSize = 1 << 18;

// Shared by all threads, so two files created at once by one process get different names.
std::atomic<unsigned> tempCounter{0};

// For the tests of interruptions: with SAFEOUT_STOP_BEFORE_RENAME in the environment the
// program stops itself (SIGSTOP) when a temporary file is whole, before it is renamed, so that
// a test can send its signal at that very moment.
bool stopBeforeRename() {
  static const bool stop = std::getenv("SAFEOUT_STOP_BEFORE_RENAME") != nullptr;
  return stop;
}

// The pid in a temporary file's name (prefix-PID-N-X), or 0 when the name is not one of ours.
pid_t tempOwner(const std::string& name, const std::string& prefix) {
  if (name.compare(0, prefix.size() + 1, prefix + "-") != 0) return 0;
  long pid = 0;
  int fields = 0;
  bool inDigits = false;
  for (std::size_t i = prefix.size() + 1; i < name.size(); ++i) {
    const char c = name[i];
    if (c >= '0' && c <= '9') {
      if (fields == 0) pid = pid * 10 + (c - '0');
      // Bounds the number so that it still fits pid_t in the cast below.
      if (pid > 1 << 30) return 0;
      inDigits = true;
    } else if (c == '-' && inDigits && fields < 2) {
      ++fields;
      inDigits = false;
    } else {
      return 0;
    }
  }
  return fields == 2 && inDigits ? static_cast<pid_t>(pid) : 0;
}

// A run killed outright (SIGKILL) cannot remove its temporary file; the next run that writes
// into the folder does, once: a name of exactly this form whose process is gone.
void removeStaleTemps(const std::string& folder, const std::string& prefix) {
  static std::mutex m;
  static std::vector<std::string> swept;
  {
    std::lock_guard<std::mutex> lock(m);
    const std::string key = folder + '\n' + prefix;
    for (const auto& k : swept)
      if (k == key) return;
    // Marked before the sweep starts, so other threads writing to the same folder go on without
    // waiting for it.
    swept.push_back(key);
  }
  DIR* d = opendir(folder.c_str());
  if (d == nullptr) return;
  while (const dirent* e = readdir(d)) {
    const pid_t owner = tempOwner(e->d_name, prefix);
    // Files with our own pid may belong to another OutputFile that is still being written.
    if (owner <= 0 || owner == getpid()) continue;
    // Signal 0 only tests for existence. Just ESRCH proves the owner gone; EPERM means that it
    // runs under another user, so its file stays.
    if (kill(owner, 0) != 0 && errno == ESRCH) ::unlink((folder + "/" + e->d_name).c_str());
  }
  closedir(d);
}

// A fresh file beside the target, created with 0666 less the umask; -1 with errno set.
int createTemp(const std::string& folder, const std::string& prefix, std::string& name) {
  static thread_local std::mt19937 random(std::random_device{}());
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = folder + "/" + prefix + "-" + std::to_string(static_cast<long>(getpid())) + "-" +
           std::to_string(tempCounter++) + "-" + std::to_string(random() % 1000000);
    // O_EXCL makes a name that exists fail with EEXIST, and only that error is worth another name.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

bool followLinks(const std::string& path, std::string& out) {
  out = path;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st;
    // A name that cannot be examined counts as the result; open() meets the error again in its own
    // stat and lets only ENOENT pass.
    if (lstat(out.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = readlink(out.c_str(), link.data(), link.size());
    if (n < 0) return false;
    link.resize(static_cast<std::size_t>(n));
    if (link.empty()) {
      errno = ENOENT;
      return false;
    }
    // A relative link starts from the folder that holds it: "a/b" linking to "c" becomes "a/c".
    out = link[0] == '/' ? link : folderOf(out) + "/" + link;
  }
  errno = ELOOP;
  return false;
}

void protectInput(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return;
  std::lock_guard<std::mutex> lock(inputsMutex);
  protectedInputs.push_back({st.st_dev, st.st_ino});
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

OutputFile::OutputFile(std::string outputPath, std::string tempPrefix)
    : path(std::move(outputPath)), prefix(std::move(tempPrefix)) {}

OutputFile::~OutputFile() { discard(); }

bool OutputFile::open() {
  if (!followLinks(path, target)) {
    err = errno;
    return false;
  }
  struct stat st;
  const bool exists = stat(target.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) {
    err = errno;
    return false;
  }
  if (exists && S_ISDIR(st.st_mode)) {
    err = EISDIR;
    return false;
  }
  // Compares the file itself, not its spelling, and comes before anything is created or opened for
  // writing.
  if (exists && isProtected(st)) {
    err = EEXIST;
    return false;
  }
  int fd = -1;
  if (exists && !S_ISREG(st.st_mode)) {
    writesDirectly = true;
    fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  } else {
    removeStaleTemps(folderOf(target), prefix);
    // The same folder means the same file system, which rename() needs.
    fd = createTemp(folderOf(target), prefix, temp);
    if (fd >= 0) {
      registration = registerFile(temp);
      // A replaced file keeps its permissions.
      if (exists) (void)fchmod(fd, st.st_mode & 07777);
    } else {
      // The last name tried may be someone else's file, so discard() must not find it here.
      temp.clear();
    }
  }
  if (fd < 0) {
    err = errno;
    return false;
  }
  file = fdopen(fd, "w");
  if (file == nullptr) {
    // Saved first, since the close and discard() may change errno.
    err = errno;
    ::close(fd);
    discard();
    return false;
  }
  // Large reports go out in large writes.
  std::setvbuf(file, nullptr, _IOFBF, kBufferSize);
  return true;
}

bool OutputFile::write(const std::string& text) {
  if (file == nullptr) return false;
  // Success may only mean that the text is buffered; a full disk can show up as late as commit().
  if (text.empty() || std::fwrite(text.data(), 1, text.size(), file) == text.size()) return true;
  if (err == 0) err = errno != 0 ? errno : EIO;
  return false;
}

bool OutputFile::commit(bool syncData) {
  if (file == nullptr) return false;
  // ferror also catches a write() that failed earlier, so a file with a gap is never renamed into
  // place.
  bool ok = std::fflush(file) == 0 && !std::ferror(file);
  if (!ok && err == 0) err = errno != 0 ? errno : EIO;
  if (ok && syncData && !writesDirectly && fsync(fileno(file)) != 0) {
    ok = false;
    err = errno;
  }
  // Closed even after a failure, and the pointer is cleared next so that discard() does not close
  // it twice.
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    err = errno;
  }
  file = nullptr;
  if (ok && !writesDirectly && stopBeforeRename()) raise(SIGSTOP);
  if (ok && !writesDirectly && std::rename(temp.c_str(), target.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (ok) {
    // Only after the rename: until then a signal must still remove the temporary file.
    registration.release();
    temp.clear();
    return true;
  }
  discard();
  return false;
}

// Can be called repeatedly, since each member it uses is reset. The registration goes last, so a
// signal before the unlink still finds the file.
void OutputFile::discard() {
  if (file != nullptr) std::fclose(file);
  file = nullptr;
  if (!temp.empty()) ::unlink(temp.c_str());
  temp.clear();
  registration.release();
}

bool writeWhole(const std::string& path, const std::string& text, const std::string& tempPrefix, int& errorNumber,
                bool syncData) {
  OutputFile out(path, tempPrefix);
  if (out.open() && out.write(text) && out.commit(syncData)) return true;
  // Reached when any of the three steps fails; the file is removed at the latest when out is
  // destroyed.
  errorNumber = out.errorNumber() != 0 ? out.errorNumber() : EIO;
  return false;
}

}  // namespace safeout
