// What the window learns of a search through its observer: the start and end of the Run
// command, every candidate with its score and targets, and a stop asked for before a candidate,
// with a fake engine in a fresh directory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_test_support.h"
#include "explore_test_support.h"
#include "fake_window.h"
#include "run_command.h"
#include "scan.h"
#include "search.h"
#include "test_support.h"

namespace {

// Records what it hears; asks for a stop once it has heard stopAfter candidates.
class RecordingObserver : public SearchObserver {
 public:
  void searchStarted(const std::string& circuit) override { events.push_back("started " + circuit); }
  void candidateScored(const CandidateResult& r) override {
    char text[200];
    std::snprintf(text, sizeof text, "run %ld gen %ld tst %.3f fit %.6f targets %g %g layout '%s'",
                  r.run, r.gen, r.tst, r.fitness, r.areaTarget, r.pinTarget, r.layoutText.c_str());
    events.push_back(text);
    ++candidates;
  }
  void searchEnded(bool completed) override { events.push_back(completed ? "ended" : "stopped"); }
  StopRequest stopRequested() override {
    return stopAfter >= 0 && candidates >= stopAfter ? stopReason : StopRequest::None;
  }

  std::vector<std::string> events;
  int candidates = 0;
  int stopAfter = -1;
  StopRequest stopReason = StopRequest::WindowClosing;
};

class SearchObserverTest : public ::testing::Test {
 protected:
  SearchObserverTest() : cwd(dir.path()), engine("MORVEL", dir.file("engine")) {
    // Testability 0.500 for the design as written, with 75 % and 60 % shares.
    coretest::writeFakeEngine(dir.file("engine"),
                              "printf \"'' 42 0.500 75.0 60.0 0.000 0.000 0.000 \" > c.par\n");
    presetDefaults(w);
    st = exploretest::stateOf("c", {"CIR c x(in,8) y(out,8)", "ITM R(REG) d(in,8) q(out,8)",
                                    "LINK c.x -> R.d", "LINK R.q -> c.y"});
    st.registerNames = {"R"};
    seedRandomWith(1);
    setSearchObserver(&observer);
    setTimeStampSource([] { return TimeStamp{"D", "T"}; });
  }
  ~SearchObserverTest() override {
    setSearchObserver(nullptr);
    setTimeStampSource(nullptr);
  }

  testsupport::TempDir dir;
  testsupport::WorkingDirectory cwd;
  coretest::EnvironmentVariable engine;
  FakeWindow w;
  VardexState st;
  RecordingObserver observer;
};

}  // namespace

// Scan on the one register: every candidate is "R", the area 56 becomes 88 (57.142857 %
// overhead) and the pins 16 become 19 (18.75 %), so with the default targets 10 and 4.8 the
// fitness is 0.5 / ((1 + 0.01 * 47.142857) * (1 + 0.01 * 13.95)) = 0.298206.
TEST_F(SearchObserverTest, EveryCandidateBetweenStartAndEnd) {
  w.preset(Control::CheckBox1).checked = true;
  w.preset(Control::Edit3).text = "3";
  runCommand(st, w);
  const std::string candidate = " tst 0.500 fit 0.298206 targets 10 4.8 layout 'R'";
  EXPECT_EQ(observer.events,
            (std::vector<std::string>{"started c", "run 0 gen 0" + candidate,
                                      "run 0 gen 1" + candidate, "run 0 gen 2" + candidate,
                                      "ended"}));
}

// A stop before a candidate ends the Run command there, with its own message; the observer
// still hears of the end.
TEST_F(SearchObserverTest, StopEndsTheCommandBeforeTheNextCandidate) {
  w.preset(Control::Edit3).text = "50";
  observer.stopAfter = 2;
  runCommand(st, w);
  EXPECT_EQ(observer.candidates, 2);
  EXPECT_EQ(observer.events.back(), "stopped");
  const std::vector<std::string>& memo2 = w.lines(Control::Memo2);
  ASSERT_GE(memo2.size(), 2u);
  EXPECT_EQ(memo2[memo2.size() - 2],
            "Random search stopped: the window is closing; the logs keep what was written so far");
  // The best so far is shown whether or not the logs record candidates.
  EXPECT_EQ(memo2.back(), "Best of 2 candidates: no scan (F: 0.434, T: 0.5, Ao: 0.0 %, Po: 0.0 %, candidate 1)");
  // The logs keep the header and the run header and say why they end there; without "Reflect"
  // no records.
  EXPECT_EQ(testsupport::readFile(dir.file("c_seach_all.txt")),
            "Started on D, T\n"
            "Random search over circuit c (design constraints off, searching best testable "
            "modification)\n#############\nRandom search over circuit c\n"
            "Random search stopped because the window closed after 2 candidates\nTime-stamp: D, T\n");
}

// Stop ends the command the same way, saying the user stopped it.
TEST_F(SearchObserverTest, StopByTheUser) {
  w.preset(Control::CheckBox1).checked = true;
  w.preset(Control::CheckBox4).checked = true;
  w.preset(Control::Edit3).text = "50";
  observer.stopAfter = 3;
  observer.stopReason = StopRequest::ByUser;
  runCommand(st, w);
  EXPECT_EQ(observer.candidates, 3);
  const std::vector<std::string>& memo2 = w.lines(Control::Memo2);
  ASSERT_GE(memo2.size(), 2u);
  EXPECT_EQ(memo2[memo2.size() - 2],
            "Random search stopped by the user; the logs keep what was written so far");
  EXPECT_EQ(memo2.back(), "Best of 3 candidates: R (F: 0.298, T: 0.5, Ao: 57.1 %, Po: 18.8 %, candidate 1)");
  EXPECT_EQ(w.text(Control::StatusBar1), "Random search stopped by the user after 3 candidates");
  const std::vector<std::string> log = testsupport::splitLines(testsupport::readFile(dir.file("c_search_best.txt")));
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "Random search stopped by the user after 3 candidates");
}

// Without an observer the search runs as before; a refused command tells the observer nothing.
TEST_F(SearchObserverTest, RefusedCommandIsNotReported) {
  w.preset(Control::Edit3).text = "many";
  runCommand(st, w);
  EXPECT_TRUE(observer.events.empty());
  setSearchObserver(nullptr);
  EXPECT_FALSE(searchStopRequested());
}
