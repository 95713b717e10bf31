// The gate netlist's bit numbers: Yosys numbers them densely from 2, but any whole numbers
// give the same circuit, with the nets in the order of the bit numbers and named after them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gate_netlist.h"

namespace {

// A clock, a two-bit input, an AND and an XOR, and a flip-flop whose Q is the register r's
// first bit (its second bit is a constant); bit k of the netlist is bit(k).
std::string netlist(long long (*bit)(int)) {
  auto b = [&](int k) { return std::to_string(bit(k)); };
  return R"({"modules": {"t": {"attributes": {"top": 1},
    "ports": {"clk": {"direction": "input", "bits": [)" + b(2) + R"(]},
              "a": {"direction": "input", "bits": [)" + b(3) + ", " + b(4) + R"(]},
              "y": {"direction": "output", "bits": [)" + b(6) + R"(]}},
    "cells": {"g1": {"type": "$_AND_", "connections": {"A": [)" + b(3) + R"(], "B": [)" + b(7) + R"(], "Y": [)" + b(5) + R"(]}},
              "g2": {"type": "$_XOR_", "connections": {"A": [)" + b(5) + R"(], "B": [)" + b(4) + R"(], "Y": [)" + b(6) + R"(]}},
              "f1": {"type": "$_DFF_P_", "connections": {"C": [)" + b(2) + R"(], "D": [)" + b(6) + R"(], "Q": [)" + b(7) + R"(]}}},
    "netnames": {"a": {"bits": [)" + b(3) + ", " + b(4) + R"(]}, "r": {"bits": [)" + b(7) + R"(, "0"]}}}}})";
}

// Everything the simulators use, with each net by its place and by its name.
std::vector<std::string> shape(const fc::Circuit& c) {
  std::vector<std::string> s;
  auto net = [&](int n) { return std::to_string(n) + "=" + c.netName(n); };
  for (const auto& g : c.gates)
    s.push_back(g.name + " " + fc::gateTypeName(g.type) + " " + net(g.in[0]) + " " + net(g.in[1]) + " -> " + net(g.out));
  for (const auto& f : c.flipFlops) s.push_back(f.name + " DFF " + net(f.d) + " -> " + net(f.q));
  for (const auto& p : c.inputs) s.push_back("in " + p.name + " " + net(p.net));
  for (const auto& p : c.outputs) s.push_back("out " + p.name + " " + net(p.net));
  s.push_back("clock " + c.clockName + " " + net(c.clockNet));
  for (const auto& r : c.registers) {
    std::string line = "register " + r.name;
    for (int f : r.flipFlops) line += " " + std::to_string(f);
    s.push_back(line);
  }
  std::string order = "order";
  for (int g : c.order) order += " " + std::to_string(g);
  s.push_back(order);
  return s;
}

TEST(NetlistBits, DenseSparseAndNegativeBitNumbersGiveTheSameCircuit) {
  struct Case {
    const char* name;
    long long (*bit)(int);
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"dense, as Yosys writes them", [](int k) { return static_cast<long long>(k); },
       {"g1 AND 4=n3 8=n7 -> 6=n5", "g2 XOR 6=n5 5=n4 -> 7=n6", "f1 DFF 7=n6 -> 8=n7", "in a[0] 4=n3", "in a[1] 5=n4",
        "out y 7=n6", "clock clk 3=n2", "register r 0 -1", "order 0 1"}},
      {"far apart", [](int k) { return k * 1000000007LL; },
       {"g1 AND 4=n3000000021 8=n7000000049 -> 6=n5000000035", "g2 XOR 6=n5000000035 5=n4000000028 -> 7=n6000000042",
        "f1 DFF 7=n6000000042 -> 8=n7000000049", "in a[0] 4=n3000000021", "in a[1] 5=n4000000028", "out y 7=n6000000042",
        "clock clk 3=n2000000014", "register r 0 -1", "order 0 1"}},
      {"negative", [](int k) { return k - 5LL; },
       {"g1 AND 4=n-2 8=n2 -> 6=n0", "g2 XOR 6=n0 5=n-1 -> 7=n1", "f1 DFF 7=n1 -> 8=n2", "in a[0] 4=n-2", "in a[1] 5=n-1",
        "out y 7=n1", "clock clk 3=n-3", "register r 0 -1", "order 0 1"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    fc::Circuit c;
    std::string error;
    ASSERT_TRUE(fc::readGateNetlist(netlist(k.bit), {{"r", "r"}}, c, error)) << error;
    EXPECT_EQ(shape(c), k.expected);
  }
}

}  // namespace
