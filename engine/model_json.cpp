// The JSON result file "<circuit>.json": one document with everything a script or another
// tool of the project needs from a run, so that none of them has to parse the text reports.
// Its shape is described by docs/results.schema.json; fields are written in the order below.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include <nlohmann/json.hpp>

#include "error.h"
#include "model.h"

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
  switch (t) {
    case IN: return "in";
    case OUT: return "out";
    case INOUT: return "inout";
    case CIN_CLK: return "clk";
    case CIN_SEL: return "sel";
    default: return nullptr;
  }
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

// The rows of ".txt" (items and ports in list order, clock and select ports left out), then
// the clock and select ports in the same order.
Json portRecords(const Circuit& c) {
  Json ports = Json::array();
  for (const bool control : {false, true})
    for (const Item* i = c.getIList(); i != nullptr; i = i->getNext())
      for (const Port* p = i->getPList(); p != nullptr; p = p->getNext())
        if (isControlPort(p) == control) ports.push_back(portRecord(i, p));
  return ports;
}

Json taskRecord(const JsonRun& run) {
  Json t;
  t["number"] = run.task;
  if (run.task == 0) {
    t["notation"] = run.notationArgument;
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

// The document with one top-level field per line and one element per line in the arrays at
// the top (the ports), so that a large circuit stays compact and a small one readable.
std::string documentText(const Json& doc) {
  std::string out = "{";
  const char* fieldSeparator = "\n";
  for (const auto& field : doc.items()) {
    out += fieldSeparator;
    fieldSeparator = ",\n";
    out += "  " + oneLine(field.key()) + ": ";
    const Json& value = field.value();
    if (!value.is_array() || value.empty()) {
      out += oneLine(value);
      continue;
    }
    const char* elementSeparator = "[\n";
    for (const Json& element : value) {
      out += elementSeparator;
      elementSeparator = ",\n";
      out += "    " + oneLine(element);
    }
    out += "\n  ]";
  }
  out += "\n}\n";
  return out;
}

bool writeAll(int fd, const std::string& text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// Writes text to a fresh file beside fileName and renames it over fileName, so that a reader
// never sees a half-written file. The file gets the usual permissions (0666 less the umask).
bool replaceFile(const std::string& fileName, const std::string& text) {
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = ".morvel-" + std::to_string(static_cast<long>(::getpid())) + "-" +
           std::to_string(attempt) + ".json.tmp";
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  bool ok = writeAll(fd, text);
  if (::close(fd) != 0) ok = false;
  if (ok && std::rename(temp.c_str(), fileName.c_str()) != 0) ok = false;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace

void Circuit::dumpResultsJson(const JsonRun& run) {
  const std::string fileName = name + ".json";
  std::printf("Writing results to '%s' (JSON format)...\n", fileName.c_str());
  std::string text;
  try {
    Json doc;
    doc["format_version"] = FORMAT_VERSION;
    doc["circuit"] = name;
    doc["task"] = taskRecord(run);
    doc["notation"] = notationValue(notation, run);
    doc["ports"] = portRecords(*this);
    doc["summary"] = summaryRecord(*this);
    doc["area"] = beforeAfter(origArea, area);
    doc["primary_pins"] = beforeAfter(origNPIOs, getNPIOs());
    doc["layout"] = layoutRecord(run);
    text = documentText(doc);
  } catch (const std::exception&) {
    // Only running out of memory gets here.
    error("Can't write to '%s'!\n", fileName.c_str());
    return;
  }
  if (!replaceFile(fileName, text)) error("Can't write to '%s'!\n", fileName.c_str());
}
