// The picture of the open design that the circuit view shows: its items and primary ports as
// nodes, its links as arrows, each port with the values of the last analysis, and the colour
// scale from 0 (red) to 1 (green). A large design is shown reduced to its least testable items
// and their neighbours.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "design_table.h"

// The measure the picture is coloured by.
enum class Measure { Con, Obs, Tst };
// "con", "obs", "tst".
const char* measureName(Measure m);

// The three values of a port from one analysis.
struct PortValues {
  double con = 0.0;
  double obs = 0.0;
  double tst = 0.0;
};
double valueOf(const PortValues& v, Measure m);

struct PicturePort {
  std::string name;  // the port's own name ("i1"); a primary port's node has one port
  std::string kind;  // "in", "out", "inout", "clk", "sel" as written in the design
  long width = 0;
  std::optional<PortValues> values;  // none when the analysis gave none for this port
  // Drawn on the node's input side (every kind but "out").
  bool onInputSide() const { return kind != "out"; }
  // Rated by the colour scale. Clock and select ports are not: the engine gives them no
  // observability, and its text report leaves them out.
  bool rated() const { return kind != "clk" && kind != "sel"; }
};

struct PictureNode {
  std::string name;  // item name, or the primary port's name
  std::string kind;  // "ADD", ..., "SREG" for an item; the port kind for a primary port
  bool primary = false;  // a primary port of the circuit
  std::vector<PicturePort> ports;
};

// One link from a driving port to a driven port.
struct PictureLink {
  int fromNode = 0;
  int fromPort = 0;
  int toNode = 0;
  int toPort = 0;
};

// Where a port is: node and port index.
struct PortRef {
  int node = -1;
  int port = -1;
};

struct CircuitPicture {
  std::string circuit;
  std::vector<PictureNode> nodes;
  std::vector<PictureLink> links;
  int itemCount = 0;  // nodes that are items (the rest are primary ports)
  // Full port names ("add1.i1", "c1.a") to where they are; the first of a repeated name wins.
  std::unordered_map<std::string, PortRef> portIndex;

  PortRef findPort(const std::string& fullName) const;
  // The full name of a port as the engine's reports write it.
  std::string fullPortName(int node, int port) const;
};

// Builds the picture from the rows of a design table. Tokens that are not what a design holds
// are passed over (the engine has reported them); a link naming an unknown port is left out.
CircuitPicture buildPicture(const DesignTable& table);

// Whether a link is drawn. Links from the circuit's clock and select inputs are not: they reach
// every register or multiplexer across the whole depth of a design, which makes the picture
// unreadable and its layout many times slower; the ports they reach show them as cells.
bool drawnLink(const CircuitPicture& picture, const PictureLink& link);

// The weakest value of a node's rated ports in the measure (the value its box is coloured by),
// or none when no rated port has values.
std::optional<double> nodeValue(const PictureNode& node, Measure m);

// An RGB colour.
struct Rgb {
  int r = 0;
  int g = 0;
  int b = 0;
  bool operator==(const Rgb&) const = default;
};
// The colour of a value on the scale: 0 red, 0.5 yellow, 1 green, linear between; values
// outside [0, 1] take the colour of the nearer end.
Rgb valueColour(double value);
// The colour of a node or port without values.
Rgb unknownColour();
// The colour of a port that is not rated (clock, select), and of a node without rated ports.
Rgb unratedColour();
// The colour a port is drawn in: its value's, unknownColour or unratedColour.
Rgb portColour(const PicturePort& port, Measure m);
// The colour a node is drawn in.
Rgb nodeColour(const PictureNode& node, Measure m);
// "#rrggbb".
std::string hexColour(const Rgb& c);

// The part of a picture that is shown.
struct PictureSelection {
  std::vector<int> nodes;  // ascending
  std::vector<int> links;  // ascending; drawn links with both ends shown
  bool reduced = false;
  int chosenItems = 0;     // the least testable items chosen (reduced only)
  int neighbours = 0;      // nodes shown as their neighbours
  int neighboursLeftOut = 0;  // neighbours over the node limit that are not shown
};

// The whole picture.
PictureSelection selectWhole(const CircuitPicture& picture);
// The k least testable items (lowest node value in tst; items without values after those with
// values, ties in design order) with their direct neighbours through drawn links, at most
// maxNodes nodes in all: neighbours are added for the chosen items in their order until the
// limit is reached.
PictureSelection selectLeastTestable(const CircuitPicture& picture, int k, int maxNodes);

// Whether a design of this many items is shown reduced.
bool showsReduced(int itemCount, int threshold);
// The design size above which the picture is reduced (items), measured on this machine: dot
// lays out the whole picture of this size within a few seconds.
constexpr int kFullPictureItemLimit = 300;
// The default number of least testable items of a reduced picture.
constexpr int kDefaultReducedItems = 200;
// The most nodes a reduced picture shows, for k chosen items.
int reducedNodeLimit(int k);

// A sentence saying which picture is shown ("All 4 items and 5 primary ports." or "The 200
// least testable of 2650 items and 152 neighbours ...").
std::string selectionSummary(const CircuitPicture& picture, const PictureSelection& selection);
