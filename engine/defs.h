// Shared constants and enumerations of the engine.
#pragma once

#include "formulas.h"

// Size of the engine's fixed name and text buffers (a name holds at most MAX_STR_LEN - 1 characters).
constexpr int MAX_STR_LEN = 256;

// Full port names are item name, NAME_SEPARATOR, port name.
constexpr char NAME_SEPARATOR = '.';
constexpr int COMPOSED_PORT_NAME = 1;

// Trace output of the analyses; never on in delivered builds.
constexpr bool DEBUG = false;

// DFT technique flags (combinable).
constexpr int ORDERED_SCAN = 1;
constexpr int UNORDERED_SCAN = 2;
constexpr int TEST_POINT_INSERTION = 4;

// How the analyses treat feedback loops: Seed is the analysis as it always was; Sequential goes
// on by time frames where the seed's propagation stalls (sequential.cpp). Chosen once per run.
enum class AnalysisMode { Seed, Sequential };

// The numeric values matter: reports and GA code compare against them.
enum item_type {
  UUA = 0,
  ADD = 1,
  SUB = 2,
  MUL = 3,
  DIV = 4,
  COMP = 5,
  REG = 6,
  MUX = 7,
  SREG = 8,
  BILBO = 9,
  LFSR = 10,
  I_UNKNOWN = 11
};

enum port_type { IN = 0, OUT = 1, INOUT = 2, CIN_CLK = 3, CIN_SEL = 4, P_UNKNOWN = 5 };

// The keyword of a port kind in a description ("in", "clk", ...); nullptr for P_UNKNOWN.
constexpr const char* portTypeWord(port_type t) {
  switch (t) {
    case IN: return "in";
    case OUT: return "out";
    case INOUT: return "inout";
    case CIN_CLK: return "clk";
    case CIN_SEL: return "sel";
    default: return nullptr;
  }
}

// Area of an item of the given kind, in abstract area units (the front end weighs its design
// tables with the same figures).
constexpr int itemAreaOf(item_type t) {
  switch (t) {
    case ADD: return common::area::ADD;
    case SUB: return common::area::SUB;
    case MUL: return common::area::MUL;
    case DIV: return common::area::DIV;
    case COMP: return common::area::COMP;
    case REG: return common::area::REG;
    case MUX: return common::area::MUX;
    case SREG: return common::area::SREG;
    default: return 0;
  }
}

// The keyword of an item kind in a description ("ADD", "REG", ...); nullptr for I_UNKNOWN.
constexpr const char* itemTypeWord(item_type t) {
  switch (t) {
    case UUA: return "UUA";
    case ADD: return "ADD";
    case SUB: return "SUB";
    case MUL: return "MUL";
    case DIV: return "DIV";
    case COMP: return "COMP";
    case REG: return "REG";
    case MUX: return "MUX";
    case SREG: return "SREG";
    case BILBO: return "BILBO";
    case LFSR: return "LFSR";
    default: return nullptr;
  }
}

// Extra area of a register converted to a scan register.
constexpr int SCAN_CONVERSION_AREA = 40;

constexpr bool isFunctionalUnit(item_type t) { return t >= ADD && t <= COMP; }

// Run parameters of the GA task (set from the command line).
extern double MAX_AREA_OVERHEAD;
extern double MAX_PIN_OVERHEAD;
extern bool ELITISM;
extern unsigned long MAX_UNENHANCED_RUNS;
extern int POPULATION_SIZE;
// Threads that score the GA's chromosomes (MORVEL_THREADS; 0: the machine's hardware threads).
extern int GA_THREADS;
