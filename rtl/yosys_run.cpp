/*
 * Builds a Yosys script, runs it through spawnAndWait and collects the results from files in a
 * private folder. The script leaves module listings and JSON netlists there, and runYosys reads
 * them into the outcome before the folder is removed on return. The outcome starts as Failed and
 * turns Ok only after exit status 0, so the early returns set no status, except the one for a
 * program that is not found.
 */
#include "yosys_run.h"

#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>

#include "process.h"
#include "text.h"

namespace v2c {

namespace {

// The module names of Yosys' "ls" listing: the indented lines under "N modules:".
std::vector<std::string> moduleList(const std::string& path) {
  std::vector<std::string> names;
  // A line without the two-space indent, such as the count heading, is dropped; a missing file
  // gives an empty list.
  for (const auto& line : lines(readText(path)))
    if (line.size() > 2 && line.compare(0, 2, "  ") == 0) names.push_back(line.substr(2));
  return names;
}

}  // namespace

namespace {

// The modules read, the hierarchy under the top module, and the modules kept under it.
std::string hierarchyScript(const std::string& top, const std::string& folder) {
  std::string s;
  // Listed before hierarchy runs, because that pass removes the modules the top does not use.
  s += "tee -q -o " + folder + "/modules-read.txt ls\n";
  if (top.empty()) {
    s += "hierarchy -check -auto-top\n";
    s += "tee -q -o " + folder + "/modules-kept.txt ls\n";
  } else {
    s += "hierarchy -check -top " + top + "\n";
  }
  return s;
}

}  // namespace

std::string yosysScript(const std::string& top, const std::string& folder) {
  std::string s = hierarchyScript(top, folder);
  s += "proc\nflatten\nopt\nmemory\nopt\nwreduce\nopt_clean\n";
  s += "write_json " + folder + "/netlist.json\n";
  return s;
}

std::string yosysScript(const YosysJob& job, const std::string& folder) {
  // With jsonInput no word-level pass runs and netlist.json is not written, so final.json is then
  // the only netlist, and only with extra passes.
  std::string s = job.jsonInput ? hierarchyScript(job.top, folder) : yosysScript(job.top, folder);
  if (job.extraPasses.empty()) return s;
  for (const auto& pass : job.extraPasses) s += pass + "\n";
  s += "write_json " + folder + "/final.json\n";
  return s;
}

// Yosys gives a meaning of its own to names that begin with '-' (options), "<<" (here
// documents), "+/" (its share folder) and "~/" (the home folder).
std::string yosysFileArgument(const std::string& file) {
  // For example, "-a.v" becomes "./-a.v", the same file without the special first character.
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
    script << yosysScript(job, folder.path);
    // The flush brings a write error to light before Yosys starts on a script that was cut short.
    if (!script.flush()) {
      outcome.failure = "cannot write the Yosys script into " + folder.path;
      return outcome;
    }
  }

  const char* frontend = job.jsonInput ? "json" : job.systemVerilog ? "verilog -sv" : "verilog";
  std::vector<std::string> args = {job.program, "-q", "-f", frontend, "-s", scriptPath};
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
  // Read before the exit status is checked, so a failed run still brings its messages and module
  // lists.
  outcome.output = lines(readText(logPath));
  outcome.modulesRead = moduleList(folder.path + "/modules-read.txt");
  outcome.modulesKept = moduleList(folder.path + "/modules-kept.txt");
  if (WIFSIGNALED(run.waitStatus)) {
    outcome.failure = cat("Yosys was stopped by signal ", std::to_string(WTERMSIG(run.waitStatus)));
    return outcome;
  }
  // Here failure stays empty, and yosysFailure picks its wording from modulesRead.
  if (!WIFEXITED(run.waitStatus) || WEXITSTATUS(run.waitStatus) != 0) return outcome;
  if (!job.jsonInput) outcome.netlist = readText(folder.path + "/netlist.json");
  if (!job.extraPasses.empty()) outcome.finalNetlist = readText(folder.path + "/final.json");
  outcome.status = YosysOutcome::Status::Ok;
  return outcome;
}

}  // namespace v2c
