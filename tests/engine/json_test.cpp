// The JSON result file "<circuit>.json": whole files of the bundled example for both tasks;
// every file of a table of task 0 and task 1 runs (the examples, circuits of our own, a part of
// the golden corpus) checked against the required fields of docs/results.schema.json and
// against the ".txt", ".par" and ".pro" of the same run; names that are not UTF-8; layouts the
// notation cannot name; a file that cannot be written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine_support.h"
#include "error.h"
#include "model.h"
#include "json_check.h"
#include "spawn_support.h"
#include "test_support.h"

using enginetest::captureConsoleIn;
using enginetest::readCircuitText;
using enginetest::SeedScope;
using testsupport::listFiles;
using testsupport::readFile;
using testsupport::runProgram;
using testsupport::splitLines;
using testsupport::startProgram;
using testsupport::waitProgram;
using testsupport::TempDir;
using testsupport::writeFile;
using Json = nlohmann::json;
using jsoncheck::checkRunFiles;
using jsoncheck::readPar;
using jsoncheck::resultsSchema;
using jsoncheck::schemaProblems;

namespace {

// ---------------------------------------------------------------------------------------------
// Runs

struct EngineRun {
  std::string description;        // the description's text
  std::string circuit;            // its circuit name
  std::vector<std::string> args;  // after the file name and "-n"
  std::string label() const {
    std::string l = circuit;
    for (const auto& a : args) l += " " + a;
    return l;
  }
};

// One engine run in progress in a fresh directory.
struct EngineJob {
  const EngineRun* run = nullptr;
  std::unique_ptr<TempDir> dir;
  pid_t pid = -1;
};

void checkFinishedRun(EngineJob& job, bool mayFail) {
  const EngineRun& run = *job.run;
  const int status = waitProgram(job.pid);
  const std::string err = readFile(job.dir->file("stderr"));
  const std::string base = job.dir->file(run.circuit);
  if (mayFail && status != 0 && !testsupport::fileExists(base + ".txt")) {
    EXPECT_FALSE(testsupport::fileExists(base + ".json")) << run.label();
    return;
  }
  if (!mayFail) {
    ASSERT_EQ(status, 0) << run.label() << "\n" << err;
  }
  const int task = std::atoi(run.args[0].c_str());
  checkRunFiles(job.dir->path(), run.circuit, task, task == 0 ? run.args[1] : "", run.label());
}

// Runs the engine on every run, three at a time, and checks each run's JSON file. With
// mayFail, a run may end with an error (a description with a fault); when it wrote no report
// then, it must not have written a JSON file either.
void runAndCheck(const std::vector<EngineRun>& runs, bool mayFail = false) {
  constexpr size_t kInFlight = 3;
  std::deque<EngineJob> jobs;
  for (size_t next = 0; next < runs.size() || !jobs.empty();) {
    while (next < runs.size() && jobs.size() < kInFlight) {
      EngineJob job;
      job.run = &runs[next++];
      job.dir = std::make_unique<TempDir>();
      writeFile(job.dir->file("d.cir"), job.run->description);
      std::vector<std::string> args = {"morvel", "d.cir", "-n"};
      args.insert(args.end(), job.run->args.begin(), job.run->args.end());
      job.pid = startProgram(MORVEL_PATH, args, job.dir->path(), job.dir->file("stdout"),
                             job.dir->file("stderr"));
      ASSERT_GT(job.pid, 0) << "cannot start " << MORVEL_PATH;
      jobs.push_back(std::move(job));
    }
    EngineJob job = std::move(jobs.front());
    jobs.pop_front();
    checkFinishedRun(job, mayFail);
  }
}

// The name on a generated description's CIR line.
std::string circuitName(const std::string& description) {
  const size_t cir = description.find("CIR ");
  if (cir == std::string::npos) return "";
  const size_t end = description.find_first_of(" \n", cir + 4);
  return description.substr(cir + 4, end - cir - 4);
}

std::string example(const std::string& name) { return readFile(std::string(EXAMPLES_DIR) + "/" + name); }

// Registers 7 and 6 (declared first) form a ring that only scan makes controllable; the
// notation has no digit for either of them.
const char* const EIGHT =
    "CIR eight a(in,16) b(in,16) clk(clk,1) z(out,16)\n"
    "ITM ring_a(REG) d(in,16) c(clk,1) q(out,16)\n"
    "ITM ring_b(REG) d(in,16) c(clk,1) q(out,16)\n"
    "ITM R0(REG) d(in,16) c(clk,1) q(out,16)\n"
    "ITM R1(REG) d(in,16) c(clk,1) q(out,16)\n"
    "ITM R2(REG) d(in,16) c(clk,1) q(out,16)\n"
    "ITM R3(REG) d(in,16) c(clk,1) q(out,16)\n"
    "ITM R4(REG) d(in,16) c(clk,1) q(out,16)\n"
    "ITM R5(REG) d(in,16) c(clk,1) q(out,16)\n"
    "ITM mul1(MUL) x(in,16) y(in,16) o(out,16)\n"
    "ITM mul2(MUL) x(in,16) y(in,16) o(out,16)\n"
    "ITM mul3(MUL) x(in,16) y(in,16) o(out,16)\n"
    "LINK eight.a -> R0.d mul1.x\n"
    "LINK R0.q -> mul1.y\n"
    "LINK mul1.o -> R1.d\n"
    "LINK R1.q -> R2.d\n"
    "LINK R2.q -> mul2.x\n"
    "LINK eight.b -> mul2.y mul3.x\n"
    "LINK mul2.o -> R3.d\n"
    "LINK R3.q -> R4.d\n"
    "LINK R4.q -> R5.d\n"
    "LINK R5.q -> mul3.y\n"
    "LINK ring_a.q -> ring_b.d\n"
    "LINK ring_b.q -> ring_a.d\n"
    "LINK ring_b.q -> mul3.x\n"
    "LINK mul3.o -> eight.z\n"
    "LINK eight.clk -> ring_a.c ring_b.c R0.c R1.c R2.c R3.c R4.c R5.c\n";

// No registers at all.
const char* const FLAT =
    "CIR flat a(in,2) b(in,2) z(out,2)\n"
    "ITM add1(ADD) x(in,2) y(in,2) o(out,2)\n"
    "LINK flat.a -> add1.x\n"
    "LINK flat.b -> add1.y\n"
    "LINK add1.o -> flat.z\n";

// ---------------------------------------------------------------------------------------------
// Whole files of the bundled example

const char* const kExampleTask0 = R"({
  "format_version": 1,
  "circuit": "c1",
  "task": {"number":0,"notation":"5"},
  "notation": "5",
  "analysis": "seed",
  "ports": [
    {"name":"m1.o","item":"m1","item_kind":"MUX","port_kind":"out","width":8,"con":0.9777777777777777,"obs":1.0,"tst":0.9888888888888889,"con_source":"m1.y","obs_source":"c1.z"},
    {"name":"m1.y","item":"m1","item_kind":"MUX","port_kind":"in","width":8,"con":1.0,"obs":0.9777777777777777,"tst":0.9888888888888889,"con_source":"c1.a","obs_source":"m1.o"},
    {"name":"m1.x","item":"m1","item_kind":"MUX","port_kind":"in","width":8,"con":0.691358024691358,"obs":0.9777777777777777,"tst":0.8345679012345679,"con_source":"r1.q","obs_source":"m1.o"},
    {"name":"r1.SCAN_OUT","item":"r1","item_kind":"SREG","port_kind":"out","width":1,"con":0.10617283950617289,"obs":1.0,"tst":0.5530864197530865,"con_source":"r1.SCAN_IN","obs_source":"c1.SCAN_OUT0"},
    {"name":"r1.SCAN_IN","item":"r1","item_kind":"SREG","port_kind":"in","width":1,"con":1.0,"obs":0.10617283950617289,"tst":0.5530864197530865,"con_source":"c1.SCAN_IN0","obs_source":"r1.SCAN_OUT"},
    {"name":"r1.q","item":"r1","item_kind":"SREG","port_kind":"out","width":8,"con":0.691358024691358,"obs":0.9777777777777777,"tst":0.8345679012345679,"con_source":"r1.d","obs_source":"m1.x"},
    {"name":"r1.d","item":"r1","item_kind":"SREG","port_kind":"in","width":8,"con":0.8222222222222222,"obs":0.8296296296296296,"tst":0.825925925925926,"con_source":"add1.o","obs_source":"r1.q"},
    {"name":"add1.o","item":"add1","item_kind":"ADD","port_kind":"out","width":8,"con":0.8222222222222222,"obs":0.10617283950617289,"tst":0.4641975308641975,"con_source":"add1.i2","obs_source":"r1.d"},
    {"name":"add1.i2","item":"add1","item_kind":"ADD","port_kind":"in","width":8,"con":1.0,"obs":0.08641975308641979,"tst":0.5432098765432098,"con_source":"c1.b","obs_source":"add1.o"},
    {"name":"add1.i1","item":"add1","item_kind":"ADD","port_kind":"in","width":8,"con":1.0,"obs":0.08641975308641979,"tst":0.5432098765432098,"con_source":"c1.a","obs_source":"add1.o"},
    {"name":"c1.SCAN_OUT0","item":"c1","item_kind":"CIR","port_kind":"out","width":1,"con":0.10617283950617289,"obs":1.0,"tst":0.5530864197530865,"con_source":"r1.SCAN_OUT","obs_source":null},
    {"name":"c1.SCAN_IN0","item":"c1","item_kind":"CIR","port_kind":"in","width":1,"con":1.0,"obs":0.10617283950617289,"tst":0.5530864197530865,"con_source":null,"obs_source":"r1.SCAN_IN"},
    {"name":"c1.z","item":"c1","item_kind":"CIR","port_kind":"out","width":8,"con":0.9777777777777777,"obs":1.0,"tst":0.9888888888888889,"con_source":"m1.o","obs_source":null},
    {"name":"c1.b","item":"c1","item_kind":"CIR","port_kind":"in","width":8,"con":1.0,"obs":0.08641975308641979,"tst":0.5432098765432098,"con_source":null,"obs_source":"add1.i2"},
    {"name":"c1.a","item":"c1","item_kind":"CIR","port_kind":"in","width":8,"con":1.0,"obs":0.9777777777777777,"tst":0.9888888888888889,"con_source":null,"obs_source":"m1.y"},
    {"name":"m1.s","item":"m1","item_kind":"MUX","port_kind":"sel","width":1,"con":1.0,"obs":0.0,"tst":0.0,"con_source":"c1.s","obs_source":null},
    {"name":"r1.SCAN_MODE","item":"r1","item_kind":"SREG","port_kind":"sel","width":1,"con":1.0,"obs":0.0,"tst":0.0,"con_source":"c1.SCAN_MODE","obs_source":null},
    {"name":"r1.c","item":"r1","item_kind":"SREG","port_kind":"clk","width":1,"con":1.0,"obs":0.0,"tst":0.0,"con_source":"c1.clk","obs_source":null},
    {"name":"c1.SCAN_MODE","item":"c1","item_kind":"CIR","port_kind":"sel","width":1,"con":1.0,"obs":0.0,"tst":0.0,"con_source":null,"obs_source":null},
    {"name":"c1.s","item":"c1","item_kind":"CIR","port_kind":"sel","width":1,"con":1.0,"obs":0.0,"tst":0.0,"con_source":null,"obs_source":null},
    {"name":"c1.clk","item":"c1","item_kind":"CIR","port_kind":"clk","width":1,"con":1.0,"obs":0.0,"tst":0.0,"con_source":null,"obs_source":null}
  ],
  "summary": {"N":98,"CN":98,"ON":92,"TN":92,"con":0.8130041152263374,"obs":0.6212345679012347,"tst":0.717119341563786,"GC":0.9065020576131687,"GO":0.7609876543209878,"GT":0.6898368744601941},
  "area": {"before":154,"after":194},
  "primary_pins": {"before":26,"after":29},
  "layout": {"scan_type":"ordered","chains":[{"scan_in":"SCAN_IN0","scan_out":"SCAN_OUT0","registers":["r1"]}]}
}
)";

