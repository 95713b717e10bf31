// Scan chromosomes: gene fields, look-ups, conflict repair, scan notation, and the layouts they
// describe (implementation in the circuit, removal, and the ".res" instructions).
//
// Gene layout for R registers, field width L = ceil(log2 R):
//   0 ... R-1                        selection, '1' makes register r a scan register
//   R + r*L ...                      chain number of register r, L genes, most significant first
//   R + R*L + r*L ...                position of register r in its chain (ordered scan only)
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>

#include "error.h"
#include "ga.h"
#include "output_file.h"

namespace {

// Field width for R registers: the smallest L with 2^L >= R (0 for R <= 1).
int fieldWidth(int R) {
  if (R <= 1) return 0;
  return static_cast<int>(std::ceil(std::log10(static_cast<double>(R)) / std::log10(2.0)));
}

// Writes value into L genes, most significant first.
void writeBinary(unsigned char* genes, int L, long value) {
  for (int i = 0; i < L; ++i) genes[i] = ((value >> (L - 1 - i)) & 1) ? '1' : '0';
}

// The register a notation digit names: '5' - r is the digit of register r.
int registerOfDigit(char c) { return 5 - (c - '0'); }

// A register declared as a scan register in the description (not converted by a layout).
bool isDescribedSreg(const Item* reg) { return reg->getType() == SREG && !reg->isConvertedReg(); }

}  // namespace

int bin2int(unsigned char* mem, int size) {
  int value = 0;
  for (int i = 0; i < size; ++i) value = value * 2 + (mem[i] == '1' ? 1 : 0);
  return value;
}

int getScanChrLen(int dft_techniques, int n) {
  int l2 = 0;
  if (n == 1)
    l2 = 1;
  else if (n > 1)
    l2 = fieldWidth(n);
  if (n <= 0) return 0;
  if ((dft_techniques & 3) == UNORDERED_SCAN) return n * (l2 + 1);
  return n * (2 * l2 + 1);
}

// ---------------------------------------------------------------------------------------------
// Fields and look-ups

int Population::nRegs() const { return cptr != nullptr ? cptr->getNREGs() : 0; }

bool Population::fieldsFit(int R, int L) const {
  if (R <= 0) return true;
  const long need = static_cast<long>(R) * (1 + L + (hasSeqFields() ? L : 0));
  return need <= ch_len;
}

int Population::chainOf(int chID, int r, int R, int L) const {
  return bin2int(chr(chID) + R + static_cast<long>(r) * L, L);
}

int Population::seqOf(int chID, int r, int R, int L) const {
  if (!hasSeqFields()) return 0;
  return bin2int(chr(chID) + R + static_cast<long>(R) * L + static_cast<long>(r) * L, L);
}

std::vector<Item*> Population::registerList() const {
  std::vector<Item*> regs;
  if (cptr == nullptr) return regs;
  for (Item* i = cptr->getIList(); i != nullptr; i = i->getNext())
    if (i->getType() == REG || i->getType() == SREG) regs.push_back(i);
  return regs;
}

bool Population::scanChainIdExistO(int scanChainID, int chID) {
  const int R = nRegs(), L = fieldWidth(R);
  if (!validChr(chID) || !fieldsFit(R, L)) return false;
  const unsigned char* g = chr(chID);
  for (int r = 0; r < R; ++r)
    if (g[r] == '1' && chainOf(chID, r, R, L) == scanChainID) return true;
  return false;
}

bool Population::scanChainIdExistU(int regID, int scanChainID, int chID) {
  const int R = nRegs(), L = fieldWidth(R);
  if (!validChr(chID) || !fieldsFit(R, L) || regID < 0 || regID >= R) return false;
  return chr(chID)[regID] == '1' && chainOf(chID, regID, R, L) == scanChainID;
}

int Population::checkSregPos(int sequenceNumber, int scanChainID, int chID) {
  const int R = nRegs(), L = fieldWidth(R);
  if (!validChr(chID) || !fieldsFit(R, L)) return -1;
  const unsigned char* g = chr(chID);
  int found = -1;
  for (int r = 0; r < R; ++r)
    if (g[r] == '1' && chainOf(chID, r, R, L) == scanChainID &&
        seqOf(chID, r, R, L) == sequenceNumber)
      found = r;
  return found;
}

// ---------------------------------------------------------------------------------------------
// Conflict repair

