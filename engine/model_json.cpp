// The JSON result file "<circuit>.json": one document with everything a script or another
// tool of the project needs from a run, so that none of them has to parse the text reports.
// Its shape is described by docs/results.schema.json; fields are written in the order below.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "error.h"
#include "model.h"
#include "output_file.h"
#include "sequential.h"

namespace {

// Keys keep the order in which they are written.
using Json = nlohmann::ordered_json;

constexpr int FORMAT_VERSION = 1;

// The kind of an item: the description's keyword, "CIR" for the circuit's own primary ports.
Json itemKind(item_type t) {
  if (t == UUA) return "CIR";
  const char* word = itemTypeWord(t);
  return word != nullptr ? Json(word) : Json(nullptr);
}

// The kind of a port: the description's keyword.
Json portKind(port_type t) {
  const char* word = portTypeWord(t);
  return word != nullptr ? Json(word) : Json(nullptr);
}

Json fullNameOf(const Port* p) { return p != nullptr ? Json(p->getName()) : Json(nullptr); }

bool isControlPort(const Port* p) { return p->getType() == CIN_CLK || p->getType() == CIN_SEL; }

// The testability the reports show: 0.0 whenever con x obs is 0.0.
double shownTestability(const Port* p) {
  return p->getCon() * p->getObs() == 0.0 ? 0.0 : p->getTst();
}

Json portRecord(const Item* item, const Port* p) {
  Json r;
  r["name"] = p->getName();
  r["item"] = item->getName();
  r["item_kind"] = itemKind(item->getType());
  r["port_kind"] = portKind(p->getType());
  r["width"] = p->getNBits();
  r["con"] = p->getCon();
  r["obs"] = p->getObs();
  r["tst"] = shownTestability(p);
  r["con_source"] = fullNameOf(p->conSrc);
  r["obs_source"] = fullNameOf(p->obsSrc);
  return r;
}

Json taskRecord(const JsonRun& run) {
  Json t;
  t["number"] = run.task;
  if (run.task == 0) {
    t["notation"] = run.notationArgument;
    if (!run.layoutFile.empty()) t["layout_file"] = run.layoutFile;
    return t;
  }
  t["scan_type"] = (run.dftTechniques & ORDERED_SCAN) ? 1 : 0;
  t["max_area_overhead"] = run.maxAreaOverhead;
  t["max_pin_overhead"] = run.maxPinOverhead;
  t["population_size"] = run.populationSize;
  t["elitism"] = run.elitism;
  t["max_unenhanced_runs"] = run.maxUnenhancedRuns;
  return t;
}

// The notation when it tells the layout: every character a digit or '.', and a digit for every
// register of the layout. The notation cannot name register 6 and up; the GA writes them as
// other characters ('.' for register 7, which would pass for a chain end), so a notation that
// names fewer registers than the layout holds is left out (null) as well. The chains name
// every register in any case.
Json notationValue(const char* notation, const JsonRun& run) {
  const std::string text(notation, strnlen(notation, MAX_STR_LEN));
  size_t digits = 0;
  for (const char ch : text) {
    if (ch >= '0' && ch <= '9')
      ++digits;
    else if (ch != '.')
      return nullptr;
  }
  size_t registers = 0;
  for (const auto& chain : run.chains) registers += chain.size();
  if (digits != registers) return nullptr;
  return text;
}

Json summaryRecord(Circuit& c) {
  // The means brought up to date, as the reports do before their summary rows.
  c.evalCon();
  c.evalObs();
  c.evalTst();
  const GlobalMeasures m = c.globalMeasures();
  Json s;
  s["N"] = m.N;
  s["CN"] = m.CN;
  s["ON"] = m.ON;
  s["TN"] = m.TN;
  s["con"] = m.con;
  s["obs"] = m.obs;
  s["tst"] = c.getTst();
  s["GC"] = m.GC;
  s["GO"] = m.GO;
  s["GT"] = m.GT;
  return s;
}

Json beforeAfter(int before, int after) {
  Json r;
  r["before"] = before;
  r["after"] = after;
  return r;
}

// Chain c has the primary pins SCAN_IN<c> and SCAN_OUT<c>.
Json layoutRecord(const JsonRun& run) {
  Json layout;
  layout["scan_type"] = run.scanType;
  Json chains = Json::array();
  for (size_t c = 0; c < run.chains.size(); ++c) {
    Json chain;
    chain["scan_in"] = "SCAN_IN" + std::to_string(c);
    chain["scan_out"] = "SCAN_OUT" + std::to_string(c);
    chain["registers"] = run.chains[c];
    chains.push_back(chain);
  }
  layout["chains"] = chains;
  if (run.hasFitness) layout["fitness"] = run.fitness;
  return layout;
}

// A value on one line; names from a description may hold any byte, and what is not UTF-8
// becomes U+FFFD.
std::string oneLine(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The result file while it is written, filled piece by piece (a large circuit's ports never
// stand in memory all at once) and put in place whole at the end (see output_file.h), so that a
// reader never sees half a file. Destroyed uncommitted, it leaves the earlier file as it was.
class ResultFile {
 public:
  explicit ResultFile(std::string name) : out(std::move(name)) {}

  bool open() { return out.open(); }
  void append(const std::string& text) {
    if (ok) ok = out.write(text);
  }
  // Writes the rest and puts the file in place; false when any step failed.
  bool commit() { return ok && out.commit(); }

 private:
  safeout::OutputFile out;
  bool ok = true;
};

// One top-level field on a line of its own.
void writeField(ResultFile& out, const char* key, const Json& value, bool last = false) {
  out.append("  " + oneLine(key) + ": " + oneLine(value) + (last ? "\n" : ",\n"));
}

// One record per port, one a line: the rows of ".txt" (items and ports in list order, clock
// and select ports left out), then the clock and select ports in the same order.
void writePorts(ResultFile& out, const Circuit& c) {
  out.append("  \"ports\": [");
  const char* separator = "\n";
  for (const bool control : {false, true})
    for (const Item* i = c.getIList(); i != nullptr; i = i->getNext())
      for (const Port* p = i->getPList(); p != nullptr; p = p->getNext()) {
        if (isControlPort(p) != control) continue;
        out.append(separator + ("    " + oneLine(portRecord(i, p))));
        separator = ",\n";
      }
  out.append(std::string(*separator == '\n' ? "" : "\n  ") + "],\n");
}

}  // namespace

void Circuit::dumpResultsJson(const JsonRun& run) {
  const std::string fileName = name + ".json";
  std::printf("Writing results to '%s' (JSON format)...\n", fileName.c_str());
  bool written = false;
  try {
    ResultFile out(fileName);
    if (out.open()) {
      out.append("{\n");
      writeField(out, "format_version", FORMAT_VERSION);
      writeField(out, "circuit", name);
      writeField(out, "task", taskRecord(run));
      writeField(out, "notation", notationValue(notation, run));
      writeField(out, "analysis", analysisModeName(analysisMode));
      writePorts(out, *this);
      writeField(out, "summary", summaryRecord(*this));
      writeField(out, "area", beforeAfter(origArea, area));
      writeField(out, "primary_pins", beforeAfter(origNPIOs, getNPIOs()));
      writeField(out, "layout", layoutRecord(run), true);
      out.append("}\n");
      written = out.commit();
    }
  } catch (const std::exception&) {
    // Only running out of memory gets here; the temporary file is gone.
  }
  if (!written) error("Can't write to '%s'!\n", fileName.c_str());
}
