// Starts the engine as a child process (argument vector, no shell), waits for it while the
// window repaints, and reads the ".par" file it leaves.
#include "engine_runner.h"

#include "search.h"

#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <thread>
#include <vector>

#include "cleanup.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The window repaints at least every 50 ms while the engine runs; aiming at 40 ms leaves room
// for the time a repaint itself takes.
constexpr std::chrono::milliseconds kRepaintInterval(40);

double timeLimitSeconds = 600.0;

bool isWhitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the decimal number at the start of text (optional sign, digits with an optional
// '.' fraction, optional exponent), 0 when there is none.
std::size_t numberPrefixLength(const char* text, std::size_t size) {
  std::size_t i = 0;
  if (i < size && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < size && isDigit(text[i])) ++i, ++digits;
  if (i < size && text[i] == '.') {
    ++i;
    while (i < size && isDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return 0;
  if (i < size && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < size && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < size && isDigit(text[j])) {
      while (j < size && isDigit(text[j])) ++j;
      i = j;
    }
  }
  return i;
}

// Converts a text already known to be a decimal number, in the "C" locale whatever the
// process's locale is (strtod also gives the right infinity or zero out of range).
double convertNumber(const std::string& number) {
  static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  if (cLocale == static_cast<locale_t>(nullptr)) {
    double value = 0.0;
    const char* begin = number.c_str();
    if (*begin == '+') ++begin;
    std::from_chars(begin, number.c_str() + number.size(), value);
    return value;
  }
  locale_t previous = uselocale(cLocale);
  double value = std::strtod(number.c_str(), nullptr);
  uselocale(previous);
  return value;
}

std::string formatSeconds(double seconds) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds);
  return std::string(buffer, result.ptr);
}

void reportFailure(Window& w, const std::string& line) {
  w.appendLine(Control::Memo1, line);
  w.appendLine(Control::Memo2, line);
  w.setText(Control::StatusBar1, line);
}

bool isPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string::npos;
}

// Whether one of the files the engine writes for this circuit is the design itself: the engine
// would overwrite the design with its results. Two names are the same file as for
// std::filesystem::equivalent: both there (links followed), both a plain file or a folder, the
// same device and inode. The design is looked at once, each result file once.
bool resultOverwritesDesign(const std::string& circuitName, const std::string& designFile) {
  static const char* const suffixes[] = {".txt", ".tex", ".html", ".par", ".eva", ".pro", ".dot", ".json"};
  auto comparable = [](const struct stat& s) { return S_ISREG(s.st_mode) || S_ISDIR(s.st_mode); };
  struct stat design {};
  if (stat(designFile.c_str(), &design) != 0 || !comparable(design)) return false;
  for (const char* suffix : suffixes) {
    const std::string result = circuitName + suffix;
    struct stat other {};
    if (stat(result.c_str(), &other) == 0 && comparable(other) && other.st_dev == design.st_dev &&
        other.st_ino == design.st_ino)
      return true;
  }
  return false;
}

// Removes path; true when it is gone afterwards (no directory entry left, links not followed).
bool removeResultFile(const std::string& path) {
  std::error_code ec;
  // Removed, or not there to begin with: gone without asking again.
  if (fs::remove(path, ec) || !ec) return true;
  return !fs::exists(fs::symlink_status(path, ec));
}

// Starts the engine with its standard streams on /dev/null. Returns the process id, or -1
// with errno set.
// The engine opens its file argument relative to its working directory and refuses arguments
// longer than its name buffer. Browse keeps the opened file as an absolute path while the
// working directory is the file's folder, so the engine gets the shorter relative form: a
// design deep in the file system stays analysable.
std::string engineFileArgument(const std::string& designFile) {
  const fs::path file(designFile);
  if (!file.is_absolute()) return designFile;
  std::error_code ec;
  const fs::path relative = fs::proximate(file, ec);
  if (ec || relative.empty()) return designFile;
  std::string shorter = relative.string();
  return shorter.size() < designFile.size() ? shorter : designFile;
}

constexpr const char kAnalysisVariable[] = "MORVEL_ANALYSIS";

// vardex's environment with MORVEL_ANALYSIS set to the mode (any value it held replaced).
// The entries point into environ and into setting, which must outlive the result.
std::vector<char*> engineEnvironment(std::string& setting, AnalysisMode mode) {
  setting = std::string(kAnalysisVariable) + "=" + analysisModeName(mode);
  const std::string_view prefix(setting.data(), sizeof kAnalysisVariable);  // "MORVEL_ANALYSIS="
  std::vector<char*> env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    if (!std::string_view(*entry).starts_with(prefix)) env.push_back(*entry);
  env.push_back(setting.data());
  env.push_back(nullptr);
  return env;
}

pid_t startEngine(const std::string& engine, const std::string& designFile, AnalysisMode mode) {
  std::vector<std::string> args = {engine, engineFileArgument(designFile), "-n", "0", "-1"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string setting;
  std::vector<char*> env = engineEnvironment(setting, mode);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  // In a process group of its own, so that vardex interrupted by a signal can end it (and only
  // it) before it ends itself.
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, engine.c_str(), &actions, &attributes, argv.data(), env.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  return pid;
}

// A descriptor that becomes readable when the process ends, or -1 where the system has none.
int openProcessHandle(pid_t pid) {
#ifdef SYS_pidfd_open
  long fd = syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) return static_cast<int>(fd);  // opened close-on-exec
#else
  (void)pid;
#endif
  return -1;
}

