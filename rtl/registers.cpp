/*
 * Matches a mapped design's REG items to the module's cells by index and takes each register's
 * kind from its cell type's clock pin.
 */
#include "registers.h"

namespace v2c {

namespace {

Register::Kind kindOf(const std::string& type) {
  const char* clock = registerClockPin(type);
  // A null and an empty pin name both count as having no clock.
  if (!clock || !*clock) return Register::Kind::Unclocked;
  return clock[0] == 'C' ? Register::Kind::FlipFlop : Register::Kind::Latch;
}

}  // namespace

std::vector<Register> registersOf(const Module& module, const Design& design) {
  std::vector<Register> registers;
  // mapModule makes one item per cell, in the module's cell order; a register's q is port 2.
  for (std::size_t i = 0; i < design.items.size() && i < module.cells.size(); ++i) {
    const Item& item = design.items[i];
    if (item.kind != Kind::REG) continue;
    const Cell& cell = module.cells[i];
    registers.push_back({item.name, item.ports[2].width, kindOf(cell.type), cell.name, cell.type});
  }
  return registers;
}

bool nameRegisters(const Module& module, const std::string& circuit, std::vector<Register>& out,
                   std::vector<std::string>& errors) {
  Design design;
  // On failure out keeps its earlier content; on success it is replaced, not appended to.
  if (!mapModule(module, circuit, design, errors)) return false;
  out = registersOf(module, design);
  return true;
}

}  // namespace v2c
