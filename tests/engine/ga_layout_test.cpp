// Scan chromosomes, scan notation and layouts: encoding, repair, implementation and removal,
// the ".res" instructions, and task 0 with a notation end to end.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine_support.h"
#include "error.h"
#include "ga.h"
#include "ga_support.h"
#include "model.h"
#include "test_support.h"

using enginetest::readCircuitText;
using gatest::genes;
using gatest::setGenes;
using gatest::SIX;
using testsupport::inDirectory;
using testsupport::listFiles;
using testsupport::readFile;
using testsupport::runProgram;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// n registers in a row between a primary input and a primary output.
std::string registerRow(int n) {
  // The items are written Q0 first, but the circuit's list holds the last described item first, so
  // register 0 of a chromosome is Q(n-1). With n = 0 the loops add nothing, prev stays "row.a",
  // and the last data link joins the primary input directly to the primary output.
  std::ostringstream s;
  s << "CIR row a(in,2) clk(clk,1) z(out,2)\n";
  for (int i = 0; i < n; ++i) s << "ITM Q" << i << "(REG) d(in,2) c(clk,1) q(out,2)\n";
  std::string prev = "row.a";
  for (int i = 0; i < n; ++i) {
    s << "LINK " << prev << " -> Q" << i << ".d\n";
    // Moves the source on to this register's output: for n = 2 the data links are row.a to Q0.d,
    // Q0.q to Q1.d and, after the loop, Q1.q to row.z.
    prev = "Q" + std::to_string(i) + ".q";
  }
  s << "LINK " << prev << " -> row.z\n";
  for (int i = 0; i < n; ++i) s << "LINK row.clk -> Q" << i << ".c\n";
  return s.str();
}

// A circuit whose name and one primary port contain "SCAN", with a scan register declared as
// such: register 0 is the described scan register S9, registers 1 ... 3 are P2, P1, P0.
const char* const SCANNER =
    "CIR SCANNER a(in,3) clk(clk,1) m(sel,1) z(out,3) SCAN_X(out,1)\n"
    "ITM P0(REG) d(in,3) c(clk,1) q(out,3)\n"
    "ITM P1(REG) d(in,3) c(clk,1) q(out,3)\n"
    "ITM sub1(SUB) x(in,3) y(in,3) o(out,3)\n"
    "ITM P2(REG) d(in,3) c(clk,1) q(out,3)\n"
    "ITM S9(SREG) d(in,3) c(clk,1) q(out,3) SCAN_MODE(sel,1) SCAN_IN(in,1) SCAN_OUT(out,1)\n"
    "LINK SCANNER.a -> P0.d sub1.y\n"
    "LINK P0.q -> P1.d sub1.x\n"
    "LINK P1.q -> P2.d\n"
    "LINK sub1.o -> S9.d\n"
    "LINK P2.q -> SCANNER.z\n"
    "LINK S9.q -> SCANNER.z\n"
    "LINK S9.SCAN_OUT -> SCANNER.SCAN_X\n"
    "LINK SCANNER.a -> S9.SCAN_IN\n"
    "LINK SCANNER.m -> S9.SCAN_MODE\n"
    "LINK SCANNER.clk -> P0.c P1.c P2.c S9.c\n";

Item* itemNamed(Circuit& c, const char* name) { return c.getItemPtr(name); }

// Ports of an item in list order, each with its fan-out in list order.
std::string portsOf(const Item* item) {
  // One line for each port; a port without links still gives a line, ending in " ->". New ports
  // and new links go to the front of their lists, so the expected texts below show the latest
  // addition first.
  std::string s;
  for (const Port* p = item->getPList(); p != nullptr; p = p->getNext()) {
    s += p->getName();
    s += " ->";
    for (const LinkToPort* l = p->getLinkToPortPtr(); l != nullptr; l = l->getNext()) {
      s += " ";
      s += l->getPort()->getName();
    }
    s += "\n";
  }
  return s;
}

// The first n lines of s.
std::string head(const std::string& s, int n) {
  // p is the offset just past the last line feed found, so the result keeps its final line feed: n
  // = 1 on "ab\ncd\n" gives p = 3 and "ab\n". A text with fewer than n line feeds comes back
  // whole, which makes a comparison show everything there was.
  size_t p = 0;
  for (int i = 0; i < n && p != std::string::npos; ++i) {
    p = s.find('\n', p);
    if (p != std::string::npos) ++p;
  }
  return p == std::string::npos ? s : s.substr(0, p);
}

