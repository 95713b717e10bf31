#include "mapping.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "names.h"
#include "text.h"

namespace v2c {

const char* kindKeyword(Kind kind) {
  static const char* const words[kKindCount] = {"ADD", "SUB", "MUL", "DIV", "COMP", "REG", "MUX"};
  return words[static_cast<int>(kind)];
}

const char* portTypeKeyword(PortType type) {
  static const char* const words[] = {"in", "out", "inout", "clk", "sel"};
  return words[static_cast<int>(type)];
}

std::array<int, kKindCount> Design::countByKind() const {
  std::array<int, kKindCount> counts{};
  for (const auto& item : items) ++counts[static_cast<int>(item.kind)];
  return counts;
}

namespace {

// How a cell type becomes an item.
enum class Role {
  Unit,  // functional unit: its inputs, then its outputs
  Mux,   // data inputs, the select pins (S, T, U, V), the output
  PMux,  // $pmux: A and one data input per word of B, then S, then Y
  BMux,  // $bmux: one data input per word of A, then S, then Y
  Reg,   // d, clk, q, then every other pin as a select
};

struct CellClass {
  Role role;
  Kind kind;
  const char* clockPin;  // registers: the pin that becomes clk ("" when the cell has none)
};

const std::unordered_map<std::string_view, CellClass>& cellTable() {
  static const std::unordered_map<std::string_view, CellClass> table = [] {
    std::unordered_map<std::string_view, CellClass> t;
    auto units = [&](Kind kind, std::initializer_list<std::string_view> types) {
      for (auto type : types) t.emplace(type, CellClass{Role::Unit, kind, ""});
    };
    units(Kind::ADD, {"$add"});
    units(Kind::SUB, {"$sub", "$neg"});
    units(Kind::MUL, {"$mul", "$pow"});
    units(Kind::DIV, {"$div", "$mod", "$divfloor", "$modfloor"});
    units(Kind::COMP, {"$lt", "$le", "$eq", "$ne", "$eqx", "$nex", "$ge", "$gt", "$logic_not", "$reduce_bool"});
    // Every other combinational cell is a generic operator unit.
    units(Kind::ADD, {"$not", "$pos", "$and", "$or", "$xor", "$xnor", "$reduce_and", "$reduce_or",
                      "$reduce_xor", "$reduce_xnor", "$shl", "$shr", "$sshl", "$sshr", "$shift", "$shiftx",
                      "$logic_and", "$logic_or", "$slice", "$concat", "$lut", "$sop", "$alu", "$lcu",
                      "$macc", "$fa", "$tribuf", "$demux", "$bweqx", "$_BUF_", "$_NOT_", "$_AND_",
                      "$_NAND_", "$_OR_", "$_NOR_", "$_XOR_", "$_XNOR_", "$_ANDNOT_", "$_ORNOT_",
                      "$_AOI3_", "$_OAI3_", "$_AOI4_", "$_OAI4_", "$_TBUF_"});
    for (auto type : {"$mux", "$bwmux", "$_MUX_", "$_NMUX_", "$_MUX4_", "$_MUX8_", "$_MUX16_"})
      t.emplace(type, CellClass{Role::Mux, Kind::MUX, ""});
    t.emplace("$pmux", CellClass{Role::PMux, Kind::MUX, ""});
    t.emplace("$bmux", CellClass{Role::BMux, Kind::MUX, ""});
    for (auto type : {"$dff", "$dffe", "$adff", "$adffe", "$sdff", "$sdffe", "$sdffce", "$dffsr", "$dffsre",
                      "$aldff", "$aldffe"})
      t.emplace(type, CellClass{Role::Reg, Kind::REG, "CLK"});
    for (auto type : {"$dlatch", "$adlatch", "$dlatchsr"}) t.emplace(type, CellClass{Role::Reg, Kind::REG, "EN"});
    for (auto type : {"$sr", "$ff", "$_FF_"}) t.emplace(type, CellClass{Role::Reg, Kind::REG, ""});
    return t;
  }();
  return table;
}

std::optional<CellClass> classify(const std::string& type) {
  const auto& table = cellTable();
  if (auto it = table.find(type); it != table.end()) return it->second;
  // Gate-level flip-flops and latches come in one type per polarity: $_DFF_PN0_, $_DLATCH_P_, ...
  struct Family {
    std::string_view prefix;
    const char* clockPin;
  };
  static const Family families[] = {{"$_DFF_", "C"},     {"$_DFFE_", "C"},   {"$_DFFSR_", "C"},
                                    {"$_DFFSRE_", "C"},  {"$_SDFF_", "C"},   {"$_SDFFE_", "C"},
                                    {"$_SDFFCE_", "C"},  {"$_ALDFF_", "C"},  {"$_ALDFFE_", "C"},
                                    {"$_DLATCH_", "E"},  {"$_DLATCHSR_", "E"}, {"$_SR_", ""}};
  for (const auto& f : families)
    if (type.size() > f.prefix.size() && type.compare(0, f.prefix.size(), f.prefix) == 0)
      return CellClass{Role::Reg, Kind::REG, f.clockPin};
  return std::nullopt;
}

std::string lowercase(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool isSelectPin(const std::string& pin) { return pin == "S" || pin == "T" || pin == "U" || pin == "V"; }

const Pin* findPin(const Cell& cell, const char* name) {
  for (const auto& pin : cell.pins)
    if (pin.name == name) return &pin;
  return nullptr;
}

// Which netlist bits something drives: a primary input or inout, or a cell output.
class DrivenBits {
 public:
  explicit DrivenBits(const Module& m) : driven(m.nbits, false) {
    for (const auto& p : m.ports)
      if (p.dir != Direction::Output) mark(p.bits);
    for (const auto& c : m.cells)
      for (const auto& pin : c.pins)
        if (pin.dir == Direction::Output) mark(pin.bits);
  }
  // An input none of whose bits is driven (all constant or floating) can never be set, and the
  // engine would wait for it forever: such inputs are left out.
  bool anyDriven(const std::vector<int>& bits) const {
    for (int b : bits)
      if (b != kConstBit && driven[b]) return true;
    return false;
  }

 private:
  void mark(const std::vector<int>& bits) {
    for (int b : bits)
      if (b != kConstBit) driven[b] = true;
  }
  std::vector<bool> driven;
};

Port makePort(std::string name, PortType type, std::vector<int> bits) {
  Port p;
  p.name = std::move(name);
  p.type = type;
  p.width = static_cast<int>(bits.size());
  p.bits = std::move(bits);
  return p;
}

std::vector<int> slice(const std::vector<int>& bits, std::size_t from, std::size_t count) {
  return std::vector<int>(bits.begin() + from, bits.begin() + from + count);
}

// Splits a concatenation of equal words into data ports name0, name1, ...; false when the
// width does not divide.
bool splitWords(const Pin& pin, std::size_t words, const std::string& name, std::vector<Port>& out) {
  if (words == 0 || pin.bits.size() % words != 0) return false;
  std::size_t width = pin.bits.size() / words;
  for (std::size_t w = 0; w < words; ++w)
    out.push_back(makePort(cat(name, std::to_string(w)), PortType::In, slice(pin.bits, w * width, width)));
  return true;
}

// $pmux and $bmux carry their data words concatenated on one pin: one data port per word.
bool splitDataWords(Role role, const Pin& pin, const Pin* select, const std::string& name, std::vector<Port>& data) {
  if (!select) return false;
  if (role == Role::PMux && pin.name == "B") return splitWords(pin, select->bits.size(), name, data);
  if (role == Role::BMux && pin.name == "A" && select->bits.size() < 16)
    return splitWords(pin, std::size_t{1} << select->bits.size(), name, data);
  return false;
}

void addIfDriven(std::vector<Port>& ports, Port port, const DrivenBits& driven) {
  if (driven.anyDriven(port.bits)) ports.push_back(std::move(port));
}

Item mapUnit(const Cell& cell, Kind kind, const DrivenBits& driven) {
  Item item;
  item.kind = kind;
  for (const auto& pin : cell.pins)
    if (pin.dir != Direction::Output) addIfDriven(item.ports, makePort(lowercase(pin.name), PortType::In, pin.bits), driven);
  for (const auto& pin : cell.pins)
    if (pin.dir == Direction::Output) item.ports.push_back(makePort(lowercase(pin.name), PortType::Out, pin.bits));
  return item;
}

Item mapMux(const Cell& cell, Role role, const DrivenBits& driven) {
  std::vector<Port> data, selects, outputs;
  const Pin* select = findPin(cell, "S");
  for (const auto& pin : cell.pins) {
    std::string name = lowercase(pin.name);
    if (pin.dir == Direction::Output) {
      outputs.push_back(makePort(name, PortType::Out, pin.bits));
    } else if (isSelectPin(pin.name)) {
      selects.push_back(makePort(name, PortType::Sel, pin.bits));
    } else if (!splitDataWords(role, pin, select, name, data)) {
      data.push_back(makePort(name, PortType::In, pin.bits));
    }
  }
  Item item;
  item.kind = Kind::MUX;
  for (auto& p : data) addIfDriven(item.ports, std::move(p), driven);
  if (item.ports.empty()) {
    // Only constants to choose from: the output is a function of the selects alone, which
    // makes the cell a generic operator unit with the selects as its inputs.
    item.kind = Kind::ADD;
    for (auto& p : selects) p.type = PortType::In;
  }
  for (auto& p : selects) addIfDriven(item.ports, std::move(p), driven);
  for (auto& p : outputs) item.ports.push_back(std::move(p));
  return item;
}

Item mapRegister(const Cell& cell, const CellClass& cls, const DrivenBits& driven) {
  const Pin* d = findPin(cell, "D");
  const Pin* q = findPin(cell, "Q");
  const Pin* clk = *cls.clockPin ? findPin(cell, cls.clockPin) : nullptr;
  Item item;
  item.kind = Kind::REG;
  // The engine needs d, clk and q on every register; a cell without such a pin ($sr, $ff) gets
  // an unconnected one.
  Port qPort = makePort("q", PortType::Out, q ? q->bits : std::vector<int>());
  Port dPort = makePort("d", PortType::In, d ? d->bits : std::vector<int>());
  if (!d) dPort.width = qPort.width;
  Port clkPort = makePort("clk", PortType::Clk, clk ? clk->bits : std::vector<int>());
  if (!clk) clkPort.width = 1;
  item.ports.push_back(std::move(dPort));
  item.ports.push_back(std::move(clkPort));
  item.ports.push_back(std::move(qPort));
  for (const auto& pin : cell.pins)
    if (&pin != d && &pin != q && &pin != clk)
      addIfDriven(item.ports, makePort(lowercase(pin.name), PortType::Sel, pin.bits), driven);
  return item;
}

// Public nets by the bits they carry, to name registers after the signal they hold.
class SignalNames {
 public:
  explicit SignalNames(const Module& m) : module(m), byFirstBit(m.nbits) {
    for (int n = 0; n < static_cast<int>(m.nets.size()); ++n)
      for (int i = 0; i < static_cast<int>(m.nets[n].bits.size()); ++i)
        if (m.nets[n].bits[i] != kConstBit) byFirstBit[m.nets[n].bits[i]].push_back({n, i});
  }

  // The name of the signal that carries exactly these bits: a whole net if there is one, else a
  // slice of a net ("count[7:4]"); top-level nets before those of flattened submodules, then the
  // shortest name. Empty when no public net carries them.
  std::string nameOf(const std::vector<int>& bits) const {
    if (bits.empty() || bits[0] == kConstBit) return {};
    const Place* best = nullptr;
    for (const auto& place : byFirstBit[bits[0]])
      if (carries(place, bits) && (!best || better(place, *best, bits.size()))) best = &place;
    if (!best) return {};
    const Net& net = module.nets[best->net];
    if (isWhole(*best, bits.size())) return net.name;
    long lo = indexOf(net, best->pos), hi = indexOf(net, best->pos + bits.size() - 1);
    if (bits.size() == 1) return cat(net.name, "[", std::to_string(lo), "]");
    return cat(net.name, "[", std::to_string(hi), ":", std::to_string(lo), "]");
  }

 private:
  struct Place {
    int net;
    int pos;
  };

  bool carries(const Place& p, const std::vector<int>& bits) const {
    const auto& netBits = module.nets[p.net].bits;
    if (p.pos + bits.size() > netBits.size()) return false;
    return std::equal(bits.begin(), bits.end(), netBits.begin() + p.pos);
  }
  bool isWhole(const Place& p, std::size_t width) const {
    return p.pos == 0 && module.nets[p.net].bits.size() == width;
  }
  bool better(const Place& a, const Place& b, std::size_t width) const {
    const std::string& an = module.nets[a.net].name;
    const std::string& bn = module.nets[b.net].name;
    auto rank = [&](const Place& p, const std::string& name) {
      return std::make_tuple(!isWhole(p, width), name.find('.') != std::string::npos, name.size());
    };
    return rank(a, an) < rank(b, bn);
  }
  static long indexOf(const Net& net, std::size_t pos) {
    long width = static_cast<long>(net.bits.size());
    return net.upto ? net.offset + width - 1 - static_cast<long>(pos) : net.offset + static_cast<long>(pos);
  }

  const Module& module;
  std::vector<std::vector<Place>> byFirstBit;
};

// "$add" -> "add", "$_DFF_P_" -> "dff_p": the stem of the names of cells without a public name.
// Short enough to leave room for the number.
std::string typeStem(const std::string& type) {
  std::string stem = lowercase(sanitizeName(type)).substr(0, kMaxNameLength - 21);
  return stem.empty() ? "cell" : stem;
}

void nameItems(const Module& m, std::vector<Item>& items, const std::string& circuit) {
  NameScope scope;
  scope.reserve(circuit);     // the circuit's own item carries the primary ports under this name
  scope.reservePattern("dft_mux");  // test multiplexers the front end inserts
  SignalNames signals(m);
  std::vector<bool> named(items.size(), false);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Cell& cell = m.cells[i];
    std::string base;
    if (items[i].kind == Kind::REG) base = sanitizeName(signals.nameOf(items[i].ports[2].bits));
    if (base.empty() && cell.publicName) base = sanitizeName(cell.name);
    if (base.empty()) continue;
    items[i].name = scope.claim(base);
    named[i] = true;
  }
  std::unordered_map<std::string, unsigned long> counters;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (named[i]) continue;
    // A multiplexer with nothing but constants to choose from became a logic item of the
    // selects: it is named for that, not as a multiplexer.
    const auto cls = classify(m.cells[i].type);
    const bool selectLogic = cls && cls->kind == Kind::MUX && items[i].kind == Kind::ADD;
    std::string stem = selectLogic ? "select" : typeStem(m.cells[i].type);
    unsigned long& n = counters[stem];
    std::string name;
    do name = cat(stem, "_", std::to_string(++n));
    while (!scope.isFree(name));
    scope.reserve(name);
    items[i].name = name;
  }
}

void mapPrimaryPorts(const Module& m, Design& out) {
  // One-bit inputs that clock a register are clock ports.
  std::vector<bool> clockBit(m.nbits, false);
  for (const auto& item : out.items)
    if (item.kind == Kind::REG)
      for (int b : item.ports[1].bits)
        if (b != kConstBit) clockBit[b] = true;
  NameScope scope;
  scope.reservePattern("dft_in");  // primary inputs the front end adds with test multiplexers
  scope.reservePattern("dft_sel");
  for (const auto& p : m.ports) {
    PortType type = p.dir == Direction::Output ? PortType::Out : p.dir == Direction::Inout ? PortType::Inout : PortType::In;
    if (type == PortType::In && p.bits.size() == 1 && p.bits[0] != kConstBit && clockBit[p.bits[0]])
      type = PortType::Clk;
    std::string base = sanitizeName(p.name);
    out.primary.push_back(makePort(scope.claim(base.empty() ? "port" : base), type, p.bits));
  }
}

bool drives(PortType t) { return t == PortType::Out || t == PortType::Inout; }
bool isDriven(PortType t) { return t != PortType::Out; }

// Every driving port (a primary input or an item output) to every driven port (an item input
// or a primary output) with which it shares a bit. Drivers in declaration order (primary ports
// first), each with its destinations in declaration order.
void mapLinks(const Module& m, Design& out) {
  std::vector<PortRef> drivers, sinks;
  for (int p = 0; p < static_cast<int>(out.primary.size()); ++p) {
    PortType t = out.primary[p].type;
    if (t != PortType::Out) drivers.push_back({kPrimary, p});
    if (t == PortType::Out || t == PortType::Inout) sinks.push_back({kPrimary, p});
  }
  for (int i = 0; i < static_cast<int>(out.items.size()); ++i)
    for (int p = 0; p < static_cast<int>(out.items[i].ports.size()); ++p) {
      PortType t = out.items[i].ports[p].type;
      if (drives(t)) drivers.push_back({i, p});
      if (isDriven(t)) sinks.push_back({i, p});
    }

  // Normally one driver per bit; a bit with several (inout ports, conflicting drivers) keeps the
  // others aside.
  std::vector<int> firstDriver(m.nbits, -1);
  std::unordered_map<int, std::vector<int>> otherDrivers;
  for (int d = 0; d < static_cast<int>(drivers.size()); ++d)
    for (int b : out.port(drivers[d]).bits) {
      if (b == kConstBit) continue;
      if (firstDriver[b] < 0) firstDriver[b] = d;
      else if (firstDriver[b] != d) otherDrivers[b].push_back(d);
    }

  std::vector<std::vector<PortRef>> fanout(drivers.size());
  std::vector<int> seenBySink(drivers.size(), -1);
  for (int s = 0; s < static_cast<int>(sinks.size()); ++s) {
    const PortRef& sink = sinks[s];
    auto connect = [&](int d) {
      if (d < 0 || seenBySink[d] == s) return;
      seenBySink[d] = s;
      if (drivers[d].item == sink.item && drivers[d].port == sink.port) return;
      fanout[d].push_back(sink);
    };
    for (int b : out.port(sink).bits) {
      if (b == kConstBit) continue;
      connect(firstDriver[b]);
      if (!otherDrivers.empty())
        if (auto it = otherDrivers.find(b); it != otherDrivers.end())
          for (int d : it->second) connect(d);
    }
  }
  for (std::size_t d = 0; d < drivers.size(); ++d)
    if (!fanout[d].empty()) out.links.push_back(Link{drivers[d], std::move(fanout[d])});
}

}  // namespace

