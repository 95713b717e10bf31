/*
 * Turns a gate-level JSON netlist from Yosys into a Circuit, and writes and reads the same netlist
 * with one extra section describing the design. The text is parsed into an ordered document, the
 * top module is picked, and its bits are numbered as nets before cells, ports, the clock and the
 * registers are read. Each step relies on the previous ones: pins need the numbered nets, ports
 * need the clocks found among the cells, and registers need the flip-flops. Failures return false
 * with a message in error, and the circuit may then be partly filled.
 */
#include "gate_netlist.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

namespace fc {

namespace {

using ojson = nlohmann::ordered_json;

// type counts only when flipFlop is false; the flip-flop entry in the table carries Buf just to
// fill the field.
struct CellKind {
  bool flipFlop;
  GateType type;
};

// The complete set of accepted cells. readCells rejects a netlist holding a type that is not a key
// here, so a new gate kind needs an entry.
const std::unordered_map<std::string, CellKind>& cellKinds() {
  static const std::unordered_map<std::string, CellKind> kinds = {
      {"$_BUF_", {false, GateType::Buf}},     {"$_NOT_", {false, GateType::Not}},
      {"$_AND_", {false, GateType::And}},     {"$_NAND_", {false, GateType::Nand}},
      {"$_OR_", {false, GateType::Or}},       {"$_NOR_", {false, GateType::Nor}},
      {"$_XOR_", {false, GateType::Xor}},     {"$_XNOR_", {false, GateType::Xnor}},
      {"$_ANDNOT_", {false, GateType::AndNot}}, {"$_ORNOT_", {false, GateType::OrNot}},
      {"$_MUX_", {false, GateType::Mux}},     {"$_DFF_P_", {true, GateType::Buf}},
  };
  return kinds;
}

// An absent key, or an object that is not one, gives a shared null instead of an exception. Calls
// can therefore be nested, and a single type check at the end covers every missing level. The
// result refers into object, which must outlive it.
const ojson& member(const ojson& object, const char* key) {
  static const ojson missing;
  auto it = object.find(key);
  return it == object.end() ? missing : *it;
}

// Builds the document as ordered_json does, but appends every member of an object where
// ordered_json looks for it first: linear in the size of the object, which made a netlist of
// 100,000 cells take seconds to read. Yosys writes every key once.
class OrderedBuilder {
 public:
  OrderedBuilder(ojson& root, std::string& error) : root(root), error(error) {}

  bool null() { return put(ojson(nullptr)); }
  bool boolean(bool v) { return put(ojson(v)); }
  bool number_integer(ojson::number_integer_t v) { return put(ojson(v)); }
  bool number_unsigned(ojson::number_unsigned_t v) { return put(ojson(v)); }
  bool number_float(ojson::number_float_t v, const std::string&) { return put(ojson(v)); }
  bool string(std::string& v) { return put(ojson(std::move(v))); }
  bool binary(ojson::binary_t& v) { return put(ojson::binary(std::move(v))); }
  // The new container is attached to its parent first and then becomes the innermost open one, so
  // that following values land inside it. Returning true tells the parser to go on.
  bool start_object(std::size_t) {
    open.push_back(place(ojson::object()));
    return true;
  }
  // One pending key is enough even for nested objects: place() moves it out when the inner object
  // starts, before that object's own keys arrive.
  bool key(std::string& k) {
    pendingKey = std::move(k);
    return true;
  }
  bool end_object() {
    open.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    open.push_back(place(ojson::array()));
    return true;
  }
  bool end_array() {
    open.pop_back();
    return true;
  }
  // Returning false ends the parse, and sax_parse then returns false too. The root keeps whatever
  // was built up to that point.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error = e.what();
    return false;
  }

 private:
  bool put(ojson&& v) {
    place(std::move(v));
    return true;
  }
  // The pointers of the open containers stay valid: only the innermost one grows.
  ojson* place(ojson&& v) {
    // With no container open, this value is the document itself.
    if (open.empty()) {
      root = std::move(v);
      return &root;
    }
    ojson& top = *open.back();
    if (top.is_array()) {
      auto& array = top.get_ref<ojson::array_t&>();
      array.push_back(std::move(v));
      return &array.back();
    }
    auto& object = top.get_ref<ojson::object_t&>();
    // Calls the emplace_back of the underlying vector, since the map's own insertion compares the
    // key with all earlier ones. A repeated key would be stored twice, and a lookup would find the
    // first.
    object.ojson::object_t::Container::emplace_back(std::move(pendingKey), std::move(v));
    return &object.back().second;
  }

