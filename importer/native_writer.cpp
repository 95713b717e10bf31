#include "native_writer.h"

#include "text.h"

namespace v2c {

namespace {

// Comment lines end at a line feed: control characters in a file name must not end them early.
std::string printable(const std::string& s) {
  std::string out = s;
  // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass for
  // control characters, which would spoil UTF-8 names.
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return out;
}

void appendPort(std::string& text, const Port& p) {
  text += p.name;
  text += '(';
  text += portTypeKeyword(p.type);
  text += ',';
  text += std::to_string(p.width);
  text += ')';
}

void appendHeader(std::string& text, const Design& design, const Header& header) {
  text += cat(kImportedHeaderLine, "\n");
  text += "// Source files:";
  for (const auto& s : header.sources) text += cat(" ", printable(s));
  text += cat("\n// Top module: ", printable(header.topModule), "\n");
  text += cat("// Yosys: ", printable(header.yosysVersion), "\n");
  text += "// Items by kind:";
  auto counts = design.countByKind();
  for (int k = 0; k < kKindCount; ++k) {
    text += k ? ", " : " ";
    text += kindKeyword(static_cast<Kind>(k));
    text += cat(" ", std::to_string(counts[k]));
  }
  text += "\n";
}

// The CIR line: a blank must follow the name even when the circuit has no ports.
void appendCircuit(std::string& text, const Design& design) {
  text += cat("CIR ", design.circuit);
  if (design.primary.empty()) text += ' ';
  for (const auto& p : design.primary) {
    text += ' ';
    appendPort(text, p);
  }
  text += '\n';
}

void appendItems(std::string& text, const Design& design) {
  for (const auto& item : design.items) {
    text += cat("ITM ", item.name, "(", kindKeyword(item.kind), ")");
    for (const auto& p : item.ports) {
      text += ' ';
      appendPort(text, p);
    }
    text += '\n';
  }
}

// A primary port goes by the circuit's name and an item port by its item's name, as in top.a or
// add_1.y. This stays unambiguous because mapModule reserves the circuit's name before it names
// the items.
void appendRef(std::string& text, const Design& design, const PortRef& ref) {
  text += ref.item == kPrimary ? design.circuit : design.items[ref.item].name;
  text += '.';
  text += design.port(ref).name;
}

// One blank between tokens and none at the end: the engine reads a blank after the last
// destination as the start of more destinations.
void appendLinks(std::string& text, const Design& design) {
  for (const auto& link : design.links) {
    text += "LINK ";
    appendRef(text, design, link.from);
    text += " ->";
    for (const auto& to : link.to) {
      text += ' ';
      appendRef(text, design, to);
    }
    text += '\n';
  }
}

}  // namespace

std::string nativeText(const Design& design, const Header& header) {
  std::string text;
  text.reserve(64 * (design.items.size() + design.links.size()) + 1024);
  appendHeader(text, design, header);
  appendCircuit(text, design);
  appendItems(text, design);
  appendLinks(text, design);
  return text;
}

}  // namespace v2c
