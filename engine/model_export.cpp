// The structure exports: the circuit as a Graphviz directed graph of its ports and links
// (".dot") and in the engine's own description format (".mod").
#include <cstdio>
#include <cstring>
#include <string>

#include "error.h"
#include "model.h"
#include "output_file.h"

namespace {

// Every "." replaced by "_".
std::string dotsToUnderscores(const char* s) {
  std::string out = s != nullptr ? s : "";
  for (char& ch : out)
    if (ch == '.') ch = '_';
  return out;
}

// The part after the first ".", further dots kept; empty without a ".".
std::string afterFirstDot(const char* s) {
  if (s == nullptr) return "";
  const char* dot = std::strchr(s, '.');
  return dot != nullptr ? std::string(dot + 1) : std::string();
}

// Copies s into a buffer of MAX_STR_LEN characters, cut short if it does not fit.
char* fillBuffer(char* buffer, const std::string& s) {
  std::memset(buffer, 0, MAX_STR_LEN);
  s.copy(buffer, MAX_STR_LEN - 1);
  return buffer;
}

// ---- Graphviz names -------------------------------------------------------------------------

bool isDotIdChar(unsigned char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
         ch == '_' || ch >= 0x80;
}

bool isDigit(unsigned char ch) { return ch >= '0' && ch <= '9'; }

// DOT's keywords, which are case-insensitive.
bool isDotKeyword(const std::string& s) {
  std::string lower = s;
  for (char& ch : lower)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return lower == "node" || lower == "edge" || lower == "graph" || lower == "digraph" ||
         lower == "subgraph" || lower == "strict";
}

// True if s can stand unquoted as a DOT identifier: a name of letters, digits and underscores
// not beginning with a digit and not a keyword, or an integer numeral.
bool isPlainDotId(const std::string& s) {
  if (s.empty()) return false;
  bool allIdChars = true, allDigits = true;
  for (unsigned char ch : s) {
    allIdChars = allIdChars && isDotIdChar(ch);
    allDigits = allDigits && isDigit(ch);
  }
  if (allIdChars && !isDigit(static_cast<unsigned char>(s[0]))) return !isDotKeyword(s);
  if (allDigits) return true;
  return s.size() > 1 && s[0] == '-' && s.find_first_not_of("0123456789", 1) == std::string::npos;
}

// The inside of a DOT quoted string: quote and backslash escaped, a line feed written as \n,
// so no name can end the string or the line early. Text without those characters is unchanged.
std::string dotStringBody(const std::string& s) {
  std::string out;
  for (char ch : s) {
    if (ch == '"')
      out += "\\\"";
    else if (ch == '\\')
      out += "\\\\";
    else if (ch == '\n')
      out += "\\n";
    else
      out += ch;
  }
  return out;
}

// An identifier for the graph: as it is when valid, else as a quoted DOT string.
std::string dotId(const std::string& s) {
  if (isPlainDotId(s)) return s;
  std::string quoted(1, '"');  // appended piecewise: g++ 12 warns falsely on "x" + string
  quoted += dotStringBody(s);
  quoted += '"';
  return quoted;
}

// The node of a port, the graph of the circuit, the cluster of an item.
std::string dotNode(const char* fullName) { return dotId(dotsToUnderscores(fullName)); }
std::string dotCluster(const char* itemName) {
  std::string name("cluster_");
  name += dotsToUnderscores(itemName);
  return dotId(name);
}

// ---- Native format words --------------------------------------------------------------------

const char* portTypeKeyword(port_type t) {
  const char* word = portTypeWord(t);
  return word != nullptr ? word : "";
}

const char* itemTypeKeyword(item_type t) {
  const char* word = itemTypeWord(t);
  return word != nullptr ? word : "";
}

// A link drawn or written apart from the wiring: it stays inside one item and starts at an IN
// port (an inner path, which the reader makes again).
bool isInnerPath(const Item* item, const Port* src, const Port* dst) {
  return src->getType() == IN && dst != nullptr && dst->getItem() == item;
}

// A port's own name: its full name without the item name and ".". This is the part after the
// first "." except for the primary ports of a circuit whose name holds a dot.
std::string ownPortName(const Item* item, const Port* p) {
  const std::string full = p->getName();
  const std::string prefix = std::string(item->getName()) + NAME_SEPARATOR;
  if (full.compare(0, prefix.size(), prefix) == 0) return full.substr(prefix.size());
  return afterFirstDot(p->getName());
}

void writeNativePorts(FILE* f, const Item* item) {
  for (const Port* p = item->getPList(); p != nullptr; p = p->getNext())
    std::fprintf(f, "%s(%s,%ld) ", ownPortName(item, p).c_str(), portTypeKeyword(p->getType()),
                 static_cast<long>(p->getNBits()));
}

const Item* findCircuitItem(const Circuit& c) {
  for (const Item* i = c.getIList(); i != nullptr; i = i->getNext())
    if (i->getType() == UUA) return i;
  return nullptr;
}

// ---- Graphviz parts -------------------------------------------------------------------------

// The cluster line of one item: its ports, and the inner paths from its IN ports.
void writeCluster(FILE* f, const Item* item) {
  const std::string itemName = dotsToUnderscores(item->getName());
  std::fprintf(f,
               "\t\tsubgraph %s {style=filled; color=lightgrey; node [style=filled, color=white]; ",
               dotCluster(item->getName()).c_str());
  for (const Port* p = item->getPList(); p != nullptr; p = p->getNext()) {
    const std::string node = dotNode(p->getName());
    if (p->getType() == CIN_CLK || p->getType() == CIN_SEL) {
      std::fprintf(f, " %s;", node.c_str());
    } else if (p->getType() != IN || p->getLinkToPortPtr() == nullptr) {
      std::fprintf(f, "%s; ", node.c_str());
    } else {
      for (const LinkToPort* l = p->getLinkToPortPtr(); l != nullptr; l = l->getNext()) {
        if (!isInnerPath(item, p, l->getPort())) continue;
        std::fprintf(f, " %s ", node.c_str());
        std::fprintf(f, "-> %s ", dotNode(l->getPort()->getName()).c_str());
        if (p->getNBits() > 1)
          std::fprintf(f, "[style=bold, label=\"%ld\"];", static_cast<long>(p->getNBits()));
      }
    }
  }
  std::fprintf(f, " label=\"%s\";}\n", dotStringBody(itemName).c_str());
}

// The edges of the wiring. An edge from a 1-bit source gets no label and no line end, so the
// next edge statement follows on the same line. The width of a wider source is an external
// label (xlabel), which dot places after the layout: dot ranks each cluster on its own and
// holds an edge that leaves a cluster only loosely, so a loop through several items can end
// with such an edge laid flat (both ends on one rank); dot 2.43 puts the label of a flat edge
// on a node of its own in the neighbouring rank, at a place that ignores the clusters there,
// and a cluster cut in two that way leaves the node placement without a solution ("trouble in
// init_rank"). Edges inside a cluster are ranked strictly and keep their ordinary label.
void writeEdges(FILE* f, const Item* item) {
  for (const Port* p = item->getPList(); p != nullptr; p = p->getNext()) {
    for (const LinkToPort* l = p->getLinkToPortPtr(); l != nullptr; l = l->getNext()) {
      const Port* dst = l->getPort();
      if (dst == nullptr) {
        error("Circuit::exportGraphviz(): lptr->getPort() is NULL");
        continue;
      }
      if (isInnerPath(item, p, dst)) continue;
      std::fprintf(f, "\t\t%s -> ", dotNode(p->getName()).c_str());
      std::fprintf(f, "%s ", dotNode(dst->getName()).c_str());
      if (p->getNBits() > 1)
        std::fprintf(f, "[style=bold, xlabel=\"%ld\"];\n", static_cast<long>(p->getNBits()));
    }
  }
}

}  // namespace