  ojson& root;
  std::string& error;
  std::vector<ojson*> open;
  std::string pendingKey;
};

bool parseNetlist(const std::string& text, ojson& doc, std::string& error) {
  if (parseYosysJson(text, doc, error)) return true;
  error = "cannot read the gate-level netlist: " + error;
  return false;
}

// The attribute may be a string of binary digits or a number. One '1' digit anywhere is enough, so
// "0001" marks the top module and "0000" does not.
bool isTop(const ojson& module) {
  const ojson& attrs = member(module, "attributes");
  if (!attrs.is_object()) return false;
  const ojson& top = member(attrs, "top");
  if (top.is_string()) return top.get<std::string>().find('1') != std::string::npos;
  return top.is_number() && top.get<double>() != 0;
}

// Netlist bit -> net, looked up for every pin: by the bit's place in a table where the bits are
// dense (Yosys numbers them from 2), else by hash.
class BitNets {
 public:
  // Gives every distinct bit a net, in the order of the bit numbers.
  void number(std::vector<long long>& bits, Circuit& c) {
    if (bits.empty()) return;
    const auto [low, high] = std::minmax_element(bits.begin(), bits.end());
    first = *low;
    // Subtracted as unsigned because the distance between two extreme signed values could
    // overflow.
    const unsigned long long span = static_cast<unsigned long long>(*high) - static_cast<unsigned long long>(first);
    // bits still holds duplicates here, one entry per use. Bits 2 and 5000 alone give a span of
    // 4998 against a limit of 4 * 2 + 1024 = 1032, so they are hashed; 100 bits from 2 to 101 give
    // 99 against 1424 and use the table.
    dense = span < 4 * bits.size() + 1024;
    if (dense) {
      table.assign(span + 1, -1);
      // Zero only marks a bit as present. The next loop replaces the marks with nets in ascending
      // order, and gaps in the numbering keep -1 and get no net.
      for (long long b : bits) table[index(b)] = 0;
      for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i] == 0) table[i] = c.addNet(first + static_cast<long long>(i));
      return;
    }
    // Sorting and removing duplicates gives the same ascending net order as the table does. The
    // caller's vector is changed by this.
    std::sort(bits.begin(), bits.end());
    bits.erase(std::unique(bits.begin(), bits.end()), bits.end());
    sparse.reserve(bits.size());
    for (long long b : bits) sparse.emplace(b, c.addNet(b));
  }
  // The net of a bit that number() saw.
  int at(long long bit) const { return dense ? table.at(index(bit)) : sparse.at(bit); }

 private:
  std::size_t index(long long bit) const {
    return static_cast<std::size_t>(static_cast<unsigned long long>(bit) - static_cast<unsigned long long>(first));
  }

  bool dense = true;
  long long first = 0;
  std::vector<int> table;
  std::unordered_map<long long, int> sparse;
};

// Meant for one netlist: the bit table and the name index are filled once by readModule and used
// by the later steps.
class NetlistReader {
 public:
  NetlistReader(Circuit& c, std::string& error) : c(c), error(error) {}

  bool read(const std::string& text, const std::vector<RegisterNet>& registers) {
    ojson doc;
    return parseNetlist(text, doc, error) && read(doc, registers);
  }

  // Type errors thrown by the JSON library while walking the document become an ordinary message
  // here. topName, when given, is set as soon as a module is chosen, even if reading it fails
  // later.
  bool read(const ojson& doc, const std::vector<RegisterNet>& registers, std::string* topName = nullptr) {
    try {
      const ojson* module = chooseTop(member(doc, "modules"), topName);
      if (!module) return fail("no top module in the netlist");
      return readModule(*module, registers);
    } catch (const ojson::exception& e) {
      return fail(std::string("cannot read the gate-level netlist: ") + e.what());
    }
  }


 private:
  Circuit& c;
  std::string& error;
  BitNets nets;
  // Points into the parsed document, which must stay alive and unchanged while the reader works.
  // It spares a linear search of the ordered object for each port bit and register.
  std::unordered_map<std::string, const ojson*> netnameIndex;