// Everything a layout could touch: counters, area, item kinds, port lists with their links and
// back pointers, and the results of a new analysis.
std::string snapshot(Circuit& c) {
  // The analyses must run before anything is printed, or the values in the text would belong to
  // the structure that was there at the previous call. A snapshot therefore changes the circuit's
  // stored results, though it leaves items, ports and links for the comparison.
  c.testability_analysis();
  c.observability_analysis();
  c.evalCon();
  c.evalObs();
  char buf[512];
  // Seventeen significant digits tell any two different doubles apart, so equal snapshots mean
  // equal analysis values and not merely values that round alike.
  std::snprintf(buf, sizeof buf,
                "area=%d regs=%d fus=%d muxs=%d pins=%d pcins=%d pouts=%d pinouts=%d ins=%d cins=%d "
                "outs=%d inouts=%d con=%.17g obs=%.17g\n",
                c.getArea(), c.getNREGs(), c.getNFUs(), c.getNMUXs(), c.getNPins(), c.getNPCins(),
                c.getNPouts(), c.getNPinouts(), c.getNIns(), c.getNCins(), c.getNOuts(),
                c.getNInouts(), c.getCon(), c.getObs());
  std::string s = buf;
  for (const Item* i = c.getIList(); i != nullptr; i = i->getNext()) {
    std::snprintf(buf, sizeof buf, "%s type=%d area=%d conv=%d i=%d ci=%d o=%d io=%d\n", i->getName(),
                  i->getType(), i->getArea(), i->isConvertedReg() ? 1 : 0, i->getNIns(),
                  i->getNCins(), i->getNOuts(), i->getNInouts());
    s += buf;
    // Holds the port visited before this one, null for the first. Each port prints back=1 when its
    // back pointer names that port, so a removal that repairs just the forward chain shows up as a
    // difference.
    const Port* prev = nullptr;
    for (const Port* p = i->getPList(); p != nullptr; p = p->getNext()) {
      std::snprintf(buf, sizeof buf, "  %s t=%d b=%d back=%d con=%.17g obs=%.17g ->", p->getName(),
                    p->getType(), p->getNBits(), p->getPrev() == prev ? 1 : 0, p->getCon(),
                    p->getObs());
      s += buf;
      for (const LinkToPort* l = p->getLinkToPortPtr(); l != nullptr; l = l->getNext()) {
        s += " ";
        s += l->getPort()->getName();
      }
      s += "\n";
      prev = p;
    }
  }
  return s;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Encoding

TEST(GaEncoding, WorkedExampleRoundTrip) {
  // Digit d names register 5 - d, and six registers need 3-bit fields. In "01.23" the digits 0 and
  // 1 select registers 5 and 4 in chain 0 at positions 0 and 1; digits 2 and 3 select registers 3
  // and 2 in chain 1. Register 2 thus gets chain 001 and position 001, the third field of each
  // group.
  auto c = readCircuitText(SIX);
  ASSERT_NE(nullptr, c);
  ASSERT_EQ(42, getScanChrLen(ORDERED_SCAN, 6));
  Population pop("TApopulation", 1, 42, ORDERED_SCAN, c.get());
  // Whatever the chromosome held before, the notation alone decides its genes.
  setGenes(pop, 0, std::string(42, '1'));
  // A writable array, since the call takes a plain char pointer. The text must come back
  // unchanged, which the check further down confirms and the second call with the same array
  // relies on.
  char notation[] = "01.23";
  ASSERT_TRUE(pop.implementScanNotation2(notation, 0));
  EXPECT_EQ("001111" "000000001001000000" "000000001000001000", genes(pop, 0));
  EXPECT_STREQ("01.23", pop.getNotation(0));
  EXPECT_STREQ("01.23", c->notation);
  EXPECT_STREQ("01.23", notation);
  ASSERT_TRUE(pop.implementScanNotation2(notation, 0));
  EXPECT_EQ("001111" "000000001001000000" "000000001000001000", genes(pop, 0));
}

// A dot moves on to the next chain and restarts the positions. For "3.45" with three registers the
// fields are two bits wide: digit 4 puts register 1 in chain 1 at position 0, digit 5 puts
// register 0 in chain 1 at position 1. Reading back drops empty chains, so "2...5", with register
// 0 in chain 3, returns as "2.5".
TEST(GaEncoding, ChainAndPositionFieldsUseTheFieldWidth) {
  struct Case {
    int regs;
    const char* notation;
    const char* genes;     // selection, chain fields, position fields
    const char* readBack;  // getNotation afterwards
  };
  const Case cases[] = {
      {1, "5", "1" "0" "0", "5"},  // L = 0: the two extra genes are never read
      {2, "5.4", "11" "01" "00", "5.4"},
      {2, "45", "11" "00" "10", "45"},
      {3, "5.4.3", "111" "000110" "000000", "5.4.3"},
      {3, "3.45", "111" "010100" "010000", "3.45"},
      {4, "2...5", "1001" "11000000" "00000000", "2.5"},
      {6, "01..2", "000111" "000000000010000000" "000000000000001000", "01.2"},
      {9, "0.1.2.3.4.5",
       "111111000" "0101" "0100" "0011" "0010" "0001" "0000" "0000" "0000" "0000"
       "000000000000000000000000000000000000",
       "0.1.2.3.4.5"},
      {6, "", "000000" "000000000000000000" "000000000000000000", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string("registers ") + std::to_string(k.regs) + ", notation '" + k.notation + "'");
    auto c = readCircuitText(registerRow(k.regs));
    ASSERT_NE(nullptr, c);
    const int len = getScanChrLen(ORDERED_SCAN, k.regs);
    // Checks the handwritten gene string against the computed length, so that a miscounted digit
    // in the table is reported as such and not as an encoding error.
    ASSERT_EQ(std::strlen(k.genes), static_cast<size_t>(len));
    Population pop("p", 1, len, ORDERED_SCAN, c.get());
    std::string text = k.notation;
    ASSERT_TRUE(pop.implementScanNotation2(text.data(), 0));
    EXPECT_EQ(k.genes, genes(pop, 0));
    EXPECT_STREQ(k.readBack, pop.getNotation(0));
  }
}

// A length is one selection gene per register plus an L-bit chain field each, and for ordered scan
// an L-bit position field each. L is log2 of the register count rounded up: 8 registers give 8 +
// 2*8*3 = 56, while 9 need L = 4 and give 9 + 2*9*4 = 81. One register has L = 0 but still gets an
// extra gene for each kind of field.
TEST(GaEncoding, ChromosomeLengthAndHelpers) {
  EXPECT_EQ(0, getScanChrLen(ORDERED_SCAN, 0));
  EXPECT_EQ(3, getScanChrLen(ORDERED_SCAN, 1));
  EXPECT_EQ(2, getScanChrLen(UNORDERED_SCAN, 1));
  EXPECT_EQ(6, getScanChrLen(ORDERED_SCAN, 2));
  EXPECT_EQ(42, getScanChrLen(ORDERED_SCAN, 6));
  EXPECT_EQ(24, getScanChrLen(UNORDERED_SCAN, 6));
  EXPECT_EQ(56, getScanChrLen(ORDERED_SCAN, 8));
  EXPECT_EQ(81, getScanChrLen(ORDERED_SCAN, 9));
  EXPECT_EQ(42, getScanChrLen(ORDERED_SCAN | TEST_POINT_INSERTION, 6));
  EXPECT_EQ(42, getScanChrLen(TEST_POINT_INSERTION, 6));
  EXPECT_DOUBLE_EQ(3.0, log2(8.0));
  // A zero byte is what a chromosome holds before its genes are set, so it must count as a cleared
  // bit and not end the number. All five genes read 10101, which is 16 + 4 + 1 = 21.
  unsigned char g[] = {'1', '0', '1', 0, '1'};
  EXPECT_EQ(5, bin2int(g, 3));
  EXPECT_EQ(21, bin2int(g, 5));  // the zero byte counts as 0
  EXPECT_EQ(0, bin2int(g, 0));
}

TEST(GaEncoding, InvalidNotationsAreRejectedAndChangeNothing) {
  // Registers: 0 = S9 (described scan register), 1 = P2, 2 = P1, 3 = P0 (not addressable: the
  // description has three registers created as REG); L = 2.
  auto c = readCircuitText(SCANNER);
  ASSERT_NE(nullptr, c);
  ASSERT_EQ(3, c->getNREGs());
  // The cases cover one kind of refusal after another. With three registers the usable digits are
  // 5, 4 and 3; digit 2 is legal as a character but names register 5 - 2 = 3, one past the end. In
  // "4....3" the four dots lead to chain 4, while two bits hold 0 to 3.
  struct Case {
    const char* notation;
    const char* reason;
  };
  const Case cases[] = {
      {"6", "'6' is neither a register digit 0-5 nor '.'"},
      {"4a", "'a' is neither a register digit 0-5 nor '.'"},
      {"-2", "'-' is neither a register digit 0-5 nor '.'"},
      {"4\t3", "character code 9 is neither a register digit 0-5 nor '.'"},
      {"434", "register digit 4 appears more than once"},
      {"2", "digit 2 names register 3, but the circuit has 3 register(s)"},
      {"0", "digit 0 names register 5, but the circuit has 3 register(s)"},
      {"4.5", "digit 5 names 'S9', which the description already declares as a scan register"},
      {"4....3", "chain number 4 does not fit the 2-bit chain field of a 3-register circuit"},
  };
  char before[] = "4.3";
  Population pop("TApopulation", 1, getScanChrLen(ORDERED_SCAN, 3), ORDERED_SCAN, c.get());
  // A valid notation goes in first, so that the genes and the stored text hold something
  // recognisable; had they been empty, a refused call that cleared them would go unnoticed.
  ASSERT_TRUE(pop.implementScanNotation2(before, 0));
  const std::string genesBefore = genes(pop, 0);
  const std::string structure = snapshot(*c);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.notation);
    std::string text = k.notation;
    // The message carries the running error number, so the expected text is built from the count
    // just before the call. This keeps the test independent of errors counted earlier in the
    // process.
    const int errorsBefore = nerrors;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(pop.implementScanNotation(text.data(), 0));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ("ERROR(" + std::to_string(errorsBefore + 1) + "): Invalid scan notation '" + k.notation +
                  "': " + k.reason + "!\n",
              err);
    EXPECT_EQ(errorsBefore + 1, nerrors);
    EXPECT_EQ(genesBefore, genes(pop, 0));
    EXPECT_STREQ("4.3", c->notation);
    EXPECT_EQ(structure, snapshot(*c));
  }
  // The counter is shared by the whole process; without the reset the nine deliberate errors would
  // stay counted for tests that run later.
  nerrors = 0;
  // "4...3" puts register 2 into chain 3, the last that a 2-bit field holds.
  std::string fits = "4...3";
  // A null second argument asks for the verdict alone; with a string, the reason for a refusal is
  // stored in it. Unlike implementScanNotation, this check prints no message that the test would
  // have to capture.
  EXPECT_TRUE(pop.notationFits(fits.c_str(), nullptr));
  std::string tooLong(MAX_STR_LEN, '.');
  std::string why;
  EXPECT_FALSE(pop.notationFits(tooLong.c_str(), &why));
  EXPECT_EQ("longer than 255 characters", why);
}