// The GA keeps the circuit as read: scan costs more than it gains here.
const char* const kExampleTask1 = R"({
  "format_version": 1,
  "circuit": "c1",
  "task": {"number":1,"scan_type":1,"max_area_overhead":50.0,"max_pin_overhead":100.0,"population_size":6,"elitism":true,"max_unenhanced_runs":3},
  "notation": "",
  "analysis": "seed",
  "ports": [
    {"name":"m1.o","item":"m1","item_kind":"MUX","port_kind":"out","width":8,"con":0.9767441860465116,"obs":1.0,"tst":0.9883720930232558,"con_source":"m1.y","obs_source":"c1.z"},
    {"name":"m1.y","item":"m1","item_kind":"MUX","port_kind":"in","width":8,"con":1.0,"obs":0.9767441860465116,"tst":0.9883720930232558,"con_source":"c1.a","obs_source":"m1.o"},
    {"name":"m1.x","item":"m1","item_kind":"MUX","port_kind":"in","width":8,"con":0.3953488372093023,"obs":0.9767441860465116,"tst":0.686046511627907,"con_source":"r1.q","obs_source":"m1.o"},
    {"name":"r1.q","item":"r1","item_kind":"REG","port_kind":"out","width":8,"con":0.3953488372093023,"obs":0.9767441860465116,"tst":0.686046511627907,"con_source":"r1.d","obs_source":"m1.x"},
    {"name":"r1.d","item":"r1","item_kind":"REG","port_kind":"in","width":8,"con":0.813953488372093,"obs":0.47674418604651164,"tst":0.6453488372093024,"con_source":"add1.o","obs_source":"r1.q"},
    {"name":"add1.o","item":"add1","item_kind":"ADD","port_kind":"out","width":8,"con":0.813953488372093,"obs":0.47674418604651164,"tst":0.6453488372093024,"con_source":"add1.i2","obs_source":"r1.d"},
    {"name":"add1.i2","item":"add1","item_kind":"ADD","port_kind":"in","width":8,"con":1.0,"obs":0.38372093023255816,"tst":0.6918604651162791,"con_source":"c1.b","obs_source":"add1.o"},
    {"name":"add1.i1","item":"add1","item_kind":"ADD","port_kind":"in","width":8,"con":1.0,"obs":0.38372093023255816,"tst":0.6918604651162791,"con_source":"c1.a","obs_source":"add1.o"},
    {"name":"c1.z","item":"c1","item_kind":"CIR","port_kind":"out","width":8,"con":0.9767441860465116,"obs":1.0,"tst":0.9883720930232558,"con_source":"m1.o","obs_source":null},
    {"name":"c1.b","item":"c1","item_kind":"CIR","port_kind":"in","width":8,"con":1.0,"obs":0.38372093023255816,"tst":0.6918604651162791,"con_source":null,"obs_source":"add1.i2"},
    {"name":"c1.a","item":"c1","item_kind":"CIR","port_kind":"in","width":8,"con":1.0,"obs":0.9767441860465116,"tst":0.9883720930232558,"con_source":null,"obs_source":"m1.y"},
    {"name":"m1.s","item":"m1","item_kind":"MUX","port_kind":"sel","width":1,"con":1.0,"obs":0.0,"tst":0.0,"con_source":"c1.s","obs_source":null},
    {"name":"r1.c","item":"r1","item_kind":"REG","port_kind":"clk","width":1,"con":1.0,"obs":0.0,"tst":0.0,"con_source":"c1.clk","obs_source":null},
    {"name":"c1.s","item":"c1","item_kind":"CIR","port_kind":"sel","width":1,"con":1.0,"obs":0.0,"tst":0.0,"con_source":null,"obs_source":null},
    {"name":"c1.clk","item":"c1","item_kind":"CIR","port_kind":"clk","width":1,"con":1.0,"obs":0.0,"tst":0.0,"con_source":null,"obs_source":null}
  ],
  "summary": {"N":92,"CN":92,"ON":88,"TN":88,"con":0.8520084566596196,"obs":0.7283298097251585,"tst":0.7901691331923889,"GC":0.9260042283298098,"GO":0.826592517694641,"GT":0.7654281664910207},
  "area": {"before":154,"after":154},
  "primary_pins": {"before":26,"after":26},
  "layout": {"scan_type":"ordered","chains":[],"fitness":76.19441377738247}
}
)";

}  // namespace