  const ojson& netname(const std::string& name) const {
    static const ojson missing;
    auto it = netnameIndex.find(name);
    return it == netnameIndex.end() ? missing : *it->second;
  }

  bool fail(const std::string& text) {
    error = text;
    return false;
  }

  // The first module marked as top wins. Without a mark, a lone module is taken; two or more
  // unmarked modules are ambiguous and give null, as does an empty list.
  const ojson* chooseTop(const ojson& modules, std::string* topName) {
    if (!modules.is_object()) return nullptr;
    const ojson* only = nullptr;
    std::string onlyName;
    int count = 0;
    for (const auto& [name, m] : modules.items()) {
      if (!m.is_object()) continue;
      if (isTop(m)) {
        if (topName) *topName = name;
        return &m;
      }
      only = &m;
      onlyName = name;
      ++count;
    }
    if (count == 1 && topName) *topName = onlyName;
    return count == 1 ? only : nullptr;
  }

  // Every bit of the module, numbered in the order of the netlist's own bit numbers.
  void collectBits(const ojson& bits, std::vector<long long>& out) {
    if (!bits.is_array()) return;
    // Constant bits are strings and are skipped, because netOf maps them to fixed nets.
    for (const auto& b : bits)
      if (b.is_number_integer()) out.push_back(b.get<long long>());
  }
  // Gathers from ports, cell pins and net names alike, so that each numeric bit looked up later
  // has a net. Net names matter for readRegisters, whose bits may appear on no pin.
  void numberNets(const ojson& module) {
    std::vector<long long> bits;
    for (const auto& [name, p] : member(module, "ports").items()) collectBits(member(p, "bits"), bits);
    for (const auto& [name, cell] : member(module, "cells").items())
      for (const auto& [pin, pinBits] : member(cell, "connections").items()) collectBits(pinBits, bits);
    for (const auto& [name, n] : member(module, "netnames").items()) collectBits(member(n, "bits"), bits);
    nets.number(bits, c);
  }

  bool netOf(const ojson& bit, int& net) {
    if (bit.is_number_integer()) {
      net = nets.at(bit.get<long long>());
      return true;
    }
    if (!bit.is_string()) return fail("unexpected bit " + bit.dump() + " in the netlist");
    const std::string& s = bit.get_ref<const std::string&>();
    // Both x and z become the one unknown constant; the circuit keeps no separate high-impedance
    // value.
    if (s == "0") net = kConst0;
    else if (s == "1") net = kConst1;
    else if (s == "x" || s == "z") net = kConstX;
    else return fail("unexpected bit " + bit.dump() + " in the netlist");
    return true;
  }

  // A missing connection list, a missing pin and a pin wider than one bit all end in the same
  // message, since member() yields null for what is absent.
  bool pinNet(const ojson& cell, const std::string& cellName, const char* pin, int& net) {
    const ojson& bits = member(member(cell, "connections"), pin);
    if (!bits.is_array() || bits.size() != 1) return fail("cell " + cellName + " has no one-bit pin " + pin);
    return netOf(bits[0], net);
  }

  bool readCells(const ojson& cells, std::set<int>& clocks) {
    std::map<std::string, int> unsupported;
    for (const auto& [name, cell] : cells.items()) {
      const std::string type = member(cell, "type").is_string() ? member(cell, "type").get<std::string>() : "";
      auto kind = cellKinds().find(type);
      if (kind == cellKinds().end()) {
        // After the first unsupported cell the loop only counts, so the message can name all such
        // types with their numbers. The circuit is unusable by then, and building further gates
        // would be wasted.
        ++unsupported[type];
        continue;
      }
      if (!unsupported.empty()) continue;
      if (kind->second.flipFlop) {
        FlipFlop ff;
        ff.name = name;
        int clock = 0;
        if (!pinNet(cell, name, "D", ff.d) || !pinNet(cell, name, "Q", ff.q) || !pinNet(cell, name, "C", clock)) return false;
        // A set of nets, so flip-flops sharing a clock add it once and its size is the number of
        // distinct clocks.
        clocks.insert(clock);
        c.flipFlops.push_back(ff);
        continue;
      }
      Gate g;
      g.type = kind->second.type;
      g.name = name;
      for (int p = 0; p < gateInputCount(g.type); ++p)
        if (!pinNet(cell, name, gatePinName(g.type, p), g.in[p])) return false;
      if (!pinNet(cell, name, "Y", g.out)) return false;
      c.gates.push_back(g);
    }
    if (unsupported.empty()) return true;
    std::string list;
    for (const auto& [type, count] : unsupported)
      list += (list.empty() ? "" : ", ") + type + " (" + std::to_string(count) + (count == 1 ? " cell)" : " cells)");
    return fail("the gate-level netlist holds cells other than simple gates and positive-edge D flip-flops: " + list +
                "; latches, negative-edge and other flip-flops are not supported");
  }