// The chromosome has length zero here. Dots merely step over empty chains and need no register, so
// ".." is accepted and reads back as empty, whereas the first digit, 5, already names register 0,
// which does not exist.
TEST(GaEncoding, CircuitWithoutRegistersTakesOnlyEmptyNotations) {
  auto c = readCircuitText(registerRow(0));
  ASSERT_NE(nullptr, c);
  Population pop("p", 1, 0, ORDERED_SCAN, c.get());
  std::string dots = "..";
  EXPECT_TRUE(pop.implementScanNotation(dots.data(), 0));
  EXPECT_STREQ("", pop.getNotation(0));
  std::string why;
  EXPECT_FALSE(pop.notationFits("5", &why));
  EXPECT_EQ("digit 5 names register 0, but the circuit has 0 register(s)", why);
}

// ---------------------------------------------------------------------------------------------
// Conflict repair

TEST(GaRepair, TwoRegistersAtOnePositionAreSeparated) {
  // In the genes below, positions 011 and 011 collide, and the notation loses a register: only
  // digit 3, for register 2, is left. Repair turns register 1's field into 111 (7) and register
  // 2's into 001 (1). Positions give an order and gaps do not matter, so the chain then reads
  // "34".
  auto c = readCircuitText(SIX);
  Population pop("p", 1, 42, ORDERED_SCAN, c.get());
  // Registers 1 and 2 both selected, chain 0, position 3.
  setGenes(pop, 0, "011000" "000000000000000000" "000011011000000000");
  EXPECT_EQ(-1, pop.checkSregPos(0, 0, 0));  // nothing at position 0
  EXPECT_EQ(2, pop.checkSregPos(3, 0, 0));      // the higher register wins a shared position
  EXPECT_STREQ("3", pop.getNotation(0));
  pop.chr_correct(0);
  // Register 1 flips its first gene (bit 0 of 1), register 2 its second (bit 1 of 2).
  EXPECT_EQ("011000" "000000000000000000" "000111001000000000", genes(pop, 0));
  EXPECT_TRUE(pop.check_sregs(0, 1, 2));
  EXPECT_STREQ("34", pop.getNotation(0));
}