TEST(JsonResults, SchemaUsesOnlyTheKeywordsTheCheckerKnows) {
  const std::set<std::string> known = {"$schema", "title", "description", "type", "const", "enum",
                                       "required", "properties", "items", "oneOf"};
  std::vector<const Json*> schemas = {&resultsSchema()};
  while (!schemas.empty()) {
    const Json& s = *schemas.back();
    schemas.pop_back();
    ASSERT_TRUE(s.is_object());
    for (const auto& [key, value] : s.items()) {
      EXPECT_EQ(known.count(key), 1u) << key;
      if (key == "properties")
        for (const auto& [name, sub] : value.items()) schemas.push_back(&sub);
      if (key == "items") schemas.push_back(&value);
      if (key == "oneOf")
        for (const Json& sub : value) schemas.push_back(&sub);
    }
  }
}

// The checker itself: it finds a missing field, a wrong type and a task of neither form.
TEST(JsonResults, SchemaCheckerFindsMissingAndWrongFields) {
  TempDir dir;
  writeFile(dir.file("example.cir"), example("example.cir"));
  runProgram(MORVEL_PATH, {"example.cir", "-n", "0", "-1"}, dir.path());
  const Json good = Json::parse(readFile(dir.file("c1.json")));
  EXPECT_TRUE(schemaProblems(good).empty());
  Json noFormat = good;
  noFormat.erase("format_version");
  EXPECT_EQ(schemaProblems(noFormat), std::vector<std::string>{"$: \"format_version\" missing"});
  Json badWidth = good;
  badWidth["ports"][3]["width"] = "8";
  EXPECT_EQ(schemaProblems(badWidth), std::vector<std::string>{"$.ports[3].width: \"8\" is not of type \"integer\""});
  Json noSource = good;
  noSource["ports"][0].erase("obs_source");
  EXPECT_EQ(schemaProblems(noSource), std::vector<std::string>{"$.ports[0]: \"obs_source\" missing"});
  Json halfTask = good;
  halfTask["task"] = {{"number", 1}, {"notation", "-1"}};
  EXPECT_EQ(schemaProblems(halfTask), std::vector<std::string>{"$.task: matches 0 of oneOf"});
}

