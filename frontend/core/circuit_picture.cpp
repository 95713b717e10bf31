/*
 * Turns the rows of a design table into a graph of nodes, ports and links, then picks which part
 * of it to draw and in which colours. buildPicture creates the nodes, indexes their ports by full
 * name and resolves the link rows through that index, in that order. The selection functions leave
 * the picture unchanged and return positions in its node and link lists, so a selection is valid
 * only for the picture it was made from. Colours and ranking both rest on nodeValue, which reads
 * port values that buildPicture does not set.
 */
#include "circuit_picture.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

// A port token "name(kind,width)"; false when the token is not one.
bool parsePortToken(const std::string& token, PicturePort& port) {
  // Each search starts where the previous one hit, so the three marks must come in order:
  // "a(in,8)" gives positions 1, 4 and 6. A failed search restarts from 0, which is harmless
  // because the test below rejects the token anyway.
  const std::size_t open = token.find('(');
  const std::size_t comma = token.find(',', open == std::string::npos ? 0 : open);
  const std::size_t close = token.find(')', comma == std::string::npos ? 0 : comma);
  if (open == std::string::npos || open == 0 || comma == std::string::npos ||
      close == std::string::npos)
    return false;
  port.name = token.substr(0, open);
  port.kind = token.substr(open + 1, comma - open - 1);
  long width = 0;
  const char* first = token.data() + comma + 1;
  const char* last = token.data() + close;
  auto [end, ec] = std::from_chars(first, last, width);
  // The whole text between comma and bracket must be a number; "8x" gives width 0, yet the token
  // still counts as a port.
  port.width = (ec == std::errc() && end == last) ? width : 0;
  return true;
}

// An item token "name(TYPE)": sets name and kind; false when the token is not one.
bool parseItemToken(const std::string& token, std::string& name, std::string& kind) {
  const std::size_t open = token.find('(');
  // An empty token has no bracket, so the first test ends the check before back() could be called
  // on it.
  if (open == std::string::npos || open == 0 || token.back() != ')') return false;
  name = token.substr(0, open);
  kind = token.substr(open + 1, token.size() - open - 2);
  return !kind.empty();
}

// try_emplace keeps an existing entry, so when two ports share a full name the first one in node
// order is found.
void indexPorts(CircuitPicture& picture, int node) {
  const PictureNode& n = picture.nodes[node];
  for (int p = 0; p < static_cast<int>(n.ports.size()); ++p)
    picture.portIndex.try_emplace(picture.fullPortName(node, p), PortRef{node, p});
}

// Each primary port becomes a node of its own with exactly one port. itemCount is not raised here,
// and selectionSummary relies on that to tell the two sorts of node apart.
void addPrimaryPorts(CircuitPicture& picture, const DesignTable::Row& row) {
  for (std::size_t t = 2; t < row.size(); ++t) {
    PicturePort port;
    if (!parsePortToken(row[t], port)) continue;
    PictureNode node;
    node.name = port.name;
    node.kind = port.kind;
    node.primary = true;
    node.ports.push_back(port);
    picture.nodes.push_back(std::move(node));
  }
}

// A row without a valid item token is dropped whole, while a bad port token loses only that port.
void addItem(CircuitPicture& picture, const DesignTable::Row& row) {
  PictureNode node;
  if (row.size() < 2 || !parseItemToken(row[1], node.name, node.kind)) return;
  for (std::size_t t = 2; t < row.size(); ++t) {
    PicturePort port;
    if (parsePortToken(row[t], port)) node.ports.push_back(port);
  }
  picture.nodes.push_back(std::move(node));
  ++picture.itemCount;
}

// The first name is the source and each later one a target, so a row with three targets gives
// three links. An unknown source drops the row, an unknown target only its own link.
void addLinks(CircuitPicture& picture, const DesignTable::Row& row) {
  if (row.size() < 2) return;
  const PortRef from = picture.findPort(row[1]);
  if (from.node < 0) return;
  for (std::size_t t = 2; t < row.size(); ++t) {
    if (row[t] == "->") continue;
    const PortRef to = picture.findPort(row[t]);
    if (to.node < 0) continue;
    picture.links.push_back(PictureLink{from.node, from.port, to.node, to.port});
  }
}

// A node's rank for the reduced picture: its testability, items without values last.
double rankValue(const PictureNode& node) {
  std::optional<double> v = nodeValue(node, Measure::Tst);
  return v ? *v : 2.0;
}

// Clamping comes before rounding, so the result stays within 0 to 255.
int clampChannel(double x) {
  return static_cast<int>(std::lround(std::clamp(x, 0.0, 255.0)));
}

