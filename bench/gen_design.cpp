// Generates large valid circuit descriptions for benchmarks and scale tests.
//
//   gen_design KIND ITEMS [SEED] > file.cir
//
// KIND: pipeline (a long register chain with an adder every few stages), datapath (random
// functional units, multiplexers and registers with feedback through registers), muxtree
// (a binary tree of multiplexers over registered inputs).
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
  std::printf("CIR %s a(in,%d) b(in,%d) clk(clk,1) s(sel,1) z(out,%d) y(out,%d)\n", name, W, W, W, W);
}

void reg(const std::string& n) { std::printf("ITM %s(REG) d(in,%d) c(clk,1) q(out,%d)\n", n.c_str(), W, W); }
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s pipeline|datapath|muxtree ITEMS [SEED]\n", argv[0]);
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
  } else {
    std::fprintf(stderr, "unknown kind '%s'\n", argv[1]);
    return 2;
  }
  return 0;
}