TEST(GaRepair, MatchesThePairwisePassOnRandomChromosomes) {
  // A fixed seed makes a failing chromosome repeatable. The counts 3, 5, 9 and 17 each lie just
  // above a power of two, where the fields gain a bit and many values exceed the register count.
  std::mt19937 rng(12345);
  // '1' stands twice, so about half of the registers are selected; the zero byte mixes in genes
  // that were not set, which must behave like '0'.
  const unsigned char alphabet[] = {'0', '1', '1', 0};
  for (int regs : {2, 3, 5, 6, 9, 17}) {
    auto c = readCircuitText(registerRow(regs));
    const int len = getScanChrLen(ORDERED_SCAN, regs);
    Population fast("fast", 1, len, ORDERED_SCAN, c.get());
    Population ref("ref", 1, len, ORDERED_SCAN, c.get());
    for (int round = 0; round < 300; ++round) {
      // Few distinct field values, so that conflicts (and chains of them) are common.
      std::string g(len, '0');
      for (int i = 0; i < regs; ++i) g[i] = static_cast<char>(alphabet[rng() % 4]);
      for (int i = regs; i < len; ++i) {
        const unsigned v = rng() % 16;
        g[i] = v < 3 ? '1' : (v == 3 ? '\0' : '0');
      }
      setGenes(fast, 0, g);
      setGenes(ref, 0, g);
      fast.chr_correct(0);
      // The reference visits each pair with j < k in ascending order. That order matters:
      // separating one pair can move a register onto the position of a later one, so another order
      // could end in different genes that are just as free of conflicts.
      for (int j = 0; j < regs; ++j)
        for (int k = j + 1; k < regs; ++k) ref.check_sregs(0, j, k);
      ASSERT_EQ(genes(ref, 0), genes(fast, 0)) << "registers " << regs << ", genes " << g;
    }
  }
}

TEST(GaRepair, UnorderedChromosomesAreNeverRepaired) {
  // All six registers are selected in chain 0. Without position fields there is no place for two
  // of them to share, so this is a legal layout and the genes must stay as they are. The notation
  // describes ordered chains, hence the empty text.
  auto c = readCircuitText(SIX);
  Population pop("p", 1, 24, UNORDERED_SCAN, c.get());
  const std::string g = "111111" "000000000000000000";
  setGenes(pop, 0, g);
  pop.chr_correct(0);
  EXPECT_EQ(g, genes(pop, 0));
  EXPECT_STREQ("", pop.getNotation(0));
}

// ---------------------------------------------------------------------------------------------
// Layouts

