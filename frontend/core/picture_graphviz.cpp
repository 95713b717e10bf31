#include "picture_graphviz.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "engine_runner.h"
#include "picture_values.h"

namespace {

// Plain output measures in inches, so 1.5 there becomes 108 here.
constexpr double kPointsPerInch = 72.0;

// (Texts here are built by appending: GCC 12 at -O3 warns falsely about a literal followed by
// a temporary string.)
std::string nodeId(int node) {
  std::string id = "n";
  id += std::to_string(node);
  return id;
}


// A port's cell of an item's table, or an empty cell (white, as the view leaves it).
std::string portCell(const PictureNode& node, int port, Measure m) {
  if (port < 0) return "<TD BGCOLOR=\"" + hexColour(unratedColour()) + "\"></TD>";
  const PicturePort& p = node.ports[port];
  return "<TD PORT=\"p" + std::to_string(port) + "\" BGCOLOR=\"" + hexColour(portColour(p, m)) +
         "\">" + htmlEscaped(p.name) + "</TD>";
}

std::string itemLabel(const PictureNode& node, Measure m) {
  const std::vector<int> inputs = sidePorts(node, true);
  const std::vector<int> outputs = sidePorts(node, false);
  // The title row has the colour of the weakest port; only port cells have colours below it.
  std::string label = "<<TABLE BORDER=\"1\" CELLBORDER=\"1\" CELLSPACING=\"0\" CELLPADDING=\"2\">"
                      "<TR><TD COLSPAN=\"2\" BGCOLOR=\"" + hexColour(nodeColour(node, m)) + "\"><B>" +
                      htmlEscaped(node.name) + "</B> " + htmlEscaped(node.kind) + "</TD></TR>";
  const std::size_t rows = std::max(inputs.size(), outputs.size());
  for (std::size_t r = 0; r < rows; ++r) {
    label += "<TR>";
    label += portCell(node, r < inputs.size() ? inputs[r] : -1, m);
    label += portCell(node, r < outputs.size() ? outputs[r] : -1, m);
    label += "</TR>";
  }
  return label + "</TABLE>>";
}

std::string nodeLine(const CircuitPicture& picture, int n, Measure m) {
  const PictureNode& node = picture.nodes[n];
  std::string line = "\t";
  line += nodeId(n);
  // A primary node has no table and so no port cells; linkEnd relies on this and names just the
  // node.
  if (node.primary)
    return line + " [shape=box, style=\"rounded,filled\", fillcolor=\"" +
           hexColour(nodeColour(node, m)) + "\", label=<" + htmlEscaped(node.name) + ">];\n";
  return line + " [label=" + itemLabel(node, m) + "];\n";
}

// One end of a link: the node, and for an item the port's cell on the given side.
std::string linkEnd(const CircuitPicture& picture, int node, int port, const char* side) {
  if (picture.nodes[node].primary) return nodeId(node);
  // For example "n3:p1:e": the link touches the east edge of cell p1 in node n3.
  return nodeId(node) + ":p" + std::to_string(port) + ":" + side;
}

std::string linkLine(const CircuitPicture& picture, const PictureLink& link) {
  const PicturePort& from = picture.nodes[link.fromNode].ports[link.fromPort];
  const PicturePort& to = picture.nodes[link.toNode].ports[link.toPort];
  std::string line = "\t";
  line += linkEnd(picture, link.fromNode, link.fromPort, "e");
  line += " -> ";
  line += linkEnd(picture, link.toNode, link.toPort, "w");
  // One end of kind "clk" or "sel" is enough. The dashed style set here comes back in the plain
  // output, where readEdgeLine turns it into LayoutEdge::dashed.
  const bool control = from.kind == "clk" || from.kind == "sel" || to.kind == "clk" ||
                       to.kind == "sel";
  if (control) line += " [style=dashed, color=\"#888888\"]";
  return line + ";\n";
}

// The legend the view shows: the continuous scale from 0 through 0.5 to 1 (two linear
// gradients, as the scale mixes red into yellow and yellow into green), and the keys of the
// ports without values and of the clock and select ports.
std::string legendNode(Measure m) {
  const std::string red = hexColour(valueColour(0.0));
  const std::string yellow = hexColour(valueColour(0.5));
  const std::string green = hexColour(valueColour(1.0));
  auto text = [](const char* t) { return std::string("<TD BORDER=\"0\">") + t + "</TD>"; };
  auto key = [](const Rgb& c) {
    return "<TD BGCOLOR=\"" + hexColour(c) + "\" WIDTH=\"14\" HEIGHT=\"14\"></TD>";
  };
  std::string label = "<<TABLE BORDER=\"0\" CELLBORDER=\"1\" CELLSPACING=\"0\" CELLPADDING=\"3\">"
                      "<TR><TD BORDER=\"0\" COLSPAN=\"9\">" +
                      std::string(measureName(m)) + "</TD></TR><TR>" + text("0") +
                      "<TD BGCOLOR=\"" + red + ":" + yellow + "\" WIDTH=\"100\" HEIGHT=\"14\"></TD>"
                      "<TD BGCOLOR=\"" + yellow + ":" + green + "\" WIDTH=\"100\" HEIGHT=\"14\"></TD>" +
                      text("1") + text("") + key(unknownColour()) + text("no values") +
                      key(unratedColour()) + text("clock, select") + "</TR><TR>" + text("") +
                      "<TD BORDER=\"0\" COLSPAN=\"2\">0.5</TD></TR></TABLE>>";
  return "\tlegend [shape=plain, label=" + label + "];\n";
}

// The fields of a line of plain output: blank-separated words, double-quoted strings (with
// backslash escapes) and HTML-like labels in balanced angle brackets, each one field.
std::vector<std::string> plainFields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t i = 0;
  const std::size_t n = line.size();
  while (i < n) {
    while (i < n && (line[i] == ' ' || line[i] == '\r')) ++i;
    if (i >= n) break;
    std::string field;
    if (line[i] == '"') {
      for (++i; i < n && line[i] != '"'; ++i) {
        // The backslash is dropped and the character after it kept, so an escaped quote does not
        // end the field.
        if (line[i] == '\\' && i + 1 < n) ++i;
        field.push_back(line[i]);
      }
      // Steps over the closing quote. Without one, i passes n and the outer loop ends with the
      // text read so far as the last field.
      ++i;
    } else if (line[i] == '<') {
      // Blanks inside a label belong to it; only the bracket that brings depth back to 0 ends the
      // field, and the outer brackets stay in it.
      int depth = 0;
      for (; i < n; ++i) {
        if (line[i] == '<') ++depth;
        if (line[i] == '>') --depth;
        field.push_back(line[i]);
        if (depth == 0) {
          ++i;
          break;
        }
      }
    } else {
      while (i < n && line[i] != ' ' && line[i] != '\r') field.push_back(line[i++]);
    }
    fields.push_back(field);
  }
  return fields;
}

