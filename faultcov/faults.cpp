#include "faults.h"

#include <numeric>

namespace fc {

namespace {

bool isStem(const Circuit& c, int net) {
  switch (c.driver[net]) {
    case Driver::Gate:
    case Driver::FlipFlop: return true;
    case Driver::Input: return c.driverIndex[net] >= 0;  // not the clock
    default: return false;
  }
}

// Where each stem and pin fault sits, while the sites are listed.
struct SiteIndex {
  std::vector<int> stem;     // per net, -1 when it is no stem
  std::vector<int> gatePin;  // per gate * 3 + pin, -1 for a pin on no site
};

void listSites(const Circuit& c, FaultList& list, SiteIndex& index) {
  index.stem.assign(c.netCount(), -1);
  index.gatePin.assign(c.gates.size() * 3, -1);
  for (int net = kFirstNet; net < c.netCount(); ++net) {
    if (!isStem(c, net)) continue;
    const int stem = static_cast<int>(list.sites.size());
    index.stem[net] = stem;
    list.sites.push_back({Site::Kind::Stem, net});
    const auto& readers = c.readers[net];
    for (const Reader& r : readers) {
      if (r.kind == Reader::Kind::Output) continue;
      int site = stem;
      if (readers.size() > 1) {
        site = static_cast<int>(list.sites.size());
        list.sites.push_back({Site::Kind::Branch, net, r.kind, r.index, r.pin});
      }
      if (r.kind == Reader::Kind::GatePin) index.gatePin[r.index * 3 + r.pin] = site;
    }
  }
}

class UnionFind {
 public:
  explicit UnionFind(int n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
  int find(int x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  }
  // The smaller root stays, so every class is led by its first fault.
  void join(int a, int b) {
    a = find(a);
    b = find(b);
    if (a > b) std::swap(a, b);
    parent[b] = a;
  }

 private:
  std::vector<int> parent;
};

// Input pin stuck-at in is equivalent to the output stuck-at out.
struct Equivalence {
  int pin;
  std::uint8_t in, out;
};

// The equivalences of a gate kind: at most one per input pin.
std::vector<Equivalence> equivalences(GateType type) {
  switch (type) {
    case GateType::Buf: return {{0, 0, 0}, {0, 1, 1}};
    case GateType::Not: return {{0, 0, 1}, {0, 1, 0}};
    case GateType::And: return {{0, 0, 0}, {1, 0, 0}};
    case GateType::Nand: return {{0, 0, 1}, {1, 0, 1}};
    case GateType::Or: return {{0, 1, 1}, {1, 1, 1}};
    case GateType::Nor: return {{0, 1, 0}, {1, 1, 0}};
    case GateType::AndNot: return {{0, 0, 0}, {1, 1, 0}};
    case GateType::OrNot: return {{0, 1, 1}, {1, 0, 1}};
    default: return {};
  }
}

}  // namespace

FaultList listFaults(const Circuit& c) {
  FaultList list;
  SiteIndex index;
  listSites(c, list, index);
  const int total = static_cast<int>(list.sites.size()) * 2;
  UnionFind classes(total);
  for (int g = 0; g < static_cast<int>(c.gates.size()); ++g) {
    const int out = index.stem[c.gates[g].out];
    for (const Equivalence& e : equivalences(c.gates[g].type)) {
      const int in = index.gatePin[g * 3 + e.pin];
      if (in >= 0 && out >= 0) classes.join(in * 2 + e.in, out * 2 + e.out);
    }
  }
  list.classOf.assign(total, -1);
  for (int f = 0; f < total; ++f) {
    const int root = classes.find(f);
    if (root == f) {
      list.classOf[f] = static_cast<int>(list.faults.size());
      list.faults.push_back({f / 2, static_cast<std::uint8_t>(f % 2)});
    } else {
      list.classOf[f] = list.classOf[root];
    }
  }
  return list;
}

std::string siteName(const Circuit& c, const Site& site) {
  if (site.kind == Site::Kind::Stem) return c.netName(site.net);
  if (site.reader == Reader::Kind::FlipFlopD) return c.flipFlops[site.index].name + "/D";
  const Gate& g = c.gates[site.index];
  return g.name + "/" + gatePinName(g.type, site.pin);
}

}  // namespace fc
