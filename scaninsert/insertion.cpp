#include "insertion.h"

#include <set>
#include <string_view>
#include <unordered_map>

namespace scan {

namespace {

using ojson = nlohmann::ordered_json;

// The control pins of a flip-flop type that act synchronously and so must be overridden in
// scan mode. Asynchronous controls (ARST, SET, CLR, ALOAD) stay as they are.
struct FlipFlopPins {
  bool enable;
  bool syncReset;
};

const std::unordered_map<std::string_view, FlipFlopPins>& flipFlops() {
  static const std::unordered_map<std::string_view, FlipFlopPins> table = {
      {"$dff", {false, false}},   {"$adff", {false, false}},  {"$dffsr", {false, false}},
      {"$aldff", {false, false}}, {"$dffe", {true, false}},   {"$adffe", {true, false}},
      {"$dffsre", {true, false}}, {"$aldffe", {true, false}}, {"$sdff", {false, true}},
      {"$sdffe", {true, true}},   {"$sdffce", {true, true}}};
  return table;
}

bool startsWith(const std::string& s, std::string_view prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// A one-bit parameter as Yosys writes it: a binary string (most significant bit first) or a number.
bool parameterBit(const ojson& cell, const char* name) {
  auto params = cell.find("parameters");
  if (params == cell.end() || !params->contains(name)) return true;  // Yosys' default polarity
  const ojson& value = (*params)[name];
  if (value.is_string()) return !value.get<std::string>().empty() && value.get<std::string>().back() == '1';
  if (value.is_number_integer()) return value.get<long long>() & 1;
  return true;
}

std::string binary32(std::size_t value) {
  std::string s(32, '0');
  for (int i = 31; i >= 0 && value; --i, value >>= 1) s[i] = static_cast<char>('0' + (value & 1));
  return s;
}

// Adds nets, ports and cells to one module, with names that are not yet taken.
class ModuleEditor {
 public:
  explicit ModuleEditor(ojson& m) : module(m) {
    for (const char* group : {"ports", "cells", "netnames"})
      if (!module.contains(group) || !module[group].is_object()) module[group] = ojson::object();
    for (const auto& [name, port] : module["ports"].items()) {
      names.insert(name);
      noteBits(port.value("bits", ojson()));
    }
    for (const auto& [name, net] : module["netnames"].items()) {
      names.insert(name);
      noteBits(net.value("bits", ojson()));
    }
    for (const auto& [name, cell] : module["cells"].items()) {
      cellNames.insert(name);
      auto connections = cell.find("connections");
      if (connections == cell.end() || !connections->is_object()) continue;
      for (const auto& [pin, bits] : connections->items()) noteBits(bits);
    }
  }

  bool isTaken(const std::string& name) const { return names.count(name) > 0; }

  // A fresh public net of the given width named after base.
  ojson addNet(const std::string& base, std::size_t width) {
    ojson bits = freshBits(width);
    module["netnames"][claim(base)] = ojson{{"hide_name", 0}, {"bits", bits}, {"attributes", ojson::object()}};
    return bits;
  }

  ojson addPort(const std::string& name, const char* direction, ojson bits) {
    names.insert(name);
    module["ports"][name] = ojson{{"direction", direction}, {"bits", bits}};
    module["netnames"][name] = ojson{{"hide_name", 0}, {"bits", bits}, {"attributes", ojson::object()}};
    return bits;
  }

  ojson addInput(const std::string& name) { return addPort(name, "input", freshBits(1)); }
  ojson addOutput(const std::string& name) { return addPort(name, "output", freshBits(1)); }

  // y = s ? b : a, through a new $mux cell.
  void addMux(const std::string& stem, const ojson& a, const ojson& b, const ojson& s, const ojson& y) {
    addCell(stem, ojson{{"type", "$mux"},
                        {"parameters", ojson{{"WIDTH", binary32(a.size())}}},
                        {"attributes", ojson::object()},
                        {"port_directions", ojson{{"A", "input"}, {"B", "input"}, {"S", "input"}, {"Y", "output"}}},
                        {"connections", ojson{{"A", a}, {"B", b}, {"S", s}, {"Y", y}}}});
  }

  // y = a & b (one bit each), through a new $and cell.
  void addAnd(const std::string& stem, const ojson& a, const ojson& b, const ojson& y) {
    addCell(stem, ojson{{"type", "$and"},
                        {"parameters", ojson{{"A_SIGNED", binary32(0)}, {"A_WIDTH", binary32(1)},
                                             {"B_SIGNED", binary32(0)}, {"B_WIDTH", binary32(1)},
                                             {"Y_WIDTH", binary32(1)}}},
                        {"attributes", ojson::object()},
                        {"port_directions", ojson{{"A", "input"}, {"B", "input"}, {"Y", "output"}}},
                        {"connections", ojson{{"A", a}, {"B", b}, {"Y", y}}}});
  }

  // The new cells go into the module only now, so that references to its cells stay valid
  // while the chains are built.
  int commitCells() {
    for (auto& [name, cell] : pending) module["cells"][name] = std::move(cell);
    int added = static_cast<int>(pending.size());
    pending.clear();
    return added;
  }

 private:
  void noteBits(const ojson& bits) {
    if (!bits.is_array()) return;
    for (const auto& b : bits)
      if (b.is_number_integer() && b.get<long long>() >= nextBit) nextBit = b.get<long long>() + 1;
  }
  ojson freshBits(std::size_t width) {
    ojson bits = ojson::array();
    for (std::size_t i = 0; i < width; ++i) bits.push_back(nextBit++);
    return bits;
  }
  void addCell(const std::string& stem, ojson cell) {
    std::string name = "$scaninsert$" + stem;
    for (int n = 2; cellNames.count(name); ++n) name = "$scaninsert$" + stem + "$" + std::to_string(n);
    cellNames.insert(name);
    cell["hide_name"] = 1;
    pending.emplace_back(name, std::move(cell));
  }
  std::string claim(const std::string& base) {
    std::string name = base;
    for (int n = 2; names.count(name); ++n) name = base + "_" + std::to_string(n);
    names.insert(name);
    return name;
  }

  ojson& module;
  std::set<std::string> names;  // ports and nets
  std::set<std::string> cellNames;
  std::vector<std::pair<std::string, ojson>> pending;
  long long nextBit = 2;  // Yosys keeps 0 and 1 for the constants of older formats
};

// The bits a register loads in scan mode: its own bits one place towards the least significant
// end, the chain's previous bit into the most significant one.
ojson shiftedBits(const ojson& q, const ojson& previous) {
  ojson bits = ojson::array();
  for (std::size_t i = 1; i < q.size(); ++i) bits.push_back(q[i]);
  bits.push_back(previous);
  return bits;
}

// Puts a multiplexer in front of the pin: SCAN_MODE selects the value.
void overridePin(ModuleEditor& editor, ojson& cell, const char* pin, const ScanRegister& reg, const std::string& suffix,
                 const ojson& scanValue, const ojson& scanMode) {
  ojson& connections = cell["connections"];
  ojson original = connections[pin];
  ojson net = editor.addNet(reg.name + "_scan_" + suffix, original.size());
  editor.addMux(reg.name + "$" + suffix, original, scanValue, scanMode, net);
  connections[pin] = net;
}

std::string clockOf(const ojson& cell) {
  return cell["connections"].value("CLK", ojson::array()).dump() + (parameterBit(cell, "CLK_POLARITY") ? "+" : "-");
}

}  // namespace

std::string unscannableReason(const std::string& type) {
  if (flipFlops().count(type)) return {};
  if (startsWith(type, "$dlatch") || startsWith(type, "$adlatch") || startsWith(type, "$_DLATCH"))
    return "it is a latch (" + type + "); only flip-flops can be scanned";
  if (type == "$sr" || type == "$ff" || type == "$_FF_" || startsWith(type, "$_SR_"))
    return "it has no clock (" + type + ")";
  return "its cell type " + type + " is not supported (only word-level flip-flops are scanned)";
}

bool insertChains(ojson& module, const std::vector<std::vector<ScanRegister>>& chains, InsertResult& result,
                  std::string& error) {
  result = InsertResult();
  if (chains.empty()) return true;
  ModuleEditor editor(module);
  std::vector<std::string> portNames = {"SCAN_MODE"};
  for (std::size_t c = 0; c < chains.size(); ++c) {
    portNames.push_back("SCAN_IN" + std::to_string(c));
    portNames.push_back("SCAN_OUT" + std::to_string(c));
  }
  for (const auto& name : portNames)
    if (editor.isTaken(name)) {
      error = "the design already has a signal named " + name;
      return false;
    }

  ojson scanMode = editor.addInput("SCAN_MODE");
  result.ports.push_back("input SCAN_MODE");
  for (std::size_t c = 0; c < chains.size(); ++c) {
    std::string number = std::to_string(c);
    ojson previous = editor.addInput("SCAN_IN" + number)[0];
    result.ports.push_back("input SCAN_IN" + number);
    ChainResult chain;
    std::set<std::string> clocks;
    for (const ScanRegister& reg : chains[c]) {
      ojson& cell = module["cells"][reg.cell];
      const FlipFlopPins& pins = flipFlops().at(cell["type"].get<std::string>());
      const ojson q = cell["connections"].value("Q", ojson::array());
      if (!q.is_array() || q.empty()) continue;  // no flip-flop to chain
      overridePin(editor, cell, "D", reg, "d", shiftedBits(q, previous), scanMode);
      if (pins.enable)
        overridePin(editor, cell, "EN", reg, "en", ojson::array({parameterBit(cell, "EN_POLARITY") ? "1" : "0"}), scanMode);
      if (pins.syncReset)
        overridePin(editor, cell, "SRST", reg, "srst", ojson::array({parameterBit(cell, "SRST_POLARITY") ? "0" : "1"}),
                    scanMode);
      clocks.insert(clockOf(cell));
      chain.bits += static_cast<int>(q.size());
      previous = q[0];
    }
    // Gated by SCAN_MODE rather than wired straight to the last bit: a plain wire would give
    // that flip-flop a second name, and a one-bit register whose name is longer than
    // "SCAN_OUT<c>" would come back from verilog2cir under the port's name.
    editor.addAnd("SCAN_OUT" + number, scanMode, ojson::array({previous}), editor.addOutput("SCAN_OUT" + number));
    result.ports.push_back("output SCAN_OUT" + number);
    chain.mixedClocks = clocks.size() > 1;
    result.chains.push_back(chain);
  }
  result.cellsAdded = editor.commitCells();
  return true;
}

}  // namespace scan