char* Circuit::name4Graphviz(const char* _name) {
  return fillBuffer(nameBuffer, dotsToUnderscores(_name));
}

char* Circuit::name4Native(const char* _name) { return fillBuffer(nameBuffer, afterFirstDot(_name)); }

void Circuit::export_graphviz() {
  // The writers work on full-length names; name4Graphviz's buffer would cut long ones short.
  const std::string mangled = dotsToUnderscores(name.c_str());
  const std::string fileName = mangled + ".dot";
  std::printf("Exporting circuit structure to file '%s' in Graphviz format\n", fileName.c_str());
  safeout::OutputFile out(fileName);
  FILE* f = out.open() ? out.stream() : nullptr;
  if (f == nullptr) {
    error("Circuit::export_graphviz - can't open output file %s.dot!\n", mangled.c_str());
    return;
  }

  const std::string graph = dotId(mangled);
  std::fprintf(f, "digraph %s {\n", graph.c_str());
  // dot's own ranking, one cluster at a time: its global ranking (newrank) takes minutes on
  // graphs of a few hundred items. The wiring's external labels (writeEdges) keep it safe.
  std::fprintf(f, "\n\t//size=\"60,35\";\n\tratio=fill;\n\trankdir=LR;\n\t//fontsize=40;\n\n");
  std::fprintf(f, "//\tsubgraph %s {\n", dotCluster(name.c_str()).c_str());
  for (const Item* i = ilist; i != nullptr; i = i->getNext())
    if (i->getType() != UUA) writeCluster(f, i);
  for (const Item* i = ilist; i != nullptr; i = i->getNext()) writeEdges(f, i);
  std::fprintf(f, "\n//\t\tratio=2.0; label=\"%s i path graph\";\n//\t}\n",
               dotStringBody(mangled).c_str());
  std::fprintf(f, "}\n");
  if (!out.commit()) error("Circuit::export_graphviz - can't open output file %s.dot!\n", mangled.c_str());
}

void Circuit::export_native() {
  const std::string fileName = dotsToUnderscores(name.c_str()) + ".mod";
  std::printf("Exporting modified circuit structure to file '%s' in native file-format\n",
              fileName.c_str());
  // As when it cannot be opened, a file that cannot be written is not reported.
  safeout::OutputFile out(fileName);
  FILE* f = out.open() ? out.stream() : nullptr;
  if (f == nullptr) return;

  const Item* top = findCircuitItem(*this);
  if (top != nullptr) {
    std::fprintf(f, "CIR %s ", top->getName());
    writeNativePorts(f, top);
    std::fprintf(f, "\n");
  }
  std::fprintf(f, "\n");
  for (const Item* i = ilist; i != nullptr; i = i->getNext()) {
    if (i == top) continue;
    std::fprintf(f, "ITM %s(%s) ", i->getName(), itemTypeKeyword(i->getType()));
    writeNativePorts(f, i);
    std::fprintf(f, "\n");
  }
  std::fprintf(f, "\n");
  for (const Item* i = ilist; i != nullptr; i = i->getNext())
    for (const Port* p = i->getPList(); p != nullptr; p = p->getNext())
      for (const LinkToPort* l = p->getLinkToPortPtr(); l != nullptr; l = l->getNext()) {
        const Port* dst = l->getPort();
        if (dst == nullptr || isInnerPath(i, p, dst)) continue;
        std::fprintf(f, "LINK %s ->", p->getName());
        std::fprintf(f, " %s", dst->getName());
        std::fprintf(f, "\n");
      }
  (void)out.commit();
}
