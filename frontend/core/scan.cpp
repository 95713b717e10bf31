#include "scan.h"

#include <string_view>
#include <unordered_map>
#include <utility>

#include "random_source.h"

namespace {

// The one generator of the search's random decisions (the engine's GA draws from its like).
common::RandomSource& generator() {
  static common::RandomSource gen;
  return gen;
}

// Index of the circuit row, or -1 when the table has none.
int circuitRow(const DesignTable& table) {
  for (int r = 0; r < table.rowCount(); ++r)
    for (int t = 0; t < table.tokenCount(r); ++t)
      if (table.token(r, t) == "CIR") return r;
  return -1;
}

bool isSeparator(const std::string& entry) { return entry == SCAN_CHAIN_SEPARATOR; }

int addLinkRow(DesignTable& table, const std::string& source, const std::string& destination) {
  table.addRow();
  int row = table.rowCount() - 1;
  table.addToken(row, "LINK");
  table.addToken(row, source);
  table.addToken(row, "->");
  if (!destination.empty()) table.addToken(row, destination);
  return row;
}

// Where a token sits in the table.
struct TokenPosition {
  int row;
  int token;
};

// The positions of the tokens name + suffix, by name, in table order (rows, then tokens).
using TokenIndex = std::unordered_map<std::string, std::vector<TokenPosition>>;

TokenIndex indexBySuffix(const DesignTable& table, std::string_view suffix) {
  TokenIndex index;
  for (int r = 0; r < table.rowCount(); ++r) {
    const DesignTable::Row& row = table.row(r);
    for (std::size_t t = 0; t < row.size(); ++t) {
      const std::string& token = row[t];
      if (token.size() < suffix.size() ||
          token.compare(token.size() - suffix.size(), suffix.size(), suffix) != 0)
        continue;
      index[token.substr(0, token.size() - suffix.size())].push_back(
          TokenPosition{r, static_cast<int>(t)});
    }
  }
  return index;
}

// The positions of name's tokens, taken out of the index: a name converted once has no
// tokens of the old kind left, so a second conversion finds none.
std::vector<TokenPosition> takePositions(TokenIndex& index, const std::string& name) {
  auto it = index.find(name);
  if (it == index.end()) return {};
  std::vector<TokenPosition> positions = std::move(it->second);
  index.erase(it);
  return positions;
}

// regToSreg at known positions of name + "(REG)", in table order.
void toScanRegister(DesignTable& table, const std::string& name,
                    const std::vector<TokenPosition>& positions) {
  const std::string sreg = name + "(SREG)";
  for (const TokenPosition& p : positions) {
    table.setToken(p.row, p.token, sreg);
    table.addToken(p.row, "SCAN_IN(in,1)");
    table.addToken(p.row, "SCAN_MODE(sel,1)");
    table.addToken(p.row, "SCAN_OUT(out,1)");
  }
}

// sregToReg at known positions of name + "(SREG)", in table order. A token taken off the end of
// its row by an earlier conversion is gone, as it is for sregToReg's scan.
void toPlainRegister(DesignTable& table, const std::string& name,
                     const std::vector<TokenPosition>& positions) {
  const std::string reg = name + "(REG)";
  for (const TokenPosition& p : positions) {
    if (p.token >= table.tokenCount(p.row)) continue;
    table.setToken(p.row, p.token, reg);
    for (int k = 0; k < 3 && table.tokenCount(p.row) > p.token + 1; ++k)
      table.dropLastToken(p.row);
  }
}

}  // namespace

void seedRandom() { generator().seedFromEnvironment("VARDEX_SEED"); }

void seedRandomWith(unsigned long seed) { generator().seed(seed); }

int randomBelow(int n) {
  if (n <= 0) return 0;
  return static_cast<int>(generator().below2To31() % n);
}

void drawScanLayout(VardexState& st, int count) {
  st.scanLayout.clear();
  std::vector<TMyStruct> records;
  records.reserve(st.registerNames.size());
  for (const std::string& name : st.registerNames) records.push_back(TMyStruct{name});
  // The pool holds the records' places: taking one out moves the later ones down a place and
  // keeps their order, as it would with the records themselves, at the cost of moving numbers.
  std::vector<int> pool(records.size());
  for (std::size_t k = 0; k < pool.size(); ++k) pool[k] = static_cast<int>(k);
  if (count > static_cast<int>(pool.size())) count = static_cast<int>(pool.size());
  for (int i = 0; i < count; ++i) {
    int idx = randomBelow(static_cast<int>(pool.size()));
    st.scanLayout.push_back(records[pool[idx]].regName);
    pool.erase(pool.begin() + idx);
    // A new chain begins after a register with a chance of 30 in 100 (never after the last).
    if (i < count - 1 && randomBelow(100) < 30) st.scanLayout.push_back(SCAN_CHAIN_SEPARATOR);
  }
}

