/*
 * Runs Yosys once on a job and collects what it leaves behind. runYosys makes a private folder,
 * writes the script into it, starts the program with its output going to a log there, and reads
 * the log, module lists and netlist back before the folder is removed on return. The outcome
 * starts as Failed and becomes Ok only at the very end, so an early return needs to set a status
 * only for NotFound. Failed with an empty failure text means that Yosys itself exited with an
 * error, and its printed lines are in output.
 */
#include "yosys_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "text.h"

extern char** environ;

namespace v2c {

namespace {

namespace fs = std::filesystem;

// Paths in the script must not need quoting: only these characters are allowed in them.
bool isPlainPath(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  for (char c : path)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '_' || c == '-' || c == '.')) return false;
  return true;
}

// A private folder (mode 0700), removed with its contents when the object goes.
class PrivateFolder {
 public:
  PrivateFolder() {
    const char* tmp = std::getenv("TMPDIR");
    // A TMPDIR that is relative, is not a folder or would need quoting is passed over: "/my tmp"
    // falls back to /tmp because of its blank.
    std::string base = tmp && isPlainPath(tmp) && fs::is_directory(tmp) ? std::string(tmp) : std::string("/tmp");
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    std::string pattern = base + "/verilog2cir-XXXXXX";
    // mkdtemp replaces the X characters in place, so pattern then holds the real name. On failure
    // path stays empty, which runYosys and the destructor test.
    if (mkdtemp(pattern.data())) path = pattern;
    else error = std::strerror(errno);
  }
  ~PrivateFolder() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
  // A copy would remove the same folder while the other object may still use it.
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  std::string path;
  std::string error;
};

// A file that cannot be opened gives an empty string. runYosys relies on this for
// modules-kept.txt, which the script writes only when no top is given.
std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Empty lines are dropped after a carriage return is cut, so "a\r\n\r\nb" gives "a" and "b".
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

// The module names of Yosys' "ls" listing: the indented lines under "N modules:".
std::vector<std::string> moduleList(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& line : lines(readText(path)))
    if (line.size() > 2 && line.compare(0, 2, "  ") == 0) names.push_back(line.substr(2));
  return names;
}

struct SpawnResult {
  int spawnError = 0;  // errno of the failed start, 0 when it started
  int waitStatus = 0;
};

// Blocks until the child ends. waitStatus has a meaning only when spawnError is 0.
SpawnResult spawnAndWait(const std::vector<std::string>& args, const std::string& logPath) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // This must follow the opening of descriptor 1: both streams then share one file offset and do
  // not overwrite each other in the log.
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
  // Ignored signals stay ignored in a new program, so without this Yosys would inherit the SIG_IGN
  // set below.
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  struct sigaction ignore {}, oldInt {}, oldQuit {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // Set before the start, so that no interrupt can slip in between the start and the ignoring.
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);

  pid_t pid = 0;
  SpawnResult r;
  r.spawnError = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // A handled signal can end waitpid early with EINTR, and the wait is then repeated. Another
  // error goes into spawnError, which also ends the loop.
  while (r.spawnError == 0 && waitpid(pid, &r.waitStatus, 0) < 0) {
    if (errno != EINTR) r.spawnError = errno;
  }
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  return r;
}

}  // namespace

std::string yosysScript(const std::string& top, const std::string& folder) {
  std::string s;
  // This listing comes before hierarchy, which drops the modules outside the chosen top.
  s += "tee -q -o " + folder + "/modules-read.txt ls\n";
  if (top.empty()) {
    s += "hierarchy -check -auto-top\n";
    s += "tee -q -o " + folder + "/modules-kept.txt ls\n";
  } else {
    s += "hierarchy -check -top " + top + "\n";
  }
  // proc comes first because the later passes work on cells, not on processes. flatten precedes
  // opt so that logic is also simplified across former module borders.
  s += "proc\nflatten\nopt\nmemory\nopt\nwreduce\nopt_clean\n";
  s += "write_json " + folder + "/netlist.json\n";
  return s;
}

// Yosys gives a meaning of its own to names that begin with '-' (options), "<<" (here
// documents), "+/" (its share folder) and "~/" (the home folder).
std::string yosysFileArgument(const std::string& file) {
  // "-a.v" becomes "./-a.v". The empty test is needed because strchr would find the terminating
  // zero of its list.
  if (!file.empty() && std::strchr("-<+~", file[0])) return "./" + file;
  return file;
}

YosysOutcome runYosys(const YosysJob& job) {
  YosysOutcome outcome;
  PrivateFolder folder;
  if (folder.path.empty()) {
    outcome.failure = "cannot make a temporary folder: " + folder.error;
    return outcome;
  }
  const std::string scriptPath = folder.path + "/import.ys";
  const std::string logPath = folder.path + "/yosys.log";
  {
    std::ofstream script(scriptPath, std::ios::binary);
    script << yosysScript(job.top, folder.path);
    // The flush brings out a write error, such as a full disk, before Yosys starts on a cut-off
    // script.
    if (!script.flush()) {
      outcome.failure = "cannot write the Yosys script into " + folder.path;
      return outcome;
    }
  }

  std::vector<std::string> args = {job.program, "-q", "-f", job.systemVerilog ? "verilog -sv" : "verilog",
                                   "-s", scriptPath};
  for (const auto& f : job.files) args.push_back(yosysFileArgument(f));

  auto start = std::chrono::steady_clock::now();
  SpawnResult run = spawnAndWait(args, logPath);
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (run.spawnError == ENOENT) {
    outcome.status = YosysOutcome::Status::NotFound;
    return outcome;
  }
  if (run.spawnError != 0) {
    outcome.failure = "cannot run " + job.program + ": " + std::strerror(run.spawnError);
    return outcome;
  }
  // Read before the exit status is judged, so that a failed run still reports its messages and
  // module lists.
  outcome.output = lines(readText(logPath));
  outcome.modulesRead = moduleList(folder.path + "/modules-read.txt");
  outcome.modulesKept = moduleList(folder.path + "/modules-kept.txt");
  if (WIFSIGNALED(run.waitStatus)) {
    outcome.failure = cat("Yosys was stopped by signal ", std::to_string(WTERMSIG(run.waitStatus)));
    return outcome;
  }
  if (!WIFEXITED(run.waitStatus) || WEXITSTATUS(run.waitStatus) != 0) return outcome;
  outcome.netlist = readText(folder.path + "/netlist.json");
  outcome.status = YosysOutcome::Status::Ok;
  return outcome;
}

}  // namespace v2c