TEST(GaLayout, EmptyLayoutAddsNothing) {
  // The selection genes alone decide whether a register takes part: chromosome 1 has its chain and
  // position fields filled but selects nothing. Not even the shared SCAN_MODE input may appear,
  // since it would add a pin to a circuit without scan registers.
  auto c = readCircuitText(SIX);
  const std::string before = snapshot(*c);
  Population pop("p", 2, 42, ORDERED_SCAN, c.get());
  setGenes(pop, 1, "000000" "111111111111111111" "101010101010101010");
  for (int chID : {0, 1}) {  // a fresh chromosome (zero bytes) and one with nothing selected
    pop.implementDFTLayout(chID);
    EXPECT_EQ(before, snapshot(*c));
    EXPECT_EQ(nullptr, c->getPortPtr("six.SCAN_MODE"));
    EXPECT_STREQ("", pop.getNotation(chID));
    pop.deimplementDFTLayout(chID);
    EXPECT_EQ(before, snapshot(*c));
  }
}

TEST(GaLayout, ChainsAreNumberedConsecutively) {
  // Chain fields 2 and 5 serve to group registers; the ports are numbered by the chains in use,
  // giving SCAN_IN0 and SCAN_IN1. The inner path R5.d to R5.q stays in a converted register, so
  // the data function is still analysed.
  auto c = readCircuitText(SIX);
  const int area = c->getArea(), pins = c->getNPins(), pouts = c->getNPouts(), pcins = c->getNPCins();
  Population pop("p", 1, 42, ORDERED_SCAN, c.get());
  // Register 0 (R5) in chain 2, register 1 (R4) in chain 5.
  setGenes(pop, 0, "110000" "010101000000000000" "000000000000000000");
  pop.implementDFTLayout(0);
  EXPECT_EQ(
      "six.SCAN_OUT1 ->\n"
      "six.SCAN_IN1 -> R4.SCAN_IN\n"
      "six.SCAN_OUT0 ->\n"
      "six.SCAN_IN0 -> R5.SCAN_IN\n"
      "six.SCAN_MODE -> R4.SCAN_MODE R5.SCAN_MODE\n"
      "six.z ->\n"
      "six.s -> m1.s\n"
      "six.clk -> R5.c R4.c R3.c R2.c R1.c R0.c\n"
      "six.b -> m1.y\n"
      "six.a -> R0.d\n",
      portsOf(itemNamed(*c, "six")));
  EXPECT_EQ(
      "R5.SCAN_OUT -> six.SCAN_OUT0\n"
      "R5.SCAN_IN ->\n"
      "R5.SCAN_MODE ->\n"
      "R5.q -> six.z\n"
      "R5.c ->\n"
      "R5.d -> R5.q\n",
      portsOf(itemNamed(*c, "R5")));
  EXPECT_EQ("R4.SCAN_OUT -> six.SCAN_OUT1\n", head(portsOf(itemNamed(*c, "R4")), 1));
  // Each converted register adds 40 to the area. The two serial inputs count in getNPins, the two
  // serial outputs in getNPouts, and the one SCAN_MODE input, shared by both chains, in getNPCins.
  EXPECT_EQ(area + 80, c->getArea());
  EXPECT_EQ(pins + 2, c->getNPins());
  EXPECT_EQ(pouts + 2, c->getNPouts());
  EXPECT_EQ(pcins + 1, c->getNPCins());
  EXPECT_EQ(SREG, itemNamed(*c, "R5")->getType());
  EXPECT_STREQ("5.4", pop.getNotation(0));
  pop.deimplementDFTLayout(0);
  EXPECT_EQ(area, c->getArea());
  EXPECT_EQ(REG, itemNamed(*c, "R5")->getType());
}

TEST(GaLayout, OrderedChainFollowsPositions) {
  // Digits 3, 0 and 5 take positions 0, 1 and 2, so the serial path runs from SCAN_IN0 through R3,
  // R0 and R5 to SCAN_OUT0, against the register numbering. implementScanNotation writes the genes
  // and also builds the layout, so no separate implementDFTLayout call is needed.
  auto c = readCircuitText(SIX);
  Population pop("p", 1, 42, ORDERED_SCAN, c.get());
  std::string n = "305";
  ASSERT_TRUE(pop.implementScanNotation(n.data(), 0));
  EXPECT_EQ(
      "six.SCAN_OUT0 ->\n"
      "six.SCAN_IN0 -> R3.SCAN_IN\n"
      "six.SCAN_MODE -> R5.SCAN_MODE R0.SCAN_MODE R3.SCAN_MODE\n",
      head(portsOf(itemNamed(*c, "six")), 3));
  EXPECT_EQ("R3.SCAN_OUT -> R0.SCAN_IN\n", head(portsOf(itemNamed(*c, "R3")), 1));
  EXPECT_EQ("R0.SCAN_OUT -> R5.SCAN_IN\n", head(portsOf(itemNamed(*c, "R0")), 1));
  EXPECT_EQ("R5.SCAN_OUT -> six.SCAN_OUT0\n", head(portsOf(itemNamed(*c, "R5")), 1));
  EXPECT_STREQ("305", pop.getNotation(0));
}

