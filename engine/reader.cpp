// The reader of the native circuit description (CIR / ITM / LINK lines): a character state
// machine that builds the circuit model in one pass and stops at the first syntax error.
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "error.h"
#include "model.h"

namespace {

// Characters of the input with text-mode line ends: a carriage return directly before a line
// feed is dropped, so CR LF files read like LF files. Reads in blocks; every byte value passes.
class CharSource {
 public:
  explicit CharSource(FILE* f) : file(f), buf(1 << 16) {}

  int get() {
    int c = raw();
    if (c != '\r') return c;
    if (peekRaw() == '\n') return raw();
    return c;
  }

 private:
  int raw() {
    if (pos == len && !fill()) return EOF;
    return static_cast<unsigned char>(buf[pos++]);
  }
  int peekRaw() {
    if (pos == len && !fill()) return EOF;
    return static_cast<unsigned char>(buf[pos]);
  }
  bool fill() {
    if (file == nullptr || done) return false;
    len = std::fread(buf.data(), 1, buf.size(), file);
    pos = 0;
    if (len == 0) done = true;
    return len != 0;
  }

  FILE* file;
  std::vector<char> buf;
  size_t pos = 0;
  size_t len = 0;
  bool done = false;
};

// Blanks and letters of the format, independent of the locale: 7-bit ASCII only.
bool isBlank(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool portTypeOf(const char* text, port_type& t) {
  static const struct {
    const char* word;
    port_type type;
  } words[] = {{"in", IN}, {"out", OUT}, {"inout", INOUT}, {"sel", CIN_SEL}, {"clk", CIN_CLK}};
  for (const auto& w : words)
    if (std::strcmp(text, w.word) == 0) {
      t = w.type;
      return true;
    }
  return false;
}

bool itemTypeOf(const char* text, item_type& t) {
  static const struct {
    const char* word;
    item_type type;
  } words[] = {{"ADD", ADD}, {"SUB", SUB}, {"MUL", MUL},  {"DIV", DIV},
               {"COMP", COMP}, {"REG", REG}, {"MUX", MUX}, {"SREG", SREG}};
  for (const auto& w : words)
    if (std::strcmp(text, w.word) == 0) {
      t = w.type;
      return true;
    }
  return false;
}

// Reads a width the way strtol with base 10 does (leading blanks, a sign, digits up to the
// first non-digit; no digits gives 0). False when the number does not fit an int.
bool parseWidth(const char* text, int& width) {
  const char* s = text;
  while (isBlank(static_cast<unsigned char>(*s))) ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') {
    negative = (*s == '-');
    ++s;
  }
  long long value = 0;
  const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
  for (; *s >= '0' && *s <= '9'; ++s) {
    value = value * 10 + (*s - '0');
    if (value > limit) return false;
  }
  width = static_cast<int>(negative ? -value : value);
  return true;
}

// A circuit name that would put the result files outside the working directory.
bool unsafeCircuitName(const char* n) {
  return n[0] == '\0' || std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0 ||
         std::strchr(n, '/') != nullptr || std::strchr(n, '\\') != nullptr;
}

// The states of the reader, one per place in a line. The numbers are those the reader's
// messages show ("State 8: Unknown port type ..."): the circuit line's states from 0, the item
// line's from 50, the link line's from 100.
enum class State : int {
  LineStart = 0,          // blanks before a keyword or a comment
  CommentSlash = 1,       // after the first '/' of a comment
  Comment = 2,            // in a comment, up to the end of the line
  Keyword = 3,            // CIR, ITM or LINK
  NameStart = 4,          // after the blank behind the keyword: the name's first character
  CircuitName = 5,        // CIR: the circuit's name
  CircuitPortName = 6,    // CIR: a port's name, or blanks between ports
  CircuitPortType = 7,    // CIR: a port's kind, after '('
  CircuitPortWidth = 8,   // CIR: a port's width, after ','
  ItemName = 50,          // ITM: the item's name
  ItemType = 51,          // ITM: the item's kind, after '('
  ItemPorts = 52,         // ITM: blanks between ports
  ItemPortName = 53,      // ITM: a port's name
  ItemPortType = 54,      // ITM: a port's kind, after '('
  ItemPortWidth = 55,     // ITM: a port's width, after ','
  SourceItem = 100,       // LINK: the source item's name
  SourcePort = 101,       // LINK: the source port's name, after '.'
  ArrowDash = 102,        // LINK: the '-' of "->"
  ArrowHead = 103,        // LINK: the '>' of "->"
  Destinations = 104,     // LINK: blanks before a destination
  DestinationItem = 105,  // LINK: a destination item's name
  DestinationPort = 106,  // LINK: a destination port's name, after '.'
};

class CirReader {
 public:
  explicit CirReader(FILE* f) : in(f) {}