void Population::flipSeqGenes(int chID, int r, int R, int L) {
  unsigned char* seq = chr(chID) + R + static_cast<long>(R) * L + static_cast<long>(r) * L;
  for (int i = 0; i < L; ++i)
    if ((r >> i) & 1) seq[i] = seq[i] == '1' ? '0' : '1';
}

bool Population::check_sregs(int chID, int sreg1, int sreg2) {
  const int R = nRegs(), L = fieldWidth(R);
  if (!validChr(chID) || !hasSeqFields() || !fieldsFit(R, L)) return true;
  if (sreg1 < 0 || sreg1 >= R || sreg2 < 0 || sreg2 >= R) return true;
  const unsigned char* g = chr(chID);
  if (g[sreg1] == '0' || g[sreg2] == '0') return true;
  const unsigned char* chains = g + R;
  const unsigned char* seqs = g + R + static_cast<long>(R) * L;
  if (std::memcmp(chains + static_cast<long>(sreg1) * L, chains + static_cast<long>(sreg2) * L, L) != 0)
    return true;
  if (std::memcmp(seqs + static_cast<long>(sreg1) * L, seqs + static_cast<long>(sreg2) * L, L) != 0)
    return true;
  flipSeqGenes(chID, sreg1, R, L);
  flipSeqGenes(chID, sreg2, R, L);
  return false;
}

// One pass of check_sregs over every pair j < k in the order j ascending, k ascending. Rather
// than comparing all pairs, the selected registers are kept in buckets by the exact bytes of
// their chain and sequence fields, so each j finds its next conflicting k directly; a flip
// moves the register to its new bucket, giving exactly the result of the pairwise pass.
void Population::chr_correct(int chID) {
  if (!(selectedDFT & ORDERED_SCAN)) return;
  const int R = nRegs(), L = fieldWidth(R);
  if (!validChr(chID) || R < 2 || !fieldsFit(R, L)) return;
  const unsigned char* g = chr(chID);
  auto key = [&](int r) {
    std::string k(reinterpret_cast<const char*>(g + R + static_cast<long>(r) * L), L);
    k.append(reinterpret_cast<const char*>(g + R + static_cast<long>(R) * L + static_cast<long>(r) * L), L);
    return k;
  };
  std::unordered_map<std::string, std::set<int>> buckets;
  for (int r = 0; r < R; ++r)
    if (g[r] != '0') buckets[key(r)].insert(r);
  for (int j = 0; j < R; ++j) {
    if (g[j] == '0') continue;
    std::string kj = key(j);
    int last = j;
    for (;;) {
      std::set<int>& bucket = buckets[kj];
      auto it = bucket.upper_bound(last);
      if (it == bucket.end()) break;
      const int k = *it;
      bucket.erase(j);
      bucket.erase(k);
      flipSeqGenes(chID, j, R, L);
      flipSeqGenes(chID, k, R, L);
      kj = key(j);
      buckets[kj].insert(j);
      buckets[key(k)].insert(k);
      last = k;
    }
    buckets[kj].erase(j);  // later registers only look for partners above themselves
  }
}

// ---------------------------------------------------------------------------------------------
// Layouts

void Population::layoutInto(int chID, const std::vector<Item*>& regs, FlatLayout& out) const {
  out.regs.clear();
  out.chainStart.clear();
  const int R = nRegs(), L = fieldWidth(R);
  if (!validChr(chID) || !fieldsFit(R, L)) return;
  const unsigned char* g = chr(chID);
  const bool ordered = (selectedDFT & ORDERED_SCAN) != 0;
  if (!ordered && !(selectedDFT & UNORDERED_SCAN)) return;
  // (chain, position, register) of every selected register; the position only counts for
  // ordered scan, where the highest register number wins a shared position.
  auto& sel = selScratch;
  sel.clear();
  for (int r = 0; r < R; ++r) {
    if (g[r] != '1') continue;
    if (r >= static_cast<int>(regs.size()) || isDescribedSreg(regs[r])) continue;
    sel.emplace_back(chainOf(chID, r, R, L), ordered ? seqOf(chID, r, R, L) : 0, r);
  }
  if (ordered) {
    std::sort(sel.begin(), sel.end(), [](const auto& a, const auto& b) {
      if (std::get<0>(a) != std::get<0>(b)) return std::get<0>(a) < std::get<0>(b);
      if (std::get<1>(a) != std::get<1>(b)) return std::get<1>(a) < std::get<1>(b);
      return std::get<2>(a) > std::get<2>(b);
    });
  } else {
    std::sort(sel.begin(), sel.end(), [](const auto& a, const auto& b) {
      if (std::get<0>(a) != std::get<0>(b)) return std::get<0>(a) < std::get<0>(b);
      return std::get<2>(a) < std::get<2>(b);
    });
  }
  for (size_t i = 0; i < sel.size(); ++i) {
    const auto [chain, seq, r] = sel[i];
    const bool newChain = i == 0 || std::get<0>(sel[i - 1]) != chain;
    if (!newChain && ordered && std::get<1>(sel[i - 1]) == seq) continue;  // position taken
    if (newChain) out.chainStart.push_back(static_cast<int>(out.regs.size()));
    out.regs.push_back(r);
  }
}