// Task 0 with a notation: the whole file, and the console line after ".eva".
TEST(JsonResults, ExampleTask0WholeFile) {
  TempDir dir;
  writeFile(dir.file("example.cir"), example("example.cir"));
  const auto r = runProgram(MORVEL_PATH, {"example.cir", "-n", "0", "5"}, dir.path(), nullptr, "morvel");
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("Writing circuit parameters to 'c1.eva' (ASCII text format)...\n"
                       "Writing results to 'c1.json' (JSON format)...\n"
                       "morvel has ended with no errors.\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(readFile(dir.file("c1.json")), kExampleTask0);
  checkRunFiles(dir.path(), "c1", 0, "5", "example 5");
}

// Task 1: the run's parameters (elitism argument 0 switches it on), the best layout, its
// fitness; the file follows ".par" on the console.
TEST(JsonResults, ExampleTask1WholeFile) {
  TempDir dir;
  writeFile(dir.file("example.cir"), example("example.cir"));
  SeedScope seed("5");
  const auto r = runProgram(MORVEL_PATH, {"example.cir", "-n", "1", "1", "50", "100", "6", "0", "3"}, dir.path(),
                            nullptr, "morvel");
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("Writing circuit parameters to 'c1.par' (ASCII text format)...\n"
                       "Writing results to 'c1.json' (JSON format)...\n----------\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(readFile(dir.file("c1.json")), kExampleTask1);
  checkRunFiles(dir.path(), "c1", 1, "", "example task 1");
}

// A table of task 0 and task 1 runs: the bundled examples, circuits of our own (scan registers
// declared in the description, no port at all, no registers, a ring only scan breaks), ordered
// and unordered scan, with and without elitism.
TEST(JsonResults, EveryRunAgreesWithItsReports) {
  const EngineRun runs[] = {
      {example("example.cir"), "c1", {"0", "-1"}},
      {example("example.cir"), "c1", {"0", ""}},
      {example("example.cir"), "c1", {"1", "1", "10", "15", "4", "1", "3"}},
      {example("example.cir"), "c1", {"1", "0", "50", "100", "5", "0", "3"}},
      {example("alu.cir"), "alu", {"0", "-1"}},
      {example("alu.cir"), "alu", {"0", "43.5"}},
      {example("alu.cir"), "alu", {"1", "1", "30", "30", "6", "0", "4"}},
      {example("alu.cir"), "alu", {"1", "0", "30", "30", "6", "1", "4"}},
      {example("scan_accumulator.cir"), "acc", {"0", "-1"}},
      {example("scan_accumulator.cir"), "acc", {"1", "1", "50", "50", "4", "0", "3"}},
      {"CIR empty\n", "empty", {"0", "-1"}},
      {"CIR empty\n", "empty", {"1", "1", "10", "15", "3", "1", "2"}},
      {FLAT, "flat", {"0", "-1"}},
      {FLAT, "flat", {"1", "1", "10", "15", "3", "0", "2"}},
      {EIGHT, "eight", {"0", "-1"}},
      {EIGHT, "eight", {"0", "01.2.345"}},
      {EIGHT, "eight", {"1", "1", "60", "60", "8", "0", "6"}},
      {EIGHT, "eight", {"1", "0", "60", "60", "8", "1", "6"}},
  };
  SeedScope seed("11");
  runAndCheck(std::vector<EngineRun>(std::begin(runs), std::end(runs)));
}

// An eighth of the analysis runs of the golden corpus (generated designs of every kind and size,
// scan notations, declared scan registers, unreached items, faults the analysis reports), and
// a GA run on every fifth of those designs.
TEST(JsonResults, GoldenCorpusRunsAgreeWithTheirReports) {
  const std::string golden = std::string(FIXTURES_DIR) + "/golden";
  std::ifstream list(golden + "/runs.txt");
  std::vector<std::vector<std::string>> runs;
  for (std::string line; std::getline(list, line);) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string t; words >> t;) w.push_back(t);
    if (w.size() == 4) runs.push_back(w);  // design -n 0 notation
  }
  ASSERT_GT(runs.size(), 400u);
  std::vector<EngineRun> checked;
  for (size_t i = 0; i < runs.size(); i += 8) {
    const std::string text = readFile(golden + "/designs/" + runs[i][0]);
    const std::string circuit = circuitName(text);
    checked.push_back({text, circuit, {"0", runs[i][3]}});
    if (i % 40 == 0) checked.push_back({text, circuit, {"1", i % 80 == 0 ? "1" : "0", "20", "20", "4", "0", "2"}});
  }
  SeedScope seed("2");
  runAndCheck(checked, true);
}