enum class WaitOutcome { Exited, TimedOut, Stopped };

void endEngine(pid_t pid) {
  // Asked first, so that the engine removes its temporary files (it does on SIGTERM); ended
  // outright when it has not gone within a fifth of a second.
  int status = 0;
  kill(pid, SIGTERM);
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(200);
  for (;;) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid || (r == -1 && errno != EINTR)) return;
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  kill(pid, SIGKILL);
  while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
  }
}

// Waits for the engine to end, waking the moment it does (or after a short back-off where
// the system cannot signal it) and repainting the window at least every 50 ms.
WaitOutcome waitForEngine(pid_t pid, Window& w) {
  const Clock::time_point start = Clock::now();
  const auto limit = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(timeLimitSeconds));
  Clock::time_point lastRepaint = start;
  const int handle = openProcessHandle(pid);
  auto backOff = std::chrono::microseconds(200);

  WaitOutcome outcome = WaitOutcome::Exited;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    // ECHILD: the process was reaped elsewhere (children ignored); it has ended either way.
    if (r == -1 && errno != EINTR) break;

    Clock::time_point now = Clock::now();
    if (now - start >= limit) {
      endEngine(pid);
      outcome = WaitOutcome::TimedOut;
      break;
    }
    if (now - lastRepaint >= kRepaintInterval) {
      w.processEvents();
      lastRepaint = Clock::now();
    }
    // Stop, or the window closing: the engine is ended at once, leaving no process behind.
    if (searchStopRequested()) {
      endEngine(pid);
      outcome = WaitOutcome::Stopped;
      break;
    }
    auto untilRepaint = kRepaintInterval - (Clock::now() - lastRepaint);
    auto untilLimit = limit - (Clock::now() - start);
    auto slice = std::min<Clock::duration>(untilRepaint, untilLimit);
    if (slice < Clock::duration::zero()) slice = Clock::duration::zero();
    if (handle >= 0) {
      pollfd p = {handle, POLLIN, 0};
      int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(slice).count());
      poll(&p, 1, ms);
    } else {
      std::this_thread::sleep_for(std::min<Clock::duration>(backOff, slice));
      backOff = std::min(backOff * 2, std::chrono::microseconds(10000));
    }
  }
  if (handle >= 0) close(handle);
  return outcome;
}

}  // namespace

const char* analysisModeName(AnalysisMode mode) {
  return mode == AnalysisMode::Sequential ? "sequential" : "seed";
}

bool parseAnalysisMode(const std::string& text, AnalysisMode& mode) {
  for (AnalysisMode m : {AnalysisMode::Seed, AnalysisMode::Sequential}) {
    if (text == analysisModeName(m)) {
      mode = m;
      return true;
    }
  }
  return false;
}

AnalysisMode analysisModeSetting(const Window& w) {
  AnalysisMode mode = AnalysisMode::Seed;
  parseAnalysisMode(w.text(Control::AnalysisBox), mode);
  return mode;
}

AnalysisMode analysisModeFromEnvironment() {
  AnalysisMode mode = AnalysisMode::Seed;
  if (const char* value = std::getenv(kAnalysisVariable)) parseAnalysisMode(value, mode);
  return mode;
}

std::string enginePath() {
  const char* fromEnvironment = std::getenv("MORVEL");
  if (fromEnvironment != nullptr && *fromEnvironment != '\0') return fromEnvironment;

  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    fs::path beside = self.parent_path() / "morvel";
    if (fs::is_regular_file(beside, ec) && access(beside.c_str(), X_OK) == 0) return beside.string();
  }
  return "morvel";
}

double engineTimeLimit() { return timeLimitSeconds; }
void setEngineTimeLimit(double seconds) {
  // Kept within what the clock's durations can hold.
  if (!(seconds >= 0.0)) seconds = 0.0;
  if (seconds > 1e7) seconds = 1e7;
  timeLimitSeconds = seconds;
}

