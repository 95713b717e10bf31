// Single stuck-at faults: the sites of a circuit and the faults left after collapsing
// equivalent ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "circuit.h"

namespace fc {

// A stem is a net driven by a gate, a flip-flop or a primary input; a branch is one gate pin or
// flip-flop D pin of a net that has more than one reader (primary outputs count as readers).
struct Site {
  enum class Kind : std::uint8_t { Stem, Branch };
  Kind kind = Kind::Stem;
  int net = 0;
  Reader::Kind reader = Reader::Kind::GatePin;  // branches: a gate pin or a D pin
  int index = 0;                                // branches: the gate or flip-flop
  int pin = 0;                                  // branches: the gate pin
};

struct Fault {
  int site = 0;
  std::uint8_t value = 0;  // stuck at 0 or 1
};

struct FaultList {
  // Per net its stem, then its branches in reader order; nets in order.
  std::vector<Site> sites;
  // Every fault is site * 2 + value; classOf gives its collapsed fault's index in faults.
  std::vector<int> classOf;
  // One fault per class of equivalent faults, the first of the class in site order.
  std::vector<Fault> faults;

  int total() const { return static_cast<int>(classOf.size()); }
  int collapsed() const { return static_cast<int>(faults.size()); }
};

// Collapses by the equivalences of buffers and inverters (input stuck-at v with output stuck-at
// v, or not v) and of the controlling inputs of AND, NAND, OR, NOR, ANDNOT and ORNOT (for AND an
// input stuck-at 0 with the output stuck-at 0, ...).
FaultList listFaults(const Circuit& circuit);

// "n42" for a stem, "<cell>/<pin>" for a branch ("$abc$123$auto$456/B", "$auto$789/D").
std::string siteName(const Circuit& circuit, const Site& site);

}  // namespace fc
