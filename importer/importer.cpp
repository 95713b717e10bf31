/*
 * Carries one import from request to written file: the options are checked, Yosys turns the
 * Verilog into a netlist, the netlist is read and mapped to a design, and the design's text is
 * written. Each stage starts only after the one before it succeeded, and writing comes last, so a
 * failure before it leaves no output. The check helpers return true to go on; otherwise they pass
 * the reason to the Reporter, which works on the report's own messages and ok flag, and
 * importDesign returns false.
 */
#include "importer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "file_checks.h"
#include "names.h"
#include "text.h"
#include "native_writer.h"
#include "netlist.h"
#include "report.h"
#include "whole_file.h"
#include "yosys_report.h"

namespace v2c {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Names a and b give 'a', 'b' with the quotes; an empty list gives an empty text.
std::string quoted(const std::vector<std::string>& names) {
  std::string s;
  for (const auto& n : names) s += (s.empty() ? "'" : ", '") + n + "'";
  return s;
}

// Fails early, before Yosys runs, when the output surely cannot be written.
bool checkOutput(const std::string& path, const std::vector<std::string>& inputs, Reporter& r) {
  const std::string problem = outputProblem(path, inputs);
  return problem.empty() || r.fail(problem);
}

// The default output is named after the circuit, so it may meet a hand-written design of the
// same name: only a file the importer wrote itself is replaced.
bool checkDefaultOutput(const std::string& path, Reporter& r) {
  const std::string problem = defaultOutputProblem(path, kImportedHeaderLine, "verilog2cir");
  return problem.empty() || r.fail(problem);
}

// The first problem found ends the checks. An empty top or name passes, since importDesign then
// takes them from the netlist.
bool checkRequest(const ImportOptions& o, Reporter& r) {
  if (o.files.empty()) return r.fail("no Verilog file given");
  if (!o.top.empty() && !isModuleName(o.top)) return r.fail("'" + o.top + "' is not a Verilog module name");
  if (!o.name.empty() && !isValidName(o.name))
    return r.fail(cat("'", o.name, "' is not a valid circuit name: use letters, digits and '_', beginning with a letter, ",
                      "at most ", std::to_string(kMaxNameLength), " characters"));
  for (const auto& f : o.files)
    if (std::string why = unreadableReason(f); !why.empty()) return r.fail(why);
  // An explicit output settles the whole path, so outputFolder is not looked at.
  if (!o.output.empty()) return checkOutput(o.output, o.files, r);
  // The file name waits for the circuit's name; its folder can be checked now.
  std::string folder = o.outputFolder.empty() ? "." : o.outputFolder;
  const std::string problem = folderProblem(folder, "into the folder '" + folder + "'");
  return problem.empty() || r.fail(problem);
}

bool reportYosysFailure(const ImportOptions& o, const YosysOutcome& y, Reporter& r) {
  // Tested first because a program that was not found leaves no Yosys output worth logging.
  if (y.status == YosysOutcome::Status::NotFound) return r.fail(yosysNotFound(o.yosys));
  r.yosys(y.output);
  if (!y.failure.empty()) return r.fail(y.failure);
  // The missing top is blamed only when Yosys got far enough to list the modules it read; with an
  // empty list the general failure text is used.
  if (!o.top.empty() && !y.modulesRead.empty() &&
      std::find(y.modulesRead.begin(), y.modulesRead.end(), o.top) == y.modulesRead.end())
    return r.fail(cat("no module '", o.top, "' in the Verilog files (modules: ", quoted(y.modulesRead), "); nothing written"));
  return r.fail(yosysFailure(y) + "; nothing written");
}

bool checkTopIsClear(const YosysOutcome& y, const std::string& top, Reporter& r) {
  const std::string problem = unclearTop(y, top);
  return problem.empty() || r.fail(problem + "; nothing written");
}

// Kinds with a count of zero are left out; a kind's enum value is its index in counts.
std::string countsText(const std::array<int, kKindCount>& counts) {
  std::string s;
  for (int k = 0; k < kKindCount; ++k)
    if (counts[k]) s += cat(s.empty() ? "" : ", ", kindKeyword(static_cast<Kind>(k)), " ", std::to_string(counts[k]));
  return s;
}

}  // namespace