bool toNumber(const std::string& text, double& value) {
  return parseNumber(text, value) && std::isfinite(value);
}

// The picture node of a name "n<index>", or -1.
int nodeOfName(const std::string& name, int nodeCount) {
  if (name.size() < 2 || name[0] != 'n') return -1;
  int index = -1;
  // The digits must reach the end of the name: "n12" gives 12, while "n12x", a number too large
  // for int and "n-1" all give -1.
  auto [end, ec] = std::from_chars(name.data() + 1, name.data() + name.size(), index);
  if (ec != std::errc() || end != name.data() + name.size() || index < 0 || index >= nodeCount)
    return -1;
  return index;
}

bool readNodeLine(const std::vector<std::string>& f, int nodeCount, double height,
                  PictureLayout& layout) {
  if (f.size() < 6) return false;
  LayoutNode node;
  double x = 0, y = 0, w = 0, h = 0;
  // The numbers are checked before the name, so an unreadable line fails the layout even if its
  // node would be passed over.
  if (!toNumber(f[2], x) || !toNumber(f[3], y) || !toNumber(f[4], w) || !toNumber(f[5], h))
    return false;
  node.node = nodeOfName(f[1], nodeCount);
  if (node.node < 0) return true;  // the legend, or a name of no picture node
  node.x = x * kPointsPerInch;
  // Plain output counts y from the bottom. With height 4 and y 1, both in inches, the centre lies
  // 216 points below the top.
  node.y = (height - y) * kPointsPerInch;
  node.width = w * kPointsPerInch;
  node.height = h * kPointsPerInch;
  layout.nodes.push_back(node);
  return true;
}

bool readEdgeLine(const std::vector<std::string>& f, int nodeCount, double height,
                  PictureLayout& layout) {
  if (f.size() < 4) return false;
  double count = 0;
  // Checked before the cast, since a negative or huge double has no valid conversion; the upper
  // limit also keeps the field arithmetic below from overflowing.
  if (!toNumber(f[3], count) || count < 0 || count > 100000 || count != std::floor(count))
    return false;
  const std::size_t points = static_cast<std::size_t>(count);
  // Four points need 12 fields: the keyword, two names, the count and eight coordinates.
  if (f.size() < 4 + 2 * points) return false;
  LayoutEdge edge;
  edge.fromNode = nodeOfName(f[1], nodeCount);
  edge.toNode = nodeOfName(f[2], nodeCount);
  for (std::size_t p = 0; p < points; ++p) {
    LayoutPoint point;
    if (!toNumber(f[4 + 2 * p], point.x) || !toNumber(f[5 + 2 * p], point.y)) return false;
    point.x *= kPointsPerInch;
    point.y = (height - point.y) * kPointsPerInch;
    edge.points.push_back(point);
  }
  // After the points: an optional label with its place, then style and colour.
  const std::size_t rest = 4 + 2 * points;
  if (f.size() >= rest + 2) {
    // Taken from the end because an optional label adds three fields in between. With four points,
    // style and colour are fields 12 and 13 without a label, 15 and 16 with one.
    edge.dashed = f[f.size() - 2] == "dashed";
    edge.colour = f.back();
  }
  // An edge with an unknown end is dropped, yet its line still counts as readable.
  if (edge.fromNode >= 0 && edge.toNode >= 0) layout.edges.push_back(std::move(edge));
  return true;
}

}  // namespace

