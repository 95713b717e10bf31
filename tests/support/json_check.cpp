/*
 * Cross-checks the JSON result of a run against a JSON schema and against the .txt, .pro and .par
 * reports of the same run. checkRunFiles validates the parsed document through schemaProblems
 * first and stops if that finds anything, because its later lookups rely on the fields being
 * there. Small readers turn the reports into text fields, and measures from the JSON are printed
 * in the report's own format to be compared with them as text. The last checks hold the scan
 * chains against the area, pin and port figures of the JSON itself.
 */
#include "json_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "model.h"
#include "test_support.h"

using testsupport::readFile;
using testsupport::splitLines;
using Json = nlohmann::json;

namespace jsoncheck {

namespace {

// ---------------------------------------------------------------------------------------------
// The schema's structure, checked with the keywords the schema uses (a test below makes sure
// it uses no other): type, const, enum, required, properties, items, oneOf.

bool hasType(const Json& v, const Json& type) {
  // get_ref throws when type is not a string, so a list of types has to be passed one element at a
  // time.
  const std::string& t = type.get_ref<const std::string&>();
  if (t == "object") return v.is_object();
  if (t == "array") return v.is_array();
  if (t == "string") return v.is_string();
  // Goes by how the number was parsed: 3 is an integer, while 3.0 is a float and passes only as
  // "number".
  if (t == "integer") return v.is_number_integer();
  if (t == "number") return v.is_number();
  if (t == "boolean") return v.is_boolean();
  if (t == "null") return v.is_null();
  return false;
}

// Where a value stands in the document ($.ports[3].width), written out only for a problem.
struct Where {
  // Points at the caller's Where, which lives on the stack of the checkSchema recursion, so a
  // Where is valid only during the call it is passed to. The root has no parent.
  const Where* parent = nullptr;
  const std::string* key = nullptr;  // a field, or
  size_t index = 0;                  // an element
  std::string text() const {
    if (parent == nullptr) return "$";
    return parent->text() + (key != nullptr ? "." + *key : "[" + std::to_string(index) + "]");
  }
};

// Appends to problems without clearing it. Each keyword is tested with contains first, since
// operator[] on a const Json needs the key to exist. Fields of v that "properties" does not list
// go unreported.
void checkSchema(const Json& v, const Json& schema, const Where& at, std::vector<std::string>& problems) {
  if (schema.contains("oneOf")) {
    int matching = 0;
    for (const Json& branch : schema["oneOf"]) {
      // A list of its own for each branch keeps the mismatches of rejected branches out of the
      // result. Two matching branches are as wrong as none.
      std::vector<std::string> branchProblems;
      checkSchema(v, branch, at, branchProblems);
      if (branchProblems.empty()) ++matching;
    }
    if (matching != 1) problems.push_back(at.text() + ": matches " + std::to_string(matching) + " of oneOf");
  }
  if (schema.contains("type")) {
    const Json& t = schema["type"];
    bool ok = t.is_string() && hasType(v, t);
    // A list of types accepts v when one of them fits, so ["string","null"] takes a null.
    if (t.is_array())
      for (const Json& each : t) ok = ok || hasType(v, each);
    if (!ok) {
      problems.push_back(at.text() + ": " + v.dump() + " is not of type " + t.dump());
      // The remaining keywords assume the right type and would only add follow-on problems.
      return;
    }
  }
  if (schema.contains("const") && v != schema["const"])
    problems.push_back(at.text() + ": " + v.dump() + " is not " + schema["const"].dump());
  if (schema.contains("enum")) {
    bool listed = false;
    for (const Json& e : schema["enum"]) listed = listed || v == e;
    if (!listed) problems.push_back(at.text() + ": " + v.dump() + " is not one of " + schema["enum"].dump());
  }
  if (v.is_object() && schema.contains("required"))
    for (const Json& key : schema["required"])
      if (!v.contains(key.get_ref<const std::string&>()))
        problems.push_back(at.text() + ": " + key.dump() + " missing");
  // An absent field is skipped here; "required" alone decides whether it may be missing.
  if (v.is_object() && schema.contains("properties"))
    for (const auto& [key, sub] : schema["properties"].items())
      if (v.contains(key)) checkSchema(v[key], sub, Where{&at, &key, 0}, problems);
  if (v.is_array() && schema.contains("items"))
    for (size_t i = 0; i < v.size(); ++i) checkSchema(v[i], schema["items"], Where{&at, nullptr, i}, problems);
}

// ---------------------------------------------------------------------------------------------
// The text reports of the same run.

std::string printed(const char* format, double v) {
  // Rounding through the report's format lets a full-precision JSON number match the report:
  // 0.1234567 with "%lf" gives "0.123457". Text beyond 63 characters would be cut off.
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

// The three measures stay as the text of the report, for comparison with the output of printed.
struct TxtRow {
  std::string name;
  long width = 0;
  std::string con, obs, tst;
};

// The counts start at -1, so a report without its "#Nodes" line does not pass for one that counted
// zero.
struct TxtReport {
  std::vector<TxtRow> rows;
  long N = -1, CN = -1, ON = -1, TN = -1;
  std::string GC, GO, GT;
};

// Splits "a b c" at its last n blanks: the text before them and the n words after.
std::vector<std::string> lastWords(const std::string& line, int n) {
  // Yields n + 1 parts, or none when the line has fewer than n blanks. Working from the right
  // leaves blanks in the first part alone: "a b c" with n = 1 gives "a b" and "c".
  std::vector<std::string> parts;
  std::string rest = line;
  for (int i = 0; i < n; ++i) {
    const size_t blank = rest.rfind(' ');
    if (blank == std::string::npos) return {};
    parts.insert(parts.begin(), rest.substr(blank + 1));
    rest = rest.substr(0, blank);
  }
  parts.insert(parts.begin(), rest);
  return parts;
}

TxtReport readTxt(const std::string& text) {
  TxtReport r;
  const std::vector<std::string> lines = splitLines(text);
  // The first four lines are skipped; rows and totals are read from the fifth on.
  for (size_t i = 4; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.rfind("#Nodes(Total=", 0) == 0) {
      // The starred conversions read the percentages without storing them, so only the four counts
      // need arguments.
      std::sscanf(line.c_str(), "#Nodes(Total=%ld) C(%ld/%*f%%) O(%ld/%*f%%) T(%ld/%*f%%)", &r.N, &r.CN,
                  &r.ON, &r.TN);
      continue;
    }
    if (line.rfind("GlobalMeasures ", 0) == 0) {
      const std::vector<std::string> w = lastWords(line, 3);
      r.GC = w[1];
      r.GO = w[2];
      r.GT = w[3];
      continue;
    }
    const std::vector<std::string> w = lastWords(line, 3);
    // The last parenthesis separates name and width: "c1.a(8)" gives "c1.a" and 8, as atol stops
    // at the closing one.
    const size_t open = w.empty() ? std::string::npos : w[0].rfind('(');
    if (open == std::string::npos) {
      ADD_FAILURE() << "unexpected .txt line: " << line;
      continue;
    }
    r.rows.push_back({w[0].substr(0, open), std::atol(w[0].c_str() + open + 1), w[1], w[2], w[3]});
  }
  return r;
}


// ".pro" sources of the ports of items (not of the circuit's own ports): full name ->
// (controllability source, observability source), "-" for none.
std::map<std::string, std::pair<std::string, std::string>> readProSources(const std::string& text) {
  std::map<std::string, std::pair<std::string, std::string>> sources;
  for (const std::string& line : splitLines(text)) {
    if (line.rfind("U ", 0) == 0) continue;
    // The first four characters are dropped before splitting, so that w[0] is the bare port name
    // used as the key.
    const std::vector<std::string> w = lastWords(line.substr(4), 2);
    if (w.size() != 3) continue;
    // Cuts a source at its last parenthesis. Without one, rfind gives npos and the whole word
    // stays, which is how "-" comes through unchanged.
    auto sourceName = [](const std::string& s) { return s.substr(0, s.rfind('(')); };
    // When a name occurs twice, the later line replaces the earlier one.
    sources[w[0]] = {sourceName(w[1]), sourceName(w[2])};
  }
  return sources;
}

// The JSON writes a missing source as null where ".pro" has "-".
Json sourceValue(const std::string& proName) { return proName == "-" ? Json(nullptr) : Json(proName); }

size_t registersIn(const Json& chains) {
  size_t n = 0;
  for (const Json& chain : chains) n += chain["registers"].size();
  return n;
}

}  // namespace

std::vector<std::string> readPar(const std::string& text) {
  // Splitting from the right lets the quoted notation contain blanks. An empty text has too few
  // blanks and ends in the empty result below.
  std::vector<std::string> w = lastWords(text.substr(0, text.size() - 1), 7);  // final blank
  if (w.size() != 8 || w[0].size() < 2) return {};
  w[0] = w[0].substr(1, w[0].size() - 2);
  return w;
}

// Parsed on the first call and kept for the rest of the program, so the returned reference stays
// valid.
const Json& resultsSchema() {
  static const Json schema = Json::parse(readFile(RESULTS_SCHEMA_PATH));
  return schema;
}

std::vector<std::string> schemaProblems(const Json& doc) {
  std::vector<std::string> problems;
  checkSchema(doc, resultsSchema(), Where{}, problems);
  return problems;
}

void checkRunFiles(const std::string& dir, const std::string& circuit, int task,
                   const std::string& notationArg, const std::string& label) {
  // Adds label to each failure reported below, which tells apart runs checked in one test.
  SCOPED_TRACE(label);
  const std::string base = dir + "/" + circuit;
  const Json doc = Json::parse(readFile(base + ".json"));  // strict: throws on invalid UTF-8
  const std::vector<std::string> problems = schemaProblems(doc);
  // The message is evaluated only on failure, so front() is not called on an empty list.
  EXPECT_TRUE(problems.empty()) << problems.front();
  if (!problems.empty()) return;
  EXPECT_EQ(doc["circuit"], circuit);
  EXPECT_EQ(doc["task"]["number"], task);

  // Ports: the ".txt" rows in their order, then the clock and select ports.
  const TxtReport txt = readTxt(readFile(base + ".txt"));
  const Json& ports = doc["ports"];
  // Ends the function on failure, as the rows are matched to the ports by index.
  ASSERT_GE(ports.size(), txt.rows.size());
  for (size_t i = 0; i < ports.size(); ++i) {
    const Json& p = ports[i];
    const std::string kind = p["port_kind"];
    const bool control = kind == "clk" || kind == "sel";
    // Checks the order both ways: with 10 rows, ports 0 to 9 must not be clock or select ports and
    // all from 10 on must be.
    EXPECT_EQ(control, i >= txt.rows.size()) << p["name"];
    if (i >= txt.rows.size()) continue;
    const TxtRow& row = txt.rows[i];
    EXPECT_EQ(p["name"], row.name);
    EXPECT_EQ(p["width"], row.width) << row.name;
    EXPECT_EQ(printed("%lf", p["con"]), row.con) << row.name;
    EXPECT_EQ(printed("%lf", p["obs"]), row.obs) << row.name;
    EXPECT_EQ(printed("%lf", p["tst"]), row.tst) << row.name;
    const std::string name = p["name"];
    // rfind from position 0 is a prefix test: port "add1.i1" must belong to item "add1".
    EXPECT_EQ(name.rfind(p["item"].get<std::string>() + ".", 0), 0u) << name;
  }

  const Json& s = doc["summary"];
  EXPECT_EQ(s["N"], txt.N);
  EXPECT_EQ(s["CN"], txt.CN);
  EXPECT_EQ(s["ON"], txt.ON);
  EXPECT_EQ(s["TN"], txt.TN);
  EXPECT_EQ(printed("%lf", s["GC"]), txt.GC);
  EXPECT_EQ(printed("%lf", s["GO"]), txt.GO);
  EXPECT_EQ(printed("%lf", s["GT"]), txt.GT);

  // Sources as in ".pro".
  const auto sources = readProSources(readFile(base + ".pro"));
  for (const Json& p : ports) {
    // The circuit's own ports are left out because readProSources does not collect their sources.
    if (p["item_kind"] == "CIR") continue;
    auto it = sources.find(p["name"]);
    if (it == sources.end()) continue;  // a name a ".pro" line cannot tell apart
    EXPECT_EQ(p["con_source"], sourceValue(it->second.first)) << p["name"];
    EXPECT_EQ(p["obs_source"], sourceValue(it->second.second)) << p["name"];
  }

  // ".par": notation, size, overheads and fitness.
  const std::vector<std::string> par = readPar(readFile(base + ".par"));
  // Fields up to par[7] are read below, so a malformed line has to end the function here.
  ASSERT_EQ(par.size(), 8u) << readFile(base + ".par");
  // Only a notation that is given can be compared; whether it had to be given is checked further
  // down.
  if (doc["notation"].is_string()) {
    EXPECT_EQ(doc["notation"], par[0]);
  }
  EXPECT_EQ(std::to_string(s["N"].get<long>()), par[1]);
  EXPECT_EQ(printed("%3.3lf", s["GT"]), par[2]);
  // The percentages are recomputed from the before and after figures, which ties those figures to
  // the printed overheads.
  EXPECT_EQ(printed("%3.3lf", overheadPercent(doc["primary_pins"]["after"], doc["primary_pins"]["before"])),
            par[5]);
  EXPECT_EQ(printed("%3.3lf", overheadPercent(doc["area"]["after"], doc["area"]["before"])), par[6]);
  const Json& layout = doc["layout"];
  if (task == 1) {
    EXPECT_EQ(printed("%3.3lf", layout["fitness"]), par[7]);
  } else {
    EXPECT_FALSE(layout.contains("fitness"));
  }

  // The layout is what the circuit carries: 40 area units per scan register, one SCAN_MODE pin
  // and two pins per chain, the chains' pins among the ports, and every register a scan register.
  const Json& chains = layout["chains"];
  const long nRegs = static_cast<long>(registersIn(chains));
  const long nChains = static_cast<long>(chains.size());
  // For example, 5 registers in 2 chains must add 200 area units and 1 + 2 * 2 = 5 pins; without
  // chains no pin is added.
  EXPECT_EQ(doc["area"]["after"].get<long>() - doc["area"]["before"].get<long>(), 40 * nRegs);
  EXPECT_EQ(doc["primary_pins"]["after"].get<long>() - doc["primary_pins"]["before"].get<long>(),
            nChains > 0 ? 1 + 2 * nChains : 0);
  // Collected before the chains are checked. As sets they fold the several ports of one register
  // into a single item name, so count gives 0 or 1.
  std::set<std::string> portNames, scanRegisters;
  for (const Json& p : ports) {
    portNames.insert(p["name"].get<std::string>());
    if (p["item_kind"] == "SREG") scanRegisters.insert(p["item"].get<std::string>());
  }
  for (long c = 0; c < nChains; ++c) {
    EXPECT_EQ(chains[c]["scan_in"], "SCAN_IN" + std::to_string(c));
    EXPECT_EQ(chains[c]["scan_out"], "SCAN_OUT" + std::to_string(c));
    EXPECT_EQ(portNames.count(circuit + ".SCAN_IN" + std::to_string(c)), 1u) << c;
    EXPECT_FALSE(chains[c]["registers"].empty());
    for (const Json& r : chains[c]["registers"]) EXPECT_EQ(scanRegisters.count(r), 1u) << r;
  }
  // The notation is given exactly when ".par"'s notation names every register of the layout.
  const std::string& parNotation = par[0];
  // Each digit stands for one register and dots only separate: "12.3" has 4 - 1 = 3 digits and
  // fits a layout of 3 registers. With other characters in it, the JSON notation must not be a
  // string.
  const bool onlyDigitsAndDots = parNotation.find_first_not_of("0123456789.") == std::string::npos;
  const long digits = static_cast<long>(parNotation.size()) -
                      static_cast<long>(std::count(parNotation.begin(), parNotation.end(), '.'));
  EXPECT_EQ(doc["notation"].is_string(), onlyDigitsAndDots && digits == nRegs) << parNotation;
  if (task == 1) {
    EXPECT_EQ(layout["scan_type"], doc["task"]["scan_type"] == 1 ? "ordered" : "unordered");
  }
  if (task == 0) {
    // Task 0 takes its layout from the argument: "-1" asks for no scan, and other notations must
    // come back unchanged with an ordered layout.
    EXPECT_EQ(doc["task"]["notation"], notationArg);
    EXPECT_EQ(layout["scan_type"], notationArg == "-1" ? "none" : "ordered");
    // A notation of the command line names every register of its layout.
    EXPECT_EQ(doc["notation"], notationArg == "-1" ? "" : notationArg);
  }
}

}  // namespace jsoncheck
