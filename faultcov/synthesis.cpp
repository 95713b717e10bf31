#include "synthesis.h"

#include <nlohmann/json.hpp>

#include <deque>
#include <fstream>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "gate_netlist.h"
#include "names.h"
#include "netlist.h"
#include "process.h"
#include "registers.h"
#include "report.h"
#include "yosys_report.h"

namespace fc {

namespace {

using ojson = nlohmann::ordered_json;

bool yosysFailed(const SynthesisRequest& request, const v2c::YosysOutcome& y, std::vector<v2c::Message>& messages) {
  bool ok = true;
  v2c::Reporter r(messages, ok);
  if (y.status == v2c::YosysOutcome::Status::NotFound) return r.fail(v2c::yosysNotFound(request.yosys));
  r.yosys(y.output);
  return r.fail(v2c::yosysFailure(y));
}

// The pointer leads into doc and is valid only while doc is not changed. Null covers a missing
// modules table, a missing top and entries that are not objects.
const ojson* findTop(const ojson& doc, const std::string& top) {
  auto modules = doc.find("modules");
  if (modules == doc.end() || !modules->is_object()) return nullptr;
  auto m = modules->find(top);
  return m == modules->end() || !m->is_object() ? nullptr : &*m;
}

// Yosys 0.23 numbers the names it makes from 1 in every run, so a name from the first run can
// come again in the second, and Yosys stops on the duplicate: private cells get names of
// their own, which it never makes. No public name begins with '$', so every name stays unique
// and the cells are appended without a lookup.
void renamePrivateCells(ojson& module) {
  ojson& cells = module["cells"];
  if (!cells.is_object()) return;
  ojson renamed = ojson::object();
  auto& list = renamed.get_ref<ojson::object_t&>();
  std::size_t n = 0;
  for (auto& [name, cell] : cells.get_ref<ojson::object_t&>()) {
    if (name.empty() || name[0] != '$') list.ojson::object_t::Container::emplace_back(name, std::move(cell));
    else list.ojson::object_t::Container::emplace_back("$faultcov$" + std::to_string(++n), std::move(cell));
  }
  cells = std::move(renamed);
}

// The module's netnames with a lookup by name, for the changes one register at a time. They
// come out as the ordered object would have them after the same erasures and insertions: the
// nets left in their places, then the ones added (a renamed net counts as added) in turn.
class NetNames {
 public:
  explicit NetNames(ojson& netnames) : object(netnames) {
    if (object.is_object())
      for (auto& [name, net] : object.get_ref<ojson::object_t&>()) index.emplace(name, &net);
  }

  // The net of that name, or nullptr.
  const ojson* find(const std::string& name) const {
    auto it = index.find(name);
    return it == index.end() ? nullptr : it->second;
  }
  void rename(const std::string& from, const std::string& to) {
    ojson* net = index.at(from);
    removed.insert(net);
    index.erase(from);
    add(to, std::move(*net));
  }
  void add(const std::string& name, ojson net) {
    if (!object.is_object() && !object.is_null()) object[name];  // the ordered object's own error
    added.emplace_back(name, std::move(net));
    index[name] = &added.back().second;
  }
  // Writes the changes back into the object.
  void store() {
    if (removed.empty() && added.empty()) return;
    ojson result = ojson::object();
    auto& list = result.get_ref<ojson::object_t&>();
    if (object.is_object())
      for (auto& [name, net] : object.get_ref<ojson::object_t&>())
        if (!removed.count(&net)) list.ojson::object_t::Container::emplace_back(name, std::move(net));
    for (auto& [name, net] : added)
      if (!removed.count(&net)) list.ojson::object_t::Container::emplace_back(name, std::move(net));
    object = std::move(result);
  }

