// Scan insertion: random scan layouts over the design's registers, written into the design
// table and taken out again.
#pragma once

#include <string>
#include <vector>

#include "design_table.h"
#include "state.h"

// Seeds the generator behind randomBelow: with the whole-number value of the environment
// variable VARDEX_SEED when it holds one (reproducible searches), else with the clock in seconds.
void seedRandom();
// Seeds the generator with a fixed value.
void seedRandomWith(unsigned long seed);

// 0 when n is 0 (or less); otherwise a non-negative 31-bit pseudo-random integer modulo n.
int randomBelow(int n);

// One record of the draw pool of drawScanLayout.
struct TMyStruct {
  std::string regName;
};

// The chain separator of a scan layout.
inline const char* const SCAN_CHAIN_SEPARATOR = ".";

// Replaces st.scanLayout by a random layout of count registers from st.registerNames (fewer
// when the list is shorter; none when it is empty).
void drawScanLayout(VardexState& st, int count);

// Turns register name into a scan register (item token and three scan ports).
void regToSreg(DesignTable& table, const std::string& name);
// Turns scan register name back into a plain register.
void sregToReg(DesignTable& table, const std::string& name);

// Writes st.scanLayout into the design table; an empty layout changes nothing.
void insertScanLayout(VardexState& st);
// Undoes insertScanLayout for the same st.scanLayout; only the registers of the layout are
// turned back, so scan registers the design had of its own stay as they are.
void removeScanLayout(VardexState& st);

// Counts of a layout: chains (0 for an empty layout) and scan registers.
int scanChainCount(const std::vector<std::string>& layout);
int scanRegisterCount(const std::vector<std::string>& layout);