const char* registerClockPin(const std::string& type) {
  auto cls = classify(type);
  return cls && cls->role == Role::Reg ? cls->clockPin : nullptr;
}

bool mapModule(const Module& m, const std::string& circuit, Design& out, std::vector<std::string>& errors) {
  std::vector<CellClass> classes;
  classes.reserve(m.cells.size());
  std::map<std::string, int> unsupported;
  for (const auto& cell : m.cells) {
    auto cls = classify(cell.type);
    if (cls) classes.push_back(*cls);
    else ++unsupported[cell.type];
  }
  for (const auto& [type, count] : unsupported)
    errors.push_back(cat("unknown cell type '", type, "' (", std::to_string(count), count == 1 ? " cell)" : " cells)"));
  if (!unsupported.empty()) return false;

  out = Design();
  out.circuit = circuit;
  DrivenBits driven(m);
  out.items.reserve(m.cells.size());
  for (std::size_t i = 0; i < m.cells.size(); ++i) {
    const Cell& cell = m.cells[i];
    const CellClass& cls = classes[i];
    switch (cls.role) {
      case Role::Unit: out.items.push_back(mapUnit(cell, cls.kind, driven)); break;
      case Role::Mux:
      case Role::PMux:
      case Role::BMux: out.items.push_back(mapMux(cell, cls.role, driven)); break;
      case Role::Reg: out.items.push_back(mapRegister(cell, cls, driven)); break;
    }
  }
  nameItems(m, out.items, circuit);
  mapPrimaryPorts(m, out);
  mapLinks(m, out);
  return true;
}

}  // namespace v2c
