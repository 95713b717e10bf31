// The circuit view's picture as Graphviz sees it: the DOT text of the shown part of a picture,
// the choice of layout program, and the reading of Graphviz's "plain" layout output, from which
// the view draws the picture itself.
#pragma once

#include <string>
#include <vector>

#include "circuit_picture.h"

// What a DOT text is for: the view's layout (read back as "plain" output), or an exported file,
// which carries a title and a legend of the colour scale as well.
enum class DotPurpose { Layout, Export };

// Which way the links run: left to right (inputs at the left, the default), or top to bottom,
// which turns a picture that is much taller than wide on its side.
enum class LayoutDirection { LeftToRight, TopToBottom };

// The DOT text of the selection coloured by the measure. Node n of the picture is named "n<n>";
// an item is a table of its name and kind over its input ports (left) and output ports
// (right), each port a cell "p<index>" in its colour; a primary port is a rounded box. Links
// run from the output side of their source to the input side of their destination; clock and
// select links are dashed and grey.
std::string pictureDot(const CircuitPicture& picture, const PictureSelection& selection,
                       Measure measure, DotPurpose purpose,
                       LayoutDirection direction = LayoutDirection::LeftToRight);

// How far the shape of a picture (width by height) is from the shape of the window it is shown
// in: |log(picture's height/width over the window's)|, 0 for the same shape; an empty size is
// infinitely far.
double shapeMismatch(double width, double height, double windowWidth, double windowHeight);
// A picture whose shape is further than this from the window's is laid out the other way too
// (when dot lays it out), and the closer shape is shown: twice as tall (or as wide) as the
// window's shape.
constexpr double kShapeMismatchLimit = 0.6931471805599453;  // log 2

// The Graphviz program that lays out a picture of this many nodes: "dot" (layered, readable)
// up to kDotNodeLimit, else "sfdp" (force-directed, fast on large graphs). dot grows fastest on
// long chains: 400 boxes of a pipeline take it about 3.4 s, 600 about 16 s (sfdp 0.3 s).
const char* layoutProgram(int nodeCount);
constexpr int kDotNodeLimit = 400;

// Text escaped for a DOT HTML-like label (& < > ").
std::string htmlEscaped(const std::string& text);

// Graphviz's "plain" layout, in points (1/72 inch) with y growing downwards, as the view draws.
struct LayoutPoint {
  double x = 0.0;
  double y = 0.0;
};
struct LayoutNode {
  int node = -1;  // index in the picture
  double x = 0.0, y = 0.0;  // centre
  double width = 0.0, height = 0.0;
};
struct LayoutEdge {
  int fromNode = -1;
  int toNode = -1;
  std::vector<LayoutPoint> points;  // B-spline control points, 3k + 1 of them
  bool dashed = false;
  std::string colour;
};
struct PictureLayout {
  double width = 0.0;
  double height = 0.0;
  std::vector<LayoutNode> nodes;
  std::vector<LayoutEdge> edges;
};

// Reads "plain" output; false (with problem set) when the text is not a complete layout. Nodes
// and edges whose names are not "n<index>" of a picture node below nodeCount are passed over.
bool parsePlainLayout(const std::string& text, int nodeCount, PictureLayout& layout,
                      std::string& problem);

// The rows of an item's table in the picture: the title row and one row per port pair.
int itemTableRows(const PictureNode& node);
// The ports of a node on its input and output sides, in design order.
std::vector<int> sidePorts(const PictureNode& node, bool inputSide);
