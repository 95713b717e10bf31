// Helpers for the tests of the scan layouts and the GA: a chromosome's genes as text, and the
// six-register circuit that both use.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ga.h"

namespace gatest {

// The genes of chromosome chID as a text of '0' and '1'.
inline std::string genes(Population& pop, int chID) {
  return std::string(reinterpret_cast<const char*>(pop.getDataPtr()) + chID * pop.getChrLen(),
                     pop.getChrLen());
}

inline void setGenes(Population& pop, int chID, const std::string& g) {
  ASSERT_EQ(static_cast<size_t>(pop.getChrLen()), g.size());
  std::memcpy(pop.getDataPtr() + chID * pop.getChrLen(), g.data(), g.size());
}

// Six registers R0 ... R5 (register r is R(5 - r)) around an adder and a multiplexer; every
// port is controllable as read.
inline const char* const SIX =
    "CIR six a(in,4) b(in,4) clk(clk,1) s(sel,1) z(out,4)\n"
    "ITM R0(REG) d(in,4) c(clk,1) q(out,4)\n"
    "ITM R1(REG) d(in,4) c(clk,1) q(out,4)\n"
    "ITM R2(REG) d(in,4) c(clk,1) q(out,4)\n"
    "ITM R3(REG) d(in,4) c(clk,1) q(out,4)\n"
    "ITM R4(REG) d(in,4) c(clk,1) q(out,4)\n"
    "ITM R5(REG) d(in,4) c(clk,1) q(out,4)\n"
    "ITM add1(ADD) x(in,4) y(in,4) o(out,4)\n"
    "ITM m1(MUX) x(in,4) y(in,4) s(sel,1) o(out,4)\n"
    "LINK six.a -> R0.d\n"
    "LINK R0.q -> add1.x\n"
    "LINK R3.q -> add1.y\n"
    "LINK add1.o -> R1.d\n"
    "LINK R1.q -> R2.d\n"
    "LINK R2.q -> m1.x\n"
    "LINK six.b -> m1.y\n"
    "LINK six.s -> m1.s\n"
    "LINK m1.o -> R3.d\n"
    "LINK R3.q -> R4.d\n"
    "LINK R4.q -> R5.d\n"
    "LINK R5.q -> six.z\n"
    "LINK six.clk -> R0.c R1.c R2.c R3.c R4.c R5.c\n";

}  // namespace gatest