  Circuit* run() {
    for (int c = in.get(); c != EOF; c = in.get()) {
      if (!step(c)) return cir;
      if (c == '\n') ++line;
    }
    if (cir != nullptr) {
      cir->origArea = cir->getArea();
      cir->origNPIOs = cir->getNPins() + cir->getNPCins() + cir->getNPinouts() + cir->getNPouts();
    }
    return cir;
  }

 private:
  // One character in the current state; false when reading must end.
  bool step(int c) {
    if (state >= State::SourceItem) return linkLine(c);
    if (state >= State::ItemName) return itemLine(c);
    if (state >= State::CircuitName) return circuitLine(c);
    switch (state) {
      case State::LineStart: return lineStart(c);
      case State::CommentSlash: return expect(c, '/', State::Comment);
      case State::Comment:
        if (c == '\n') state = State::LineStart;
        return true;
      case State::Keyword:
        if (isBlank(c)) {
          state = State::NameStart;
          return true;
        }
        return append(keyword, c);
      case State::NameStart: return keywordCheck(c);
      default: return false;
    }
  }

  // A character of a CIR line after its keyword: the name, then the ports.
  bool circuitLine(int c) {
    switch (state) {
      case State::CircuitName:
        if (isBlank(c)) return createCircuit();
        return append(cirName, c);
      case State::CircuitPortName: return inPortName(c, State::CircuitPortType, true);
      case State::CircuitPortType: return field(c, type, ',', State::CircuitPortWidth, &width);
      case State::CircuitPortWidth:
        return field(c, width, ')', State::CircuitPortName, nullptr, &CirReader::addPrimaryPort);
      default: return false;
    }
  }

  // A character of an ITM line after its keyword: the name and kind, then the ports.
  bool itemLine(int c) {
    switch (state) {
      case State::ItemName: return field(c, itemName, '(', State::ItemType, &type);
      case State::ItemType:
        return field(c, type, ')', State::ItemPorts, nullptr, &CirReader::createItem);
      case State::ItemPorts:
        if (c == '\n') {
          state = State::LineStart;
          return innerPaths();
        }
        return fieldStart(c, portName, State::ItemPortName);
      case State::ItemPortName: return inPortName(c, State::ItemPortType, false);
      case State::ItemPortType: return field(c, type, ',', State::ItemPortWidth, &width);
      case State::ItemPortWidth:
        return field(c, width, ')', State::ItemPorts, nullptr, &CirReader::addItemPort);
      default: return false;
    }
  }

  // A character of a LINK line after its keyword: the source, the arrow, the destinations.
  bool linkLine(int c) {
    switch (state) {
      case State::SourceItem: return field(c, itemName, '.', State::SourcePort, &portName);
      case State::SourcePort:
        return field(c, portName, ' ', State::ArrowDash, nullptr, &CirReader::lookUpSource);
      case State::ArrowDash: return expect(c, '-', State::ArrowHead);
      case State::ArrowHead: return expect(c, '>', State::Destinations);
      case State::Destinations: return fieldStart(c, itemName, State::DestinationItem);
      case State::DestinationItem:
        return field(c, itemName, '.', State::DestinationPort, &portName);
      case State::DestinationPort:
        if (isBlank(c)) {
          state = (c == '\n') ? State::LineStart : State::Destinations;
          return linkDestination();
        }
        return append(portName, c);
      default: return false;
    }
  }

