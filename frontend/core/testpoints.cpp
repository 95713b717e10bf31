#include "testpoints.h"

#include <cerrno>
#include <cstdlib>

#include "scan.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool firstTokenIs(const DesignTable& table, int row, const char* keyword) {
  return table.tokenCount(row) > 0 && table.token(row, 0) == keyword;
}

void addLinkRow(DesignTable& table, const std::string& source, const std::string& destination) {
  table.addRow();
  int row = table.rowCount() - 1;
  table.addToken(row, "LINK");
  table.addToken(row, source);
  table.addToken(row, "->");
  table.addToken(row, destination);
}

// Index of the arrow of a link row, or the token count when it has none.
int arrowIndex(const DesignTable& table, int row) {
  for (int t = 2; t < table.tokenCount(row); ++t)
    if (table.token(row, t) == "->") return t;
  return table.tokenCount(row);
}

// Removes the destination at index t of a link row, keeping the order of the others.
void removeDestination(DesignTable& table, int row, int t) {
  const int last = table.tokenCount(row) - 1;
  for (int i = t; i < last; ++i) table.setToken(row, i, table.token(row, i + 1));
  table.dropLastToken(row);
}

}  // namespace

bool parseWholeNumber(const std::string& text, long& value) {
  const char* begin = text.c_str();
  while (isBlank(*begin)) ++begin;
  if (*begin != '+' && *begin != '-' && (*begin < '0' || *begin > '9')) return false;
  char* end = nullptr;
  errno = 0;
  long parsed = std::strtol(begin, &end, 10);
  if (end == begin || errno == ERANGE) return false;
  while (isBlank(*end)) ++end;
  if (*end != '\0') return false;
  value = parsed;
  return true;
}

void placeDftMuxes(VardexState& st, Window& w) {
  st.dftMuxCount = 0;
  st.muxPorts.clear();
  // A copy: the candidates do not change, whatever the insertions do to the state.
  const std::vector<std::string> candidates = st.uncontrFuPorts;
  for (const std::string& port : candidates) {
    int r = randomBelow(100);
    long probability = 0;
    if (!parseWholeNumber(w.text(Control::Edit10), probability)) probability = 0;
    if (probability > r) {
      st.muxPorts.push_back(port);
      insertDftMux(st, w, port);
    }
  }
}

void insertDftMux(VardexState& st, Window& w, const std::string& port) {
  DesignTable& table = st.designTable;
  const std::string k = std::to_string(++st.dftMuxCount);
  const std::string width = w.text(Control::Edit11);
  const std::string mux = "dft_mux" + k;
  const std::string& circuit = st.circuitName;

  if (table.rowCount() > 0) {
    table.addToken(0, "dft_in" + k + "(in," + width + ")");
    table.addToken(0, "dft_sel" + k + "(sel,1)");
  }

  int itemRow = 0;
  while (itemRow < table.rowCount() && !firstTokenIs(table, itemRow, "ITM")) ++itemRow;
  table.insertRow(itemRow);
  table.addToken(itemRow, "ITM");
  table.addToken(itemRow, mux + "(MUX)");
  table.addToken(itemRow, "a(in," + width + ")");
  table.addToken(itemRow, "b(in," + width + ")");
  table.addToken(itemRow, "sel(in,1)");
  table.addToken(itemRow, "q(out," + width + ")");

  // Output side: the port feeds only the multiplexer's b input; its old fan-out hangs on q.
  for (int r = 0; r < table.rowCount(); ++r) {
    if (!firstTokenIs(table, r, "LINK") || table.tokenCount(r) < 2 || table.token(r, 1) != port)
      continue;
    addLinkRow(table, port, mux + ".b");
    table.setToken(r, 1, mux + ".q");
    break;
  }

  // Input side: the port is driven by q; its old driver goes to the b input.
  for (int r = 0; r < table.rowCount(); ++r) {
    if (!firstTokenIs(table, r, "LINK")) continue;
    int found = -1;
    for (int t = arrowIndex(table, r) + 1; t < table.tokenCount(r); ++t) {
      if (table.token(r, t) == port) {
        found = t;
        break;
      }
    }
    if (found < 0) continue;
    const std::string source = table.tokenCount(r) > 1 ? table.token(r, 1) : std::string();
    addLinkRow(table, mux + ".q", port);
    addLinkRow(table, source, mux + ".b");
    if (table.tokenCount(r) == 4) {
      for (int t = 0; t < 4; ++t) table.setToken(r, t, "");
    } else {
      removeDestination(table, r, found);
    }
    break;
  }

  addLinkRow(table, circuit + ".dft_in" + k, mux + ".a");
  addLinkRow(table, circuit + ".dft_sel" + k, mux + ".sel");
}