bool runEngineOnFile(VardexState& st, Window& w, const std::string& designFile) {
  const std::string engine = enginePath();
  if (!isPlainFileName(st.circuitName)) {
    reportFailure(w, "ERROR: Design '" + designFile + "' has no circuit name; the engine '" +
                         engine + "' was not started!");
    return false;
  }
  if (resultOverwritesDesign(st.circuitName, designFile)) {
    reportFailure(w, "ERROR: The results of the engine '" + engine +
                         "' would overwrite design '" + designFile +
                         "'; the engine was not started!");
    return false;
  }
  // Old results must never be read as new ones.
  for (const std::string& resultFile : {st.circuitName + ".par", st.circuitName + ".json"}) {
    if (removeResultFile(resultFile)) continue;
    reportFailure(w, "ERROR: Cannot remove the old result file '" + resultFile + "'; the engine '" +
                         engine + "' was not started on design '" + designFile + "'!");
    return false;
  }

  pid_t pid = startEngine(engine, designFile, analysisModeSetting(w));
  if (pid < 0) {
    int err = errno;
    reportFailure(w, "ERROR: Cannot start the engine '" + engine + "' on design '" + designFile +
                         "' (" + std::strerror(err) + ")!");
    return false;
  }
  // While it runs, SIGINT, SIGTERM or SIGHUP to vardex end the engine first.
  safeout::Registration running = safeout::registerChild(pid);
  const WaitOutcome outcome = waitForEngine(pid, w);
  running.release();
  if (outcome == WaitOutcome::Stopped) {
    const std::string line = "Stopped: the engine run on design '" + designFile + "' was ended";
    w.appendLine(Control::Memo1, line);
    w.setText(Control::StatusBar1, line);
    return false;
  }
  if (outcome == WaitOutcome::TimedOut) {
    reportFailure(w, "ERROR: The engine '" + engine + "' did not finish design '" + designFile +
                         "' within " + formatSeconds(timeLimitSeconds) +
                         " seconds and was stopped!");
    return false;
  }
  if (!readParResults(st)) {
    reportFailure(w, "ERROR: The engine '" + engine + "' ended without results for design '" +
                         designFile + "'!");
    return false;
  }
  // Scores at full precision where the engine wrote its JSON results: ".par" rounds to three
  // decimals, which makes many candidates of a large design tie at 0.000.
  readJsonTestability(st.circuitName, st.parResult.tst);
  return true;
}

bool readJsonTestability(const std::string& circuitName, double& tst) {
  const std::string jsonFile = circuitName + ".json";
  const int fd = open(jsonFile.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  std::string text;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    text.resize(static_cast<std::size_t>(info.st_size));
    std::size_t got = 0;
    while (got < text.size()) {
      const ssize_t n = read(fd, text.data() + got, text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    text.resize(got);
  }
  close(fd);
  // The summary is one flat object of numbers; no string of the file can hold an unescaped
  // quote, so the key's text is found only as the key.
  auto skipBlanks = [&text](std::size_t at) {
    while (at < text.size() && isWhitespace(text[at])) ++at;
    return at;
  };
  auto valueAfterKey = [&](const std::string& key, std::size_t from, std::size_t to) -> std::size_t {
    for (std::size_t at = text.find(key, from); at != std::string::npos && at < to;
         at = text.find(key, at + 1)) {
      const std::size_t colon = skipBlanks(at + key.size());
      if (colon < to && text[colon] == ':') return skipBlanks(colon + 1);
    }
    return std::string::npos;
  };
  const std::size_t summary = valueAfterKey("\"summary\"", 0, text.size());
  if (summary == std::string::npos || summary >= text.size() || text[summary] != '{') return false;
  const std::size_t end = text.find('}', summary);
  if (end == std::string::npos) return false;
  const std::size_t value = valueAfterKey("\"GT\"", summary, end);
  if (value == std::string::npos) return false;
  const std::size_t length = numberPrefixLength(text.data() + value, end - value);
  if (length == 0) return false;
  const double gt = convertNumber(text.substr(value, length));
  if (!std::isfinite(gt)) return false;
  tst = gt;
  return true;
}

bool runEngine(VardexState& st, Window& w) { return runEngineOnFile(st, w, st.inputFileName); }

bool readParResults(VardexState& st) {
  const std::string parFile = st.circuitName + ".par";
  // Only a plain file is read: opened without waiting (a pipe of that name must not block) and
  // looked at through the open descriptor, so what is read is what was checked.
  const int fd = open(parFile.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return false;
  }

  ParResult& result = st.parResult;
  std::string field;
  int blanks = 0;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // the end, or a read error: what was read so far counts
    for (ssize_t i = 0; i < got; ++i) {
      const char c = buffer[i];
      if (c != ' ') {
        field.push_back(c);
        continue;
      }
      switch (blanks) {
        case 1: result.nnodes = field; break;
        case 2: result.tst = textToNumber(field); break;
        case 3: result.conRatio = field; break;
        case 4: result.obsRatio = field; break;
        case 5: result.pOver = field; break;
        case 6: result.aOver = field; break;
        case 7: result.fit = textToNumber(field); break;
        default: break;
      }
      ++blanks;
      field.clear();
    }
  }
  close(fd);
  return true;
}

double textToNumber(const std::string& text) {
  std::size_t start = 0;
  while (start < text.size() && isWhitespace(text[start])) ++start;
  std::size_t length = numberPrefixLength(text.data() + start, text.size() - start);
  if (length == 0) return 0.0;
  return convertNumber(text.substr(start, length));
}

bool parseNumber(const std::string& text, double& value) {
  std::size_t start = 0;
  while (start < text.size() && isWhitespace(text[start])) ++start;
  std::size_t length = numberPrefixLength(text.data() + start, text.size() - start);
  if (length == 0) return false;
  for (std::size_t i = start + length; i < text.size(); ++i) {
    if (!isWhitespace(text[i])) return false;
  }
  value = convertNumber(text.substr(start, length));
  return true;
}
