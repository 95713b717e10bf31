// The two ways a layout reaches the Verilog tools: a chain list on the command line and the
// chains of the engine's JSON result file, with every way either can be wrong.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout.h"
#include "test_support.h"

namespace {

using Chains = std::vector<std::vector<std::string>>;

// A semicolon separates chains and a comma separates names, with blanks around either dropped.
// Text that is empty or only blanks is accepted as a layout with no chains, which differs from an
// empty chain inside a list. The row "b;a;c" would fail if chains were sorted.
TEST(ChainList, GivesChainsInOrder) {
  struct Case {
    const char* text;
    Chains chains;
  } cases[] = {
      {"", {}},
      {"  ", {}},
      {"a", {{"a"}}},
      {"r1,r2;r3", {{"r1", "r2"}, {"r3"}}},
      {" r1 , r2 ; r3 ", {{"r1", "r2"}, {"r3"}}},
      {"b;a;c", {{"b"}, {"a"}, {"c"}}},
  };
  for (const auto& c : cases) {
    v2c::Layout layout;
    std::string error;
    EXPECT_TRUE(v2c::parseChainList(c.text, layout, error)) << c.text << ": " << error;
    EXPECT_EQ(layout.chains, c.chains) << c.text;
    // A chain list has no place for a circuit name, so the field must stay empty; parseEngineJson
    // is the reader that fills it.
    EXPECT_EQ(layout.circuit, "") << c.text;
  }
}

// Chains are counted from 0, and a semicolon at either end opens one more chain: "a;" has an empty
// chain 1, ";a" an empty chain 0. A comma makes the chain count as holding names, so "," is
// reported as an empty name, not as an empty chain.
TEST(ChainList, RejectsEmptyChainsAndNames) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"a;", "chain 1 is empty"},
      {";a", "chain 0 is empty"},
      {"a;;b", "chain 1 is empty"},
      {"a, ;b", "chain 0 has an empty register name"},
      {"a;b,", "chain 1 has an empty register name"},
      {",", "chain 0 has an empty register name"},
  };
  for (const auto& c : cases) {
    v2c::Layout layout;
    std::string error;
    EXPECT_FALSE(v2c::parseChainList(c.text, layout, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

// The message has two forms: one chain number when both uses are in the same chain, two in
// ascending order otherwise. In "a;b;c,b" the second name of chain 2 repeats the one in chain 1.
TEST(ChainList, RepeatedRegistersAreNamed) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"a,b,a", "register 'a' is named twice (in chain 0)"},
      {"a;b;c,b", "register 'b' is named twice (in chains 1 and 2)"},
  };
  for (const auto& c : cases) {
    v2c::Layout layout;
    std::string error;
    EXPECT_FALSE(v2c::parseChainList(c.text, layout, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    // The assignment discards whatever the failed parse left in the layout. The error string still
    // holds the parser's message, so checkRepeats must replace that text, not append to it.
    layout.chains = {{"a"}, {"b", "a"}};
    EXPECT_FALSE(v2c::checkRepeats(layout, error));
    EXPECT_EQ(error, "register 'a' is named twice (in chains 0 and 1)");
  }
  v2c::Layout layout;
  std::string error;
  ASSERT_TRUE(v2c::parseChainList("a,b;c", layout, error));
  EXPECT_TRUE(v2c::checkRepeats(layout, error));
  // The count runs over the registers of all chains, 2 + 1 = 3, and not over the two chains.
  EXPECT_EQ(v2c::registerCount(layout), 3);
}

// The engine's file as the engine writes it, layout and all.
const char* const kEngineJson = R"({
  "format_version": 1,
  "circuit": "memory",
  "task": {"number": 1, "scan_type": 1, "max_area_overhead": 10.0, "max_pin_overhead": 15.0,
           "population_size": 20, "elitism": true, "max_unenhanced_runs": 100},
  "notation": "5",
  "ports": [],
  "summary": {"N": 92, "CN": 92, "ON": 88, "TN": 88, "con": 0.85, "obs": 0.72, "tst": 0.6,
              "GC": 0.92, "GO": 0.82, "GT": 0.76},
  "area": {"before": 150, "after": 190},
  "primary_pins": {"before": 34, "after": 37},
  "layout": {"scan_type": "ordered",
             "chains": [{"scan_in": "SCAN_IN0", "scan_out": "SCAN_OUT0", "registers": ["mem_2", "mem_0"]},
                        {"scan_in": "SCAN_IN1", "scan_out": "SCAN_OUT1", "registers": ["mem_1"]}],
             "fitness": 63.9}
})";