Population::Layout Population::layoutOf(int chID, const std::vector<Item*>& regs) const {
  FlatLayout flat;
  layoutInto(chID, regs, flat);
  Layout layout;
  for (std::size_t c = 0; c < flat.chains(); ++c)
    layout.emplace_back(flat.regs.begin() + flat.chainStart[c], flat.regs.begin() + flat.chainEnd(c));
  return layout;
}

const std::vector<Item*>& Population::layoutRegisters(Item*& uua) {
  if (!cacheValid || cachedVersion != cptr->getItemListVersion()) {
    // One walk finds the registers and the circuit's own item (the first UUA item in list
    // order, where Circuit::addPrimaryPort would put the scan pins).
    cachedRegs.clear();
    cachedUua = nullptr;
    for (Item* i = cptr->getIList(); i != nullptr; i = i->getNext()) {
      const item_type t = i->getType();
      if (t == REG || t == SREG)
        cachedRegs.push_back(i);
      else if (t == UUA && cachedUua == nullptr)
        cachedUua = i;
    }
    cachedVersion = cptr->getItemListVersion();
    cacheValid = true;
  }
  uua = cachedUua;
  return cachedRegs;
}

namespace {

// A layout on a large circuit touches registers all over the heap: their addresses are known
// well ahead, so the processor is asked to fetch them (and their scan ports) early.
constexpr std::size_t kPrefetchAhead = 8;

inline void prefetchObject(const void* p) {
  if (p == nullptr) return;
  __builtin_prefetch(p);
  __builtin_prefetch(static_cast<const char*>(p) + 64);
  __builtin_prefetch(static_cast<const char*>(p) + 128);
}

// The item of register k of a layout (k may run past the end) and, once that is in, the scan
// ports it will get or give back.
inline void prefetchRegister(const Item* const* regs, std::size_t k, std::size_t n, bool converting) {
  if (k + 2 * kPrefetchAhead < n) prefetchObject(regs[k + 2 * kPrefetchAhead]);
  if (k + kPrefetchAhead >= n) return;
  const Item* reg = regs[k + kPrefetchAhead];
  const Port* first = converting ? reg->getSpareScanPorts() : reg->getPList();
  if (first == nullptr) return;
  prefetchObject(first);
  prefetchObject(first->getNext());
}

}  // namespace

void Population::implementDFTLayout(int chID) {
  if (cptr == nullptr) return;
  Item* uua = nullptr;
  const std::vector<Item*>& regs = layoutRegisters(uua);
  FlatLayout& layout = layoutScratch;
  layoutInto(chID, regs, layout);
  if (layout.chains() == 0) return;
  pinItem = uua;
  // The registers in layout order, for the prefetches.
  std::vector<Item*>& order = orderScratch;
  order.clear();
  for (int r : layout.regs) order.push_back(regs[r]);
  Port* mode = takePin(uua, 0);
  for (size_t c = 0; c < layout.chains(); ++c) {
    const std::size_t ahead = 2 * (c + kPrefetchAhead);
    if (ahead + 2 < sparePins.size()) {
      prefetchObject(sparePins[ahead + 1]);
      prefetchObject(sparePins[ahead + 2]);
    }
    Port* in = takePin(uua, 2 * c + 1);
    Port* out = takePin(uua, 2 * c + 2);
    Item* prev = nullptr;
    for (int k = layout.chainStart[c]; k < layout.chainEnd(c); ++k) {
      prefetchRegister(order.data(), static_cast<std::size_t>(k), order.size(), true);
      Item* reg = order[k];
      if (reg->getType() != REG) continue;  // already converted: not a described layout
      reg->toSreg();
      if (!reg->isConvertedReg()) continue;
      convertedRegs.push_back(reg);
      // The conversion put SCAN_OUT, SCAN_IN, SCAN_MODE at the head of the port list.
      Port* scanOut = reg->getPList();
      Port* scanIn = scanOut != nullptr ? scanOut->getNext() : nullptr;
      Port* scanMode = scanIn != nullptr ? scanIn->getNext() : nullptr;
      if (scanMode == nullptr) continue;
      if (mode != nullptr) mode->addToPort(scanMode);
      if (prev == nullptr) {
        if (in != nullptr) in->addToPort(scanIn);
      } else {
        cptr->connectSREGs(prev, reg);
      }
      prev = reg;
    }
    if (prev != nullptr && out != nullptr) prev->getPList()->addToPort(out);
  }
}