// With eight registers the notation cannot name the ring's registers (7 and 6): the GA's
// layout breaks the ring, its chains name the registers, and the notation is null.
TEST(JsonResults, LayoutsBeyondSixRegistersAreNamedByTheirItems) {
  TempDir dir;
  writeFile(dir.file("eight.cir"), EIGHT);
  SeedScope seed("4");
  const auto r = runProgram(MORVEL_PATH, {"eight.cir", "-n", "1", "1", "60", "60", "8", "0", "8"}, dir.path(),
                            nullptr, "morvel");
  ASSERT_EQ(r.err, "");
  const Json doc = Json::parse(readFile(dir.file("eight.json")));
  EXPECT_TRUE(doc["notation"].is_null()) << doc["notation"];
  std::set<std::string> scanned;
  for (const Json& chain : doc["layout"]["chains"])
    for (const Json& reg : chain["registers"]) scanned.insert(reg.get<std::string>());
  EXPECT_TRUE(scanned.count("ring_a") + scanned.count("ring_b") > 0) << doc["layout"].dump();
  // ".par" holds the notation as the GA wrote it, with a character that is not a digit.
  const std::string par = readPar(readFile(dir.file("eight.par")))[0];
  EXPECT_NE(par.find_first_not_of("0123456789"), std::string::npos) << par;
  checkRunFiles(dir.path(), "eight", 1, "", "eight");
}