TEST(GaLayout, UnorderedChainsAreWiredInRegisterOrder) {
  // The wiring starts with chain 0 and takes its registers in ascending register number, R4, R2,
  // R1; chain field 6 follows as the second chain. The SCAN_MODE links show the same sequence
  // backwards.
  auto c = readCircuitText(SIX);
  ASSERT_EQ(24, getScanChrLen(UNORDERED_SCAN, 6));
  Population pop("p", 1, 24, UNORDERED_SCAN, c.get());
  // Chain 0: registers 1, 3, 4 (R4, R2, R1); chain 6: register 2 (R3).
  setGenes(pop, 0, "011110" "000000110000000000");
  pop.implementDFTLayout(0);
  EXPECT_EQ(
      "six.SCAN_OUT1 ->\n"
      "six.SCAN_IN1 -> R3.SCAN_IN\n"
      "six.SCAN_OUT0 ->\n"
      "six.SCAN_IN0 -> R4.SCAN_IN\n"
      "six.SCAN_MODE -> R3.SCAN_MODE R1.SCAN_MODE R2.SCAN_MODE R4.SCAN_MODE\n",
      head(portsOf(itemNamed(*c, "six")), 5));
  EXPECT_EQ("R4.SCAN_OUT -> R2.SCAN_IN\n", head(portsOf(itemNamed(*c, "R4")), 1));
  EXPECT_EQ("R2.SCAN_OUT -> R1.SCAN_IN\n", head(portsOf(itemNamed(*c, "R2")), 1));
  EXPECT_EQ("R1.SCAN_OUT -> six.SCAN_OUT0\n", head(portsOf(itemNamed(*c, "R1")), 1));
  EXPECT_EQ("R3.SCAN_OUT -> six.SCAN_OUT1\n", head(portsOf(itemNamed(*c, "R3")), 1));
  EXPECT_STREQ("", pop.getNotation(0));
}

// Optimising tries many layouts on one circuit, so any trace left by a removal would distort the
// next evaluation. Comparing whole snapshots covers list order and back pointers besides the
// counters. SCANNER adds names containing "SCAN" that belong to the description: a removal that
// went by such names would take them too.
TEST(GaLayout, ImplementThenRemoveIsAnExactInverse) {
  std::mt19937 rng(2024);
  for (const char* text : {SIX, SCANNER}) {
    auto c = readCircuitText(text);
    ASSERT_NE(nullptr, c);
    const std::string original = snapshot(*c);
    const int errorsBefore = nerrors;
    for (int dft : {ORDERED_SCAN, UNORDERED_SCAN}) {
      // Four registers stand in SCANNER, but getNREGs gives 3 because the one declared as SREG is
      // not counted. The chromosome length follows that count, as it does in the engine's own
      // digit check above.
      const int len = getScanChrLen(dft, c->getNREGs());
      Population pop("p", 1, len, dft, c.get());
      for (int round = 0; round < 150; ++round) {
        std::string g(len, '0');
        for (char& x : g) x = (rng() % 2) ? '1' : '0';
        setGenes(pop, 0, g);
        pop.implementDFTLayout(0);
        const std::string implemented = snapshot(*c);
        pop.deimplementDFTLayout(0);
        ASSERT_EQ(original, snapshot(*c)) << c->getName() << " dft " << dft << " genes " << g;
        // The same layout implemented again gives the same structure, and so does a population
        // that never implemented anything before (the scan ports are kept for reuse).
        pop.implementDFTLayout(0);
        ASSERT_EQ(implemented, snapshot(*c));
        pop.deimplementDFTLayout(0);
        // Reading the description anew and building a second circuit is slow beside the rest of a
        // round, so every tenth round does it, starting with round 0.
        if (round % 10 == 0) {
          auto fresh = readCircuitText(text);
          Population first("q", 1, len, dft, fresh.get());
          setGenes(first, 0, g);
          first.implementDFTLayout(0);
          ASSERT_EQ(implemented, snapshot(*fresh)) << g;
          first.deimplementDFTLayout(0);
        }
      }
    }
    EXPECT_EQ(errorsBefore, nerrors);
    // The described scan register keeps its own ports.
    Item* s9 = c->getItemPtr("S9");
    // SIX has no item of this name, so the lookup gives null there and the check applies to
    // SCANNER alone.
    if (s9 != nullptr) {
      EXPECT_EQ(SREG, s9->getType());
      EXPECT_FALSE(s9->isConvertedReg());
    }
  }
}

