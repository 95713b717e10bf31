// The register, functional-unit and uncontrollable-port lists of the open design.
#include "summaries.h"

#include <fstream>
#include <iterator>

#include "engine_runner.h"

namespace {

bool isWhitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The part of text before the first separator, empty when text holds none.
std::string before(const std::string& text, char separator) {
  std::size_t at = text.find(separator);
  return at == std::string::npos ? std::string() : text.substr(0, at);
}

template <typename Visit>
void forEachToken(const DesignTable& table, Visit visit) {
  for (int r = 0; r < table.rowCount(); ++r) {
    for (const std::string& token : table.row(r)) visit(token);
  }
}

}  // namespace

// Appends without clearing, so a second call on the same state lists the registers twice. A
// "(SREG)" token does not contain "(REG)" and is passed over.
void collectRegisters(VardexState& st) {
  forEachToken(st.designTable, [&](const std::string& token) {
    std::size_t at = token.find("(REG)");
    if (at != std::string::npos) st.registerNames.push_back(token.substr(0, at));
  });
}

void collectFUs(VardexState& st) {
  static const char* const fuTypes[] = {"(ADD)", "(SUB)", "(MUL)", "(DIV)", "(COMP)"};
  forEachToken(st.designTable, [&](const std::string& token) {
    for (const char* type : fuTypes) {
      if (token.find(type) != std::string::npos) {
        // "A1(ADD)" gives "A1". The return leaves only the visitor, so a token is listed once even
        // if it holds several types.
        st.fuNames.push_back(token.substr(0, token.find('(')));
        return;
      }
    }
  });
}

bool isFU(const VardexState& st, const std::string& name) {
  for (const std::string& fu : st.fuNames) {
    if (fu == name) return true;
  }
  return false;
}

bool findTest(VardexState& st, Window& w) {
  w.appendLine(Control::Memo1, "find-test");
  // Cleared before the engine runs, so a failed run leaves an empty list and not the ports of an
  // earlier design.
  st.uncontrFuPorts.clear();
  if (!runEngine(st, w)) return false;
  readUncontrolledPorts(st, w, st.circuitName + ".txt");
  return true;
}

// Needs st.fuNames filled beforehand, as isFU decides which ports count.
void readUncontrolledPorts(VardexState& st, Window& w, const std::string& txtFile) {
  std::ifstream in(txtFile, std::ios::binary);
  if (!in) return;

  // Port lines read "name(width) con obs tst": the first field gives the port, the second its
  // controllability. The four header lines are skipped.
  int lineCount = 0;
  int fieldCount = 0;
  std::string text, name, con;
  for (std::istreambuf_iterator<char> it(in), end; it != end; ++it) {
    char c = *it;
    // lineCount is 0 to 3 at the ends of the four header lines; whatever their fields left behind
    // is dropped here.
    if (c == '\n' && lineCount <= 3) {
      ++lineCount;
      text.clear(), name.clear(), con.clear();
      fieldCount = 0;
      continue;
    }
    if (!isWhitespace(c)) {
      text.push_back(c);
    } else {
      // Each whitespace character ends a field, the line feed included. In "A1.a(8) 0 1 0" the
      // first space sets name to "A1.a" and the second sets con to "0"; two spaces in a row would
      // make an empty field.
      ++fieldCount;
      if (fieldCount == 1) name = before(text, '(');
      if (fieldCount == 2) con = text;
      text.clear();
    }
    if (c != '\n') continue;
    ++lineCount;
    // The part before the dot is the item name, "A1" for "A1.a". A line with fewer than two fields
    // leaves con empty and is ignored.
    if (isFU(st, before(name, '.')) && !con.empty()) {
      double value = 0.0;
      if (!parseNumber(con, value)) {
        w.appendLine(Control::Memo1, "Controllability '" + con + "' of port '" + name + "' in '" +
                                         txtFile + "' is not a number; port skipped");
      } else if (value == 0.0) {
        st.uncontrFuPorts.push_back(name);
      }
    }
    fieldCount = 0;
    name.clear(), con.clear();
  }
}
