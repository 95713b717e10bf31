// Designs that tests of both the front end's core and the window open.
#pragma once

namespace testdesigns {

// A small design with two registers, a subtractor whose second input nothing drives, and no
// name in common with the bundled example.
inline const char* const kSecondDesign =
    "CIR top x(in,4) ck(clk,1) y(out,4)\n"
    "ITM ra(REG) d(in,4) c(clk,1) q(out,4)\n"
    "ITM rb(REG) d(in,4) c(clk,1) q(out,4)\n"
    "ITM sub1(SUB) a(in,4) b(in,4) o(out,4)\n"
    "LINK top.x -> sub1.a\n"
    "LINK top.ck -> ra.c rb.c\n"
    "LINK sub1.o -> ra.d\n"
    "LINK ra.q -> rb.d\n"
    "LINK rb.q -> top.y\n";

}  // namespace testdesigns
