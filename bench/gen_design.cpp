// Generates large valid circuit descriptions for benchmarks and scale tests.
//
//   gen_design KIND ITEMS [SEED] > file.cir
//
// KIND: pipeline (a long register chain with an adder every few stages), datapath (random
// functional units, multiplexers and registers with feedback through registers), muxtree
// (a binary tree of multiplexers over registered inputs), mixed (small irregular designs for
// regression corpora: every item kind including scan registers, mixed widths, inout and
// multiple outputs, fan-out stems, ports with several drivers, loops, self-loops, primary
// ports wired to primary ports, unreached items).
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int W = 8;  // data width

// prefix followed by the number i (built by appending: g++ 12 warns falsely on "x" + string).
std::string numbered(const char* prefix, long i) {
  std::string s(prefix);
  s += std::to_string(i);
  return s;
}

void header(const char* name) {
  std::printf("CIR %s a(in,%d) b(in,%d) clk(clk,1) s(sel,1) z(out,%d) y(out,%d)\n", name, W, W, W,
              W);
}

void reg(const std::string& n) {
  std::printf("ITM %s(REG) d(in,%d) c(clk,1) q(out,%d)\n", n.c_str(), W, W);
}
void fu(const std::string& n, const char* kind) {
  std::printf("ITM %s(%s) x(in,%d) y(in,%d) o(out,%d)\n", n.c_str(), kind, W, W, W);
}
void mux(const std::string& n) {
  std::printf("ITM %s(MUX) x(in,%d) y(in,%d) s(sel,1) o(out,%d)\n", n.c_str(), W, W, W);
}

// Writes one LINK line from src to every destination.
void link(const std::string& src, const std::vector<std::string>& dsts) {
  if (dsts.empty()) return;
  std::printf("LINK %s ->", src.c_str());
  for (const auto& d : dsts) std::printf(" %s", d.c_str());
  std::printf("\n");
}

void pipeline(const char* name, int items) {
  header(name);
  std::vector<std::string> clocks;
  std::string prev = std::string(name) + ".a";
  std::vector<std::pair<std::string, std::vector<std::string>>> links;
  for (int i = 0; i < items; ++i) {
    if (i % 4 == 3) {
      std::string n = numbered("f", i);
      fu(n, "ADD");
      links.push_back({prev, {n + ".x"}});
      links.push_back({std::string(name) + ".b", {n + ".y"}});
      prev = n + ".o";
    } else {
      std::string n = numbered("r", i);
      reg(n);
      links.push_back({prev, {n + ".d"}});
      clocks.push_back(n + ".c");
      prev = n + ".q";
    }
  }
  links.push_back({prev, {std::string(name) + ".z"}});
  for (const auto& l : links) link(l.first, l.second);
  link(std::string(name) + ".clk", clocks);
}

void datapath(const char* name, int items, std::mt19937& rng) {
  header(name);
  static const char* const kinds[] = {"ADD", "SUB", "MUL", "DIV", "COMP"};
  struct Node {
    std::string out;
    std::vector<std::string> ins;
    std::string clk, sel;
  };
  std::vector<Node> nodes;
  for (int i = 0; i < items; ++i) {
    int k = static_cast<int>(rng() % 10);
    Node n;
    std::string id;
    if (k < 4) {
      id = numbered("r", i);
      reg(id);
      n.ins = {id + ".d"};
      n.clk = id + ".c";
      n.out = id + ".q";
    } else if (k < 6) {
      id = numbered("m", i);
      mux(id);
      n.ins = {id + ".x", id + ".y"};
      n.sel = id + ".s";
      n.out = id + ".o";
    } else {
      id = numbered("f", i);
      fu(id, kinds[rng() % 5]);
      n.ins = {id + ".x", id + ".y"};
      n.out = id + ".o";
    }
    nodes.push_back(n);
  }
  // Each input is driven by a primary input, an earlier node, or (only for register inputs) any
  // node, so every loop passes through a register.
  std::vector<std::vector<std::string>> fanout(nodes.size());
  std::vector<std::string> fromA, fromB, clocks, selects;
  for (size_t i = 0; i < nodes.size(); ++i) {
    for (const auto& in : nodes[i].ins) {
      bool isReg = !nodes[i].clk.empty();
      size_t range = isReg ? nodes.size() : i;
      if (range == 0 || rng() % 8 == 0) {
        (rng() % 2 ? fromA : fromB).push_back(in);
      } else {
        // Prefer near predecessors so the graph has depth.
        size_t back = 1 + rng() % std::min<size_t>(range, 16);
        size_t src = isReg ? rng() % range : i - back;
        fanout[src].push_back(in);
      }
    }
    if (!nodes[i].clk.empty()) clocks.push_back(nodes[i].clk);
    if (!nodes[i].sel.empty()) selects.push_back(nodes[i].sel);
  }
  if (!nodes.empty()) {
    fanout[nodes.size() - 1].push_back(std::string(name) + ".z");
    fanout[nodes.size() / 2].push_back(std::string(name) + ".y");
  }
  for (size_t i = 0; i < nodes.size(); ++i) link(nodes[i].out, fanout[i]);
  link(std::string(name) + ".a", fromA);
  link(std::string(name) + ".b", fromB);
  link(std::string(name) + ".clk", clocks);
  link(std::string(name) + ".s", selects);
}