TEST(GaLayout, DescribedScanRegistersAreLeftOutOfLayouts) {
  // S9 is selected at position 0 but is skipped both in the notation and in the wiring, so the
  // chain starts with P2 from position 1 and continues with P1. S9 keeps its described serial
  // links and gets none to the new SCAN_MODE input. After removal its own ports and SCAN_X must
  // still be there.
  auto c = readCircuitText(SCANNER);
  const int len = getScanChrLen(ORDERED_SCAN, 3);
  Population pop("p", 1, len, ORDERED_SCAN, c.get());
  // Registers 0 (S9), 1 (P2) and 2 (P1) selected in one chain at positions 0, 1, 2.
  setGenes(pop, 0, "111" "000000" "000110");
  EXPECT_STREQ("43", pop.getNotation(0));
  pop.implementDFTLayout(0);
  EXPECT_EQ(
      "SCANNER.SCAN_OUT0 ->\n"
      "SCANNER.SCAN_IN0 -> P2.SCAN_IN\n"
      "SCANNER.SCAN_MODE -> P1.SCAN_MODE P2.SCAN_MODE\n"
      "SCANNER.SCAN_X ->\n",
      head(portsOf(itemNamed(*c, "SCANNER")), 4));
  EXPECT_EQ(
      "S9.SCAN_OUT -> SCANNER.SCAN_X\n"
      "S9.SCAN_IN ->\n"
      "S9.SCAN_MODE ->\n"
      "S9.q -> SCANNER.z\n"
      "S9.c ->\n"
      "S9.d ->\n",
      portsOf(itemNamed(*c, "S9")));
  pop.deimplementDFTLayout(0);
  EXPECT_NE(nullptr, c->getPortPtr("SCANNER.SCAN_X"));
  EXPECT_NE(nullptr, c->getPortPtr("S9.SCAN_OUT"));
}

// ---------------------------------------------------------------------------------------------
// ".res" instructions

namespace {

// The percentages are the values that MAX_AREA_OVERHEAD and the pin limit have while these tests
// run. A test that changes one must put it back, or this text no longer matches in the next.
const char* const RES_HEADER =
    "To improve six testability maximally under the given constraints (MaxAreaOverhead=10.0%, "
    "MaxPinOverhead=15.0%), and selected dft-techniques ( Ordered_Scan ), it is recommended to make "
    "these modifications in original circuit structure:\n\n";

}  // namespace

TEST(GaReport, ResDescribesTheLayoutStepByStep) {
  TempDir dir;
  auto c = readCircuitText(SIX);
  Population pop("p", 1, 42, ORDERED_SCAN, c.get());
  std::string n = "01.23";
  ASSERT_TRUE(pop.implementScanNotation(n.data(), 0));
  std::string out;
  // The report goes to the current directory under the circuit's name, so the call runs inside the
  // temporary one. Steps are numbered on through both chains; the first register of a chain has no
  // "connect" part, because its input comes from the new primary port.
  inDirectory(dir.path(), [&] {
    testing::internal::CaptureStdout();
    pop.dumpChromosomeMeaning(0);
    out = testing::internal::GetCapturedStdout();
  });
  EXPECT_EQ("More detailed result was saved to 'six.res' file.\n", out);
  EXPECT_EQ(std::string(RES_HEADER) +
                "1) Add primary input (six.SCAN_MODE) to be able to switch scan-mode ON and OFF.\n"
                "\n2) Add primary input (six.SCAN_IN0) for loading test-vectors serially.\n"
                "Add primary output (six.SCAN_OUT0) for receiving test-vector responses serially.\n"
                "3) Modify register R0 to scan-register and include it to scan-chain0 at position=0.\n"
                "4) Modify register R1 to scan-register and include it to scan-chain0 at position=1 "
                "(i.e., connect R0.SCAN_OUT to R1.SCAN_IN).\n"
                "5) Connect R1.SCAN_OUT to six.SCAN_OUT0\n"
                "\n6) Add primary input (six.SCAN_IN1) for loading test-vectors serially.\n"
                "Add primary output (six.SCAN_OUT1) for receiving test-vector responses serially.\n"
                "7) Modify register R2 to scan-register and include it to scan-chain1 at position=0.\n"
                "8) Modify register R3 to scan-register and include it to scan-chain1 at position=1 "
                "(i.e., connect R2.SCAN_OUT to R3.SCAN_IN).\n"
                "9) Connect R3.SCAN_OUT to six.SCAN_OUT1\n"
                "\n10) Connect SCAN_MODE port of each scan register to six.SCAN_MODE\n",
            readFile(dir.file("six.res")));
  EXPECT_EQ(std::vector<std::string>{"six.res"}, listFiles(dir.path()));
}

TEST(GaReport, ResAnnouncesWhenNothingIsRecommended) {
  TempDir dir;
  auto c = readCircuitText(SIX);
  // No genes are set, so no register is selected and the report must give the announcement in
  // place of the numbered steps.
  Population pop("p", 1, 42, ORDERED_SCAN, c.get());
  const double area = MAX_AREA_OVERHEAD;
  // The limit is printed with one decimal. 7.25 is exact in binary, a true tie, and it rounds to
  // the even digit as 7.2, which the expected header below contains.
  MAX_AREA_OVERHEAD = 7.25;
  inDirectory(dir.path(), [&] {
    testing::internal::CaptureStdout();
    pop.dumpChromosomeMeaning(0);
    (void)testing::internal::GetCapturedStdout();
  });
  MAX_AREA_OVERHEAD = area;
  const std::string rule(80, '-');
  std::string header = RES_HEADER;
  // The equals sign and percent sign are part of the search text so that the area figure is met as
  // a whole; all six characters of "=10.0%" are exchanged and the pin figure is left alone.
  header.replace(header.find("=10.0%"), 6, "=7.2%");
  EXPECT_EQ(header + rule + "\nANNOUNCEMENT\n" +
                "Under the given constraints and selected dft-techniques, no testability improvement "
                "is possible.\n"
                "With respect to this fact, no testability-improving modification of original circuit "
                "structure is recommended.\n" +
                rule,
            readFile(dir.file("six.res")));
}