// Removes exactly what implementDFTLayout added: every register it converted goes back to REG
// (dropping its scan ports with their links) and the primary scan pins it added are unlinked
// from their item's port list and destroyed. Registers declared as scan registers and
// described primary ports stay as they are. Both are recorded by implementDFTLayout, so the
// removal does not walk the circuit.
void Population::deimplementDFTLayout(int) {
  if (cptr == nullptr) return;
  cptr->destroyReadyPortList();
  for (std::size_t k = 0; k < convertedRegs.size(); ++k) {
    prefetchRegister(convertedRegs.data(), k, convertedRegs.size(), false);
    Item* reg = convertedRegs[k];
    if (reg->getType() == SREG && reg->isConvertedReg()) reg->toReg();
  }
  convertedRegs.clear();
  Item* uua = pinItem;
  if (uua != nullptr && !addedPins.empty()) {
    // Only ports still in the list are taken out (each exactly once) and kept for the next
    // layout. They stand at the head of the list, so the walk usually ends after them.
    auto& added = pinScratch;
    added.clear();
    for (std::size_t i = 0; i < addedPins.size(); ++i) added.emplace_back(addedPins[i], addedPinSlots[i]);
    // Newest first, as they stand in the list unless other ports were added after them.
    std::reverse(added.begin(), added.end());
    bool inOrder = true;
    Port* q = uua->getPList();
    for (std::size_t i = 0; i < added.size() && inOrder; ++i, q = q->getNext()) {
      if (i + kPrefetchAhead < added.size()) prefetchObject(added[i + kPrefetchAhead].first);
      inOrder = q == added[i].first;
    }
    if (inOrder) {
      // All of them stand at the head: cut them off at once.
      uua->setPList(q);
      if (q != nullptr) q->setPrev(nullptr);
      for (const auto& [pin, slot] : added) keepPin(pin, slot);
      added.clear();
    } else {
      std::sort(added.begin(), added.end());
    }
    std::size_t left = added.size();
    Port* p = uua->getPList();
    while (p != nullptr && left > 0) {
      Port* next = p->getNext();
      auto it = std::lower_bound(added.begin(), added.end(), std::make_pair(p, std::size_t{0}));
      if (it != added.end() && it->first == p) {
        Port* prev = p->getPrev();
        if (prev != nullptr)
          prev->setNext(next);
        else
          uua->setPList(next);
        if (next != nullptr) next->setPrev(prev);
        keepPin(p, it->second);
        --left;
      }
      p = next;
    }
  }
  addedPins.clear();
  addedPinSlots.clear();
  pinItem = nullptr;
}

void Population::keepPin(Port* p, std::size_t slot) {
  p->setNext(nullptr);
  p->resetForReuse();
  if (sparePins.size() <= slot) sparePins.resize(slot + 1, nullptr);
  if (sparePins[slot] == nullptr)
    sparePins[slot] = p;
  else
    delete p;
}

