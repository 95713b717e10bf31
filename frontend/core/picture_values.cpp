/*
 * Turns an engine's result file into a map from full port name to three numbers, copies those
 * numbers onto the ports of a circuit picture, and renders them as text. readAnalysisValues picks
 * the file: it tries the JSON reader first and falls back to the text reader, both loading the
 * file through one helper. Each reader sets the source and file only on success and reports a
 * failure through the problem text. applyValues then joins the map to the picture by full port
 * name, and must run before the tool tip functions, which read only the picture.
 */
#include "picture_values.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "engine_runner.h"

#if __has_include(<nlohmann/json.hpp>)
#include <nlohmann/json.hpp>
#define VARDEX_PICTURE_JSON 1
#endif

namespace {

namespace fs = std::filesystem;

// The larger result files are read whole; anything bigger than this is not an engine's file
// for a design the front end can open.
constexpr std::uintmax_t kLargestResultFile = 512u * 1024u * 1024u;

bool readWholeFile(const std::string& path, std::string& text, std::string& problem) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    problem = "'" + path + "' is not there";
    return false;
  }
  // On an error file_size returns the largest uintmax_t, so a file whose size cannot be found is
  // refused here too.
  if (fs::file_size(path, ec) > kLargestResultFile) {
    problem = "'" + path + "' is too large";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    problem = "'" + path + "' cannot be read";
    return false;
  }
  // An empty file makes the insertion below set the buffer's fail bit, but str() still gives an
  // empty text, which the callers then judge.
  std::ostringstream buffer;
  buffer << in.rdbuf();
  text = buffer.str();
  return true;
}

// '\r' counts as blank because files are opened in binary mode: a line ending in CRLF still
// carries it after getline.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The blank-separated fields of a line.
std::vector<std::string> fieldsOf(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isBlank(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !isBlank(line[i])) ++i;
    // Trailing blanks leave i equal to start at the end of the line, and no empty field may be
    // added for them.
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

// A port row of the text report: "name(width) con obs tst".
bool parsePortRow(const std::string& line, std::string& name, PortValues& v) {
  std::vector<std::string> fields = fieldsOf(line);
  if (fields.size() != 4) return false;
  // The last '(' splits name from width, so "add1.i1(8)" gives "add1.i1"; a field starting with
  // its only '(' has no name and is refused. The width itself is not checked.
  const std::size_t open = fields[0].rfind('(');
  if (open == std::string::npos || open == 0 || fields[0].back() != ')') return false;
  double con = 0.0, obs = 0.0, tst = 0.0;
  if (!parseNumber(fields[1], con) || !parseNumber(fields[2], obs) ||
      !parseNumber(fields[3], tst))
    return false;
  if (!std::isfinite(con) || !std::isfinite(obs) || !std::isfinite(tst)) return false;
  name = fields[0].substr(0, open);
  v = PortValues{con, obs, tst};
  return true;
}

std::string threeDecimals(double x) {
  char text[64];
  // The front end keeps the "C" numeric locale, so the separator is '.'.
  std::snprintf(text, sizeof text, "%.3f", x);
  return text;
}

#ifdef VARDEX_PICTURE_JSON
// The value is stored before the finite test, so on false it may hold a number the caller must not
// use.
bool finiteNumber(const nlohmann::json& record, const char* key, double& value) {
  auto it = record.find(key);
  if (it == record.end() || !it->is_number()) return false;
  value = it->get<double>();
  return std::isfinite(value);
}
#endif

}  // namespace

bool readJsonValues(const std::string& path, PictureValues& values) {
#ifdef VARDEX_PICTURE_JSON
  std::string text;
  if (!readWholeFile(path, text, values.problem)) return false;
  // With no callback and exceptions off, malformed text yields a discarded value instead of a
  // throw.
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  // The order matters: "ports" must be known to exist before doc["ports"], which would insert a
  // null member into an object lacking it.
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("format_version") ||
      !doc.contains("ports") || !doc["ports"].is_array()) {
    values.problem = "'" + path + "' is not an engine JSON";
    return false;
  }
  for (const nlohmann::json& record : doc["ports"]) {
    if (!record.is_object()) continue;
    auto name = record.find("name");
    PortValues v;
    if (name == record.end() || !name->is_string() || !finiteNumber(record, "con", v.con) ||
        !finiteNumber(record, "obs", v.obs) || !finiteNumber(record, "tst", v.tst))
      continue;
    // When a name occurs twice, the later record wins.
    values.ports.insert_or_assign(name->get<std::string>(), v);
  }
  if (auto mode = doc.find("analysis"); mode != doc.end() && mode->is_string())
    values.analysis = mode->get<std::string>();
  values.source = PictureValues::Source::Json;
  values.file = path;
  values.problem.clear();
  return true;