// ---------------------------------------------------------------------------------------------
// Task 0 with a notation, end to end

namespace {

std::string analysisOutput(const std::string& cir) {
  // The input file name is fixed, while cir is the circuit name from which the output files are
  // named. The progress line ends in a carriage return, so a terminal would overwrite it with the
  // padded "done" text; captured output holds both, one after the other.
  return "----------\n"
         "Opening input file 'six.cir'...\n"
         "Reading digital circuit data...\n"
         "Closing input file 'six.cir'.\n"
         "Exporting circuit structure to file '" + cir + ".dot' in Graphviz format\n"
         "Running testability analysis (current part: \rTestability analysis done.            "
         "                                       \n"
         "Writing propagation info to '" + cir + ".pro' (ASCII text format)...\n"
         "Writing TA results to '" + cir + ".txt' (ASCII text format)...\n"
         "Writing TA results to '" + cir + ".tex' (TEX format)...\n"
         "Writing TA results to '" + cir + ".html' (HTML format)...\n"
         "Writing circuit parameters to '" + cir + ".par' (ASCII text format)...\n"
         "Writing circuit parameters to '" + cir + ".eva' (ASCII text format)...\n"
         "Writing results to '" + cir + ".json' (JSON format)...\n";
}

// Standard output after the banner's three lines and the mode line.
std::string afterBanner(const std::string& out) {
  size_t p = 0;
  // Each step moves p just past the next line feed, so after four steps it stands at the start of
  // the fifth line. The output must have at least four lines.
  for (int i = 0; i < 4 && p != std::string::npos; ++i) p = out.find('\n', p) + 1;
  return out.substr(p);
}

}  // namespace

TEST(GaTask0, NotationIsAppliedBeforeExportAndAnalysis) {
  TempDir plain, scan;
  writeFile(plain.file("six.cir"), SIX);
  writeFile(scan.file("six.cir"), SIX);
  // With "-1" in place of a notation the circuit stays as described, which gives the baseline: its
  // overhead fields are zero, and its files are what the scan run is compared with.
  auto r0 = enginetest::runEngine({"six.cir", "-n", "0", "-1"}, plain.path(), nullptr, "morvel");
  auto r1 = enginetest::runEngine({"six.cir", "-n", "0", "01.23"}, scan.path(), nullptr, "morvel");
  EXPECT_EQ("", r1.err);
  EXPECT_EQ(analysisOutput("six") + "morvel has ended with no errors.\n", afterBanner(r1.out));
  const std::vector<std::string> files = {"six.cir", "six.dot", "six.eva", "six.html", "six.json",
                                          "six.par", "six.pro", "six.tex", "six.txt"};
  EXPECT_EQ(files, listFiles(scan.path()));
  // Field 0 carries the notation; fields 5 and 6 the pin overhead (14 -> 19 pin bits) and the
  // area overhead (434 -> 594).
  const std::string par = readFile(scan.file("six.par"));
  EXPECT_EQ(0u, par.find("'01.23' "));
  // Two chains add two serial inputs, two serial outputs and one mode input, so 5 / 14 = 35.714
  // percent. Four registers at 40 each add 160 to the area, and 160 / 434 = 36.866 percent.
  EXPECT_NE(std::string::npos, par.find(" 35.714 36.866 0.000 "));
  EXPECT_NE(std::string::npos, readFile(plain.file("six.par")).find(" 0.000 0.000 0.000 "));
  // Every analysis file reflects the layout.
  for (const char* f : {"six.dot", "six.eva", "six.txt", "six.pro"})
    EXPECT_NE(readFile(plain.file(f)), readFile(scan.file(f))) << f;
  // SCAN_IN1 exists when a second chain was built, so finding it shows that the dot in the
  // notation took effect.
  EXPECT_NE(std::string::npos, readFile(scan.file("six.txt")).find("SCAN_IN1"));
}

TEST(GaTask0, InvalidNotationGivesOneErrorAndNoFiles) {
  TempDir dir;
  writeFile(dir.file("six.cir"), SIX);
  // The repeated digit 1 stands in the other chain: a register may be used once in the whole
  // notation, not once per chain. The engine runs as its own process, so the error number is 1.
  // The refusal comes after reading and before the graph export, which is why the input stays the
  // only file.
  auto r = enginetest::runEngine({"six.cir", "-n", "0", "01.21"}, dir.path(), nullptr, "morvel");
  EXPECT_EQ("ERROR(1): Invalid scan notation '01.21': register digit 1 appears more than once!\n", r.err);
  EXPECT_EQ(
      "----------\n"
      "Opening input file 'six.cir'...\n"
      "Reading digital circuit data...\n"
      "Closing input file 'six.cir'.\n"
      "morvel ended with 1 error(s).\n",
      afterBanner(r.out));
  EXPECT_EQ(std::vector<std::string>{"six.cir"}, listFiles(dir.path()));
}