void muxtree(const char* name, int items) {
  header(name);
  // Leaves are registers (half of the items), the rest multiplexers joining pairs.
  int leaves = std::max(1, (items + 1) / 2);
  std::vector<std::string> level;
  std::vector<std::string> clocks, selects, fromA;
  for (int i = 0; i < leaves; ++i) {
    std::string n = numbered("r", i);
    reg(n);
    fromA.push_back(n + ".d");
    clocks.push_back(n + ".c");
    level.push_back(n + ".q");
  }
  int m = 0;
  std::vector<std::pair<std::string, std::string>> edges;
  while (level.size() > 1) {
    std::vector<std::string> next;
    for (size_t i = 0; i + 1 < level.size(); i += 2) {
      std::string n = numbered("m", m++);
      mux(n);
      edges.push_back({level[i], n + ".x"});
      edges.push_back({level[i + 1], n + ".y"});
      selects.push_back(n + ".s");
      next.push_back(n + ".o");
    }
    if (level.size() % 2) next.push_back(level.back());
    level.swap(next);
  }
  for (const auto& e : edges) link(e.first, {e.second});
  link(level[0], {std::string(name) + ".z"});
  link(std::string(name) + ".a", fromA);
  link(std::string(name) + ".clk", clocks);
  link(std::string(name) + ".s", selects);
}


// A random number below n (n > 0).
int below(std::mt19937& rng, int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }

