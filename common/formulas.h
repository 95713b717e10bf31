// Figures that the engine and the front end both use, each written once so that both give the
// same results for the same design.
#pragma once

namespace common {

// Area of an item of each kind, in abstract area units (the other kinds have none): the engine
// sums them over a circuit's items, the front end over the item tokens of its design table.
namespace area {
inline constexpr int ADD = 68;
inline constexpr int SUB = 76;
inline constexpr int MUL = 298;
inline constexpr int DIV = 298;
inline constexpr int COMP = 68;
inline constexpr int REG = 56;
inline constexpr int MUX = 30;
inline constexpr int SREG = 88;
}  // namespace area

// Growth of a figure (area, primary pins) in percent against its value as read: the engine's
// result files and GA and the front end's search all compute it here, so that both round alike.
// 0 when there was nothing to grow from.
inline double overheadPercent(int now, int orig) {
  if (orig == 0) return 0.0;
  return (static_cast<double>(now) / static_cast<double>(orig) - 1.0) * 100.0;
}

}  // namespace common