Port* Population::takePin(Item* uua, std::size_t slot) {
  if (uua == nullptr) return nullptr;
  if (uua != sparePinItem) {
    dropSparePins();
    sparePinItem = uua;
  }
  Port* p = nullptr;
  if (slot < sparePins.size() && sparePins[slot] != nullptr) {
    p = sparePins[slot];
    sparePins[slot] = nullptr;
    uua->reattachPort(p);
  } else if (slot == 0) {
    p = uua->addPort("SCAN_MODE", 1, CIN_SEL);
  } else {
    char pin[MAX_STR_LEN];
    const long chain = static_cast<long>((slot - 1) / 2);
    std::snprintf(pin, sizeof pin, slot % 2 == 1 ? "SCAN_IN%ld" : "SCAN_OUT%ld", chain);
    p = uua->addPort(pin, 1, slot % 2 == 1 ? IN : OUT);
  }
  if (p != nullptr) {
    addedPins.push_back(p);
    addedPinSlots.push_back(slot);
  }
  return p;
}

void Population::dropSparePins() {
  for (Port* p : sparePins) delete p;
  sparePins.clear();
  sparePinItem = nullptr;
}

void Population::dumpChromosomeMeaning(int chID) {
  if (cptr == nullptr) return;
  char fname[MAX_STR_LEN + 8];
  std::snprintf(fname, sizeof fname, "%s.res", cptr->getName());
  safeout::OutputFile out(fname);
  FILE* f = out.open() ? out.stream() : nullptr;
  if (f == nullptr) {
    error("Can't open file '%s' for writing!\n", fname);
    return;
  }
  std::printf("More detailed result was saved to '%s' file.\n", fname);
  const char* cname = cptr->getName();
  std::fprintf(f, "To improve %s testability maximally ", cname);
  std::fprintf(f,
               "under the given constraints (MaxAreaOverhead=%3.1lf%c, MaxPinOverhead=%3.1lf%c), "
               "and selected dft-techniques ( ",
               MAX_AREA_OVERHEAD, '%', MAX_PIN_OVERHEAD, '%');
  if (selectedDFT & 1) std::fprintf(f, "Ordered_Scan ");
  if (selectedDFT & 2) std::fprintf(f, "Unordered_Scan ");
  if (selectedDFT & 4) std::fprintf(f, "TPI ");
  if (selectedDFT & 8) std::fprintf(f, "BIST ");
  std::fprintf(f, "), it is recommended to make these modifications in original circuit structure:\n\n");

  const std::vector<Item*> regs = registerList();
  const Layout layout = layoutOf(chID, regs);
  long n = 1;
  if (!layout.empty()) {
    std::fprintf(f, "%ld) ", n++);
    std::fprintf(f, "Add primary input (%s.SCAN_MODE) to be able to switch scan-mode ON and OFF.\n",
                 cname);
  }
  char pin[2 * MAX_STR_LEN];
  for (size_t c = 0; c < layout.size(); ++c) {
    std::fprintf(f, "\n%ld) ", n++);
    std::snprintf(pin, sizeof pin, "%s.SCAN_IN%ld", cname, static_cast<long>(c));
    std::fprintf(f, "Add primary input (%s) for loading test-vectors serially.\n", pin);
    std::snprintf(pin, sizeof pin, "%s.SCAN_OUT%ld", cname, static_cast<long>(c));
    std::fprintf(f, "Add primary output (%s) for receiving test-vector responses serially.\n", pin);
    const Item* prev = nullptr;
    long position = 0;
    for (int r : layout[c]) {
      const Item* reg = regs[r];
      std::fprintf(f, "%ld) ", n++);
      std::fprintf(f, "Modify register %s to scan-register and include it to scan-chain%ld at position=%ld",
                   reg->getName(), static_cast<long>(c), position++);
      if (prev != nullptr && reg->getPList() != nullptr && reg->getPList()->getNext() != nullptr)
        std::fprintf(f, " (i.e., connect %s.SCAN_OUT to %s.SCAN_IN)", prev->getName(), reg->getName());
      std::fprintf(f, ".\n");
      prev = reg;
    }
    if (prev != nullptr && prev->getPList() != nullptr) {
      std::fprintf(f, "%ld) ", n++);
      std::fprintf(f, "Connect %s to %s.SCAN_OUT%ld\n", prev->getPList()->getName(), cname,
                   static_cast<long>(c));
    }
  }
  const char* rule =
      "--------------------------------------------------------------------------------";
  if (!layout.empty()) {
    std::fprintf(f, "\n%ld) ", n++);
    std::fprintf(f, "Connect SCAN_MODE port of each scan register to %s.SCAN_MODE\n", cname);
  } else {
    std::fprintf(f, "%s", rule);
    std::fprintf(f, "\nANNOUNCEMENT\n");
    std::fprintf(f, "Under the given constraints and selected dft-techniques, no testability improvement is possible.\n");
    std::fprintf(f, "With respect to this fact, no testability-improving modification of original circuit structure is recommended.");
    std::fprintf(f, "\n");
    std::fprintf(f, "%s", rule);
  }
  if (!out.commit()) error("Can't open file '%s' for writing!\n", fname);
}