  // A character of a field that ends at end (at any blank for ' '): appended to text; or, at end,
  // the reader moves on to next, empties nextText when given and calls done when given.
  bool field(int c, std::string& text, char end, State next, std::string* nextText,
             bool (CirReader::*done)() = nullptr) {
    if (!(end == ' ' ? isBlank(c) : c == end)) return append(text, c);
    if (nextText != nullptr) nextText->clear();
    state = next;
    return done == nullptr || (this->*done)();
  }

  // A character of a port's name: '(' starts its kind (state kindState), a line end ends the line
  // (dropping a name without a kind), any other character is the name's; with skipBlanks (the
  // circuit's ports, between which blanks stand) blanks are left out.
  bool inPortName(int c, State kindState, bool skipBlanks) {
    if (c == '(') {
      type.clear();
      state = kindState;
      return true;
    }
    if (c == '\n') {
      portName.clear();
      state = State::LineStart;
      return true;
    }
    if (skipBlanks && isBlank(c)) return true;
    return append(portName, c);
  }

  // Blanks before a field; its first character starts text anew in state next.
  bool fieldStart(int c, std::string& text, State next) {
    if (isBlank(c)) return true;
    text.clear();
    state = next;
    return append(text, c);
  }

  // The one character a place allows, after which the reader moves on to next.
  bool expect(int c, char wanted, State next) {
    if (c != wanted) {
      error("'%c' expected (line %ld)", wanted, line);
      return false;
    }
    state = next;
    return true;
  }

  bool lineStart(int c) {
    if (isBlank(c)) return true;
    if (c == '/') {
      state = State::CommentSlash;
      return true;
    }
    if (isLetter(c)) {
      keyword.assign(1, static_cast<char>(c));
      keywordLine = line;
      state = State::Keyword;
      return true;
    }
    error("Alpha-char expected at the beginning of line %ld!\n", line);
    return false;
  }

  bool keywordCheck(int c) {
    const char* kw = keyword.c_str();
    std::string* name = nullptr;
    if (std::strcmp(kw, "CIR") == 0) {
      name = &cirName;
      state = State::CircuitName;
    } else if (std::strcmp(kw, "ITM") == 0) {
      item = nullptr;
      name = &itemName;
      state = State::ItemName;
    } else if (std::strcmp(kw, "LINK") == 0) {
      name = &itemName;
      state = State::SourceItem;
    } else {
      error("Wrong ID at the begining of line %ld! One of these IDs expected: CIR, ITM, LINK\n",
            keywordLine);
      return false;
    }
    // c is the name's first character, whatever it is.
    name->clear();
    return append(*name, c);
  }

  bool createCircuit() {
    const char* n = cirName.c_str();
    if (unsafeCircuitName(n)) {
      error("Circuit name '%s' would put result files outside the working directory (line %ld)!\n",
            n, line);
      return false;
    }
    delete cir;  // a second CIR line replaces the circuit read so far
    cir = nullptr;
    item = nullptr;
    source = nullptr;
    cir = new (std::nothrow) Circuit(n);
    if (cir == nullptr) {
      error("Can't allocate mem for Circuit object!\nExiting...\n");
      return false;
    }
    item = cir->getIList();
    if (item == nullptr) {
      error("ptr to CIR-item is NULL - can't add '%s' ports!\n", n);
      return false;
    }
    portName.clear();
    state = State::CircuitPortName;
    return true;
  }

  // Classifies the type text and reads the width text; reports the problem if either fails.
  // The message names the state by its number.
  bool portKindAndWidth(State at, port_type& t, int& w) {
    if (!portTypeOf(type.c_str(), t)) {
      error("State %d: Unknown port type '%s' (line %ld)\n", static_cast<int>(at), type.c_str(), line);
      return false;
    }
    if (!parseWidth(width.c_str(), w)) {
      error("Port width '%s' does not fit a 32-bit integer (line %ld)!\n", width.c_str(), line);
      return false;
    }
    return true;
  }

