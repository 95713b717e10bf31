// Three-valued logic on 64 machines at once: a value is a pair of words, one bit per machine in
// each: `one` set where the machine has 1, `zero` set where it has 0, neither where it has x
// (never both).
#pragma once

#include <cstdint>

#include "gate_type.h"

namespace fc {

using Word = std::uint64_t;

struct Value {
  Word one = 0;
  Word zero = 0;
  bool operator==(const Value&) const = default;
};

inline constexpr Word kAll = ~Word{0};

// The same scalar value in every machine.
inline Value broadcast(std::uint8_t v) {
  static constexpr Value values[3] = {{0, kAll}, {kAll, 0}, {0, 0}};  // kV0, kV1, kVX
  return values[v];
}

inline Value notV(Value a) { return {a.zero, a.one}; }
inline Value andV(Value a, Value b) { return {a.one & b.one, a.zero | b.zero}; }
inline Value orV(Value a, Value b) { return {a.one | b.one, a.zero & b.zero}; }
inline Value xorV(Value a, Value b) { return {(a.one & b.zero) | (a.zero & b.one), (a.one & b.one) | (a.zero & b.zero)}; }
// s ? b : a; where s is x the result is known only where a and b agree.
inline Value muxV(Value a, Value b, Value s) {
  return {(s.one & b.one) | (s.zero & a.one) | (a.one & b.one), (s.one & b.zero) | (s.zero & a.zero) | (a.zero & b.zero)};
}

inline Value evalGateV(GateType type, Value a, Value b, Value s) {
  switch (type) {
    case GateType::Buf: return a;
    case GateType::Not: return notV(a);
    case GateType::And: return andV(a, b);
    case GateType::Nand: return notV(andV(a, b));
    case GateType::Or: return orV(a, b);
    case GateType::Nor: return notV(orV(a, b));
    case GateType::Xor: return xorV(a, b);
    case GateType::Xnor: return notV(xorV(a, b));
    case GateType::AndNot: return andV(a, notV(b));
    case GateType::OrNot: return orV(a, notV(b));
    case GateType::Mux: return muxV(a, b, s);
  }
  return {};
}

// Machines stuck at 0 (sa0) and at 1 (sa1) take that value whatever the logic gives.
inline Value force(Value v, Word sa0, Word sa1) {
  return {(v.one & ~sa0) | sa1, (v.zero & ~sa1) | sa0};
}

}  // namespace fc