// The notation is a string only when it tells the layout: digits and '.' only, one digit for
// each register of the layout.
TEST(JsonResults, NotationIsNullWhenItCannotTellTheLayout) {
  auto c = readCircuitText(example("example.cir"));
  ASSERT_NE(c, nullptr);
  TempDir dir;
  captureConsoleIn(dir.path(), [&] { c->testability_analysisFULL(); });
  const struct {
    const char* notation;
    std::vector<std::vector<std::string>> chains;
    Json expected;
  } cases[] = {
      {"", {}, ""},
      {"01.23", {{"a", "b"}, {"c", "d"}}, "01.23"},
      {"0", {{"a", "b"}}, nullptr},     // a register written as '.' and cut off at the end
      {"0/", {{"a", "b"}}, nullptr},    // register 6
      {"0 1", {{"a"}, {"b"}}, nullptr},
      {"", {{"a"}}, nullptr},           // an unordered layout has no notation
      {"\xff", {{"a"}}, nullptr},
  };
  for (const auto& k : cases) {
    std::snprintf(c->notation, sizeof c->notation, "%s", k.notation);
    JsonRun run;
    run.task = 1;
    run.scanType = "ordered";
    run.chains = k.chains;
    captureConsoleIn(dir.path(), [&] { c->dumpResultsJson(run); });
    const Json doc = Json::parse(readFile(dir.file("c1.json")));
    EXPECT_EQ(doc["notation"], k.expected) << k.notation;
  }
}