Rgb mix(const Rgb& a, const Rgb& b, double t) {
  return Rgb{clampChannel(a.r + (b.r - a.r) * t), clampChannel(a.g + (b.g - a.g) * t),
             clampChannel(a.b + (b.b - a.b) * t)};
}

// The drawn links of every node, both directions.
std::vector<std::vector<int>> linksByNode(const CircuitPicture& picture) {
  std::vector<std::vector<int>> byNode(picture.nodes.size());
  for (int l = 0; l < static_cast<int>(picture.links.size()); ++l) {
    const PictureLink& link = picture.links[l];
    if (!drawnLink(picture, link)) continue;
    byNode[link.fromNode].push_back(l);
    // A link from a node to itself is listed once, not twice.
    if (link.toNode != link.fromNode) byNode[link.toNode].push_back(l);
  }
  return byNode;
}

// Fills in the links between shown nodes, with the nodes sorted.
void finishSelection(const CircuitPicture& picture, const std::vector<char>& shown,
                     PictureSelection& selection) {
  for (int n = 0; n < static_cast<int>(picture.nodes.size()); ++n)
    if (shown[n]) selection.nodes.push_back(n);
  for (int l = 0; l < static_cast<int>(picture.links.size()); ++l) {
    const PictureLink& link = picture.links[l];
    if (shown[link.fromNode] && shown[link.toNode] && drawnLink(picture, link))
      selection.links.push_back(l);
  }
}

std::string plural(int count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

const char* measureName(Measure m) {
  switch (m) {
    case Measure::Con: return "con";
    case Measure::Obs: return "obs";
    case Measure::Tst: return "tst";
  }
  return "tst";
}

double valueOf(const PortValues& v, Measure m) {
  switch (m) {
    case Measure::Con: return v.con;
    case Measure::Obs: return v.obs;
    case Measure::Tst: return v.tst;
  }
  return v.tst;
}

// An unknown name gives a default PortRef; addLinks recognises it by a negative node.
PortRef CircuitPicture::findPort(const std::string& fullName) const {
  auto it = portIndex.find(fullName);
  return it == portIndex.end() ? PortRef{} : it->second;
}

// Primary ports are named after the circuit, so the circuit name must be set before the ports are
// indexed.
std::string CircuitPicture::fullPortName(int node, int port) const {
  const PictureNode& n = nodes[node];
  const std::string& owner = n.primary ? circuit : n.name;
  return owner + "." + n.ports[port].name;
}

CircuitPicture buildPicture(const DesignTable& table) {
  CircuitPicture picture;
  // Items and ports first, so a link may name an item of a later row, as the table allows.
  for (int r = 0; r < table.rowCount(); ++r) {
    const DesignTable::Row& row = table.row(r);
    if (row.empty()) continue;
    if (row[0] == "CIR" && row.size() >= 2) {
      // A second circuit row starts a new circuit: only the last one is kept.
      picture = CircuitPicture();
      picture.circuit = row[1];
      addPrimaryPorts(picture, row);
    } else if (row[0] == "ITM") {
      addItem(picture, row);
    }
  }
  // Indexing waits until the rows are all read, because a later circuit row replaces the picture
  // and its nodes.
  for (int n = 0; n < static_cast<int>(picture.nodes.size()); ++n) indexPorts(picture, n);
  for (int r = 0; r < table.rowCount(); ++r) {
    const DesignTable::Row& row = table.row(r);
    if (!row.empty() && row[0] == "LINK") addLinks(picture, row);
  }
  return picture;
}

// Links leaving a primary port of kind clk or sel stay in the picture but are neither selected nor
// followed to neighbours.
bool drawnLink(const CircuitPicture& picture, const PictureLink& link) {
  const PictureNode& from = picture.nodes[link.fromNode];
  return !(from.primary && (from.kind == "clk" || from.kind == "sel"));
}

// The lowest value among the rated ports that have one stands for the node; empty when there is
// none.
std::optional<double> nodeValue(const PictureNode& node, Measure m) {
  std::optional<double> weakest;
  for (const PicturePort& port : node.ports) {
    if (!port.values || !port.rated()) continue;
    double v = valueOf(*port.values, m);
    if (!weakest || v < *weakest) weakest = v;
  }
  return weakest;
}

Rgb valueColour(double value) {
  const Rgb red{215, 48, 39};
  const Rgb yellow{254, 224, 99};
  const Rgb green{26, 152, 80};
  if (!(value > 0.0)) return red;  // NaN too
  if (value >= 1.0) return green;
  // Each half of the range is stretched to 0..1 for mix: 0.25 lies halfway from red to yellow and
  // gives 235, 136, 69.
  return value < 0.5 ? mix(red, yellow, value * 2.0) : mix(yellow, green, value * 2.0 - 1.0);
}

Rgb unknownColour() { return Rgb{211, 211, 211}; }

Rgb unratedColour() { return Rgb{255, 255, 255}; }

Rgb portColour(const PicturePort& port, Measure m) {
  if (!port.rated()) return unratedColour();
  return port.values ? valueColour(valueOf(*port.values, m)) : unknownColour();
}

Rgb nodeColour(const PictureNode& node, Measure m) {
  const bool anyRated = std::any_of(node.ports.begin(), node.ports.end(),
                                    [](const PicturePort& p) { return p.rated(); });
  // A node without ports also ends here, as any_of is false on an empty list.
  if (!anyRated) return unratedColour();
  std::optional<double> v = nodeValue(node, m);
  return v ? valueColour(*v) : unknownColour();
}

std::string hexColour(const Rgb& c) {
  // Holds "#", six digits and the closing null; the masks below keep each channel to two digits.
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r & 0xff, c.g & 0xff, c.b & 0xff);
  return text;
}