std::vector<std::vector<std::string>> Population::chainRegisterNames(int chID) const {
  const std::vector<Item*> regs = registerList();
  std::vector<std::vector<std::string>> chains;
  for (const auto& chain : layoutOf(chID, regs)) {
    std::vector<std::string>& names = chains.emplace_back();
    for (int r : chain) names.emplace_back(regs[r]->getName());
  }
  return chains;
}

// ---------------------------------------------------------------------------------------------
// Scan notation

char* Population::getNotation(int chID) {
  static char res_str[MAX_STR_LEN];
  res_str[0] = '\0';
  if (!(selectedDFT & ORDERED_SCAN)) return res_str;
  const std::vector<Item*> regs = registerList();
  const Layout layout = layoutOf(chID, regs);
  size_t len = 0;
  for (const auto& chain : layout) {
    for (int r : chain) {
      if (len + 1 >= sizeof res_str) break;
      res_str[len++] = static_cast<char>('5' - r);
    }
    if (len + 1 < sizeof res_str) res_str[len++] = '.';
  }
  res_str[len] = '\0';
  while (len > 0 && !(res_str[len - 1] >= '0' && res_str[len - 1] <= '9')) res_str[--len] = '\0';
  return res_str;
}

bool Population::notationFits(const char* notation, std::string* why) const {
  char msg[2 * MAX_STR_LEN];
  auto fail = [&](void) {
    if (why != nullptr) *why = msg;
    return false;
  };
  if (notation == nullptr) {
    std::snprintf(msg, sizeof msg, "no notation given");
    return fail();
  }
  if (std::strlen(notation) >= MAX_STR_LEN) {
    std::snprintf(msg, sizeof msg, "longer than %d characters", MAX_STR_LEN - 1);
    return fail();
  }
  const int R = nRegs(), L = fieldWidth(R);
  const long limit = 1L << L;  // chain and position numbers must stay below 2^L
  const std::vector<Item*> regs = registerList();
  bool named[6] = {false, false, false, false, false, false};
  long chain = 0, position = 0;
  for (const char* p = notation; *p != '\0'; ++p) {
    const char c = *p;
    if (c == '.') {
      ++chain;
      position = 0;
      continue;
    }
    if (c < '0' || c > '5') {
      const unsigned char u = static_cast<unsigned char>(c);
      if (u >= 0x20 && u < 0x7f)
        std::snprintf(msg, sizeof msg, "'%c' is neither a register digit 0-5 nor '.'", c);
      else
        std::snprintf(msg, sizeof msg, "character code %d is neither a register digit 0-5 nor '.'", u);
      return fail();
    }
    const int r = registerOfDigit(c);
    if (named[r]) {
      std::snprintf(msg, sizeof msg, "register digit %c appears more than once", c);
      return fail();
    }
    named[r] = true;
    if (r >= R) {
      std::snprintf(msg, sizeof msg, "digit %c names register %d, but the circuit has %d register(s)",
                    c, r, R);
      return fail();
    }
    if (r < static_cast<int>(regs.size()) && isDescribedSreg(regs[r])) {
      std::snprintf(msg, sizeof msg,
                    "digit %c names '%s', which the description already declares as a scan register",
                    c, regs[r]->getName());
      return fail();
    }
    if (chain >= limit) {
      std::snprintf(msg, sizeof msg,
                    "chain number %ld does not fit the %d-bit chain field of a %d-register circuit",
                    chain, L, R);
      return fail();
    }
    if (hasSeqFields() && position >= limit) {
      std::snprintf(msg, sizeof msg,
                    "position %ld does not fit the %d-bit position field of a %d-register circuit",
                    position, L, R);
      return fail();
    }
    ++position;
  }
  if (!fieldsFit(R, L)) {
    std::snprintf(msg, sizeof msg, "chromosomes of population '%s' are too short for %d register(s)",
                  name, R);
    return fail();
  }
  return true;
}