// Names may hold any byte: bytes that are not UTF-8 become U+FFFD, control characters are
// escaped, and the file reads back as JSON. The ".txt" report keeps the bytes as they are.
TEST(JsonResults, NamesThatAreNotUtf8) {
  TempDir dir;
  const std::string text =
      "CIR c\xe9t a(in,2) z(out,2)\n"
      "ITM add\xff\xfe(ADD) x\xc3(in,2) y(in,2) o(out,2)\n"
      "LINK c\xe9t.a -> add\xff\xfe.x\xc3\n"
      "LINK add\xff\xfe.o -> c\xe9t.z\n";
  writeFile(dir.file("d.cir"), text);
  const auto r = runProgram(MORVEL_PATH, {"d.cir", "-n", "0", "-1"}, dir.path(), nullptr, "morvel");
  EXPECT_EQ(r.err, "");
  const std::string file = dir.file("c\xe9t.json");
  ASSERT_TRUE(testsupport::fileExists(file)) << r.out;
  const Json doc = Json::parse(readFile(file));
  EXPECT_EQ(doc["circuit"], "c\xef\xbf\xbdt");
  EXPECT_EQ(doc["ports"][0]["name"], "add\xef\xbf\xbd\xef\xbf\xbd.o");
  EXPECT_EQ(doc["ports"][2]["name"], "add\xef\xbf\xbd\xef\xbf\xbd.x\xef\xbf\xbd");
  EXPECT_EQ(doc["ports"][2]["con_source"], "c\xef\xbf\xbdt.a");
  EXPECT_TRUE(schemaProblems(doc).empty());

  // In memory a name can hold a line feed and other control characters.
  Circuit odd("q\x01\n");
  Item* item = odd.addItem("i\t", ADD);
  ASSERT_NE(item, nullptr);
  item->addPort("o", 1, OUT);
  captureConsoleIn(dir.path(), [&] { odd.dumpResultsJson(JsonRun()); });
  const std::string written = readFile(dir.file("q\x01\n.json"));
  EXPECT_NE(written.find(R"("circuit": "q\u0001\n")"), std::string::npos) << written;
  EXPECT_EQ(Json::parse(written)["ports"][0]["name"], "i\t.o");
}

// A file that cannot be written is reported like the other result files and leaves nothing
// behind; the others are still written. A written file replaces the old one whole, with the
// permissions the other files get.
TEST(JsonResults, UnwritableFileIsReported) {
  TempDir dir;
  writeFile(dir.file("example.cir"), example("example.cir"));
  ASSERT_EQ(mkdir(dir.file("c1.json").c_str(), 0755), 0);
  const auto r = runProgram(MORVEL_PATH, {"example.cir", "-n", "0", "-1"}, dir.path(), nullptr, "morvel");
  EXPECT_EQ(r.err, "ERROR(1): Can't write to 'c1.json'!\n");
  EXPECT_NE(r.out.find("Writing results to 'c1.json' (JSON format)...\nmorvel ended with 1 error(s).\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(listFiles(dir.path()), (std::vector<std::string>{"c1.dot", "c1.eva", "c1.html", "c1.par",
                                                              "c1.pro", "c1.tex", "c1.txt", "example.cir"}));

  TempDir other;
  writeFile(other.file("example.cir"), example("example.cir"));
  writeFile(other.file("c1.json"), std::string(100000, 'x'));
  const mode_t old = umask(022);
  runProgram(MORVEL_PATH, {"example.cir", "-n", "0", "-1"}, other.path());
  umask(old);
  EXPECT_TRUE(Json::accept(readFile(other.file("c1.json"))));
  struct stat st;
  ASSERT_EQ(stat(other.file("c1.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(listFiles(other.path()).size(), 9u);  // no temporary file left
}