PictureSelection selectWhole(const CircuitPicture& picture) {
  PictureSelection selection;
  finishSelection(picture, std::vector<char>(picture.nodes.size(), 1), selection);
  return selection;
}

PictureSelection selectLeastTestable(const CircuitPicture& picture, int k, int maxNodes) {
  std::vector<int> items;
  for (int n = 0; n < static_cast<int>(picture.nodes.size()); ++n)
    if (!picture.nodes[n].primary) items.push_back(n);
  std::vector<double> rank(picture.nodes.size(), 0.0);
  for (int n : items) rank[n] = rankValue(picture.nodes[n]);
  // The stable sort keeps items of equal rank in table order, so the same table gives the same
  // choice.
  std::stable_sort(items.begin(), items.end(), [&](int a, int b) { return rank[a] < rank[b]; });
  // A negative k must become 0 before the cast, or it would turn into a huge size and select every
  // item.
  items.resize(std::min<std::size_t>(items.size(), static_cast<std::size_t>(std::max(k, 0))));

  PictureSelection selection;
  selection.reduced = true;
  selection.chosenItems = static_cast<int>(items.size());
  std::vector<char> shown(picture.nodes.size(), 0);
  for (int n : items) shown[n] = 1;
  int count = selection.chosenItems;
  const std::vector<std::vector<int>> byNode = linksByNode(picture);
  // Items are visited from the least testable up, so their neighbours get the free places first.
  // The chosen items count towards maxNodes but are never cut themselves.
  for (int n : items) {
    for (int l : byNode[n]) {
      const PictureLink& link = picture.links[l];
      const int other = link.fromNode == n ? link.toNode : link.fromNode;
      if (shown[other]) continue;
      if (count >= maxNodes) {
        shown[other] = 2;  // counted once as left out
        ++selection.neighboursLeftOut;
        continue;
      }
      shown[other] = 1;
      ++count;
      ++selection.neighbours;
    }
  }
  // The mark 2 must be cleared first, since finishSelection takes any nonzero mark as shown.
  for (char& s : shown) s = s == 1 ? 1 : 0;
  finishSelection(picture, shown, selection);
  return selection;
}

// A design with exactly the threshold number of items is still shown whole.
bool showsReduced(int itemCount, int threshold) { return itemCount > threshold; }

// For k = 10 the limit is 50 nodes, which leaves 40 places for neighbours once ten items are
// chosen.
int reducedNodeLimit(int k) { return std::max(k, 0) * 3 + 20; }

std::string selectionSummary(const CircuitPicture& picture, const PictureSelection& selection) {
  const int primaries = static_cast<int>(picture.nodes.size()) - picture.itemCount;
  if (!selection.reduced)
    return "Whole design: " + plural(picture.itemCount, "item", "items") + " and " +
           plural(primaries, "primary port", "primary ports") + ".";
  std::string text = "Reduced picture: the " + std::to_string(selection.chosenItems) +
                     " least testable of " + std::to_string(picture.itemCount) +
                     " items, with " +
                     plural(selection.neighbours, "direct neighbour", "direct neighbours");
  if (selection.neighboursLeftOut > 0)
    text += " (" + std::to_string(selection.neighboursLeftOut) + " more not shown)";
  return text + ".";
}
