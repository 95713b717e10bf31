/*
 * Reads a Yosys JSON netlist into a Netlist: its creator and one module, the top. The text is
 * parsed twice, once into a document and once by KeyRecorder, which notes the order of port and
 * cell keys that the document loses. chooseTop then picks the module, and readModule reads its
 * ports, cells and nets in that order. They share one BitNumbers, so a Yosys bit gets the same
 * index wherever it appears. Helpers return false with a message; JSON exceptions end up in
 * readYosysJson, and after a failure the output may be partly filled.
 */
#include "netlist.h"

#include <nlohmann/json.hpp>

#include <unordered_map>

namespace v2c {

namespace {

using json = nlohmann::json;

// Keys of the "ports" and "cells" objects of every module, in the order of the text: the
// parsed objects keep their keys sorted, and the port order is the module's declaration order.
struct KeyOrder {
  // Both maps are keyed by module name, since the recorder runs before the top module is chosen.
  std::unordered_map<std::string, std::vector<std::string>> ports, cells;
};

// A pass over the text that only records those keys (much faster than a parser callback).
class KeyRecorder : public nlohmann::json_sax<json> {
 public:
  explicit KeyRecorder(KeyOrder& o) : order(o) {}
  // Returning true tells the parser to go on; values are of no interest here, only keys and
  // nesting.
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return enter(); }
  bool start_array(std::size_t) override { return enter(); }
  bool end_object() override { return leave(); }
  bool end_array() override { return leave(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  // modules / <module> / ports or cells / <key>
  bool key(string_t& k) override {
    // depth counts open objects and arrays, so "modules" is a key at depth 1, the module name at
    // 2, "ports" at 3 and a port name at 4. Ignoring deeper keys also keeps the index within path,
    // whose slot 0 is unused.
    if (depth > 4) return true;
    path[depth] = k;
    if (depth == 4 && path[1] == "modules") {
      if (path[3] == "ports") order.ports[path[2]].push_back(k);
      else if (path[3] == "cells") order.cells[path[2]].push_back(k);
    }
    return true;
  }

 private:
  bool enter() {
    ++depth;
    return true;
  }
  bool leave() {
    --depth;
    return true;
  }
  KeyOrder& order;
  int depth = 0;
  std::string path[5];
};

// Yosys numbers signal bits sparsely; the mapping indexes tables by bit, so they are renumbered
// 0, 1, 2, ... in the order met.
class BitNumbers {
 public:
  // A bit met before keeps its number, a new one gets the current count: Yosys bits 2, 7, 2 become
  // 0, 1, 0.
  int number(long long yosysBit) { return dense.try_emplace(yosysBit, static_cast<int>(dense.size())).first->second; }
  int count() const { return static_cast<int>(dense.size()); }

 private:
  std::unordered_map<long long, int> dense;
};

// The member of an object, or null when it has none (without copying it, as value() would).
const json& member(const json& object, const char* key) {
  // Static because a reference to it is returned and must outlive the call.
  static const json missing;
  auto it = object.find(key);
  return it == object.end() ? missing : *it;
}

const json& objectMember(const json& object, const char* key) {
  static const json empty = json::object();
  const json& m = member(object, key);
  // A missing key and an explicit null both read as an empty object. A value of another type comes
  // back as it is, so callers still check is_object().
  return m.is_null() ? empty : m;
}

// Yosys writes boolean attributes as binary strings ("00000000000000000000000000000001").
bool attributeSet(const json& object, const char* name) {
  auto attrs = object.find("attributes");
  if (attrs == object.end() || !attrs->is_object()) return false;
  auto a = attrs->find(name);
  if (a == attrs->end()) return false;
  // One '1' anywhere in the string is enough, whatever its length.
  if (a->is_string()) return a->get_ref<const std::string&>().find('1') != std::string::npos;
  if (a->is_number()) return a->get<double>() != 0;
  return false;
}

bool readBits(const json& value, BitNumbers& numbers, std::vector<int>& bits, std::string& error) {
  if (!value.is_array()) {
    error = "a bit list is not an array";
    return false;
  }
  bits.reserve(value.size());
  for (const auto& b : value) {
    if (b.is_number_integer() && b.get<long long>() >= 0) {
      bits.push_back(numbers.number(b.get<long long>()));
    } else if (b.is_string() && (b == "0" || b == "1" || b == "x" || b == "z")) {
      // Constants keep their place in the list, so the width and the position of the other bits
      // stay right: [5, "0", 9] gives three entries with kConstBit in the middle.
      bits.push_back(kConstBit);
    } else {
      error = "unexpected bit " + b.dump();
      return false;
    }
  }
  return true;
}

// Leaves dir untouched when it returns false.
bool readDirection(const json& value, Direction& dir) {
  if (!value.is_string()) return false;
  const auto& s = value.get_ref<const std::string&>();
  if (s == "input") dir = Direction::Input;
  else if (s == "output") dir = Direction::Output;
  else if (s == "inout") dir = Direction::Inout;
  else return false;
  return true;
}

// The keys of an object in the order recorded for it, or in the object's own order.
std::vector<std::string> keysOf(const json& object, const std::vector<std::string>* recorded) {
  // A key repeated in the text is recorded twice but parsed into one entry: a, b, a gives 3
  // recorded keys against 2 in the object. The sizes then differ and the object's sorted order is
  // used, so no port or cell is read twice.
  if (recorded && recorded->size() == object.size()) return *recorded;
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

bool readPorts(const json& ports, const std::vector<std::string>* order, BitNumbers& numbers, Module& m,
               std::string& error) {
  for (const auto& name : keysOf(ports, order)) {
    const json& p = ports.at(name);
    Pin pin;
    pin.name = name;
    if (!p.is_object() || !readDirection(member(p, "direction"), pin.dir)) {
      error = "port " + name + " has no direction";
      return false;
    }
    // A port without "bits" fails here too: member() yields null, which is not an array.
    if (!readBits(member(p, "bits"), numbers, pin.bits, error)) return false;
    m.ports.push_back(std::move(pin));
  }
  return true;
}

bool readCell(const std::string& name, const json& c, BitNumbers& numbers, Module& m, std::string& error) {
  if (!c.is_object() || !member(c, "type").is_string()) {
    error = "cell " + name + " has no type";
    return false;
  }
  Cell cell;
  cell.name = name;
  cell.type = member(c, "type").get<std::string>();
  // Without hide_name a cell counts as hidden, so its name is not treated as public.
  cell.publicName = c.value("hide_name", 1) == 0;
  const json& connections = objectMember(c, "connections");
  const json& directions = objectMember(c, "port_directions");
  if (!connections.is_object() || !directions.is_object()) {
    error = "cell " + name + " has malformed connections";
    return false;
  }
  // Pins come in the object's sorted key order, not in the order of the text; order is recorded
  // only for ports and cells.
  for (auto it = connections.begin(); it != connections.end(); ++it) {
    Pin pin;
    pin.name = it.key();
    auto d = directions.find(it.key());
    // A pin with no entry in port_directions keeps the default direction of Pin; only an entry
    // that cannot be read is an error.
    if (d != directions.end() && !readDirection(*d, pin.dir)) {
      error = "cell " + name + " pin " + it.key() + " has an unknown direction";
      return false;
    }
    if (!readBits(it.value(), numbers, pin.bits, error)) return false;
    cell.pins.push_back(std::move(pin));
  }
  m.cells.push_back(std::move(cell));
  return true;
}

bool readNets(const json& netnames, BitNumbers& numbers, Module& m, std::string& error) {
  for (auto it = netnames.begin(); it != netnames.end(); ++it) {
    const json& n = it.value();
    // Hidden nets are skipped before their bits are read, so bits found only in them get no
    // number.
    if (!n.is_object() || n.value("hide_name", 1) != 0) continue;
    Net net;
    net.name = it.key();
    if (!readBits(member(n, "bits"), numbers, net.bits, error)) return false;
    const json& offset = member(n, "offset");
    net.offset = offset.is_number_integer() ? offset.get<long>() : 0;
    net.upto = n.value("upto", 0) != 0;
    m.nets.push_back(std::move(net));
  }
  return true;
}

// Tries three rules in turn: a module marked "top" (the last in key order if several are), then
// wantedTop, then the only module that is not a black box. A marked module therefore wins over
// wantedTop. The pointer returned points into modules and is valid only while that document lives.
const json* chooseTop(const json& modules, const std::string& wantedTop, std::string& name) {
  const json* top = nullptr;
  for (auto it = modules.begin(); it != modules.end(); ++it)
    if (it.value().is_object() && attributeSet(it.value(), "top")) {
      name = it.key();
      top = &it.value();
    }
  if (top) return top;
  auto wanted = modules.find(wantedTop);
  if (!wantedTop.empty() && wanted != modules.end() && wanted->is_object()) {
    name = wantedTop;
    return &*wanted;
  }
  int candidates = 0;
  for (auto it = modules.begin(); it != modules.end(); ++it)
    if (it.value().is_object() && !attributeSet(it.value(), "blackbox")) {
      ++candidates;
      name = it.key();
      top = &it.value();
    }
  // With two or more candidates the choice would be arbitrary, so none is returned, although name
  // has been set by then.
  return candidates == 1 ? top : nullptr;
}

// Appends to m without clearing it, so m must come in empty.
bool readModule(const std::string& name, const json& mod, const KeyOrder& order, Module& m, std::string& error) {
  BitNumbers numbers;
  m.name = name;
  // Null when the recorder met no such keys for this module; keysOf then uses the object's own
  // order.
  auto find = [&](const auto& table) -> const std::vector<std::string>* {
    auto it = table.find(name);
    return it == table.end() ? nullptr : &it->second;
  };
  const json& ports = objectMember(mod, "ports");
  const json& cells = objectMember(mod, "cells");
  const json& netnames = objectMember(mod, "netnames");
  if (!ports.is_object() || !cells.is_object() || !netnames.is_object()) {
    error = "module " + name + " is malformed";
    return false;
  }
  if (!readPorts(ports, find(order.ports), numbers, m, error)) return false;
  for (const auto& cellName : keysOf(cells, find(order.cells)))
    if (!readCell(cellName, cells.at(cellName), numbers, m, error)) return false;
  if (!readNets(netnames, numbers, m, error)) return false;
  // Counted last, because nets can still add bits that no port or cell carries. Each index stored
  // in the module is below this count, which lets tables be sized by it.
  m.nbits = numbers.count();
  return true;
}

}  // namespace

bool readYosysJson(const std::string& text, const std::string& wantedTop, Netlist& out, std::string& error) {
  KeyOrder order;
  try {
    // Throws on malformed text, so the recorder's pass below runs only on text that has already
    // parsed.
    json doc = json::parse(text);
    KeyRecorder recorder(order);
    json::sax_parse(text, &recorder);
    const json& modules = member(doc, "modules");
    if (!modules.is_object()) {
      error = "no modules in the netlist";
      return false;
    }
    const json& creator = member(doc, "creator");
    out.creator = creator.is_string() ? creator.get<std::string>() : std::string();
    std::string topName;
    const json* top = chooseTop(modules, wantedTop, topName);
    if (!top) {
      error = "no top module in the netlist";
      return false;
    }
    return readModule(topName, *top, order, out.top, error);
  } catch (const json::exception& e) {
    // Covers more than syntax errors: value() also throws when a field such as hide_name has an
    // unsuitable type.
    error = e.what();
    return false;
  }
}

}  // namespace v2c
