// The machine-readable result files of an analysis: the parameter line ".par", the evaluation
// line ".eva" and the propagation sources ".pro". Each writer announces its file first.
#include <cstdio>
#include <cstring>
#include <string>

#include "error.h"
#include "model.h"
#include "output_file.h"

namespace {

// The letter of an item's kind in ".pro"; null for a kind without one.
const char* itemLetter(item_type t) {
  // Each letter carries its own trailing space, because dumpPropagInfo writes it with fputs and
  // adds no separator. ADD, SUB, MUL, DIV and COMP share one letter, so the file does not tell
  // them apart.
  switch (t) {
    case UUA: return "U ";
    case ADD:
    case SUB:
    case MUL:
    case DIV:
    case COMP: return "F ";
    case REG: return "R ";
    case MUX: return "M ";
    case SREG: return "S ";
    case BILBO: return "B ";
    case LFSR: return "L ";
    // dumpPropagInfo turns this null into one error per port of the item and still writes the
    // port's line, without an item letter.
    default: return nullptr;
  }
}

const char* portLetter(port_type t) {
  switch (t) {
    case IN: return "I ";
    case OUT: return "O ";
    case INOUT: return "B ";
    case CIN_CLK:
    case CIN_SEL: return "C ";
    // A port type without a letter adds an empty string, so its line has one field fewer.
    default: return "";
  }
}

// The stream comes from out, which the writer must keep until finishWriting has committed it. Null
// means the error is already reported, so the writers just return.
FILE* openForWriting(safeout::OutputFile& out, const std::string& fileName) {
  if (out.open()) return out.stream();
  error("Can't write to '%s'!\n", fileName.c_str());
  return nullptr;
}

// Puts the written file in place; the earlier file stays when it cannot.
void finishWriting(safeout::OutputFile& out, const std::string& fileName) {
  if (!out.commit()) error("Can't write to '%s'!\n", fileName.c_str());
}

}  // namespace

void Circuit::dumpResults() {
  const std::string fileName = name + ".par";
  std::printf("Writing circuit parameters to '%s' (ASCII text format)...\n", fileName.c_str());
  const GlobalMeasures m = globalMeasures();
  const double pinOverhead = overheadPercent(getNPIOs(), origNPIOs);
  const double areaOverhead = overheadPercent(area, origArea);
  safeout::OutputFile out(fileName);
  FILE* f = openForWriting(out, fileName);
  if (f == nullptr) return;
  // The precision stops the read after MAX_STR_LEN characters, even if notation has no terminating
  // zero by then. The values share one line, each followed by a space and with no final newline,
  // so their order is the format.
  std::fprintf(f, "'%.*s' ", static_cast<int>(strnlen(notation, MAX_STR_LEN)), notation);
  std::fprintf(f, "%ld ", m.N);
  std::fprintf(f, "%3.3lf ", m.GT);
  std::fprintf(f, "%3.1lf ", m.Cpct);
  std::fprintf(f, "%3.1lf ", m.Opct);
  std::fprintf(f, "%3.3lf ", pinOverhead);
  std::fprintf(f, "%3.3lf ", areaOverhead);
  std::fprintf(f, "%3.3lf ", fitness);
  finishWriting(out, fileName);
}

void Circuit::dumpResults2() {
  const std::string fileName = name + ".eva";
  std::printf("Writing circuit parameters to '%s' (ASCII text format)...\n", fileName.c_str());
  const GlobalMeasures m = globalMeasures();
  safeout::OutputFile out(fileName);
  FILE* f = openForWriting(out, fileName);
  if (f == nullptr) return;
  // The order differs from ".par": con and obs stand before the two percentages, and notation,
  // overheads and fitness are left out.
  std::fprintf(f, "%ld ", m.N);
  std::fprintf(f, "%3.3lf ", m.GT);
  std::fprintf(f, "%3.3lf ", m.con);
  std::fprintf(f, "%3.3lf ", m.obs);
  std::fprintf(f, "%3.1lf ", m.Cpct);
  std::fprintf(f, "%3.1lf ", m.Opct);
  finishWriting(out, fileName);
}

void Circuit::dumpPropagInfo() {
  const std::string fileName = name + ".pro";
  std::printf("Writing propagation info to '%s' (ASCII text format)...\n", fileName.c_str());
  safeout::OutputFile out(fileName);
  FILE* f = openForWriting(out, fileName);
  if (f == nullptr) return;
  for (Item* item = ilist; item != nullptr; item = item->getNext()) {
    const char* letter = itemLetter(item->getType());
    for (Port* p = item->getPList(); p != nullptr; p = p->getNext()) {
      if (letter != nullptr)
        std::fputs(letter, f);
      else
        error("Circuit::dumpPropagInfo - Unknown item type");
      std::fputs(portLetter(p->getType()), f);
      // The test is for exactly 1.0, so 0.999 gives "-(0.0)". The 0.0 in brackets is fixed text,
      // not a measured value.
      if (item->getType() == UUA) {
        // Primary ports: whether they are fully controllable and fully observable.
        std::fprintf(f, "%s %s %s;\n", p->getName(), p->getCon() == 1.0 ? "I(0.0)" : "-(0.0)",
                     p->getObs() == 1.0 ? "O(0.0)" : "-(0.0)");
        continue;
      }
      // A null source is written as a dash with zero, "-(0.000000)", whatever value the port
      // itself holds.
      const Port* cs = p->conSrc;
      const Port* os = p->obsSrc;
      std::fprintf(f, "%s %s(%lf) %s(%lf);\n", p->getName(), cs != nullptr ? cs->getName() : "-",
                   cs != nullptr ? p->getCon() : 0.0, os != nullptr ? os->getName() : "-",
                   os != nullptr ? os->getObs() : 0.0);
    }
  }
  finishWriting(out, fileName);
}