  // "a" for a one-bit port, else "a[i]" with the index the port declares.
  std::string bitName(const std::string& port, std::size_t i, std::size_t width) const {
    if (width == 1) return port;
    const ojson& n = netname(port);
    long long offset = member(n, "offset").is_number_integer() ? member(n, "offset").get<long long>() : 0;
    bool upto = member(n, "upto").is_number_integer() && member(n, "upto").get<long long>() != 0;
    // Bit i counts from the least significant end. For a width of 4 and offset 0, bit 0 is named
    // a[0], but a[3] when upto is set; with offset 4 and no upto it is a[4].
    long long index = upto ? offset + static_cast<long long>(width - 1 - i) : offset + static_cast<long long>(i);
    return port + "[" + std::to_string(index) + "]";
  }

  bool readPorts(const ojson& ports, const std::set<int>& clocks) {
    std::string clockPort;
    for (const auto& [name, p] : ports.items()) {
      const std::string dir = member(p, "direction").is_string() ? member(p, "direction").get<std::string>() : "";
      const ojson& bits = member(p, "bits");
      if (!bits.is_array()) return fail("port " + name + " has no bits");
      if (dir != "input" && dir != "output") return fail("the port '" + name + "' is an inout port; only inputs and outputs are supported");
      for (std::size_t i = 0; i < bits.size(); ++i) {
        int net = 0;
        if (!netOf(bits[i], net)) return false;
        PortBit bit{bitName(name, i, bits.size()), net};
        // The bit of a single clock is kept out of the inputs and only gives its name. With
        // several clocks they all stay inputs, which lets checkClock list them by port name.
        if (dir == "output") c.outputs.push_back(bit);
        else if (clocks.size() == 1 && clocks.count(net)) c.clockName = bit.name;
        else c.inputs.push_back(bit);
      }
    }
    return true;
  }

  // A clock by its input's name, else by its net's.
  std::string clockName(int net) const {
    for (const auto& in : c.inputs)
      if (in.net == net) return "'" + in.name + "'";
    return "net " + c.netName(net);
  }

  // Has to follow readPorts: an empty clockName then means that no input port carries the clock,
  // as with a gated or derived one. A design without flip-flops passes with no clock set.
  bool checkClock(const std::set<int>& clocks) {
    if (clocks.empty()) return true;
    if (clocks.size() > 1) {
      std::string names;
      for (int n : clocks) names += (names.empty() ? "" : ", ") + clockName(n);
      return fail("the design has " + std::to_string(clocks.size()) + " clocks (" + names + "); only one clock is supported");
    }
    c.clockNet = *clocks.begin();
    if (c.clockName.empty()) return fail("the flip-flops are clocked by net " + c.netName(c.clockNet) + ", which is no primary input");
    return true;
  }

  // Keeps the registers and their bits in order. A bit that is constant or not driven by a
  // flip-flop becomes -1, which preserves the positions of the others; a register whose net name
  // is not found stays empty.
  void readRegisters(const std::vector<RegisterNet>& registers) {
    std::vector<int> flipFlopOf(c.netCount(), -1);  // per net: the flip-flop whose Q it is
    for (int f = 0; f < static_cast<int>(c.flipFlops.size()); ++f) flipFlopOf[c.flipFlops[f].q] = f;
    for (const auto& r : registers) {
      Register reg;
      reg.name = r.name;
      const ojson& bits = member(netname(r.netname), "bits");
      if (bits.is_array())
        for (const auto& b : bits) reg.flipFlops.push_back(b.is_number_integer() ? flipFlopOf[nets.at(b.get<long long>())] : -1);
      c.registers.push_back(std::move(reg));
    }
  }