 private:
  ojson& object;
  std::unordered_map<std::string, ojson*> index;
  std::unordered_set<const ojson*> removed;
  std::deque<std::pair<std::string, ojson>> added;  // a deque keeps the indexed entries in place
};

}  // namespace

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference. The two opt flags stop it from folding enables and synchronous resets into the
// flip-flops, abc is held to the listed gates, and dffunmap turns flip-flops that still have such
// pins into plain ones with logic in front.
const std::vector<std::string>& gateLevelPasses() {
  static const std::vector<std::string> passes = {
      "techmap", "opt -nodffe -nosdff", "abc -g AND,NAND,OR,NOR,XOR,XNOR,ANDNOT,ORNOT,MUX", "dffunmap", "opt_clean"};
  return passes;
}

bool prepareGateLevelRun(std::string& text, const std::string& top, const std::vector<std::string>& cells,
                         std::vector<RegisterNet>& registers, std::string& error) {
  try {
    ojson doc;
    if (!parseYosysJson(text, doc, error)) {
      error = "cannot read the netlist Yosys wrote: " + error;
      return false;
    }
    const ojson* found = findTop(doc, top);
    if (!found) {
      error = "cannot read the netlist Yosys wrote: no module " + top;
      return false;
    }
    ojson& module = doc["modules"][top];
    NetNames netnames(module["netnames"]);
    const ojson& ports = module["ports"];
    const ojson& cellTable = module["cells"];
    std::unordered_map<std::string_view, const ojson*> cellIndex;
    if (cellTable.is_object())
      for (const auto& [name, cell] : cellTable.get_ref<const ojson::object_t&>()) cellIndex.emplace(name, &cell);
    for (std::size_t r = 0; r < registers.size(); ++r) {
      auto cell = cellIndex.find(cells[r]);
      if (cell == cellIndex.end() || !cell->second->contains("connections") || !(*cell->second)["connections"].contains("Q")) {
        error = "the register " + registers[r].name + " is not a flip-flop (latches are not supported)";
        return false;
      }
      const ojson& q = (*cell->second)["connections"]["Q"];
      const std::string& wanted = registers[r].name;
      auto sameBits = [&](const std::string& n) { return netnames.find(n)->value("bits", ojson()) == q; };
      auto taken = [&](const std::string& n) { return cellIndex.count(n) || (netnames.find(n) && !sameBits(n)); };
      // A net of that name is what the logic sees after the reset's multiplexer: it keeps its
      // bits under another name, unless it is a port, whose name must stay.
      const std::string aside = wanted + "$async";
      if (netnames.find(wanted) && !sameBits(wanted) && !ports.contains(wanted) && !taken(aside) && !netnames.find(aside))
        netnames.rename(wanted, aside);
      std::string name = wanted;
      for (int n = 1; taken(name); ++n) name = wanted + (n == 1 ? "$ff" : "$ff" + std::to_string(n));
      registers[r].netname = name;
      if (netnames.find(name)) continue;
      netnames.add(name, ojson{{"hide_name", 0}, {"bits", q}, {"attributes", ojson::object()}});
    }
    netnames.store();
    renamePrivateCells(module);
    text = doc.dump();
    return true;
  } catch (const ojson::exception& e) {
    error = std::string("cannot read the netlist Yosys wrote: ") + e.what();
    return false;
  }
}

bool synthesize(const SynthesisRequest& request, Synthesis& out, std::vector<v2c::Message>& messages) {
  v2c::YosysJob wordLevel;
  wordLevel.program = request.yosys;
  wordLevel.files = request.files;
  wordLevel.systemVerilog = request.systemVerilog;
  wordLevel.top = request.top;
  wordLevel.extraPasses = {"async2sync"};
  v2c::YosysOutcome first = v2c::runYosys(wordLevel);
  if (first.status != v2c::YosysOutcome::Status::Ok) return yosysFailed(request, first, messages);

  v2c::Netlist netlist;
  std::string error;
  if (!v2c::readYosysJson(first.netlist, request.top, netlist, error)) {
    messages.push_back({v2c::Message::Kind::Error, "cannot read the netlist Yosys wrote: " + error});
    return false;
  }
  out.topModule = netlist.top.name;
  out.design = v2c::sanitizeName(netlist.top.name);
  if (out.design.empty()) out.design = "circuit";
  std::vector<v2c::Register> registers;
  std::vector<std::string> errors;
  if (!v2c::nameRegisters(netlist.top, out.design, registers, errors)) {
    for (const auto& e : errors) messages.push_back({v2c::Message::Kind::Error, e});
    return false;
  }
  std::vector<std::string> cells;
  out.registers.clear();
  for (const auto& r : registers) {
    out.registers.push_back({r.name, ""});
    cells.push_back(r.cell);
  }
  std::string synchronous = first.finalNetlist;
  if (!prepareGateLevelRun(synchronous, out.topModule, cells, out.registers, error)) {
    messages.push_back({v2c::Message::Kind::Error, error});
    return false;
  }

  v2c::PrivateFolder folder;
  if (folder.path.empty()) {
    messages.push_back({v2c::Message::Kind::Error, "cannot make a temporary folder: " + folder.error});
    return false;
  }
  const std::string path = folder.path + "/synchronous.json";
  {
    std::ofstream file(path, std::ios::binary);
    file << synchronous;
    if (!file.flush()) {
      messages.push_back({v2c::Message::Kind::Error, "cannot write " + path});
      return false;
    }
  }
  v2c::YosysJob gateLevel;
  gateLevel.program = request.yosys;
  gateLevel.files = {path};
  gateLevel.jsonInput = true;
  if (v2c::isModuleName(out.topModule)) gateLevel.top = out.topModule;
  gateLevel.extraPasses = gateLevelPasses();
  v2c::YosysOutcome second = v2c::runYosys(gateLevel);
  if (second.status != v2c::YosysOutcome::Status::Ok) return yosysFailed(request, second, messages);
  out.netlist = second.finalNetlist;
  return true;
}

}  // namespace fc
