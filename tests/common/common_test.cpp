// The pieces the engine, the front end and faultcov share: whole numbers from the environment
// (one syntax, one message), the seed of the random generator, and the thread pool with its
// work queue (every item done once, whatever the number of threads).
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "env_number.h"
#include "random_source.h"
#include "thread_pool.h"

namespace {

// Sets an environment variable (or unsets it, for nullptr) until the end of the scope.
class EnvValue {
 public:
  EnvValue(const char* name, const char* value) : name(name) {
    if (value != nullptr) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~EnvValue() { unsetenv(name); }

 private:
  const char* name;
};

TEST(WholeNumber, SyntaxAndRange) {
  struct Case {
    const char* text;
    long long min, max;
    bool ok;
    long long value;
  };
  const Case cases[] = {
      {"4", 1, 1024, true, 4},
      {" \t4 \t", 1, 1024, true, 4},
      {"+4", 1, 1024, true, 4},
      {"0004", 1, 1024, true, 4},
      {"1024", 1, 1024, true, 1024},
      {"1", 1, 1024, true, 1},
      {"0", 1, 1024, false, 0},
      {"1025", 1, 1024, false, 0},
      {"-1", 1, 1024, false, 0},
      {"-1", LLONG_MIN, LLONG_MAX, true, -1},
      {"9223372036854775807", LLONG_MIN, LLONG_MAX, true, LLONG_MAX},
      {"-9223372036854775808", LLONG_MIN, LLONG_MAX, true, LLONG_MIN},
      {"9223372036854775808", LLONG_MIN, LLONG_MAX, false, 0},
      {"-9223372036854775809", LLONG_MIN, LLONG_MAX, false, 0},
      {"99999999999999999999", 1, 1024, false, 0},
      {"", 1, 1024, false, 0},
      {"  ", 1, 1024, false, 0},
      {"+", 1, 1024, false, 0},
      {"- 4", 1, 1024, false, 0},
      {"abc", 1, 1024, false, 0},
      {"3x", 1, 1024, false, 0},
      {"2.5", 1, 1024, false, 0},
      {"4 4", 1, 1024, false, 0},
      {"\n4", 1, 1024, false, 0},
      {"0x10", 0, 1024, false, 0},
  };
  for (const Case& c : cases) {
    long long value = -7;
    EXPECT_EQ(c.ok, common::parseWholeNumber(c.text, c.min, c.max, value)) << "'" << c.text << "'";
    EXPECT_EQ(c.ok ? c.value : -7, value) << "'" << c.text << "'";
  }
}

TEST(WholeNumber, FromTheEnvironmentWithOneMessage) {
  long long value = 0;
  {
    EnvValue unset("COMMON_TEST_NUMBER", nullptr);
    EXPECT_EQ(common::EnvNumber::Unset, common::readEnvironmentNumber("COMMON_TEST_NUMBER", 1, 9, value));
  }
  {
    EnvValue set("COMMON_TEST_NUMBER", " 7 ");
    EXPECT_EQ(common::EnvNumber::Read, common::readEnvironmentNumber("COMMON_TEST_NUMBER", 1, 9, value));
    EXPECT_EQ(7, value);
  }
  EnvValue bad("COMMON_TEST_NUMBER", "12x");
  EXPECT_EQ(common::EnvNumber::Bad, common::readEnvironmentNumber("COMMON_TEST_NUMBER", 1, 9, value));
  EXPECT_EQ(7, value);
  EXPECT_EQ("COMMON_TEST_NUMBER must be a whole number from 1 to 9: '12x' given",
            common::environmentNumberMessage("COMMON_TEST_NUMBER", 1, 9));
}

// A seed from the environment gives the draws of the same seed given directly (its low 32 bits:
// -1 seeds as 2^32 - 1); anything else seeds from the clock.
TEST(RandomSource, SeedFromTheEnvironment) {
  auto draws = [](common::RandomSource& r) {
    std::vector<long> v;
    for (int i = 0; i < 8; ++i) v.push_back(r.below2To31());
    return v;
  };
  struct Case {
    const char* text;
    unsigned long seed;
  };
  for (const Case& c : {Case{"42", 42}, Case{" 42\t", 42}, Case{"-1", 0xffffffffUL}, Case{"4294967338", 42}}) {
    common::RandomSource expected, fromEnvironment;
    expected.seed(c.seed);
    EnvValue seed("COMMON_TEST_SEED", c.text);
    fromEnvironment.seedFromEnvironment("COMMON_TEST_SEED");
    EXPECT_EQ(draws(expected), draws(fromEnvironment)) << c.text;
  }
  common::RandomSource misread, fromEnvironment;
  misread.seed(12);
  EnvValue seed("COMMON_TEST_SEED", "12x");
  fromEnvironment.seedFromEnvironment("COMMON_TEST_SEED");
  EXPECT_NE(draws(misread), draws(fromEnvironment));
}

// Every job runs once on every thread, each thread keeps its number, and the queue hands out
// every item once, in pieces of the given size, for any number of threads.
TEST(ThreadPool, EveryThreadRunsEveryJobAndEveryItemIsDoneOnce) {
  for (int threads : {1, 2, 5}) {
    SCOPED_TRACE(threads);
    common::ThreadPool pool(threads);
    ASSERT_EQ(threads, pool.size());
    std::vector<int> runs(static_cast<std::size_t>(threads), 0);
    for (int job = 0; job < 50; ++job) pool.run([&](int t) { ++runs[static_cast<std::size_t>(t)]; });
    EXPECT_EQ(std::vector<int>(static_cast<std::size_t>(threads), 50), runs);

    for (std::size_t take : {std::size_t{1}, std::size_t{7}}) {
      constexpr std::size_t kItems = 1000;
      std::vector<int> done(kItems, 0);
      std::vector<std::size_t> pieces(static_cast<std::size_t>(threads), 0);
      common::WorkQueue queue(kItems, take);
      pool.run([&](int t) {
        for (std::size_t first, end; queue.next(first, end);) {
          EXPECT_LE(end - first, take);
          for (std::size_t i = first; i < end; ++i) ++done[i];
          ++pieces[static_cast<std::size_t>(t)];
        }
      });
      EXPECT_EQ(std::vector<int>(kItems, 1), done) << "take " << take;
      std::size_t all = 0;
      for (std::size_t p : pieces) all += p;
      EXPECT_EQ((kItems + take - 1) / take, all);
    }
  }
}

// A thread the system (here the test) does not start is left out with every one after it; the
// pool goes on with the others.
TEST(ThreadPool, AThreadThatCannotStartIsLeftOut) {
  common::ThreadPool pool(6, [](int t) { return t < 3; });
  ASSERT_EQ(3, pool.size());
  std::mutex m;
  std::multiset<int> seen;
  pool.run([&](int t) {
    std::lock_guard<std::mutex> lock(m);
    seen.insert(t);
  });
  EXPECT_EQ((std::multiset<int>{0, 1, 2}), seen);
  EXPECT_EQ(1, common::ThreadPool(0).size());
}

}  // namespace