void regToSreg(DesignTable& table, const std::string& name) {
  const std::string reg = name + "(REG)";
  const std::string sreg = name + "(SREG)";
  for (int r = 0; r < table.rowCount(); ++r) {
    const int tokens = table.tokenCount(r);
    for (int t = 0; t < tokens; ++t) {
      if (table.token(r, t) != reg) continue;
      table.setToken(r, t, sreg);
      table.addToken(r, "SCAN_IN(in,1)");
      table.addToken(r, "SCAN_MODE(sel,1)");
      table.addToken(r, "SCAN_OUT(out,1)");
    }
  }
}

void sregToReg(DesignTable& table, const std::string& name) {
  const std::string reg = name + "(REG)";
  const std::string sreg = name + "(SREG)";
  for (int r = 0; r < table.rowCount(); ++r) {
    for (int t = 0; t < table.tokenCount(r); ++t) {
      if (table.token(r, t) != sreg) continue;
      table.setToken(r, t, reg);
      for (int k = 0; k < 3 && table.tokenCount(r) > t + 1; ++k) table.dropLastToken(r);
    }
  }
}

void insertScanLayout(VardexState& st) {
  DesignTable& table = st.designTable;
  const int cir = circuitRow(table);
  if (cir < 0 || st.scanLayout.empty()) return;
  const std::string& circuit = st.circuitName;
  table.addToken(cir, "SCAN_IN0(in,1)");
  table.addToken(cir, "SCAN_OUT0(out,1)");
  table.addToken(cir, "SCAN_MODE(sel,1)");

  int chain = 0;
  int position = 0;
  std::string prev;
  int modeRow = -1;
  const std::vector<std::string>& layout = st.scanLayout;
  // One pass over the table finds every register token; the tokens this insertion adds never
  // end in "(REG)", so the positions stay complete.
  TokenIndex registers = indexBySuffix(table, "(REG)");
  for (size_t i = 0; i < layout.size(); ++i) {
    const std::string& entry = layout[i];
    if (isSeparator(entry)) {
      ++chain;
      position = 0;
      prev.clear();
      table.addToken(cir, "SCAN_IN" + std::to_string(chain) + "(in,1)");
      table.addToken(cir, "SCAN_OUT" + std::to_string(chain) + "(out,1)");
      continue;
    }
    toScanRegister(table, entry, takePositions(registers, entry));
    if (modeRow < 0) modeRow = addLinkRow(table, circuit + ".SCAN_MODE", "");
    table.addToken(modeRow, entry + ".SCAN_MODE");
    if (position == 0)
      addLinkRow(table, circuit + ".SCAN_IN" + std::to_string(chain), entry + ".SCAN_IN");
    else
      addLinkRow(table, prev + ".SCAN_OUT", entry + ".SCAN_IN");
    if (i + 1 == layout.size() || isSeparator(layout[i + 1]))
      addLinkRow(table, entry + ".SCAN_OUT", circuit + ".SCAN_OUT" + std::to_string(chain));
    ++position;
    prev = entry;
  }
}

void removeScanLayout(VardexState& st) {
  DesignTable& table = st.designTable;
  const int cir = circuitRow(table);
  if (cir < 0 || st.scanLayout.empty()) return;
  while (table.rowCount() > st.lastRow + 1 && table.rowCount() > cir + 1) table.removeLastRow();
  // Each register of the layout once, in layout order: a name drawn twice (a design listing it
  // twice) was converted at its first insertion, and its positions are taken at its first
  // removal.
  TokenIndex scanRegisters = indexBySuffix(table, "(SREG)");
  for (const std::string& entry : st.scanLayout) {
    if (isSeparator(entry)) continue;
    toPlainRegister(table, entry, takePositions(scanRegisters, entry));
  }
  const int ports = 2 * scanChainCount(st.scanLayout) + 1;
  for (int k = 0; k < ports && table.tokenCount(cir) > 0; ++k) table.dropLastToken(cir);
}

int scanChainCount(const std::vector<std::string>& layout) {
  if (layout.empty()) return 0;
  int chains = 1;
  for (const std::string& entry : layout)
    if (isSeparator(entry)) ++chains;
  return chains;
}

int scanRegisterCount(const std::vector<std::string>& layout) {
  int regs = 0;
  for (const std::string& entry : layout)
    if (!isSeparator(entry)) ++regs;
  return regs;
}
