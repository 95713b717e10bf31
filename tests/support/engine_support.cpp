/*
 * Reads circuits for the engine's tests, lists the names in them and runs the built programs. Text
 * and file fixtures both end in one reader, which hides progress output and expects no new errors.
 * An engine run goes through the shared program runner first; its JSON is checked only when the
 * exit status, argument count and printed announcement all fit.
 */
#include "engine_support.h"

#include "json_check.h"

#include "error.h"

namespace enginetest {

namespace {

// Takes over f and closes it. A null f gives a null circuit with no failed expectation, so callers
// must check the result. GoogleTest allows one stdout capture at a time, so don't call this inside
// captureConsole.
std::unique_ptr<Circuit> readFixture(FILE* f, const std::string& what) {
  if (f == nullptr) return nullptr;
  // Only the increase during this reading counts, so errors counted earlier do not fail this
  // fixture.
  const int before = nerrors;
  testing::internal::CaptureStdout();
  std::unique_ptr<Circuit> c(readCirData(f));
  testing::internal::GetCapturedStdout();
  std::fclose(f);
  EXPECT_EQ(nerrors, before) << "the description should read without errors: " << what;
  return c;
}

}  // namespace

Names itemNames(const Circuit& c) {
  Names names;
  for (Item* i = c.getIList(); i != nullptr; i = i->getNext()) names.emplace_back(i->getName());
  return names;
}

Names portNames(const Item* item) {
  Names names;
  for (Port* p = item->getPList(); p != nullptr; p = p->getNext()) names.emplace_back(p->getName());
  return names;
}

Names fanOut(const Port* port) {
  Names names;
  for (LinkToPort* l = port->getLinkToPortPtr(); l != nullptr; l = l->getNext())
    names.emplace_back(l->getPort()->getName());
  return names;
}

std::unique_ptr<Circuit> readCircuitText(const std::string& text) {
  FILE* f = std::tmpfile();
  if (f != nullptr) {
    std::fwrite(text.data(), 1, text.size(), f);
    // Moves back to the start; otherwise the reader would begin at the end of the text just
    // written.
    std::rewind(f);
  }
  // The first line names the fixture in a failure; without a newline, find gives npos and the
  // whole text is used.
  return readFixture(f, text.substr(0, text.find('\n')));
}

std::unique_ptr<Circuit> readCircuitFile(const std::string& path) {
  return readFixture(std::fopen(path.c_str(), "r"), path);
}

testsupport::RunResult runEngine(const std::vector<std::string>& args, const std::string& dir,
                                 const std::string* input, const std::string& argv0) {
  testsupport::RunResult r = testsupport::runProgram(MORVEL_PATH, args, dir, input, argv0);
  // The task forms: FILE [FLAG] 0 NOTATION and FILE [FLAG] 1 and six GA arguments.
  const std::size_t n = args.size();
  if (r.status != 0 || (n != 3 && n != 4 && n != 8 && n != 9)) return r;
  const int task = (n == 3 || n == 4) ? 0 : 1;
  // The file this run announced: "Writing results to 'c1.json' (JSON format)...".
  const std::string announce = "Writing results to '";
  const std::size_t at = r.out.find(announce);
  if (at == std::string::npos) return r;
  const std::size_t from = at + announce.size();
  // With the line above at the start of the output, from is 20 and to is 22, which gives "c1".
  const std::size_t to = r.out.find(".json' (JSON format)...\n", from);
  if (to == std::string::npos) return r;
  std::string label = "morvel";
  for (const auto& a : args) label += " " + a;
  // In task 0 the notation is the last argument, with or without FLAG.
  jsoncheck::checkRunFiles(dir, r.out.substr(from, to - from), task, task == 0 ? args.back() : "", label);
  return r;
}

std::string generatedDesign(const char* kind, int items, int seed) {
  testsupport::TempDir dir;
  const auto r = testsupport::runProgram(GEN_DESIGN_PATH, {kind, std::to_string(items), std::to_string(seed)},
                                         dir.path());
  // A failed run is reported, yet whatever was printed is still returned.
  EXPECT_EQ(0, r.status);
  return r.out;
}

}  // namespace enginetest
