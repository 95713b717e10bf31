// The description reader: the example's structure, every error message with its line, the
// quirks of the format and bad input of any kind.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine_support.h"
#include "error.h"
#include "model.h"
#include "test_support.h"

using namespace std::string_literals;

using enginetest::itemNames;
using enginetest::Names;
using enginetest::portNames;

namespace {

// Bundles what one read produces: the circuit, owned here and null when the reader returns none,
// next to the text captured from standard output and standard error. The tests look at all three
// because a read can report errors and still hand back a circuit.
struct ReadResult {
  std::unique_ptr<Circuit> cir;
  std::string out;
  std::string err;
};

// Reads text through a temporary file, with nerrors starting at 0.
ReadResult readText(const std::string& text) {
  // The reader numbers its messages from this global counter, so resetting it is what lets tests
  // expect "ERROR(1)" whatever an earlier read left behind.
  nerrors = 0;
  // A temporary file is opened in binary update mode, so carriage returns, NUL bytes and a missing
  // final line feed reach the reader exactly as given. The same stream is written and then read,
  // and C requires a repositioning call such as rewind between the two.
  FILE* f = std::tmpfile();
  EXPECT_NE(f, nullptr);
  // The size comes from the string and not from a terminator, so text after an embedded NUL is
  // written too.
  std::fwrite(text.data(), 1, text.size(), f);
  std::rewind(f);
  ReadResult r;
  // The lambda stores the returned pointer straight into the result, so ownership is taken while
  // the console is still captured. The stream stays open through the read and is closed here
  // afterwards.
  const enginetest::Console console = enginetest::captureConsole([&] { r.cir.reset(readCirData(f)); });
  r.out = console.out;
  r.err = console.err;
  std::fclose(f);
  return r;
}

// Looks the port up by its full "item.port" name and returns the names it links to. A non-fatal
// check is used because ASSERT macros cannot return from a function with a result; a missing port
// fails the test and yields an empty list in place of a null dereference.
Names fanOut(const Circuit& c, const char* port) {
  Port* p = c.getPortPtr(port);
  EXPECT_NE(p, nullptr) << port;
  return p != nullptr ? enginetest::fanOut(p) : Names{};
}

// Every link of the circuit as "source -> destination", in list order.
Names allLinks(const Circuit& c) {
  // Three nested walks fix the order: items, then each item's ports, then each port's links. The
  // result therefore pins the order of the lists as well as the connections, and it holds the
  // paths inside items (m1.x -> m1.o) beside those from LINK lines.
  Names links;
  for (Item* i = c.getIList(); i != nullptr; i = i->getNext())
    for (Port* p = i->getPList(); p != nullptr; p = p->getNext())
      for (LinkToPort* l = p->getLinkToPortPtr(); l != nullptr; l = l->getNext())
        links.push_back(std::string(p->getName()) + " -> " + l->getPort()->getName());
  return links;
}

// Read once during static initialisation and shared by the tests that use the example, so it must
// stay unchanged; the line-end test builds its variant in a separate string.
const std::string kExample = testsupport::readFile(EXAMPLES_DIR "/example.cir");

class ReaderTest : public ::testing::Test {
 protected:
  // Puts the global counter back after each test, so the errors provoked here on purpose do not
  // carry over to a later test in the same program.
  void TearDown() override { nerrors = 0; }
};

// Pins the whole model built from the example. The circuit is itself an item, which is why c1
// stands in its own item list, and items and ports come out in reverse order of reading.
TEST_F(ReaderTest, ExampleFileStructure) {
  ReadResult r = readText(kExample);
  EXPECT_EQ(r.out, "Reading digital circuit data...\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(nerrors, 0);
  ASSERT_NE(r.cir, nullptr);
  const Circuit& c = *r.cir;
  EXPECT_STREQ(c.getName(), "c1");
  EXPECT_EQ(itemNames(c), Names({"m1", "r1", "add1", "c1"}));
  EXPECT_EQ(c.getNFUs(), 1);
  EXPECT_EQ(c.getNREGs(), 1);
  EXPECT_EQ(c.getNMUXs(), 1);
  // The area is the sum over the items: 68 for the 8-bit adder, 56 for the register and 30 for the
  // multiplexer give 154.
  EXPECT_EQ(c.getArea(), 154);
  // The primary port figures count bits, not ports: a and b at 8 bits make 16, the select and
  // clock ports add 2 control bits, and z gives 8 outputs.
  EXPECT_EQ(c.getNPins(), 16);
  EXPECT_EQ(c.getNPCins(), 2);
  EXPECT_EQ(c.getNPouts(), 8);
  EXPECT_EQ(c.getNPinouts(), 0);
  // Ports of the inner items are totalled apart from the primary ones: five 8-bit data inputs
  // (m1.x, m1.y, r1.d, add1.i1, add1.i2) make 40, m1.s and r1.c make 2, and three 8-bit outputs
  // make 24.
  EXPECT_EQ(c.getNIns(), 40);
  EXPECT_EQ(c.getNCins(), 2);
  EXPECT_EQ(c.getNOuts(), 24);
  EXPECT_EQ(c.origArea, 154);
  // The original port count joins the three primary totals: 16 + 2 + 8 = 26.
  EXPECT_EQ(c.origNPIOs, 26);
  EXPECT_EQ(portNames(c.getItemPtr("c1")), Names({"c1.z", "c1.s", "c1.clk", "c1.b", "c1.a"}));
  EXPECT_EQ(portNames(c.getItemPtr("m1")), Names({"m1.o", "m1.s", "m1.y", "m1.x"}));
  EXPECT_EQ(c.getPortPtr("c1.s")->getType(), CIN_SEL);
  EXPECT_EQ(c.getPortPtr("c1.clk")->getType(), CIN_CLK);
  EXPECT_EQ(c.getPortPtr("c1.z")->getType(), OUT);
  EXPECT_EQ(c.getPortPtr("r1.q")->getNBits(), 8);
  // Control inputs have no path inside an item: m1.s and r1.c appear as destinations but not as
  // sources. A source with several destinations lists the latest link first, so c1.a shows m1.y
  // ahead of add1.i1.
  EXPECT_EQ(allLinks(c), Names({
                             "m1.o -> c1.z",
                             "m1.y -> m1.o",
                             "m1.x -> m1.o",
                             "r1.q -> m1.x",
                             "r1.d -> r1.q",
                             "add1.o -> r1.d",
                             "add1.i2 -> add1.o",
                             "add1.i1 -> add1.o",
                             "c1.s -> m1.s",
                             "c1.clk -> r1.c",
                             "c1.b -> add1.i2",
                             "c1.a -> m1.y",
                             "c1.a -> add1.i1",
                         }));
}

TEST_F(ReaderTest, CrLfLineEndsReadLikeLineFeeds) {
  std::string crlf;
  for (char ch : kExample) {
    // Inserts a carriage return before each line feed and leaves the other characters alone, so
    // the two texts differ in their line ends and nowhere else.
    if (ch == '\n') crlf += '\r';
    crlf += ch;
  }
  ReadResult plain = readText(kExample);
  ReadResult r = readText(crlf);
  EXPECT_EQ(r.err, "");
  ASSERT_NE(r.cir, nullptr);
  EXPECT_EQ(itemNames(*r.cir), itemNames(*plain.cir));
  EXPECT_EQ(allLinks(*r.cir), allLinks(*plain.cir));
  EXPECT_EQ(r.cir->getNAllBits(), plain.cir->getNAllBits());
}

// One bad description per row: the whole standard error, and whether a circuit comes back.
TEST_F(ReaderTest, ErrorMessagesAndLines) {
  const std::string cir = "CIR c1 a(in,8) clk(clk,1) z(out,8)\n";
  const std::string add = "ITM add1(ADD) i1(in,8) i2(in,8) o(out,8)\n";
  // At 256 characters this is one more than the longest text the reader accepts, so it tests the
  // limit from just above.
  const std::string longName(256, 'n');
  const struct {
    // Rows with NUL bytes need the string literal suffix s, which takes the length from the
    // literal. Built from a plain character pointer, the text would end at the first NUL and the
    // row would test something else.
    std::string text;
    // An unknown item in a link gives two messages, one from the lookup and one from the caller,
    // and so two error numbers. A known item with an unknown port, such as add1.oo, gives just the
    // second kind.
    std::string err;
    // True once a CIR line has got past its name, because the circuit exists before its ports are
    // read: a bad port type or width on that line still returns one, whereas a name of 256
    // characters returns none.
    bool circuit;
  } cases[] = {
      {"\n  1abc\n", "ERROR(1): Alpha-char expected at the beginning of line 2!\n", false},
      {cir + "(x)\n", "ERROR(1): Alpha-char expected at the beginning of line 2!\n", true},
      {"\n\n/x", "ERROR(1): '/' expected (line 3)", false},
      {"/\n", "ERROR(1): '/' expected (line 1)", false},
      {"cir c1 a(in,1)\n",
       "ERROR(1): Wrong ID at the begining of line 1! One of these IDs expected: CIR, ITM, LINK\n",
       false},
      // the keyword's own line, also when a line feed ends it
      {"// c\nCIRC\nx\n",
       "ERROR(1): Wrong ID at the begining of line 2! One of these IDs expected: CIR, ITM, LINK\n",
       false},
      {"CIR c1 a(inn,8)\n", "ERROR(1): State 8: Unknown port type 'inn' (line 1)\n", true},
      {"CIR c1 a(in\n,8)\n", "ERROR(1): State 8: Unknown port type 'in\n' (line 2)\n", true},
      {cir + "ITM x(add) o(out,1)\n", "ERROR(1): State 52: Unknown item type 'add' (line 2)\n",
       true},
      {cir + "ITM x(ADD o(out,1)\n",
       "ERROR(1): State 52: Unknown item type 'ADD o(out,1' (line 2)\n", true},
      {cir + "ITM x(ADD) o( out,1)\n",
       "ERROR(1): State 55: Unknown port type ' out' (line 2)\n", true},
      {cir + "ITM x(ADD) o(OUT,1)\n", "ERROR(1): State 55: Unknown port type 'OUT' (line 2)\n",
       true},
      {"ITM add2(ADD) i(in,1) o(out,1)\n",
       "ERROR(1): State 52: iptr is NULL. Can't make inner ipaths of item 'add2'\n", false},
      // an unknown type is reported before the missing circuit matters
      {"ITM add2(ADD) i(in,1) o(inn,1)\n",
       "ERROR(1): State 55: Unknown port type 'inn' (line 1)\n", false},
      {"LINK m1.o -> c1.z\n",
       "ERROR(1): iptr in Circuit::getPortPtr tries to acces a NULL pointer!\n"
       "ERROR(2): pointer to m1.o is NULL (Line 1)! Please check the port name.\n",
       false},
      {cir + add + "LINK add1.o -> m1.x\n",
       "ERROR(1): iptr in Circuit::getPortPtr tries to acces a NULL pointer!\n"
       "ERROR(2): pointer to m1.x is NULL (Line 3)! Please check the port name.\n",
       true},
      {cir + add + "LINK add1.oo -> c1.z\n",
       "ERROR(1): pointer to add1.oo is NULL (Line 3)! Please check the port name.\n", true},
      // a source ended by a line feed belongs to the line that the line feed ends
      {cir + add + "LINK add1.oo\n-> c1.z\n",
       "ERROR(1): pointer to add1.oo is NULL (Line 3)! Please check the port name.\n", true},
      {cir + add + "LINK add1.o -> c1.z \n  c1.zz\n",
       "ERROR(1): pointer to c1.zz is NULL (Line 4)! Please check the port name.\n", true},
      // exactly one blank after the source
      {cir + add + "LINK add1.o  -> c1.z\n", "ERROR(1): '-' expected (line 3)", true},
      {cir + add + "LINK add1.o \n", "ERROR(1): '-' expected (line 3)", true},
      {cir + add + "LINK add1.o => c1.z\n", "ERROR(1): '-' expected (line 3)", true},
      {cir + add + "LINK add1.o -- c1.z\n", "ERROR(1): '>' expected (line 3)", true},
      // without the blank the source runs on through the arrow
      {cir + add + "LINK add1.o-> c1.z\n",
       "ERROR(1): pointer to add1.o-> is NULL (Line 3)! Please check the port name.\n", true},
      // "//" after other text is no comment
      {cir + add + "LINK add1.o -> c1.z // see c1.a\n",
       "ERROR(1): iptr in Circuit::getPortPtr tries to acces a NULL pointer!\n"
       "ERROR(2): pointer to // see c1.a is NULL (Line 3)! Please check the port name.\n",
       true},
      // texts longer than the engine's buffers
      {"CIR " + longName + " a(in,1)\n",
       "ERROR(1): Name, type or width longer than 255 characters (line 1)!\n", false},
      {cir + "\nITM " + longName + "(ADD)\n",
       "ERROR(1): Name, type or width longer than 255 characters (line 3)!\n", true},
      {cir + "ITM x(ADD) o(out," + std::string(300, '1') + ")\n",
       "ERROR(1): Name, type or width longer than 255 characters (line 2)!\n", true},
      {cir + "LINK c1.a -> " + longName + ".x\n",
       "ERROR(1): Name, type or width longer than 255 characters (line 2)!\n", true},
      {std::string(300, 'K') + "\n",
       "ERROR(1): Name, type or width longer than 255 characters (line 1)!\n", false},
      // NUL bytes would cut names short: refused wherever a name, type or width is read
      {cir + "ITM m(MUX) \0x(in,2) o(out,2)\n"s,
       "ERROR(1): NUL byte in a name, type or width (line 2)!\n", true},
      {"CIR c\0 a(in,1)\n"s,
       "ERROR(1): NUL byte in a name, type or width (line 1)!\n", false},
      {cir + "LINK \0.a -> c1.z\n"s,
       "ERROR(1): NUL byte in a name, type or width (line 2)!\n", true},
      // widths that do not fit a 32-bit int
      {"CIR c1 a(in,2147483648)\n",
       "ERROR(1): Port width '2147483648' does not fit a 32-bit integer (line 1)!\n", true},
      {cir + "ITM x(ADD) o(out,-99999999999)\n",
       "ERROR(1): Port width '-99999999999' does not fit a 32-bit integer (line 2)!\n", true},
  };
  for (const auto& tc : cases) {
    // Each row starts again from zero errors because the helper resets the counter, so the numbers
    // in the expected text do not depend on the rows before it.
    ReadResult r = readText(tc.text);
    EXPECT_EQ(r.err, tc.err) << tc.text;
    EXPECT_EQ(r.cir != nullptr, tc.circuit) << tc.text;
    EXPECT_GT(nerrors, 0) << tc.text;
  }
}

TEST_F(ReaderTest, CircuitNamesThatLeaveTheWorkingDirectoryAreRejected) {
  // Covers the two directory names and both kinds of slash, at the start and in the middle. The
  // circuit's name becomes the base of the result file names, so a separator in it would choose
  // another directory.
  for (const char* name : {".", "..", "a/b", "../c1", "a\\b", "/c1"}) {
    ReadResult r = readText("// first\nCIR " + std::string(name) + " a(in,1)\n");
    EXPECT_EQ(r.err, "ERROR(1): Circuit name '" + std::string(name) +
                         "' would put result files outside the working directory (line 2)!\n");
    EXPECT_EQ(r.cir, nullptr) << name;
  }
  // A NUL byte as the name's first character is refused before the name could come out empty.
  ReadResult r = readText(std::string("CIR \0x a(in,1)\n", 15));
  EXPECT_EQ(r.err, "ERROR(1): NUL byte in a name, type or width (line 1)!\n");
  // Dots elsewhere are fine: the files stay in the working directory.
  r = readText("CIR c1.v2 a(in,1)\n");
  EXPECT_EQ(r.err, "");
  ASSERT_NE(r.cir, nullptr);
  EXPECT_STREQ(r.cir->getName(), "c1.v2");
}

TEST_F(ReaderTest, InnerPathErrorsAreCountedButReadingGoesOn) {
  // The register r1 has inputs but no output, so its inner path lacks an end; the item named bare
  // has no ports, so it lacks both. The valid adder and the link after them show that reading
  // continues.
  ReadResult r = readText(
      "CIR c1 a(in,8) c(clk,1) z(out,8)\n"
      "ITM r1(REG) d(in,8) c(clk,1)\n"
      "ITM bare(REG)\n"
      "ITM add1(ADD) i(in,8) o(out,8)\n"
      "LINK c1.a -> add1.i\n");
  EXPECT_EQ(r.err,
            "ERROR(1): makeInnerIpaths(r1): dst points to NULL\n"
            "ERROR(2): makeInnerIpaths(bare): src dst points to NULL\n");
  ASSERT_NE(r.cir, nullptr);
  EXPECT_EQ(fanOut(*r.cir, "c1.a"), Names({"add1.i"}));
  // Items whose inner paths failed still count in the area: 56 for each of the two registers and
  // 68 for the adder, 180 in total.
  EXPECT_EQ(r.cir->origArea, 56 + 56 + 68);
}

TEST_F(ReaderTest, TokensAreReadAsTheFormatSays) {
  // Blanks are treated by position. Inside a primary port name they are dropped, so "a b" becomes
  // "ab", while an item name or an item's port name keeps them, as in "my item.i 0".
  ReadResult r = readText(
      "  // comment\n"
      "\t\n"
      "CIR  c1 a b(in,8)   w1(in,8abc)\tw0(in,xyz) n(in, -3) p(in,+7)\n"
      "ITM my item(ADD) i 0(in,8)  o(out,8)\n"
      "ITM r1(REG) d(in,4) q(out,4) c(clk,1)\n"
      "LINK  c1.ab -> r1.d\n");
  EXPECT_EQ(r.err, "");
  ASSERT_NE(r.cir, nullptr);
  const Circuit& c = *r.cir;
  // The name starts with the character after the keyword's blank, blank or not.
  EXPECT_STREQ(c.getName(), " c1");
  EXPECT_EQ(portNames(c.getItemPtr(" c1")),
            Names({" c1.p", " c1.n", " c1.w0", " c1.w1", " c1.ab"}));
  // Widths are read as a leading number and the rest is ignored: "8abc" gives 8, "xyz" gives 0, "
  // -3" gives -3 and "+7" gives 7. None of these counts as an error.
  EXPECT_EQ(c.getPortPtr(" c1.w1")->getNBits(), 8);
  EXPECT_EQ(c.getPortPtr(" c1.w0")->getNBits(), 0);
  EXPECT_EQ(c.getPortPtr(" c1.n")->getNBits(), -3);
  EXPECT_EQ(c.getPortPtr(" c1.p")->getNBits(), 7);
  // Zero and negative widths enter the sum as they are: 8 + 8 + 0 - 3 + 7 = 20.
  EXPECT_EQ(c.getNPins(), 20);
  EXPECT_EQ(portNames(c.getItemPtr("my item")), Names({"my item.o", "my item.i 0"}));
  EXPECT_EQ(fanOut(c, "my item.i 0"), Names({"my item.o"}));
  EXPECT_EQ(fanOut(c, "r1.d"), Names({"r1.q"}));
  // "LINK" plus two blanks: the source's item name begins with a blank.
  EXPECT_EQ(fanOut(c, " c1.ab"), Names({"r1.d"}));
}

TEST_F(ReaderTest, LinkListsRunOnAfterABlankAcrossLineFeeds) {
  const std::string head =
      "CIR c1 a(in,8) z(out,8) y(out,8)\n"
      "ITM add1(ADD) i1(in,8) i2(in,8) o(out,8)\n";
  // A blank after a destination keeps the list open, even over an empty line, while a line feed
  // directly after a name closes it. That is why c1.z still belongs to c1.a, and as the newest
  // link it comes first.
  ReadResult r = readText(head + "LINK c1.a -> add1.i1 add1.i2 \n\n  c1.z\n");
  EXPECT_EQ(r.err, "");
  ASSERT_NE(r.cir, nullptr);
  EXPECT_EQ(fanOut(*r.cir, "c1.a"), Names({"c1.z", "add1.i2", "add1.i1"}));

  // A trailing blank makes the next LINK line part of the list.
  r = readText(head + "LINK c1.a -> add1.i1 \nLINK add1.o -> c1.z\n");
  EXPECT_EQ(r.err,
            "ERROR(1): iptr in Circuit::getPortPtr tries to acces a NULL pointer!\n"
            "ERROR(2): pointer to LINK add1.o is NULL (Line 4)! Please check the port name.\n");
}

TEST_F(ReaderTest, AnUnfinishedLastLineIsDropped) {
  const std::string head =
      "CIR c1 a(in,8) z(out,8)\n"
      "ITM add1(ADD) i1(in,8) i2(in,8) o(out,8)\n";
  // A destination is linked when the character after it arrives. The blank completes add1.i1, but
  // the text ends straight after add1.i2, so that link is not made and no error is reported.
  ReadResult r = readText(head + "LINK c1.a -> add1.i1 add1.i2");
  EXPECT_EQ(r.err, "");
  ASSERT_NE(r.cir, nullptr);
  EXPECT_EQ(fanOut(*r.cir, "c1.a"), Names({"add1.i1"}));

  r = readText(head + "ITM r1(REG) d(in,8) c(clk,1) q(out,8)");
  EXPECT_EQ(r.err, "");
  ASSERT_NE(r.cir, nullptr);
  // Inner paths are made at the end of the line, so without a line feed r1 has none. The item
  // itself was already added, and its 56 still counts in the area.
  EXPECT_EQ(fanOut(*r.cir, "r1.d"), Names({}));
  EXPECT_EQ(r.cir->origArea, 68 + 56);

  // A line feed inside an item port name abandons the line without inner paths.
  r = readText("CIR c1 a(in,8)\nITM m1(MUX) x(in,8) o(out,8) s\nITM r1(REG) d(in,1) q(out,1)\n");
  EXPECT_EQ(r.err, "");
  ASSERT_NE(r.cir, nullptr);
  EXPECT_EQ(fanOut(*r.cir, "m1.x"), Names({}));
  // The register on the next line gets its path as usual, so the abandoned line does not disturb
  // the one that follows.
  EXPECT_EQ(fanOut(*r.cir, "r1.d"), Names({"r1.q"}));
}

TEST_F(ReaderTest, ASecondCirLineReplacesTheCircuit) {
  ReadResult r = readText(
      "CIR first a(in,8)\n"
      "ITM add1(ADD) i(in,8) o(out,8)\n"
      "CIR second b(in,4) z(out,4)\n"
      "ITM r1(REG) d(in,4) c(clk,1) q(out,4)\n"
      "LINK second.b -> r1.d\n");
  EXPECT_EQ(r.err, "");
  ASSERT_NE(r.cir, nullptr);
  EXPECT_STREQ(r.cir->getName(), "second");
  // Nothing of the first circuit may remain: its adder is gone from the list and from the unit
  // count, and the original figures cover the second circuit alone, with area 56 for the register
  // and 4 + 4 = 8 port bits.
  EXPECT_EQ(itemNames(*r.cir), Names({"r1", "second"}));
  EXPECT_EQ(r.cir->getNFUs(), 0);
  EXPECT_EQ(r.cir->origArea, 56);
  EXPECT_EQ(r.cir->origNPIOs, 8);
}

TEST_F(ReaderTest, CarriageReturnsOutsideLineEndsAreBlanks) {
  // Before a line feed one carriage return belongs to the line end, and a further one counts as a
  // blank. The single one between add1.i1 and add1.i2 separates two destinations, and the final
  // pair closes the list.
  ReadResult r = readText(
      "CIR c1 a(in,8) z(out,8)\r\n"
      "ITM add1(ADD)\ri1(in,8)\r\ri2(in,8) o(out,8)\r\r\n"
      "LINK c1.a -> add1.i1\radd1.i2\r\n");
  EXPECT_EQ(r.err, "");
  ASSERT_NE(r.cir, nullptr);
  EXPECT_EQ(fanOut(*r.cir, "c1.a"), Names({"add1.i2", "add1.i1"}));
  // This inner path exists only if the line feed after the doubled carriage return still ended the
  // ITM line.
  EXPECT_EQ(fanOut(*r.cir, "add1.i2"), Names({"add1.o"}));
}

TEST_F(ReaderTest, EmptyAndCommentOnlyFilesGiveNoCircuit) {
  // The texts cover no input, bare line feeds, a comment and blanks without a line feed. A null
  // circuit alone is not an error, so callers have to test for it separately from the error count.
  for (const char* text : {"", "\n\n", "// nothing\n", "   \t"}) {
    ReadResult r = readText(text);
    EXPECT_EQ(r.cir, nullptr);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(nerrors, 0);
  }
}

TEST_F(ReaderTest, NulBytesAndBinaryNeverCrash) {
  // A NUL inside a name is refused rather than cutting the name short.
  ReadResult r = readText(std::string("CIR c1 a\0b(in,8) z(out,8)\n", 26));
  EXPECT_EQ(r.err, "ERROR(1): NUL byte in a name, type or width (line 1)!\n");

  // Random bytes, and random mixes of the format's own characters.
  std::mt19937 rng(12345);
  const std::string alphabet = "CIRTMLNK()., ->/\n\r\tinoutclksel0123456789abADDREGMUX";
  for (int round = 0; round < 600; ++round) {
    std::string text;
    const int len = static_cast<int>(rng() % 400);
    // Even rounds use arbitrary bytes and odd rounds the format's own characters, which get
    // further into the reader before something is refused. Lengths run from 0 to 399.
    for (int i = 0; i < len; ++i) {
      if (round % 2 == 0)
        text += static_cast<char>(rng() % 256);
      else
        text += alphabet[rng() % alphabet.size()];
    }
    // Every third round starts with a valid CIR line, so item and link handling is reached with a
    // circuit present. As 2 and 3 share no factor, both kinds of text occur with and without it.
    if (round % 3 == 0) text = "CIR c1 a(in,8) z(out,8)\n" + text;
    r = readText(text);
    // The errors are unpredictable here, so the check is that the read returns and that standard
    // output holds the banner and nothing else.
    EXPECT_EQ(r.out, "Reading digital circuit data...\n");
  }
}

TEST_F(ReaderTest, BundledExamplesReadWithoutErrors) {
  const struct {
    const char* file;
    // Counts the circuit as well, so example.cir has 1 + 1 + 1 + 1 = 4. In scan_accumulator.cir
    // the circuit, two units, one register and one multiplexer make 5 of 7; the other two items
    // appear in none of the three counters.
    int items;
    int fus, regs, muxs, area;
  } examples[] = {
      {"example.cir", 4, 1, 1, 1, 154},
      {"alu.cir", 12, 5, 3, 3, 68 + 76 + 298 + 298 + 68 + 3 * 56 + 3 * 30},
      {"scan_accumulator.cir", 7, 2, 1, 1, 30 + 2 * 88 + 2 * 68 + 56},
  };
  // Both tables are indexed by the enum values, so a type read from a file must lie inside them:
  // item kinds up to and including SREG, port kinds below P_UNKNOWN.
  std::vector<bool> kinds(SREG + 1, false);
  std::vector<bool> portKinds(P_UNKNOWN, false);
  for (const auto& ex : examples) {
    ReadResult r = readText(testsupport::readFile(std::string(EXAMPLES_DIR "/") + ex.file));
    EXPECT_EQ(r.err, "") << ex.file;
    ASSERT_NE(r.cir, nullptr) << ex.file;
    EXPECT_EQ(static_cast<int>(itemNames(*r.cir).size()), ex.items) << ex.file;
    EXPECT_EQ(r.cir->getNFUs(), ex.fus) << ex.file;
    EXPECT_EQ(r.cir->getNREGs(), ex.regs) << ex.file;
    EXPECT_EQ(r.cir->getNMUXs(), ex.muxs) << ex.file;
    EXPECT_EQ(r.cir->getArea(), ex.area) << ex.file;
    for (Item* i = r.cir->getIList(); i != nullptr; i = i->getNext()) {
      kinds[i->getType()] = true;
      for (Port* p = i->getPList(); p != nullptr; p = p->getNext()) portKinds[p->getType()] = true;
    }
  }
  // Together the examples use every item kind of the format and every port kind.
  for (int t = ADD; t <= SREG; ++t) EXPECT_TRUE(kinds[t]) << t;
  for (int t = IN; t < P_UNKNOWN; ++t) EXPECT_TRUE(portKinds[t]) << t;
}

}  // namespace