// Irregular designs: the corner cases of the analyses' list orders and tie-breaks. Widths come
// from a small set so that equal values (ties) are common.
void mixed(const char* name, int items, std::mt19937& rng) {
  static const char* const fuKinds[] = {"ADD", "SUB", "MUL", "DIV", "COMP"};
  const bool uniform = below(rng, 4) == 0;  // every port 8 bits: many exact ties
  const bool withSregs = below(rng, 3) != 0;
  bool clocklessDone = below(rng, 8) != 0;  // now and then one register lacks its clock
  auto width = [&]() {
    static const int widths[] = {1, 2, 4, 8, 8, 16};
    return uniform ? 8 : widths[below(rng, 6)];
  };
  std::vector<std::string> sources;     // ports that may drive others
  // Item data inputs waiting for a driver, with the number of sources declared before them.
  std::vector<std::pair<std::string, size_t>> dataIns;
  std::vector<std::string> clkIns, selIns, outs;
  std::string line = std::string("CIR ") + name;
  const int nIn = 1 + below(rng, 4), nInout = below(rng, 3), nClk = 1 + below(rng, 2);
  const int nSel = below(rng, 3), nOut = 1 + below(rng, 6);
  std::vector<std::string> pclk, psel;
  auto primary = [&](const std::string& port, const char* type, int w) {
    line += " " + port + "(" + type + "," + std::to_string(w) + ")";
    return std::string(name) + "." + port;
  };
  for (int i = 0; i < nIn; ++i) sources.push_back(primary(numbered("i", i), "in", width()));
  for (int i = 0; i < nInout; ++i) {
    std::string p = primary(numbered("io", i), "inout", width());
    sources.push_back(p);
    outs.push_back(p);
  }
  for (int i = 0; i < nClk; ++i) pclk.push_back(primary(numbered("clk", i), "clk", 1));
  for (int i = 0; i < nSel; ++i) psel.push_back(primary(numbered("s", i), "sel", 1));
  for (int i = 0; i < nOut; ++i) outs.push_back(primary(numbered("o", i), "out", width()));
  std::printf("%s\n", line.c_str());

  for (int i = 0; i < items; ++i) {
    const int k = below(rng, 20);
    std::string id;
    std::string itm;
    auto port = [&](const std::string& p, const char* type, int w) {
      itm += " " + p + "(" + type + "," + std::to_string(w) + ")";
      return id + "." + p;
    };
    const int w = width();
    std::vector<std::string> myOuts;
    if (k < 6) {  // register, now and then with a second input or output
      id = numbered("r", i);
      itm = "ITM " + id + "(REG)";
      dataIns.push_back({port("d", "in", w), sources.size()});
      if (below(rng, 12) == 0) dataIns.push_back({port("e", "in", width()), sources.size()});
      if (clocklessDone || i < items / 2)
        clkIns.push_back(port("c", "clk", 1));
      else
        clocklessDone = true;
      myOuts.push_back(port("q", "out", w));
      if (below(rng, 12) == 0) myOuts.push_back(port("p", "out", width()));
    } else if (k < 10) {  // multiplexer with 2 to 4 data inputs and 1 or 2 selects
      id = numbered("m", i);
      itm = "ITM " + id + "(MUX)";
      const int n = 2 + below(rng, 3);
      for (int j = 0; j < n; ++j)
        dataIns.push_back(
            {port(numbered("x", j), below(rng, 10) == 0 ? "inout" : "in", w), sources.size()});
      const int ns = 1 + below(rng, 2);
      for (int j = 0; j < ns; ++j) selIns.push_back(port(numbered("s", j), "sel", 1));
      myOuts.push_back(port("y", "out", w));
    } else if (k < 17 || !withSregs) {  // functional unit with 1 to 3 operands
      id = numbered("f", i);
      const char* kind = fuKinds[below(rng, 5)];
      itm = "ITM " + id + "(" + kind + ")";
      const int n = 1 + below(rng, 3);
      for (int j = 0; j < n; ++j)
        dataIns.push_back(
            {port(numbered("a", j), below(rng, 8) == 0 ? "inout" : "in", width()), sources.size()});
      myOuts.push_back(port("z", "out", std::strcmp(kind, "COMP") == 0 ? 1 : w));
      if (below(rng, 8) == 0) myOuts.push_back(port("v", "out", w));
    } else {  // scan register declared as such, its ports in one of several orders
      id = below(rng, 25) == 0 ? numbered("SCANreg", i) : numbered("sr", i);
      itm = "ITM " + id + "(SREG)";
      std::vector<int> order = {0, 1, 2, 3, 4, 5};
      std::shuffle(order.begin(), order.end(), rng);
      const int missing = below(rng, 15) == 0 ? below(rng, 6) : -1;
      for (int role : order) {
        if (role == missing) continue;
        switch (role) {
          case 0: dataIns.push_back({port("d", "in", w), sources.size()}); break;
          case 1: clkIns.push_back(port("c", "clk", 1)); break;
          case 2: myOuts.push_back(port("q", "out", w)); break;
          case 3: selIns.push_back(port("SCAN_MODE", "sel", 1)); break;
          case 4: dataIns.push_back({port("SCAN_IN", "in", 1), sources.size()}); break;
          default: myOuts.push_back(port("SCAN_OUT", "out", 1)); break;
        }
      }
    }
    std::printf("%s\n", itm.c_str());
    for (auto& o : myOuts) sources.push_back(o);
  }

  // Wiring. Each input gets one driver, sometimes none or two: mostly a primary input or an
  // output of a recent item (so values travel deep), sometimes any port at all (feedback,
  // loops, self-loops). Links are written grouped by source in a shuffled order, so fan-out
  // lists mix destinations of every kind.
  const size_t nPrimary = static_cast<size_t>(nIn + nInout);
  std::vector<std::pair<std::string, std::string>> edges;
  auto anyBelow = [&](size_t n) { return static_cast<size_t>(below(rng, static_cast<int>(n))); };
  auto pick = [&](size_t before) -> const std::string& {
    const int r = below(rng, 20);
    if (r < 4 || before <= nPrimary) return sources[anyBelow(nPrimary)];
    if (r < 17) {
      const size_t back = 1 + anyBelow(std::min<size_t>(before - nPrimary, 12));
      return sources[before - back];
    }
    return sources[anyBelow(sources.size())];
  };
  auto drivers = [&]() {
    const int r = below(rng, 16);
    return r == 0 ? 0 : (r == 1 ? 2 : 1);
  };
  for (const auto& d : dataIns)
    for (int j = drivers(); j > 0; --j) edges.push_back({pick(d.second), d.first});
  auto drive = [&](const std::string& dst, const std::vector<std::string>& pool) {
    for (int j = drivers(); j > 0; --j)
      edges.push_back({pool[anyBelow(pool.size())], dst});
  };
  std::vector<std::string> clkPool = pclk, selPool = psel;
  for (size_t j = 0; j < 1 + sources.size() / 40; ++j) {
    clkPool.push_back(sources[anyBelow(sources.size())]);
    selPool.push_back(sources[anyBelow(sources.size())]);
  }
  for (const auto& c : clkIns) drive(c, below(rng, 10) ? pclk : clkPool);
  for (const auto& s : selIns) drive(s, psel.empty() || below(rng, 10) == 0 ? selPool : psel);
  for (const auto& o : outs) {
    const int n = 1 + below(rng, 3);
    for (int j = 0; j < n; ++j) edges.push_back({pick(sources.size()), o});
  }
  // A few odd links: into outputs and primary inputs, from inputs.
  const int odd = below(rng, 4);
  for (int j = 0; j < odd && !dataIns.empty(); ++j) {
    const std::string& a = sources[anyBelow(sources.size())];
    const std::string& in = dataIns[anyBelow(dataIns.size())].first;
    if (below(rng, 2))
      edges.push_back({a, sources[anyBelow(sources.size())]});
    else
      edges.push_back({in, a});
  }
  std::shuffle(edges.begin(), edges.end(), rng);
  std::vector<std::string> order;
  std::map<std::string, std::vector<std::string>> bySource;
  for (const auto& e : edges) {
    if (bySource.find(e.first) == bySource.end()) order.push_back(e.first);
    bySource[e.first].push_back(e.second);
  }
  for (const auto& s : order) {
    const auto& dsts = bySource[s];
    // Long fan-outs are split over several LINK lines now and then.
    size_t at = 0;
    while (at < dsts.size()) {
      size_t n = dsts.size() - at;
      if (n > 1 && below(rng, 3) == 0) n = 1 + anyBelow(n);
      link(s, std::vector<std::string>(dsts.begin() + static_cast<long>(at),
                                       dsts.begin() + static_cast<long>(at + n)));
      at += n;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s pipeline|datapath|muxtree|mixed ITEMS [SEED]\n", argv[0]);
    return 2;
  }
  int items = std::atoi(argv[2]);
  if (items < 1) {
    std::fprintf(stderr, "ITEMS must be at least 1\n");
    return 2;
  }
  std::mt19937 rng(argc > 3 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)) : 1u);
  std::printf("// generated: %s %d\n", argv[1], items);
  if (std::strcmp(argv[1], "pipeline") == 0) {
    pipeline("pipe", items);
  } else if (std::strcmp(argv[1], "datapath") == 0) {
    datapath("dp", items, rng);
  } else if (std::strcmp(argv[1], "muxtree") == 0) {
    muxtree("mt", items);
  } else if (std::strcmp(argv[1], "mixed") == 0) {
    mixed("mx", items, rng);
  } else {
    std::fprintf(stderr, "unknown kind '%s'\n", argv[1]);
    return 2;
  }
  return 0;
}