std::string htmlEscaped(const std::string& text) {
  std::string out;
  // Each input character is looked at once, so the ampersands written here are not escaped again:
  // "a<b&c" becomes "a&lt;b&amp;c".
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// The results are indices into node.ports, not positions within the side: ports in, out, in give
// {0, 2} for the input side.
std::vector<int> sidePorts(const PictureNode& node, bool inputSide) {
  std::vector<int> ports;
  for (int p = 0; p < static_cast<int>(node.ports.size()); ++p)
    if (node.ports[p].onInputSide() == inputSide) ports.push_back(p);
  return ports;
}

int itemTableRows(const PictureNode& node) {
  // Has to agree with the rows itemLabel writes: 3 inputs and 1 output give 4, a node without
  // ports 1.
  return 1 + static_cast<int>(std::max(sidePorts(node, true).size(), sidePorts(node, false).size()));
}

double shapeMismatch(double width, double height, double windowWidth, double windowHeight) {
  if (!(width > 0) || !(height > 0) || !(windowWidth > 0) || !(windowHeight > 0))
    return std::numeric_limits<double>::infinity();
  return std::fabs(std::log((height / width) / (windowHeight / windowWidth)));
}

std::string pictureDot(const CircuitPicture& picture, const PictureSelection& selection,
                       Measure measure, DotPurpose purpose, LayoutDirection direction) {
  std::string dot = "digraph picture {\n";
  // dot spends most of its time on the network simplex passes that place the ranks and the
  // nodes within them, and on crossing minimisation; one pass each and a tenth of the default
  // crossing work keep a picture of hundreds of items to a second or two at little visible cost.
  // sfdp, which ignores those, would let boxes overlap without "overlap".
  dot += direction == LayoutDirection::TopToBottom ? "\tgraph [rankdir=TB" : "\tgraph [rankdir=LR";
  dot += ", nodesep=0.15, ranksep=0.5, nslimit=1, nslimit1=1, mclimit=0.1, "
         "overlap=prism, fontname=\"Helvetica\"";
  if (purpose == DotPurpose::Export)
    dot += ", labelloc=t, fontsize=14, label=<" + htmlEscaped(picture.circuit) + ": " +
           measureName(measure) + " of every port (" +
           htmlEscaped(selectionSummary(picture, selection)) + ")>";
  dot += "];\n";
  dot += "\tnode [shape=plain, fontname=\"Helvetica\", fontsize=10];\n";
  dot += "\tedge [arrowsize=0.6];\n";
  if (purpose == DotPurpose::Export) dot += legendNode(measure);
  for (int n : selection.nodes) dot += nodeLine(picture, n, measure);
  for (int l : selection.links) dot += linkLine(picture, picture.links[l]);
  return dot + "}\n";
}

const char* layoutProgram(int nodeCount) { return nodeCount <= kDotNodeLimit ? "dot" : "sfdp"; }

bool parsePlainLayout(const std::string& text, int nodeCount, PictureLayout& layout,
                      std::string& problem) {
  // Clears what an earlier reading left, since the readers only append.
  layout = PictureLayout();
  bool haveGraph = false;
  bool stopped = false;
  std::size_t start = 0;
  int lineNumber = 0;
  while (start < text.size() && !stopped) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::vector<std::string> f = plainFields(text.substr(start, end - start));
    start = end + 1;
    ++lineNumber;
    if (f.empty()) continue;
    bool ok = true;
    if (f[0] == "graph") {
      double scale = 0;
      ok = f.size() >= 4 && toNumber(f[1], scale) && toNumber(f[2], layout.width) &&
           toNumber(f[3], layout.height);
      haveGraph = ok;
      // The width is final here, but the height stays in inches until the last line is read,
      // because the node and edge readers subtract inch values from it.
      layout.width *= kPointsPerInch;
    } else if (f[0] == "node") {
      ok = haveGraph && readNodeLine(f, nodeCount, layout.height, layout);
    } else if (f[0] == "edge") {
      ok = haveGraph && readEdgeLine(f, nodeCount, layout.height, layout);
    } else if (f[0] == "stop") {
      stopped = true;
    }
    // After a failure layout still holds the lines read before it, so its contents count only when
    // the result is true.
    if (!ok) {
      problem = "Graphviz's layout cannot be read (line " + std::to_string(lineNumber) + ")";
      return false;
    }
  }
  // The closing "stop" line shows that the output was not cut short.
  if (!haveGraph || !stopped) {
    problem = "Graphviz's layout is incomplete";
    return false;
  }
  layout.height *= kPointsPerInch;
  return true;
}