std::vector<std::string> ImportReport::lines() const {
  std::vector<std::string> out;
  for (const auto& m : messages) out.push_back(m.kind == Message::Kind::Yosys ? m.text : "verilog2cir: " + m.text);
  return out;
}

bool importDesign(const ImportOptions& o, ImportReport& report) {
  // Clears results of an earlier run, and must come before the Reporter starts filling the report.
  report = ImportReport();
  Reporter r(report.messages, report.ok);
  if (!checkRequest(o, r)) return false;

  YosysJob job;
  job.program = o.yosys;
  job.files = o.files;
  job.systemVerilog = o.systemVerilog;
  job.top = o.top;
  YosysOutcome y = runYosys(job);
  report.yosysSeconds = y.seconds;
  if (y.status != YosysOutcome::Status::Ok) return reportYosysFailure(o, y, r);
  r.yosys(y.output);
  if (y.modulesRead.empty()) return r.fail("no module in the Verilog files; nothing written");

  auto start = Clock::now();
  Netlist netlist;
  std::string error;
  if (!readYosysJson(y.netlist, o.top, netlist, error)) return r.fail("cannot read the netlist Yosys wrote: " + error);
  report.readSeconds = secondsSince(start);
  report.topModule = netlist.top.name;
  // A top named in the options leaves no choice to question, so only one found without it is
  // checked.
  if (o.top.empty() && !checkTopIsClear(y, netlist.top.name, r)) return false;

  start = Clock::now();
  // The name comes from the options, else from the cleaned-up top module name, else is "circuit"
  // when cleaning leaves nothing.
  report.circuit = o.name;
  if (report.circuit.empty()) report.circuit = sanitizeName(netlist.top.name);
  if (report.circuit.empty()) report.circuit = "circuit";
  Design design;
  std::vector<std::string> errors;
  if (!mapModule(netlist.top, report.circuit, design, errors)) {
    // Every mapping error is logged, not just the first, and the closing line then says that
    // nothing was written.
    for (const auto& e : errors) r.fail(e);
    return r.fail("nothing written");
  }
  report.mapSeconds = secondsSince(start);

  start = Clock::now();
  report.outputPath = o.output;
  // Circuit alu gives alu.cir in the current folder and out/alu.cir with the folder out.
  if (report.outputPath.empty()) {
    std::string file = report.circuit + ".cir";
    bool here = o.outputFolder.empty() || o.outputFolder == ".";
    report.outputPath = here ? file : (fs::path(o.outputFolder) / file).string();
  }
  // For a default output checkRequest could test only the folder, so the full path is tested here,
  // once the circuit's name is known. An explicit output was tested there and skips the check
  // against replacing a hand-written file.
  if (o.output.empty() && !(checkOutput(report.outputPath, o.files, r) && checkDefaultOutput(report.outputPath, r)))
    return false;
  Header header{o.files, netlist.top.name, netlist.creator};
  if (!writeFileAtomically(report.outputPath, nativeText(design, header), error)) return r.fail(error);
  report.writeSeconds = secondsSince(start);

  report.counts = design.countByKind();
  report.primaryPorts = static_cast<int>(design.primary.size());
  report.links = 0;
  // A link counts once per destination: one entry with three destinations adds 3.
  for (const auto& l : design.links) report.links += static_cast<int>(l.to.size());
  std::string kinds = design.items.empty() ? "" : cat(" (", countsText(report.counts), ")");
  r.info(cat("wrote ", report.outputPath, ": circuit ", report.circuit, ", ", std::to_string(design.items.size()), " items",
             kinds, ", ", std::to_string(report.primaryPorts), " primary ports, ", std::to_string(report.links), " links"));
  report.ok = true;
  return true;
}

}  // namespace v2c