bool Population::implementScanNotation2(char* notation, int chID) {
  std::string why;
  if (!validChr(chID)) {
    error("Scan notation '%s' cannot be encoded: chromosome %ld does not exist in population '%s'!\n",
          notation != nullptr ? notation : "", static_cast<long>(chID), name);
    return false;
  }
  if (!notationFits(notation, &why)) {
    error("Invalid scan notation '%s': %s!\n", notation != nullptr ? notation : "", why.c_str());
    return false;
  }
  std::snprintf(cptr->notation, sizeof cptr->notation, "%s", notation);
  const int R = nRegs(), L = fieldWidth(R);
  unsigned char* g = chr(chID);
  const int len = std::min(getScanChrLen(selectedDFT, R), ch_len);
  std::memset(g, '0', static_cast<size_t>(len));
  long chain = 0, position = 0;
  for (const char* p = notation; *p != '\0'; ++p) {
    if (*p == '.') {
      ++chain;
      position = 0;
      continue;
    }
    const int r = registerOfDigit(*p);
    g[r] = '1';
    writeBinary(g + R + static_cast<long>(r) * L, L, chain);
    if (hasSeqFields()) writeBinary(g + R + static_cast<long>(R) * L + static_cast<long>(r) * L, L, position);
    ++position;
  }
  return true;
}

bool Population::implementNamedLayout(const std::vector<std::vector<std::string>>& chains,
                                      int chID, std::string& why) {
  if (!validChr(chID)) {
    why = "chromosome " + std::to_string(chID) + " does not exist";
    return false;
  }
  const int R = nRegs(), L = fieldWidth(R);
  if (!fieldsFit(R, L)) {
    why = "the chromosomes are too short for " + std::to_string(R) + " register(s)";
    return false;
  }
  const std::vector<Item*> regs = registerList();
  // (chain, position, register number) of every named register, checked before any gene is set.
  std::vector<std::tuple<long, long, int>> placed;
  std::vector<char> named(regs.size(), 0);
  for (std::size_t c = 0; c < chains.size(); ++c) {
    for (std::size_t pos = 0; pos < chains[c].size(); ++pos) {
      const std::string& n = chains[c][pos];
      const Item* item = cptr->getItemPtr(n.c_str());
      if (item == nullptr) {
        why = "'" + n + "' is not an item of circuit '" + cptr->getName() + "'";
        return false;
      }
      int r = -1;
      for (std::size_t k = 0; k < regs.size(); ++k)
        if (regs[k] == item) r = static_cast<int>(k);
      if (r < 0) {
        const char* kind = itemTypeWord(item->getType());
        why = "'" + n + "' is not a register (it is " + (kind != nullptr ? kind : "of unknown kind") + ")";
        return false;
      }
      if (isDescribedSreg(regs[static_cast<std::size_t>(r)])) {
        why = "'" + n + "' is already declared as a scan register by the description";
        return false;
      }
      if (named[static_cast<std::size_t>(r)]) {
        why = "register '" + n + "' appears more than once";
        return false;
      }
      named[static_cast<std::size_t>(r)] = 1;
      const long limit = 1L << L;
      if (static_cast<long>(c) >= limit || (hasSeqFields() && static_cast<long>(pos) >= limit)) {
        why = "the layout does not fit the chromosome of a " + std::to_string(R) + "-register circuit";
        return false;
      }
      placed.emplace_back(static_cast<long>(c), static_cast<long>(pos), r);
    }
  }
  unsigned char* g = chr(chID);
  const int len = std::min(getScanChrLen(selectedDFT, R), ch_len);
  std::memset(g, '0', static_cast<size_t>(len));
  for (const auto& [chain, position, r] : placed) {
    g[r] = '1';
    writeBinary(g + R + static_cast<long>(r) * L, L, chain);
    if (hasSeqFields()) writeBinary(g + R + static_cast<long>(R) * L + static_cast<long>(r) * L, L, position);
  }
  std::snprintf(cptr->notation, sizeof cptr->notation, "%s", getNotation(chID));
  implementDFTLayout(chID);
  return true;
}

bool Population::implementScanNotation(char* notation, int chID) {
  if (!implementScanNotation2(notation, chID)) return false;
  implementDFTLayout(chID);
  return true;
}
