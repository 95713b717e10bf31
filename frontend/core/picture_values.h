// The port values that colour the circuit view: read from the engine's result files of the last
// analysis in the working directory, "<circuit>.json" when the engine wrote one, else the text
// report "<circuit>.txt".
#pragma once

#include <string>
#include <unordered_map>

#include "circuit_picture.h"

struct PictureValues {
  enum class Source { None, Json, Text };
  Source source = Source::None;
  std::string file;  // the file the values came from
  // Full port names ("add1.i1") to their values.
  std::unordered_map<std::string, PortValues> ports;
  // The analysis mode the engine recorded ("seed", "sequential"; empty when the file does not
  // say).
  std::string analysis;
  // Why there are no values (empty when there are).
  std::string problem;
};

// Reads the values of a JSON result file; false (with problem set) when the file cannot be
// read or is not an engine JSON. Port records without three numbers are passed over.
bool readJsonValues(const std::string& path, PictureValues& values);
// Reads the port rows of a text report ("name(width) con obs tst"); false (with problem set)
// when the file cannot be read or holds no port row and no global measures.
bool readTextValues(const std::string& path, PictureValues& values);

// The values of the last analysis of circuit in folder. The engine removes "<circuit>.par"
// before each run and writes it only when the analysis succeeds, so without it the other
// result files are stale or absent and no values are taken.
PictureValues readAnalysisValues(const std::string& folder, const std::string& circuit);

// Gives every port of the picture its values (none where the values lack the port); returns
// how many ports got values.
int applyValues(CircuitPicture& picture, const PictureValues& values);

// The text of a value with three decimals, '.' as separator ("0.988"), or "-" for none.
std::string valueText(const std::optional<PortValues>& values, Measure m);
// A port's tool tip line: "add1.i1 (in, 8): con 1.000, obs 0.384, tst 0.692".
std::string portToolTip(const CircuitPicture& picture, int node, int port);
// A node's tool tip: its name and kind, then one line per port.
std::string nodeToolTip(const CircuitPicture& picture, int node);