  bool addPrimaryPort() {
    port_type t;
    int w = 0;
    if (!portKindAndWidth(State::CircuitPortWidth, t, w)) return false;
    const std::string n = portName.c_str();
    portName.clear();
    if (item->addPort(n.c_str(), w, t) == nullptr) {
      error("Can't allocate mem for Circuit port %s!\nExiting...\n", n.c_str());
      return false;
    }
    return true;
  }

  bool createItem() {
    item_type t;
    if (!itemTypeOf(type.c_str(), t)) {
      error("State 52: Unknown item type '%s' (line %ld)\n", type.c_str(), line);
      return false;
    }
    if (cir == nullptr) return true;  // no circuit yet: the line's ports are skipped
    item = cir->addItem(itemName.c_str(), t);
    if (item == nullptr) {
      error("not enough mem for creating ITM '%s'\n", itemName.c_str());
      return false;
    }
    return true;
  }

  bool addItemPort() {
    port_type t;
    int w = 0;
    if (!portKindAndWidth(State::ItemPortWidth, t, w)) return false;
    const std::string n = portName.c_str();
    portName.clear();
    if (item == nullptr) return true;
    if (item->addPort(n.c_str(), w, t) == nullptr) {
      error("not enough mem for creating Port object '%s' (Item %s)\n", n.c_str(),
            item->getName());
      return false;
    }
    return true;
  }

  bool innerPaths() {
    if (item == nullptr) {
      error("State 52: iptr is NULL. Can't make inner ipaths of item '%s'\n", itemName.c_str());
      return false;
    }
    item->makeInnerIpaths();
    return true;
  }

  // The port named by the item and port names read; reports a failed lookup.
  Port* lookUp(std::string& fullName) {
    fullName = itemName.c_str();
    fullName += NAME_SEPARATOR;
    fullName += portName.c_str();
    Port* p = nullptr;
    if (cir != nullptr)
      p = cir->getPortPtr(fullName.c_str());
    else
      error("iptr in Circuit::getPortPtr tries to acces a NULL pointer!\n");
    if (p == nullptr)
      error("pointer to %s is NULL (Line %ld)! Please check the port name.\n", fullName.c_str(),
            line);
    return p;
  }

  bool lookUpSource() {
    source = lookUp(sourceName);
    return source != nullptr;
  }

  bool linkDestination() {
    Port* dest = lookUp(destName);
    if (dest == nullptr) return false;
    if (source->addToPort(dest) == nullptr) {
      error("not enough mem for creating LinkToPort object from %s to %s!\n", sourceName.c_str(),
            destName.c_str());
      return false;
    }
    return true;
  }

  // Appends c to a text buffer; a text longer than the engine's buffers ends reading.
  bool append(std::string& text, int c) {
    // Names are C strings throughout the engine: a NUL byte would cut one short silently, so
    // that two names could become one or a port lose its name.
    if (c == '\0') {
      error("NUL byte in a name, type or width (line %ld)!\n", line);
      return false;
    }
    if (text.size() >= static_cast<size_t>(MAX_STR_LEN - 1)) {
      error("Name, type or width longer than %d characters (line %ld)!\n", MAX_STR_LEN - 1, line);
      return false;
    }
    text.push_back(static_cast<char>(c));
    return true;
  }

  CharSource in;
  State state = State::LineStart;
  long line = 1;
  long keywordLine = 1;
  std::string keyword, cirName, itemName, portName, type, width;
  std::string sourceName, destName;  // kept between lines: their buffers are reused
  Circuit* cir = nullptr;
  Item* item = nullptr;
  Port* source = nullptr;
};

}  // namespace

Circuit* readCirData(FILE* f) {
  std::printf("Reading digital circuit data...\n");
  CirReader reader(f);
  return reader.run();
}