TEST(EngineJson, GivesTheChainsAndTheCircuit) {
  v2c::Layout layout;
  std::string error;
  ASSERT_TRUE(v2c::parseEngineJson(kEngineJson, layout, error)) << error;
  // The file lists mem_2 before mem_0, so this also fails if the names within a chain are sorted.
  EXPECT_EQ(layout.chains, (Chains{{"mem_2", "mem_0"}, {"mem_1"}}));
  EXPECT_EQ(layout.circuit, "memory");

  // A layout without scan registers (task 0 without a notation), and the least the reader needs.
  ASSERT_TRUE(v2c::parseEngineJson(R"({"format_version": 1, "circuit": "c1", "task": {"number": 0, "notation": "-1"},
                                        "layout": {"scan_type": "none", "chains": []}})",
                                    layout, error))
      << error;
  // The layout still holds the two chains of the parse above, so this shows that a successful
  // parse replaces old chains instead of adding to them.
  EXPECT_EQ(layout.chains, Chains{});
  ASSERT_TRUE(v2c::parseEngineJson(R"({"format_version": 1, "layout": {"chains": [{"registers": ["r"]}]}})", layout, error));
  EXPECT_EQ(layout.chains, Chains{{"r"}});
  // The previous parse set the circuit to "c1". Without a circuit key the field must become empty
  // again, or a reused layout would carry another file's name.
  EXPECT_EQ(layout.circuit, "");
}

TEST(EngineJson, RejectsWhatIsNotAnEngineLayout) {
  // The parser's messages start with a verb and name no file, so that readLayoutFile can give them
  // a subject: "is not JSON" becomes "the layout '<path>' is not JSON".
  const std::string notEngine = "is not an engine JSON result file (it needs format_version and layout.chains)";
  struct Case {
    const char* text;
    std::string error;
  } cases[] = {
      {"", "is not JSON"},
      {"{\"format_version\": 1,", "is not JSON"},
      {"CIR c1 a(in,8)\n", "is not JSON"},
      {"[1, 2]", notEngine},
      {R"({"layout": {"chains": []}})", notEngine},
      {R"({"format_version": 1})", notEngine},
      {R"({"format_version": 1, "layout": []})", notEngine},
      {R"({"format_version": 1, "layout": {"scan_type": "none"}})", "has no scan chains (no layout.chains)"},
      {R"({"format_version": 1, "layout": {"chains": {"registers": ["a"]}}})", notEngine},
      {R"({"format_version": 1, "layout": {"chains": [["a"]]}})", "has a chain 0 without a register list"},
      {R"({"format_version": 1, "layout": {"chains": [{"registers": ["a"]}, {"scan_in": "SCAN_IN1"}]}})",
       "has a chain 1 without a register list"},
      {R"({"format_version": 1, "layout": {"chains": [{"registers": []}]}})", "has an empty chain 0"},
      {R"({"format_version": 1, "layout": {"chains": [{"registers": ["a", 7]}]}})",
       "has a register name in chain 0 that is not a name: 7"},
      {R"({"format_version": 1, "layout": {"chains": [{"registers": [""]}]}})",
       "has a register name in chain 0 that is not a name: \"\""},
      {R"({"format_version": 1, "layout": {"chains": [{"registers": ["a", "b", "a"]}]}})",
       "names register 'a' twice (in chain 0)"},
      {R"({"format_version": 1, "layout": {"chains": [{"registers": ["a"]}, {"registers": ["b"]}, {"registers": ["b"]}]}})",
       "names register 'b' twice (in chains 1 and 2)"},
  };
  // The rows go from the outside in: text that is not JSON, JSON of the wrong shape, a bad chain,
  // a bad name. A layout object without the chains key has its own message, while chains of the
  // wrong type get the general one. A bad name is quoted as JSON, so 7 appears bare and the empty
  // string with its quotes.
  for (const auto& c : cases) {
    v2c::Layout layout;
    std::string error;
    EXPECT_FALSE(v2c::parseEngineJson(c.text, layout, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(EngineJson, FileErrorsNameTheFile) {
  testsupport::TempDir dir;
  v2c::Layout layout;
  std::string error;
  EXPECT_FALSE(v2c::readLayoutFile(dir.file("none.json"), layout, error));
  EXPECT_EQ(error, "cannot read the layout '" + dir.file("none.json") + "': No such file or directory");
  // The folder exists, so a missing-file reason would mislead; it gets a reason of its own.
  EXPECT_FALSE(v2c::readLayoutFile(dir.path(), layout, error));
  EXPECT_EQ(error, "cannot read the layout '" + dir.path() + "': it is a folder");
  testsupport::writeFile(dir.file("c1.par"), "'' 92 0.765 100.0 95.7 0.000 0.000 0.000 ");
  EXPECT_FALSE(v2c::readLayoutFile(dir.file("c1.par"), layout, error));
  EXPECT_EQ(error, "the layout '" + dir.file("c1.par") + "' is not JSON");
  testsupport::writeFile(dir.file("c1.json"), kEngineJson);
  // The error string still holds the previous failure's message, so only the return value tells
  // that this read succeeded.
  EXPECT_TRUE(v2c::readLayoutFile(dir.file("c1.json"), layout, error)) << error;
  EXPECT_EQ(layout.chains.size(), 2u);
}

}  // namespace
