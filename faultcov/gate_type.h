// The gate kinds of faultcov's gate-level circuit, on their own so that both the circuit
// (circuit.h) and the three-valued logic that evaluates gates (logic.h) can take them.
#pragma once

#include <cstdint>

namespace fc {

// The gate kinds of the netlist. Pins: A, B (when two-input), S (MUX only).
// ANDNOT is A & ~B, ORNOT is A | ~B, MUX is S ? B : A.
enum class GateType : std::uint8_t { Buf, Not, And, Nand, Or, Nor, Xor, Xnor, AndNot, OrNot, Mux };
inline constexpr int kGateTypeCount = 11;
const char* gateTypeName(GateType type);  // "BUF", "NOT", "AND", ...
// Inline: the simulators ask it for every gate they evaluate.
inline int gateInputCount(GateType type) {
  switch (type) {
    case GateType::Buf:
    case GateType::Not: return 1;
    case GateType::Mux: return 3;
    default: return 2;
  }
}
const char* gatePinName(GateType type, int pin);  // "A", "B", "S"

}  // namespace fc