#else
  values.problem = "this vardex is built without JSON support ('" + path + "' not read)";
  return false;
#endif
}

bool readTextValues(const std::string& path, PictureValues& values) {
  std::string text;
  if (!readWholeFile(path, text, values.problem)) return false;
  std::istringstream in(text);
  std::string line;
  bool globals = false;
  while (std::getline(in, line)) {
    if (line.rfind("GlobalMeasures", 0) == 0) globals = true;
    std::string name;
    PortValues v;
    if (parsePortRow(line, name, v)) values.ports.insert_or_assign(name, v);
  }
  // A report with global measures but no port rows is accepted with an empty map. Entries already
  // in the map would count as rows, so callers pass an empty one.
  if (values.ports.empty() && !globals) {
    values.problem = "'" + path + "' is not a testability report";
    return false;
  }
  values.source = PictureValues::Source::Text;
  values.file = path;
  values.problem.clear();
  return true;
}

PictureValues readAnalysisValues(const std::string& folder, const std::string& circuit) {
  PictureValues values;
  const fs::path base = fs::path(folder.empty() ? "." : folder);
  std::error_code ec;
  if (!fs::is_regular_file(base / (circuit + ".par"), ec)) {
    values.problem = "the design has no analysis results ('" + circuit +
                     ".par' is missing: the engine did not analyse it)";
    return values;
  }
  const std::string json = (base / (circuit + ".json")).string();
  if (fs::exists(json, ec) && readJsonValues(json, values)) return values;
  // Stays empty when there is no JSON file, since the reader is then not called.
  const std::string jsonProblem = values.problem;
  values = PictureValues();
  if (readTextValues((base / (circuit + ".txt")).string(), values)) return values;
  // The search text must match readWholeFile's message. An unreadable JSON is reported before the
  // text report's problem, joined by "; ", while an absent one goes unmentioned.
  if (!jsonProblem.empty() && jsonProblem.find("is not there") == std::string::npos)
    values.problem = jsonProblem + "; " + values.problem;
  return values;
}

int applyValues(CircuitPicture& picture, const PictureValues& values) {
  int matched = 0;
  for (int n = 0; n < static_cast<int>(picture.nodes.size()); ++n) {
    PictureNode& node = picture.nodes[n];
    for (int p = 0; p < static_cast<int>(node.ports.size()); ++p) {
      auto it = values.ports.find(picture.fullPortName(n, p));
      if (it == values.ports.end()) {
        // Clears what an earlier call left, so a port never shows numbers from a previous
        // analysis.
        node.ports[p].values.reset();
        continue;
      }
      node.ports[p].values = it->second;
      ++matched;
    }
  }
  return matched;
}

std::string valueText(const std::optional<PortValues>& values, Measure m) {
  return values ? threeDecimals(valueOf(*values, m)) : std::string("-");
}

// Both indices must be in range; they are used unchecked.
std::string portToolTip(const CircuitPicture& picture, int node, int port) {
  const PicturePort& p = picture.nodes[node].ports[port];
  std::string line = picture.fullPortName(node, port) + " (" + p.kind + ", " +
                     std::to_string(p.width) + "): ";
  if (!p.values) return line + "no values";
  return line + "con " + valueText(p.values, Measure::Con) + ", obs " +
         valueText(p.values, Measure::Obs) + ", tst " + valueText(p.values, Measure::Tst);
}

std::string nodeToolTip(const CircuitPicture& picture, int node) {
  const PictureNode& n = picture.nodes[node];
  std::string text = n.primary ? "primary port " + picture.circuit + "." + n.name
                               : n.name + " (" + n.kind + ")";
  for (int p = 0; p < static_cast<int>(n.ports.size()); ++p) {
    // The break goes before each port line, so the text has no trailing newline.
    text += '\n';
    text += portToolTip(picture, node, p);
  }
  return text;
}
