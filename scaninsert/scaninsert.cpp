/*
 * Carries one request from its options to a finished scan-inserted Verilog file, with insertScan
 * calling the steps in order and stopping at the first that fails. Yosys runs twice: loadDesign
 * has it turn the sources into a JSON netlist, and writeVerilog has it turn the changed netlist
 * back into Verilog. Between the two, the layout's names are resolved to cells and stitch edits
 * the netlist text. The steps share a Report, which collects results and messages, and a Reporter
 * that writes into it; a failing step records its message and hands false up. The output file is
 * written only after both Yosys runs have succeeded.
 */
#include "scaninsert.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include <nlohmann/json.hpp>

#include "defs.h"
#include "file_checks.h"
#include "insertion.h"
#include "layout.h"
#include "mapping.h"
#include "model.h"
#include "names.h"
#include "netlist.h"
#include "process.h"
#include "registers.h"
#include "report.h"
#include "text.h"
#include "whole_file.h"
#include "yosys_report.h"

namespace scan {

namespace {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;
using v2c::Layout;

using v2c::Reporter;

// The separator is put before a part once s holds text, so R1 and R2 with ", " give "R1, R2", and
// an empty list gives an empty string.
std::string joined(const std::vector<std::string>& parts, const char* separator) {
  std::string s;
  for (const auto& p : parts) s += (s.empty() ? "" : separator) + p;
  return s;
}

// Only exactly 1 takes the singular: 0 gives "0 chains", 1 gives "1 chain".
std::string plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Fails early, before Yosys runs, when the output surely cannot be written.
bool checkOutput(const std::string& path, const std::vector<std::string>& inputs, Reporter& r) {
  // An empty problem text means there is none. Otherwise the result is that of r.fail, which the
  // steps here rely on being false.
  const std::string problem = v2c::outputProblem(path, inputs);
  return problem.empty() || r.fail(problem);
}

// The default output is named after the top module, so it may meet a hand-written file of that
// name: only a file scaninsert wrote itself is replaced.
bool checkDefaultOutput(const std::string& path, Reporter& r) {
  const std::string problem = v2c::defaultOutputProblem(path, kScanHeaderLine, "scaninsert");
  return problem.empty() || r.fail(problem);
}

// Every file the run reads: the output must not replace any of them.
std::vector<std::string> inputFiles(const Options& o) {
  std::vector<std::string> files = o.files;
  if (!o.layoutFile.empty()) files.push_back(o.layoutFile);
  return files;
}

// Everything that can be judged without Yosys. An output path given by the user is checked here;
// the default path depends on the top module's name and is checked in insertScan once that is
// known.
bool checkRequest(const Options& o, Reporter& r) {
  if (o.files.empty()) return r.fail("no Verilog file given");
  if (!o.top.empty() && !v2c::isModuleName(o.top)) return r.fail("'" + o.top + "' is not a Verilog module name");
  for (const auto& f : o.files) {
    std::ifstream in(f);
    std::error_code ec;
    // On Linux, opening a folder for reading can succeed, so a good stream alone does not prove
    // that f is a file.
    if (!in || fs::is_directory(f, ec))
      return r.fail("cannot read '" + f + "': " + (fs::is_directory(f, ec) ? "it is a folder" : std::strerror(errno)));
  }
  return o.output.empty() || checkOutput(o.output, inputFiles(o), r);
}

bool readLayout(const Options& o, Layout& layout, Reporter& r) {
  std::string error;
  // A layout file takes precedence over the chain list. With neither set, the empty list is parsed
  // and gives a layout without chains.
  bool ok = o.layoutFile.empty() ? v2c::parseChainList(o.chainList, layout, error) : v2c::readLayoutFile(o.layoutFile, layout, error);
  return ok || r.fail(error);
}

// The most specific explanation wins. A missing program is reported alone; otherwise Yosys' output
// comes first, then the failure text it left or, without one, a message made from the outcome.
bool reportYosysFailure(const Options& o, const v2c::YosysOutcome& y, Reporter& r) {
  if (y.status == v2c::YosysOutcome::Status::NotFound) return r.fail(v2c::yosysNotFound(o.yosys));
  r.yosys(y.output);
  if (!y.failure.empty()) return r.fail(y.failure);
  return r.fail(v2c::yosysFailure(y) + "; nothing written");
}

// As verilog2cir does: when Yosys picked the top module, every module read must be under it.
bool checkTopIsClear(const v2c::YosysOutcome& y, const std::string& top, Reporter& r) {
  if (y.modulesKept.empty()) return true;
  const std::string problem = v2c::unclearTop(y, top);
  return problem.empty() || r.fail(problem + "; nothing written");
}

// The name verilog2cir gives the circuit, under which the registers were named: the engine's
// own, when the layout comes from the engine, else the top module's.
std::string circuitName(const Layout& layout, const std::string& top) {
  // The engine's name is used only when it is valid; a layout from the command line normally has
  // none and falls through to the top module. Sanitizing can leave nothing, hence the fixed last
  // resort. A different circuit name here could make the layout's register names fail to match.
  if (v2c::isValidName(layout.circuit)) return layout.circuit;
  std::string name = v2c::sanitizeName(top);
  return name.empty() ? "circuit" : name;
}

// Translates the importer's item kinds into the engine's, so that measure can use the engine's own
// area table. There is no default branch; a value outside the listed kinds ends at I_UNKNOWN.
item_type engineKind(v2c::Kind kind) {
  switch (kind) {
    case v2c::Kind::ADD: return ADD;
    case v2c::Kind::SUB: return SUB;
    case v2c::Kind::MUL: return MUL;
    case v2c::Kind::DIV: return DIV;
    case v2c::Kind::COMP: return COMP;
    case v2c::Kind::REG: return REG;
    case v2c::Kind::MUX: return MUX;
  }
  return I_UNKNOWN;
}

// The area and primary pin bits the engine counts for the imported design.
void measure(const v2c::Design& design, Report& report) {
  report.areaBefore = 0;
  for (const auto& item : design.items) report.areaBefore += itemAreaOf(engineKind(item.kind));
  // Pins are counted in bits, not ports: ports of width 1, 8 and 8 add up to 17.
  report.pinsBefore = 0;
  for (const auto& port : design.primary) report.pinsBefore += port.width;
}

// The layout's registers as cells of the module, chain by chain; false with a message for a name
// that is not a register or a register that cannot be scanned.
bool resolveRegisters(const Layout& layout, const std::vector<v2c::Register>& design,
                      std::vector<std::vector<ScanRegister>>& chains, Reporter& r) {
  // The map points into design, so that vector must not change while the map is in use. If a name
  // occurs twice, emplace keeps the first register.
  std::map<std::string, const v2c::Register*> registers;
  std::vector<std::string> names;  // for the message on an unknown name
  for (const auto& reg : design) {
    registers.emplace(reg.name, &reg);
    names.push_back(reg.name);
  }
  bool ok = true;
  for (const auto& chain : layout.chains) {
    // One entry is added for every layout chain, before its names are looked up, so chains[c] and
    // layout.chains[c] stay the same chain. insertScan depends on this when it pairs names with
    // bit counts.
    chains.emplace_back();
    for (const auto& name : chain) {
      auto it = registers.find(name);
      if (it == registers.end()) {
        // The loop goes on after a bad name, so one run reports all unknown and unscannable
        // registers.
        ok = r.fail(v2c::unknownName("register", name, names));
        continue;
      }
      const v2c::Register& reg = *it->second;
      std::string reason = unscannableReason(reg.cellType);
      if (!reason.empty()) ok = r.fail("register '" + name + "' cannot be scanned: " + reason);
      // A register that cannot be scanned is added too, but ok is already false by then, so the
      // caller drops the chains.
      chains.back().push_back({name, reg.cell});
    }
  }
  return ok || r.fail("nothing written");
}

// Yosys reads the changed netlist back and writes it as Verilog into text; false with the
// reason reported.
bool writeVerilog(const Options& o, const std::string& top, const std::string& netlist, std::string& text, Reporter& r) {
  v2c::PrivateFolder folder;
  if (folder.path.empty()) return r.fail("cannot make a temporary folder: " + folder.error);
  const std::string jsonPath = folder.path + "/scan.json", verilogPath = folder.path + "/scan.v";
  std::ofstream json(jsonPath, std::ios::binary);
  json << netlist;
  // The stream is still open while Yosys reads the file. Flushing puts the whole netlist on disk
  // first and also brings a write error to light before Yosys starts.
  if (!json.flush()) return r.fail("cannot write the scan-inserted netlist into " + folder.path);
  v2c::YosysJob job;
  job.program = o.yosys;
  job.files = {jsonPath};
  job.jsonInput = true;
  // A top name that is not a plain module name is not passed on, and job.top keeps its default.
  if (v2c::isModuleName(top)) job.top = top;
  job.extraPasses = {"write_verilog -noattr " + verilogPath};
  v2c::YosysOutcome y = v2c::runYosys(job);
  text = v2c::readText(verilogPath);
  // Success takes both a good status and some text, so an empty result is a failure even when
  // Yosys ended normally.
  if (y.status == v2c::YosysOutcome::Status::Ok && !text.empty()) return true;
  r.yosys(y.output);
  return r.fail("Yosys could not write the scan-inserted design back as Verilog; nothing written");
}

std::string defaultOutput(const std::string& top, const std::string& circuit) {
  // A top module alu gives alu_scan.v. A name that contains '$' or is not a plain module name is
  // replaced by the circuit name.
  bool plain = v2c::isModuleName(top) && top.find('$') == std::string::npos;
  return (plain ? top : circuit) + "_scan.v";
}

// "2 chains, 3 registers, 24 flip-flops"
std::string layoutSize(const Report& report) {
  std::size_t registers = 0, bits = 0;
  // The comma operator makes both sums part of the loop body.
  for (const auto& c : report.chains) registers += c.registers.size(), bits += static_cast<std::size_t>(c.bits);
  return plural(report.chains.size(), "chain", "chains") + ", " + plural(registers, "register", "registers") + ", " +
         plural(bits, "flip-flop", "flip-flops");
}

// mixedClocks runs parallel to report.chains and must have an entry for each chain, as it is read
// by the same index.
void summarize(const Report& report, const std::vector<bool>& mixedClocks, Reporter& r) {
  r.info("wrote " + report.outputPath + ": top module " + report.topModule + ", " + layoutSize(report) + ", " +
         plural(static_cast<std::size_t>(report.cellsAdded), "cell", "cells") + " added");
  for (std::size_t c = 0; c < report.chains.size(); ++c) {
    const ChainSummary& chain = report.chains[c];
    std::string n = std::to_string(c);
    std::size_t bits = static_cast<std::size_t>(chain.bits);
    r.info("chain " + n + ": " + plural(chain.registers.size(), "register", "registers") + ", " +
           plural(bits, "flip-flop", "flip-flops") + " (" + plural(bits, "bit", "bits") + " long): SCAN_IN" + n + " -> " +
           joined(chain.registers, " -> ") + " -> SCAN_OUT" + n);
    if (mixedClocks[c])
      r.note("chain " + n + " mixes clocks or clock edges; a chain shifts one bit per clock only when all its " +
             "registers take the same clock edge");
  }
  char line[200];
  // snprintf cuts the line at the buffer's size instead of writing past it. The + flag prints the
  // sign of a growth too, so 15.04 appears as +15.0%.
  std::snprintf(line, sizeof line, "area %d -> %d (%+.1f%%), primary pins %d -> %d (%+.1f%%), as morvel counts them",
                report.areaBefore, report.areaAfter, overheadPercent(report.areaAfter, report.areaBefore),
                report.pinsBefore, report.pinsAfter, overheadPercent(report.pinsAfter, report.pinsBefore));
  r.info(line);
}

}  // namespace

// Reads the chains, circuit and top module from the report, so insertScan must fill those in
// before calling it. The marker line comes first because checkDefaultOutput looks for that text
// before an existing default file is replaced.
std::string headerText(const Options& o, const Report& report, const std::string& yosysVersion,
                       const std::vector<std::string>& ports) {
  std::string h;
  h += std::string(kScanHeaderLine) + "\n";
  h += "// Source files: " + joined(o.files, " ") + "\n";
  h += "// Top module: " + report.topModule + "\n";
  h += "// Yosys: " + yosysVersion + "\n";
  h += "// Register names as verilog2cir gives them (circuit " + report.circuit + ")\n";
  // Without chains there are no scan ports, so the header ends here and leaves out the port list
  // and the SCAN_MODE rules.
  if (report.chains.empty()) {
    h += "// Layout: no registers; the design is unchanged and has no scan ports\n";
    return h;
  }
  h += "// Layout: " + layoutSize(report) + "\n";
  for (std::size_t c = 0; c < report.chains.size(); ++c) {
    std::string n = std::to_string(c);
    // With R1 and R2 of 8 bits each, the first chain reads "chain 0, 16 bits: SCAN_IN0 -> R1 -> R2
    // -> SCAN_OUT0".
    h += "//   chain " + n + ", " + std::to_string(report.chains[c].bits) + " bits: SCAN_IN" + n + " -> " +
         joined(report.chains[c].registers, " -> ") + " -> SCAN_OUT" + n + "\n";
  }
  h += "// Added ports: " + joined(ports, ", ") + "\n";
  h += "// SCAN_MODE = 0: the design works exactly as the original.\n";
  h += "// SCAN_MODE = 1: on every clock each flip-flop of a chain loads the bit before it. SCAN_IN<c>\n";
  h += "//   feeds the most significant bit of the chain's first register, each register shifts\n";
  h += "//   towards its least significant bit, which feeds the most significant bit of the next\n";
  h += "//   register, and the last register's least significant bit drives SCAN_OUT<c> (which is 0\n";
  h += "//   while SCAN_MODE is 0).\n";
  h += "//   Enables and synchronous resets of the scanned registers do not act in scan mode;\n";
  h += "//   asynchronous resets, sets and loads still do: hold them inactive while shifting.\n";
  return h;
}

namespace {

// The design as the importer reads it: Yosys' netlist, its top module, and the items under the
// names verilog2cir gives them.
struct LoadedDesign {
  // Its JSON text is needed twice: it is parsed into netlist here, and stitch later parses it
  // again to edit it.
  v2c::YosysOutcome yosys;
  v2c::Netlist netlist;
  v2c::Design design;
  std::vector<v2c::Register> registers;
};

bool loadDesign(const Options& o, const Layout& layout, LoadedDesign& d, Report& report, Reporter& r) {
  v2c::YosysJob job;
  job.program = o.yosys;
  job.files = o.files;
  job.systemVerilog = o.systemVerilog;
  job.top = o.top;
  d.yosys = v2c::runYosys(job);
  if (d.yosys.status != v2c::YosysOutcome::Status::Ok) return reportYosysFailure(o, d.yosys, r);
  // Yosys' output is passed on after a successful run as well, so its warnings reach the user.
  r.yosys(d.yosys.output);
  if (d.yosys.modulesRead.empty()) return r.fail("no module in the Verilog files; nothing written");
  std::string error;
  if (!v2c::readYosysJson(d.yosys.netlist, o.top, d.netlist, error))
    return r.fail("cannot read the netlist Yosys wrote: " + error);
  report.topModule = d.netlist.top.name;
  // A top module named by the user is taken as it is; the check applies only to one that was
  // picked automatically.
  if (o.top.empty() && !checkTopIsClear(d.yosys, d.netlist.top.name, r)) return false;
  // Must be set before mapModule, which names the items under this circuit name.
  report.circuit = circuitName(layout, d.netlist.top.name);
  std::vector<std::string> errors;
  if (v2c::mapModule(d.netlist.top, report.circuit, d.design, errors)) {
    d.registers = v2c::registersOf(d.netlist.top, d.design);
    return true;
  }
  // All mapping errors are reported, followed by one closing message.
  for (const auto& e : errors) r.fail(e);
  return r.fail("nothing written");
}

// The chains stitched into Yosys' own JSON text (which keeps the order of ports and cells),
// written back as Verilog.
bool stitch(const Options& o, const LoadedDesign& d, const std::vector<std::vector<ScanRegister>>& chains,
            InsertResult& inserted, std::string& verilog, Reporter& r) {
  // The last argument turns parse exceptions off, so bad text gives a discarded value, tested
  // below. The test for an object must come before doc["modules"], because a string index on an
  // array would throw. A missing "modules" entry becomes null, and contains is then false.
  ojson doc = ojson::parse(d.yosys.netlist, nullptr, false);
  const std::string& top = d.netlist.top.name;
  if (doc.is_discarded() || !doc.is_object() || !doc["modules"].contains(top))
    return r.fail("cannot read the netlist Yosys wrote");
  std::string error;
  // The module is changed in place inside doc, so the dump below holds the stitched chains along
  // with everything left untouched.
  if (!insertChains(doc["modules"][top], chains, inserted, error)) return r.fail(error + "; nothing written");
  return writeVerilog(o, top, doc.dump(1), verilog, r);
}

}  // namespace

bool insertScan(const Options& o, Report& report) {
  // The reset comes before the Reporter is made, since the Reporter writes into this report and a
  // later reset would discard its messages.
  report = Report();
  Reporter r(report.messages, report.ok);
  Layout layout;
  LoadedDesign d;
  std::vector<std::vector<ScanRegister>> chains;
  // The order matters: cheap checks come before the Yosys run, loadDesign needs the layout for the
  // circuit name, and resolveRegisters needs the registers loadDesign found. The first false skips
  // the rest.
  if (!checkRequest(o, r) || !readLayout(o, layout, r) || !loadDesign(o, layout, d, report, r) ||
      !resolveRegisters(layout, d.registers, chains, r))
    return false;

  report.outputPath = o.output.empty() ? defaultOutput(d.netlist.top.name, report.circuit) : o.output;
  // An explicit path has passed checkRequest already. Only the default path must also satisfy
  // checkDefaultOutput, so a file the user names may be replaced whatever its first line is.
  if (o.output.empty() && !(checkOutput(report.outputPath, inputFiles(o), r) && checkDefaultOutput(report.outputPath, r)))
    return false;
  InsertResult inserted;
  std::string verilog;
  if (!stitch(o, d, chains, inserted, verilog, r)) return false;

  for (std::size_t c = 0; c < chains.size(); ++c) report.chains.push_back({layout.chains[c], inserted.chains[c].bits});
  report.cellsAdded = inserted.cellsAdded;
  measure(d.design, report);
  // The area is estimated, not measured on the stitched netlist: every register adds the same
  // amount whatever its width, so three registers add three times SCAN_CONVERSION_AREA.
  report.areaAfter = report.areaBefore + SCAN_CONVERSION_AREA * v2c::registerCount(layout);
  // Each added port counts as one bit. Two chains add SCAN_MODE, two inputs and two outputs, so
  // the count grows by 5.
  report.pinsAfter = report.pinsBefore + static_cast<int>(inserted.ports.size());

  std::string error;
  std::string text = headerText(o, report, d.netlist.creator, inserted.ports) + verilog;
  // The summary follows only after this write succeeds, so its "wrote" line is never printed for a
  // file that was not written.
  if (!v2c::writeFileAtomically(report.outputPath, text, error, ".scaninsert")) return r.fail(error);
  std::vector<bool> mixed;
  for (const auto& c : inserted.chains) mixed.push_back(c.mixedClocks);
  if (chains.empty()) r.note("the layout has no registers: the design is written unchanged, without scan ports");
  summarize(report, mixed, r);
  // Set last, so each earlier return leaves the report marked as failed.
  report.ok = true;
  return true;
}

}  // namespace scan