  bool readModule(const ojson& module, const std::vector<RegisterNet>& registers) {
    const ojson& ports = member(module, "ports");
    const ojson& cells = member(module, "cells");
    const ojson& netnames = member(module, "netnames");
    if (!ports.is_object() || !cells.is_object() || !netnames.is_object()) return fail("the netlist's top module is malformed");
    numberNets(module);
    // Must be filled before readPorts and readRegisters, which look up names through it.
    for (const auto& [name, n] : netnames.items()) netnameIndex[name] = &n;
    std::set<int> clocks;
    if (!readCells(cells, clocks)) return false;
    if (!readPorts(ports, clocks)) return false;
    if (!checkClock(clocks)) return false;
    readRegisters(registers);
    // Comes last, when gates, flip-flops, ports and registers are all in place; its result decides
    // whether the read succeeded.
    return c.finish(error);
  }
};

}  // namespace

bool parseYosysJson(const std::string& text, ojson& doc, std::string& error) {
  OrderedBuilder builder(doc, error);
  // Returns false for malformed text, with the message that the builder's parse_error left in
  // error.
  return ojson::sax_parse(text, &builder);
}

bool readGateNetlist(const std::string& text, const std::vector<RegisterNet>& registers, Circuit& out,
                     std::string& error) {
  // Starts from an empty circuit, so nothing of an earlier read is mixed in.
  out = Circuit();
  return NetlistReader(out, error).read(text, registers);
}

namespace {

// The key that the writer and the reader share. The messages in readNetlistFile spell the name
// out, so a rename has to cover them too.
constexpr const char* kSection = "faultcov";

}  // namespace

// Splices the section in as the first member of the top-level object: {"modules": ...} becomes
// {"faultcov": {...}, "modules": ...}. The comma after the section relies on another member
// following. Text without a brace is returned unchanged.
std::string netlistFileText(const Synthesis& synthesis) {
  ojson registers = ojson::array();
  for (const auto& r : synthesis.registers) registers.push_back({{"name", r.name}, {"net", r.netname}});
  ojson section = {{"format_version", 1}, {"design", synthesis.design}, {"top_module", synthesis.topModule}, {"registers", registers}};
  // Yosys' text stays as it is after the section.
  const std::size_t open = synthesis.netlist.find('{');
  if (open == std::string::npos) return synthesis.netlist;
  return synthesis.netlist.substr(0, open + 1) + "\n  \"" + kSection + "\": " + section.dump() + "," +
         synthesis.netlist.substr(open + 1);
}

// Checks the section before reading any gates, so a plain Yosys netlist is refused with a clear
// message. synthesis is left alone until the section's main fields have passed, but a later
// failure can leave it partly filled.
bool readNetlistFile(const std::string& text, Synthesis& synthesis, Circuit& out, std::string& error) {
  out = Circuit();
  ojson doc;
  if (!parseNetlist(text, doc, error)) return false;
  const char* notOurs = "not a netlist that faultcov --write-netlist wrote (it needs the section \"faultcov\" with the "
                        "design, its top module and its registers)";
  const ojson& section = member(doc, kSection);
  const ojson& registers = member(section, "registers");
  if (!section.is_object() || !member(section, "design").is_string() || !member(section, "top_module").is_string() ||
      !registers.is_array()) {
    error = notOurs;
    return false;
  }
  synthesis = Synthesis();
  synthesis.design = section["design"].get<std::string>();
  synthesis.topModule = section["top_module"].get<std::string>();
  for (const auto& r : registers) {
    // The checks must precede the bracket lookups below, because on a constant JSON object those
    // require the key to exist.
    if (!r.is_object() || !member(r, "name").is_string() || !member(r, "net").is_string()) {
      error = notOurs;
      return false;
    }
    synthesis.registers.push_back({r["name"].get<std::string>(), r["net"].get<std::string>()});
  }
  std::string top;
  // Reads the document already parsed above instead of parsing the text again, and learns which
  // module was chosen.
  if (!NetlistReader(out, error).read(doc, synthesis.registers, &top)) return false;
  // Guards against a section that does not belong to the netlist around it, for instance after the
  // file was edited.
  if (top != synthesis.topModule) {
    error = "the netlist's top module is '" + top + "', not '" + synthesis.topModule + "' as its section \"faultcov\" says";
    return false;
  }
  // The whole text is kept, section included, and only once everything else has succeeded.
  synthesis.netlist = text;
  return true;
}

}  // namespace fc
