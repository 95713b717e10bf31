#include "atpg.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <cadical.hpp>

#include "cnf.h"

namespace fc {

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Faults targeted together: their tests are generated side by side, then simulated together
// against every remaining fault. Fixed, so that the tests do not depend on the threads.
constexpr int kRound = 64;

// The tests of a set with these indices, in that order, after the set's initialisation.
TestSet select(const TestSet& from, const std::vector<int>& indices, bool withInit) {
  TestSet out(from.inputBits, from.scanBits);
  if (withInit)
    for (int c = 0; c < from.initCycles(); ++c)
      out.addInitCycle(std::vector<std::uint8_t>(from.initInputs(c), from.initInputs(c) + from.inputBits));
  for (int t : indices) {
    std::vector<std::uint8_t> scan(from.scan(t), from.scan(t) + from.scanBits);
    const std::size_t n = static_cast<std::size_t>(from.cycles(t)) * from.inputBits;
    std::vector<std::uint8_t> inputs(from.inputs(t, 0), from.inputs(t, 0) + n);
    out.addTest(scan, inputs, from.cycles(t));
  }
  return out;
}

void append(TestSet& to, const TestSet& from) {
  for (int t = 0; t < from.tests(); ++t) {
    std::vector<std::uint8_t> scan(from.scan(t), from.scan(t) + from.scanBits);
    const std::size_t n = static_cast<std::size_t>(from.cycles(t)) * from.inputBits;
    std::vector<std::uint8_t> inputs(from.inputs(t, 0), from.inputs(t, 0) + n);
    to.addTest(scan, inputs, from.cycles(t));
  }
}

std::vector<int> range(int from, int to) {
  std::vector<int> v;
  for (int i = from; i < to; ++i) v.push_back(i);
  return v;
}

std::uint64_t mix(std::uint64_t seed, std::uint64_t fault) {
  std::uint64_t z = seed ^ (fault + 1) * 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 31)) * 0xbf58476d1ce4e5b9ULL;
  return z ^ (z >> 29);
}

class Generation {
 public:
  Generation(const Circuit& c, const AtpgRequest& r)
      : r(r), fullScan(r.scanned.size() == c.flipFlops.size()) {
    const int inputs = static_cast<int>(c.inputs.size());
    std::vector<int> held = r.fixed;
    held.resize(inputs, -1);
    std::vector<int> afterReset = held, duringReset = held;
    for (int b : r.resetBits) {
      afterReset[b] = 1 - r.resetValue;
      duringReset[b] = r.resetValue;
    }
    const std::size_t ffs = c.flipFlops.size();
    test.loaded.assign(ffs, 0);
    for (int f : r.scanned) test.loaded[f] = 1;
    test.observed = test.loaded;
    test.loadOrder = r.scanned;
    if (fullScan) {
      // The reset is an input like the others: a test sets it where its fault needs it (a
      // fault on the reset's paths), and it stays at its other value elsewhere, as in the
      // random tests.
      test.frames = r.capture;
      test.fixedInputs.assign(test.frames, held);
      test.quietInputs.assign(inputs, -1);
      for (int b : r.resetBits) test.quietInputs[b] = 1 - r.resetValue;
    } else {
      test.frames = r.depth + (r.resetBits.empty() ? 0 : 1);
      test.fixedInputs.assign(test.frames, afterReset);
      if (!r.resetBits.empty()) test.fixedInputs[0] = duringReset;
    }
    // One cycle from any state, everything observed, the reset free: what no test at all can
    // get past.
    proof.frames = 1;
    proof.fixedInputs.assign(1, held);
    proof.loaded.assign(ffs, 1);
    proof.observed.assign(ffs, 1);
    proof.loadOrder = range(0, static_cast<int>(ffs));
    proofNeeded = test.frames != 1 || !fullScan;
  }

  const InstanceShape& testShape() const { return test; }

  // The fault's outcome, and its test when Atpg. Where the test's instance is not the proof's,
  // the proof (one frame, two-valued where the circuit has no x source) comes first: the
  // faults it proves untestable are the hardest for the test's instance.
  Outcome target(TestGenerator& generator, int fault, GeneratedTest& generated) const {
    if (proofNeeded) {
      GeneratedTest unused;
      if (generator.generate(fault, proof, r.conflictLimit, 0, unused) == SatOutcome::Unsatisfiable) return Outcome::Untestable;
    }
    switch (generator.generate(fault, test, r.conflictLimit, mix(r.seed, fault), generated)) {
      case SatOutcome::Test: return Outcome::Atpg;
      case SatOutcome::Aborted: return Outcome::Aborted;
      case SatOutcome::Unsatisfiable: break;
    }
    return proofNeeded ? Outcome::NotWithinDepth : Outcome::Untestable;
  }

  bool isFullScan() const { return fullScan; }

 private:
  const AtpgRequest& r;
  bool fullScan;
  InstanceShape test, proof;
  bool proofNeeded = true;
};

// Compaction: each compacted test is a group of faults that one solver instance detects
// together (TestGenerator::addToGroup), built from a generated test's target (its primary) by
// taking in the faults after it that fit, one by one, until kIdleCandidates in a row do not;
// a candidate's solver call stops at kCandidateLimit conflicts (it then waits for a later
// group). The groups are decided one at a time, each seeing the faults the ones before it
// detect; a group's candidates are screened kScreened at a time by kReplicas instances of it
// (a fixed number, shared out over the threads, so that the tests do not depend on them).
// kAhead groups are under way at once: a group's first batch is chosen from what the groups
// kAhead before it left, and is screened while the groups before it are decided.
constexpr int kReplicas = 6;
constexpr std::size_t kScreened = 64;  // candidates per batch
constexpr std::size_t kIdleCandidates = 64;
// The second round of compaction (see runAtpg): its groups close after kSecondIdle candidates
// in a row that do not fit; at most kPairedTargets targets are solved in pairs, each pair at
// most kPairLimit conflicts.
constexpr std::size_t kSecondIdle = 128;
constexpr std::size_t kPairedTargets = 512;
constexpr long long kPairLimit = 1000;
constexpr long long kCandidateLimit = 200;
constexpr int kAhead = 4;

// After the second round, the tests of both rounds pooled are covered exactly: the fewest of
// them that together detect every fault the tests must keep detecting. One variable per test,
// one clause per fault (the tests that detect it) and "at most K tests" as a sequential
// counter; K starts one below the smaller round's count and drops below each cover found, every
// call at most kCoverLimit conflicts. The solver's input depends on neither the threads nor
// their timing, and so neither does its answer.
constexpr long long kCoverLimit = 50000;

}  // namespace

// Reduced first: a test that alone detects a fault is kept, a fault detected by every test
// that detects another is dropped, and so is a test whose faults another test detects too (the
// earlier kept on a tie); the solver then covers what is left.
std::vector<int> exactCover(const std::vector<std::uint64_t>& det, std::size_t rows, int n, int most) {
  const std::size_t blocks = (static_cast<std::size_t>(n) + 63) / 64;
  std::vector<std::vector<std::uint64_t>> row(rows);
  for (std::size_t f = 0; f < rows; ++f) row[f].assign(det.begin() + static_cast<std::ptrdiff_t>(f * blocks),
                                                      det.begin() + static_cast<std::ptrdiff_t>((f + 1) * blocks));
  std::vector<std::uint64_t> alive(blocks, 0), forced(blocks, 0);
  for (int t = 0; t < n; ++t) alive[static_cast<std::size_t>(t) / 64] |= std::uint64_t{1} << (t % 64);
  auto subset = [&](const std::vector<std::uint64_t>& x, const std::vector<std::uint64_t>& y) {
    for (std::size_t b = 0; b < blocks; ++b)
      if (x[b] & ~y[b]) return false;
    return true;
  };
  for (bool changed = true; changed;) {
    changed = false;
    for (auto& r : row)
      for (std::size_t b = 0; b < blocks; ++b) r[b] &= alive[b];
    for (const auto& r : row) {
      int count = 0;
      for (std::uint64_t w : r) count += std::popcount(w);
      if (count == 0) return {};
      if (count == 1)
        for (std::size_t b = 0; b < blocks; ++b) forced[b] |= r[b];
    }
    std::erase_if(row, [&](const std::vector<std::uint64_t>& r) {
      for (std::size_t b = 0; b < blocks; ++b)
        if (r[b] & forced[b]) return true;
      return false;
    });
    for (std::size_t b = 0; b < blocks; ++b) alive[b] &= ~forced[b];
    std::sort(row.begin(), row.end());
    row.erase(std::unique(row.begin(), row.end()), row.end());
    std::vector<std::uint8_t> drop(row.size(), 0);
    for (std::size_t i = 0; i < row.size(); ++i)
      for (std::size_t j = 0; j < row.size() && !drop[i]; ++j)
        if (j != i && !drop[j] && subset(row[j], row[i])) drop[i] = 1;
    std::size_t at = 0;
    for (std::size_t i = 0; i < row.size(); ++i)
      if (!drop[i]) {
        if (at != i) row[at] = std::move(row[i]);
        ++at;
      }
    row.resize(at);
    // Per alive test the faults it detects.
    const std::size_t rowBlocks = (row.size() + 63) / 64;
    std::vector<std::vector<std::uint64_t>> col(static_cast<std::size_t>(n), std::vector<std::uint64_t>(rowBlocks, 0));
    for (std::size_t f = 0; f < row.size(); ++f)
      for (std::size_t b = 0; b < blocks; ++b)
        for (std::uint64_t w = row[f][b]; w; w &= w - 1) col[b * 64 + static_cast<std::size_t>(std::countr_zero(w))][f / 64] |= std::uint64_t{1} << (f % 64);
    auto isAlive = [&](int t) { return (alive[static_cast<std::size_t>(t) / 64] >> (t % 64)) & 1; };
    for (int t = 0; t < n; ++t) {
      if (!isAlive(t)) continue;
      for (int u = 0; u < n; ++u) {
        if (u == t || !isAlive(u)) continue;
        bool within = true, same = true;
        for (std::size_t b = 0; b < rowBlocks && within; ++b) {
          within = !(col[t][b] & ~col[u][b]);
          same = same && col[t][b] == col[u][b];
        }
        if (within && (!same || u < t)) {
          alive[static_cast<std::size_t>(t) / 64] &= ~(std::uint64_t{1} << (t % 64));
          changed = true;
          break;
        }
      }
    }
  }
  std::vector<int> keep, open;  // the forced tests; the others still alive
  for (int t = 0; t < n; ++t) {
    if ((forced[static_cast<std::size_t>(t) / 64] >> (t % 64)) & 1) keep.push_back(t);
    if ((alive[static_cast<std::size_t>(t) / 64] >> (t % 64)) & 1) open.push_back(t);
  }
  std::vector<int> var(static_cast<std::size_t>(n), 0);
  for (std::size_t i = 0; i < open.size(); ++i) var[static_cast<std::size_t>(open[i])] = static_cast<int>(i) + 1;
  const int m = static_cast<int>(open.size());
  std::vector<int> best;
  for (int k = most - static_cast<int>(keep.size()); k >= 0;) {
    std::vector<int> chosen;
    if (m > 0) {
      CaDiCaL::Solver solver;
      for (const auto& r : row) {
        for (std::size_t b = 0; b < blocks; ++b)
          for (std::uint64_t w = r[b]; w; w &= w - 1) solver.add(var[b * 64 + static_cast<std::size_t>(std::countr_zero(w))]);
        solver.add(0);
      }
      auto clause = [&](std::initializer_list<int> lits) {
        for (int l : lits) solver.add(l);
        solver.add(0);
      };
      if (k == 0) {
        for (int x = 1; x <= m; ++x) clause({-x});
      } else {
        // s(i, j): at least j + 1 of the open tests 0 to i are kept.
        auto s = [&](int i, int j) { return m + 1 + i * k + j; };
        for (int i = 0; i + 1 < m; ++i) {
          const int x = i + 1;
          clause({-x, s(i, 0)});
          for (int j = 1; j < k; ++j)
            if (i == 0) clause({-s(0, j)});
            else clause({-x, -s(i - 1, j - 1), s(i, j)});
          if (i > 0) {
            for (int j = 0; j < k; ++j) clause({-s(i - 1, j), s(i, j)});
            clause({-x, -s(i - 1, k - 1)});
          }
        }
        if (m >= 2) clause({-m, -s(m - 2, k - 1)});
      }
      solver.limit("conflicts", static_cast<int>(kCoverLimit));
      if (solver.solve() != 10) break;
      for (int t : open)
        if (solver.val(var[static_cast<std::size_t>(t)]) > 0) chosen.push_back(t);
    } else if (!row.empty()) {
      break;
    }
    const int found = static_cast<int>(chosen.size());
    chosen.insert(chosen.end(), keep.begin(), keep.end());
    std::sort(chosen.begin(), chosen.end());
    best = std::move(chosen);
    k = found - 1;
  }
  return best;
}

namespace {

// Tasks run by worker threads, those of the lowest owner first, each by the worker it is given
// to or, given to none (home -1), by the first one free; a task is told the worker that runs
// it. Without workers an owner's tasks run in the caller's thread (worker 0) when it waits for
// them, and never if it drops them. The tasks on one solver instance go to the worker that
// started it: its memory is then allocated and freed by one thread (the allocator's arenas,
// shared between threads, otherwise slow every thread down).
class TaskPool {
 public:
  struct Owner {
    long long order = 0;  // lower first
    int pending = 0;      // tasks queued or running, under the lock
  };

  explicit TaskPool(int workers) {
    for (int t = 0; t < workers; ++t) threads.emplace_back([this, t] { work(t); });
  }
  ~TaskPool() {
    {
      std::lock_guard<std::mutex> guard(lock);
      stop = true;
      wake.notify_all();
    }
    for (auto& t : threads) t.join();
  }
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  using Task = std::function<void(int)>;
  void submit(Owner& owner, int home, Task task) {
    std::lock_guard<std::mutex> guard(lock);
    ++owner.pending;
    queue.push_back({&owner, threads.empty() ? -1 : home, std::move(task)});
    if (home < 0) wake.notify_one();
    else wake.notify_all();
  }

  // Returns when every task of owner has run.
  void wait(Owner& owner) {
    std::unique_lock<std::mutex> guard(lock);
    if (threads.empty()) {
      for (std::size_t i = 0; i < queue.size();)
        if (queue[i].owner == &owner) {
          Task task = std::move(queue[i].task);
          queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(i));
          guard.unlock();
          task(0);
          guard.lock();
          --owner.pending;
        } else {
          ++i;
        }
    }
    done.wait(guard, [&] { return owner.pending == 0; });
  }

  // The owner's tasks not yet started are dropped; true when none is running either.
  bool drop(Owner& owner) {
    std::lock_guard<std::mutex> guard(lock);
    owner.pending -= static_cast<int>(std::erase_if(queue, [&](const Item& item) { return item.owner == &owner; }));
    return owner.pending == 0;
  }

  int workers() const { return static_cast<int>(threads.size()); }

  bool finished(const Owner& owner) {
    std::lock_guard<std::mutex> guard(lock);
    return owner.pending == 0;
  }

 private:
  struct Item {
    Owner* owner;
    int home;
    Task task;
  };

  void work(int home) {
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
      // The lowest owner's first task of this home (the queue is short: a few groups' batches).
      std::size_t best = queue.size();
      wake.wait(guard, [&] {
        best = queue.size();
        for (std::size_t i = 0; i < queue.size(); ++i)
          if ((queue[i].home < 0 || queue[i].home == home) && (best == queue.size() || queue[i].owner->order < queue[best].owner->order)) best = i;
        return stop || best < queue.size();
      });
      if (stop) return;
      Owner* owner = queue[best].owner;
      Task task = std::move(queue[best].task);
      queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(best));
      guard.unlock();
      task(home);
      task = nullptr;
      guard.lock();
      if (--owner->pending == 0) done.notify_all();
    }
  }

  std::vector<std::thread> threads;
  std::mutex lock;
  std::condition_variable wake, done;
  std::vector<Item> queue;
  bool stop = false;
};

std::string faultName(const Circuit& c, const FaultList& faults, int f) {
  const Fault& fault = faults.faults[f];
  return siteName(c, faults.sites[fault.site]) + (fault.value ? " sa1" : " sa0");
}

// The faults that compaction's tests must keep detecting: those left to the generated tests,
// and under full scan, where the random tests are dropped, those they detected too.
std::vector<int> keptDetecting(const std::vector<Outcome>& outcome, bool fullScan) {
  std::vector<int> work;
  for (std::size_t f = 0; f < outcome.size(); ++f)
    if (outcome[f] == Outcome::Atpg || (fullScan && outcome[f] == Outcome::Random)) work.push_back(static_cast<int>(f));
  return work;
}

// Tests dropped by moving their essential faults (those no other test detects) into other
// tests. The tests with the fewest essential faults come first; a test with none is dropped at
// once. Otherwise each of its essential faults in turn (the one whose cube disagrees most with
// the closest group first) tries at most kMoveCands other tests, kMoveBatch side by side, those
// whose groups' cubes disagree least with its own first: a test's group is the faults it alone
// would detect without the test, and the essential faults it took, in an instance of its own
// kept from try to try (each on one thread). The first test that takes the fault keeps it; where
// one finds no place, the test stays. When every one has moved, the test is dropped and each
// test that took one is replaced by its group's test, filled at random where its instance
// reads nothing, which must detect its group (an internal error otherwise); where the new tests
// leave a fault undetected that only the tests now changed detected, nothing changes. Passes
// while tests drop, at most kMovePasses; the tries are bounded by kMoveTries per generated test
// (an aborted one counting kAbortCost: the unit is about 20 conflicts). A try may take up to
// kMoveLimit conflicts: on the large designs most groups that take a fault need more than 200.
// What each instance is asked, and so the tests, depend on neither the threads nor their timing.
constexpr std::size_t kMoveBatch = 8;
constexpr std::size_t kMoveCands = 8;
constexpr long long kMoveLimit = 600;
constexpr long long kCubeLimit = 200;
constexpr long long kMoveTries = 16;
constexpr long long kAbortCost = 30;
constexpr int kMovePasses = 3;

bool moveEssentials(const Circuit& circuit, const FaultList& faults, const InstanceShape& shape, const AtpgRequest& request,
                    const std::vector<Outcome>& outcome, bool fullScan, FaultSimulator& simulator,
                    const std::vector<GeneratedTest>& madeCubes, const std::vector<int>& madeFor, int generated, TestSet& tests,
                    std::string& error) {
  const std::vector<int> work = keptDetecting(outcome, fullScan);
  const int n = tests.tests();
  if (work.empty() || n < 2) return true;
  const int frames = tests.cycles(0);
  const std::size_t blocks = (static_cast<std::size_t>(n) + 63) / 64;
  std::vector<std::uint64_t> det = simulator.detections(tests, work);
  auto has = [&](std::size_t k, int t) { return (det[k * blocks + static_cast<std::size_t>(t) / 64] >> (t % 64)) & 1; };
  auto set = [&](std::size_t k, int t, bool on) {
    std::uint64_t& w = det[k * blocks + static_cast<std::size_t>(t) / 64];
    const std::uint64_t bit = std::uint64_t{1} << (t % 64);
    w = on ? (w | bit) : (w & ~bit);
  };
  std::vector<int> count(work.size(), 0);  // the tests that detect each fault
  auto recount = [&] {
    for (std::size_t k = 0; k < work.size(); ++k) {
      count[k] = 0;
      for (std::size_t b = 0; b < blocks; ++b) count[k] += std::popcount(det[k * blocks + b]);
    }
  };
  recount();
  // The first test other than t that detects fault k, or -1.
  auto otherDetector = [&](std::size_t k, int t) {
    for (std::size_t b = 0; b < blocks; ++b) {
      std::uint64_t w = det[k * blocks + b];
      if (b == static_cast<std::size_t>(t) / 64) w &= ~(std::uint64_t{1} << (t % 64));
      if (w) return static_cast<int>(b * 64) + std::countr_zero(w);
    }
    return -1;
  };
  std::vector<std::vector<std::uint8_t>> scan(n), inputs(n);
  for (int t = 0; t < n; ++t) {
    scan[t].assign(tests.scan(t), tests.scan(t) + tests.scanBits);
    inputs[t].assign(tests.inputs(t, 0), tests.inputs(t, 0) + static_cast<std::size_t>(frames) * tests.inputBits);
  }
  std::vector<std::uint8_t> alive(n, 1);
  std::vector<GeneratedTest> cubeOf(work.size());
  std::vector<std::uint8_t> cubeKnown(work.size(), 0);
  // Each cube packed: its care bits, then its values where it cares, 64 a word.
  const std::size_t cubeBits = static_cast<std::size_t>(tests.scanBits) + static_cast<std::size_t>(frames) * tests.inputBits;
  const std::size_t words = (cubeBits + 63) / 64;
  std::vector<std::uint64_t> packed(work.size() * 2 * words, 0);
  auto pack = [&](std::size_t k) {
    const GeneratedTest& q = cubeOf[k];
    std::uint64_t* to = packed.data() + k * 2 * words;
    auto put = [&](std::size_t b, std::uint8_t care, std::uint8_t value) {
      if (!care) return;
      to[b / 64] |= std::uint64_t{1} << (b % 64);
      if (value) to[words + b / 64] |= std::uint64_t{1} << (b % 64);
    };
    for (std::size_t b = 0; b < q.scanCare.size(); ++b) put(b, q.scanCare[b], q.scan[b]);
    for (std::size_t b = 0; b < q.inputCare.size(); ++b) put(q.scanCare.size() + b, q.inputCare[b], q.inputs[b]);
  };
  // The generated tests' cubes are their targets'; the other faults' are made where they move.
  for (std::size_t c = 0; c < madeFor.size(); ++c) {
    const auto it = std::lower_bound(work.begin(), work.end(), madeFor[c]);
    if (it == work.end() || *it != madeFor[c]) continue;
    const std::size_t k = static_cast<std::size_t>(it - work.begin());
    cubeOf[k] = madeCubes[c];
    cubeKnown[k] = 1;
    pack(k);
  }
  const int threads = std::max(1, request.threads);
  TaskPool pool(threads > 1 ? threads : 0);
  // Per test: its group's instance, each on one thread, and the faults it holds (sorted).
  std::vector<std::unique_ptr<TestGenerator>> instances(n);
  std::vector<std::vector<int>> holds(n);
  TaskPool::Owner owner;
  // The cubes of faults (indices into work), each made once, shared out over the threads.
  std::vector<std::unique_ptr<TestGenerator>> cubeMakers;
  for (int t = 0; t < threads; ++t) cubeMakers.push_back(std::make_unique<TestGenerator>(circuit, faults));
  auto ensureCubes = [&](const std::vector<int>& ks) {
    std::vector<int> todo;
    for (int k : ks)
      if (!cubeKnown[static_cast<std::size_t>(k)]) cubeKnown[static_cast<std::size_t>(k)] = 1, todo.push_back(k);
    for (std::size_t from = 0; from < todo.size(); from += 16)
      pool.submit(owner, -1, [&, from](int home) {
        for (std::size_t i = from; i < std::min(todo.size(), from + 16); ++i) {
          const std::size_t k = static_cast<std::size_t>(todo[i]);
          GeneratedTest cube;
          if (cubeMakers[static_cast<std::size_t>(home)]->generate(work[k], shape, kCubeLimit, mix(request.seed, work[k]), cube) ==
              SatOutcome::Test)
            cubeOf[k] = std::move(cube);
        }
      });
    pool.wait(owner);
    for (int k : todo) pack(static_cast<std::size_t>(k));
  };
  auto homeOf = [&](int u) { return pool.workers() ? u % pool.workers() : -1; };
  long long budget = kMoveTries * generated;
  std::uint32_t filled = 0;
  {
    // The cubes of the faults essential at the start, made side by side.
    std::vector<int> need;
    for (std::size_t k = 0; k < work.size(); ++k)
      if (count[k] == 1) need.push_back(static_cast<int>(k));
    ensureCubes(need);
  }
  for (int pass = 0; pass < kMovePasses; ++pass) {
    bool dropped = false;
    std::vector<int> essential(n, 0);
    for (std::size_t k = 0; k < work.size(); ++k)
      if (count[k] == 1) ++essential[otherDetector(k, n)];
    std::vector<int> order;
    for (int t = 0; t < n; ++t)
      if (alive[t]) order.push_back(t);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return essential[a] < essential[b]; });
    for (const int t : order) {
      std::vector<int> moving;  // indices into work
      std::vector<std::vector<int>> keeps(n);  // per other test: the faults it alone detects without t
      std::vector<std::vector<int>> essentials(n);  // and those it alone detects with t
      std::vector<std::vector<int>> keepIdx(n);     // keeps as indices into work
      for (std::size_t k = 0; k < work.size(); ++k) {
        const int c = count[k] - static_cast<int>(has(k, t));
        if (c == 0 && has(k, t)) moving.push_back(static_cast<int>(k));
        else if (c == 1) {
          const int u = otherDetector(k, t);
          keeps[u].push_back(work[k]);
          keepIdx[u].push_back(static_cast<int>(k));
          if (!has(k, t)) essentials[u].push_back(work[k]);
        }
      }
      if (moving.empty()) {
        alive[t] = 0;
        pool.submit(owner, homeOf(t), [&, t](int) { instances[t].reset(); });
        for (std::size_t k = 0; k < work.size(); ++k)
          if (has(k, t)) set(k, t, false), --count[k];
        dropped = true;
        continue;
      }
      if (budget <= 0) continue;
      // Each essential fault in turn tries the tests whose groups' cubes disagree least with its
      // cube (kMoveBatch at a time, at most kMoveCands); the first that takes it keeps it.
      std::vector<int> candidates;
      for (int u = 0; u < n; ++u)
        if (alive[u] && u != t) candidates.push_back(u);
      ensureCubes(moving);
      // How far a fault's cube is from a test's group: the faults of the group whose cubes
      // disagree with it, then the bits where they do.
      auto far = [&](int k, int u, const std::vector<int>& extra) {
        const std::uint64_t* q = packed.data() + static_cast<std::size_t>(k) * 2 * words;
        long long faultsApart = 0, bitsApart = 0;
        auto against = [&](int m) {
          const std::uint64_t* p = packed.data() + static_cast<std::size_t>(m) * 2 * words;
          long long d = 0;
          for (std::size_t w = 0; w < words; ++w) d += std::popcount(q[w] & p[w] & (q[words + w] ^ p[words + w]));
          faultsApart += d > 0;
          bitsApart += d;
        };
        for (int m : keepIdx[u]) against(m);
        for (int m : extra) against(m);
        return faultsApart * (1LL << 32) + bitsApart;
      };
      {
        // The fault farthest from the closest group first: where one finds no place the others
        // are not tried.
        std::vector<long long> closest(work.size(), 0);
        for (const int k : moving) {
          long long best = 1LL << 62;
          for (int u : candidates) best = std::min(best, far(k, u, {}));
          closest[static_cast<std::size_t>(k)] = best;
        }
        std::stable_sort(moving.begin(), moving.end(), [&](int x, int y) { return closest[static_cast<std::size_t>(x)] > closest[static_cast<std::size_t>(y)]; });
      }
      std::vector<std::vector<int>> took(n);  // per test: the essential faults it took (into work)
      std::vector<GeneratedTest> taken(n);      // and its group's test
      std::vector<long long> distance(n, 0);
      bool placedAll = true;
      for (const int k : moving) {
        for (int u : candidates) distance[u] = far(k, u, took[u]);
        std::vector<int> order = candidates;
        std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
          return distance[x] != distance[y] ? distance[x] < distance[y] : keeps[x].size() < keeps[y].size();
        });
        if (order.size() > kMoveCands) order.resize(kMoveCands);
        int home = -1;
        std::vector<SatOutcome> fits(order.size(), SatOutcome::Aborted);
        std::vector<GeneratedTest> found(order.size());
        for (std::size_t from = 0; from < order.size() && home < 0 && budget > 0; from += kMoveBatch) {
          const std::size_t to = std::min(order.size(), from + kMoveBatch);
          for (std::size_t j = from; j < to; ++j)
            pool.submit(owner, homeOf(order[j]), [&, j](int) {
              const int u = order[j];
              // The test's instance holds some of the faults it must keep: those it alone
              // detects, and those it took since; it is built again where it holds more.
              std::vector<int> needed = keeps[u];
              for (int i : took[u]) needed.push_back(work[static_cast<std::size_t>(i)]);
              std::sort(needed.begin(), needed.end());
              std::vector<int>& held = holds[u];
              if (!instances[u] || !std::includes(needed.begin(), needed.end(), held.begin(), held.end())) {
                if (!instances[u]) instances[u] = std::make_unique<TestGenerator>(circuit, faults);
                else instances[u]->endGroup();
                instances[u]->startGroup(shape);
                held.clear();
              }
              TestGenerator& g = *instances[u];
              std::vector<int> more;
              for (int f : essentials[u])
                if (!std::binary_search(held.begin(), held.end(), f)) g.joinGroup(f), more.push_back(f);
              held.insert(held.end(), more.begin(), more.end());
              std::sort(held.begin(), held.end());
              std::vector<int> extra;
              for (int f : needed)
                if (!std::binary_search(held.begin(), held.end(), f)) extra.push_back(f);
              extra.push_back(work[static_cast<std::size_t>(k)]);
              fits[j] = g.addAllToGroup(extra, kMoveLimit);
              if (fits[j] == SatOutcome::Test) {
                g.groupTest(found[j]);
                held.insert(held.end(), extra.begin(), extra.end());
                std::sort(held.begin(), held.end());
              }
            });
          pool.wait(owner);
          for (std::size_t j = from; j < to; ++j) budget -= fits[j] == SatOutcome::Aborted ? kAbortCost : 1;
          for (std::size_t j = from; j < to && home < 0; ++j)
            if (fits[j] == SatOutcome::Test) {
              home = order[j];
              took[home].push_back(k);
              taken[home] = std::move(found[j]);
            }
        }
        if (home < 0) {
          placedAll = false;
          break;
        }
      }
      if (!placedAll) continue;
      // The receivers' new tests, filled at random where their instances read nothing.
      std::vector<int> receivers;
      for (int u = 0; u < n; ++u)
        if (!took[u].empty()) receivers.push_back(u);
      TestSet fresh(tests.inputBits, tests.scanBits);
      for (int u : receivers) {
        GeneratedTest& cube = taken[u];
        fillUncared(cube, shape, tests.inputBits, mix(request.seed ^ 0x6d6f766520657373ULL, ++filled));
        fresh.addTest(cube.scan, cube.inputs, frames);
      }
      const std::vector<std::uint64_t> now = simulator.detections(fresh, work);
      const std::size_t freshBlocks = (receivers.size() + 63) / 64;
      auto freshHas = [&](std::size_t k, std::size_t r) { return (now[k * freshBlocks + r / 64] >> (r % 64)) & 1; };
      // Each new test detects its group: the faults it alone detected and those it took.
      for (std::size_t r = 0; r < receivers.size(); ++r) {
        const int u = receivers[r];
        std::vector<int> group = keeps[u];
        for (int i : took[u]) group.push_back(work[static_cast<std::size_t>(i)]);
        for (int f : group) {
          const std::size_t k = static_cast<std::size_t>(std::lower_bound(work.begin(), work.end(), f) - work.begin());
          if (!freshHas(k, r)) {
            error = "internal error: the test of a group after moving faults does not detect " + faultName(circuit, faults, f);
            for (int v = 0; v < n; ++v) pool.submit(owner, homeOf(v), [&, v](int) { instances[v].reset(); });
            pool.wait(owner);
            return false;
          }
        }
      }
      // Nothing lost: every fault still detected by a test left as it was or a new one.
      std::vector<std::uint8_t> replaced(n, 0);
      replaced[t] = 1;
      for (int u : receivers) replaced[u] = 1;
      bool lost = false;
      for (std::size_t k = 0; k < work.size() && !lost; ++k) {
        bool covered = false;
        for (std::size_t r = 0; r < receivers.size() && !covered; ++r) covered = freshHas(k, r);
        for (std::size_t b = 0; b < blocks && !covered; ++b) {
          std::uint64_t w = det[k * blocks + b];
          for (; w && !covered; w &= w - 1) covered = !replaced[b * 64 + static_cast<std::size_t>(std::countr_zero(w))];
        }
        lost = !covered;
      }
      if (lost) continue;
      alive[t] = 0;
      pool.submit(owner, homeOf(t), [&, t](int) { instances[t].reset(); });
      for (std::size_t k = 0; k < work.size(); ++k) set(k, t, false);
      for (std::size_t r = 0; r < receivers.size(); ++r) {
        const int u = receivers[r];
        scan[u].assign(fresh.scan(static_cast<int>(r)), fresh.scan(static_cast<int>(r)) + fresh.scanBits);
        inputs[u].assign(fresh.inputs(static_cast<int>(r), 0), fresh.inputs(static_cast<int>(r), 0) + static_cast<std::size_t>(frames) * fresh.inputBits);
        for (std::size_t k = 0; k < work.size(); ++k) set(k, u, freshHas(k, r));
      }
      recount();
      dropped = true;
    }
    if (!dropped) break;
  }
  for (int t = 0; t < n; ++t) pool.submit(owner, homeOf(t), [&, t](int) { instances[t].reset(); });
  pool.wait(owner);
  TestSet out(tests.inputBits, tests.scanBits);
  for (int t = 0; t < n; ++t)
    if (alive[t]) out.addTest(scan[t], inputs[t], frames);
  tests = std::move(out);
  return true;
}

}  // namespace

const char* outcomeWord(Outcome outcome, Status status) {
  if (status == Status::Detected) return "DT";
  switch (outcome) {
    case Outcome::Untestable: return "UT";
    case Outcome::Aborted: return "AB";
    default: return status == Status::Possibly ? "PD" : "UD";
  }
}

bool runAtpg(const Circuit& circuit, const FaultList& faults, const TestSet& random,
             const std::vector<FaultStatus>& randomStatus, const AtpgRequest& request, AtpgResult& result,
             std::string& error) {
  if (!runAtpg(circuit, faults, HeldTests(random), randomStatus, request, result, error)) return false;
  if (result.keepsRandom) {
    TestSet all = select(random, range(0, random.tests()), true);
    append(all, result.tests);
    result.tests = std::move(all);
    result.keepsRandom = false;
  }
  return true;
}

bool runAtpg(const Circuit& circuit, const FaultList& faults, const TestSource& random,
             const std::vector<FaultStatus>& randomStatus, const AtpgRequest& request, AtpgResult& result,
             std::string& error) {
  auto start = Clock::now();
  Generation generation(circuit, request);
  const bool fullScan = generation.isFullScan();
  const int frames = generation.testShape().frames;
  const int threads = std::max(1, request.threads);
  std::vector<Outcome>& outcome = result.outcome;
  outcome.assign(faults.collapsed(), Outcome::Undetected);
  std::vector<int> pending;  // faults to target, in order
  for (int f = 0; f < faults.collapsed(); ++f) {
    if (randomStatus[f].status == Status::Detected) outcome[f] = Outcome::Random;
    else pending.push_back(f);
  }
  result.randomTests = random.tests();

  TestSet generated(random.inputBits, random.scanBits);
  std::vector<GeneratedTest> cubes;  // per generated test
  std::vector<int> cubeFault;   // per generated test: the fault it was made for
  FaultSimulator simulator(circuit, request.scanned, faults, threads);
  SimOptions sim;
  sim.threads = threads;
  sim.restart = !fullScan;

  // The rounds overlap: round r is chosen once round r - 2 is committed (its tests confirmed
  // and simulated), so the threads work on it while round r - 1 finishes, and a fault that is
  // slow to solve holds no one up. A target that round r - 1 detects is then left as it is.
  // Which faults a round takes depends only on the rounds committed before, not on timing.
  struct Round {
    std::vector<int> targets;
    std::vector<Outcome> found;
    std::vector<GeneratedTest> tests;
    int left = 0;
  };
  std::deque<Round> rounds;  // its elements stay where they are as it grows
  std::deque<std::pair<Round*, std::size_t>> queue;
  std::mutex lock;
  std::condition_variable waiting, done;
  bool finished = false;
  std::vector<std::uint8_t> settled(faults.collapsed(), 0);  // outcome known, under the lock
  std::size_t next = 0;
  auto chooseRound = [&] {
    Round round;
    for (; next < pending.size() && static_cast<int>(round.targets.size()) < kRound; ++next)
      if (outcome[pending[next]] == Outcome::Undetected) round.targets.push_back(pending[next]);
    if (round.targets.empty()) return false;
    round.found.resize(round.targets.size());
    round.tests.resize(round.targets.size());
    round.left = static_cast<int>(round.targets.size());
    std::lock_guard<std::mutex> guard(lock);
    rounds.push_back(std::move(round));
    for (std::size_t k = 0; k < rounds.back().targets.size(); ++k) queue.push_back({&rounds.back(), k});
    waiting.notify_all();
    return true;
  };
  auto solve = [&] {
    TestGenerator generator(circuit, faults);
    for (;;) {
      std::pair<Round*, std::size_t> item;
      {
        std::unique_lock<std::mutex> guard(lock);
        waiting.wait(guard, [&] { return finished || !queue.empty(); });
        if (queue.empty()) return;
        item = queue.front();
        queue.pop_front();
        // A target that a committed round detected: its result would be left anyway.
        if (settled[item.first->targets[item.second]]) {
          if (--item.first->left == 0) done.notify_all();
          continue;
        }
      }
      auto& [round, k] = item;
      round->found[k] = generation.target(generator, round->targets[k], round->tests[k]);
      std::lock_guard<std::mutex> guard(lock);
      if (--round->left == 0) done.notify_all();
    }
  };
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) pool.emplace_back(solve);
  auto stop = [&] {
    {
      std::lock_guard<std::mutex> guard(lock);
      finished = true;
      queue.clear();
      waiting.notify_all();
    }
    for (auto& t : pool) t.join();
  };

  chooseRound();
  chooseRound();
  for (std::size_t r = 0; r < rounds.size(); ++r) {
    Round* round = nullptr;
    {
      std::unique_lock<std::mutex> guard(lock);
      round = &rounds[r];
      done.wait(guard, [&] { return round->left == 0; });
    }
    TestSet batch(random.inputBits, random.scanBits);
    std::vector<int> targets;
    for (std::size_t k = 0; k < round->targets.size(); ++k) {
      const int f = round->targets[k];
      if (outcome[f] != Outcome::Undetected) continue;  // detected by the round before
      if (round->found[k] != Outcome::Atpg) {
        outcome[f] = round->found[k];
        continue;
      }
      batch.addTest(round->tests[k].scan, round->tests[k].inputs, frames);
      targets.push_back(f);
      cubes.push_back(std::move(round->tests[k]));
      cubeFault.push_back(f);
    }
    if (batch.tests() > 0) {
      std::vector<bool> confirmed = simulator.confirm(batch, targets);
      for (std::size_t k = 0; k < targets.size(); ++k)
        if (!confirmed[k]) {
          stop();
          error = "internal error: the test generated for " + faultName(circuit, faults, targets[k]) + " does not detect it";
          return false;
        }
      // Against every fault not yet detected nor proven untestable.
      std::vector<FaultStatus> status(faults.collapsed());
      for (int f = 0; f < faults.collapsed(); ++f)
        if (outcome[f] == Outcome::Random || outcome[f] == Outcome::Atpg || outcome[f] == Outcome::Untestable)
          status[f].status = Status::Detected;
      simulator.simulate(batch, !fullScan, status);
      for (int f = 0; f < faults.collapsed(); ++f)
        if (status[f].status == Status::Detected && outcome[f] != Outcome::Random && outcome[f] != Outcome::Untestable)
          outcome[f] = Outcome::Atpg;
      append(generated, batch);
    }
    {
      std::lock_guard<std::mutex> guard(lock);
      for (int f = 0; f < faults.collapsed(); ++f) settled[f] = outcome[f] != Outcome::Undetected;
    }
    // The round's memory is no longer needed.
    round->tests.clear();
    round->tests.shrink_to_fit();
    chooseRound();
    if (request.progress) request.progress(static_cast<double>(next) / static_cast<double>(pending.size()));
  }
  stop();
  result.generatedTests = generated.tests();
  result.generationSeconds = secondsSince(start);

  // Compaction. The generated tests' targets, those whose cubes have the most care bits
  // first, then the faults the generated tests detected by chance, start compacted tests one
  // after another: each is one solver instance that takes in further faults not yet
  // detected, one by one, where a test detects them all together (no fault's bits are fixed
  // before the others'), then filled with random bits where its instance reads nothing and
  // simulated against every fault left (each fault of the group must be detected: confirmed).
  // A primary whose group instance reaches the limit keeps its generated test. Then
  // the tests (under full scan the random ones, the generated ones and the compacted ones;
  // otherwise the generated and the compacted) are simulated in reverse order, and a test
  // stays only where it detects a fault that no later test detects; then in forward order over
  // the tests left, and so on while tests drop (at most four passes). Without full scan the
  // random tests stay as they are (each depends on those before it); the generated tests and
  // the compacted ones each detect their faults from x.
  start = Clock::now();
  const int batch = std::max(64, request.batch / 64 * 64);
  std::vector<int> cubeOf(faults.collapsed(), -1);
  for (std::size_t k = 0; k < cubes.size(); ++k) cubeOf[cubeFault[k]] = static_cast<int>(k);
  // The first round's queue: the generated tests' targets, those whose cubes have the most care
  // bits first, then the other faults left in fault order (those the generated tests detected
  // by chance).
  std::vector<int> firstQueue = cubeFault;
  {
    std::vector<std::ptrdiff_t> bits(faults.collapsed(), 0);
    for (std::size_t k = 0; k < cubes.size(); ++k)
      bits[cubeFault[k]] = std::count(cubes[k].scanCare.begin(), cubes[k].scanCare.end(), 1) +
                           std::count(cubes[k].inputCare.begin(), cubes[k].inputCare.end(), 1);
    std::stable_sort(firstQueue.begin(), firstQueue.end(), [&](int a, int b) { return bits[a] > bits[b]; });
    for (int f = 0; f < faults.collapsed(); ++f)
      if (outcome[f] == Outcome::Atpg && cubeOf[f] < 0) firstQueue.push_back(f);
  }
  // The second round's targets that can share a test (see secondRound): per fault its index
  // into compatible, or -1; compatible[a][b] where one test detects both; degree: how many
  // others each can share a test with.
  std::vector<int> pairIndex;
  std::vector<std::vector<std::uint8_t>> compatible;
  std::vector<int> degree;
  // One round of compaction from a queue: the groups, the tests simulated in reverse order and
  // the essential faults moved; the tests kept in kept (after the random tests' initialisation
  // under full scan). salt: the fill of the groups' tests.
  TestSet groupTests(random.inputBits, random.scanBits);  // every round's group tests, for the exact cover
  auto compactFrom = [&](const std::vector<int>& queue, std::uint64_t salt, std::size_t idleLimit, TestSet& kept) -> bool {
    TestSet compacted(random.inputBits, random.scanBits);
    {
      const InstanceShape& shape = generation.testShape();
      std::vector<FaultStatus> status(faults.collapsed());  // Detected: nothing left to do
      for (int f = 0; f < faults.collapsed(); ++f)
        if (outcome[f] != Outcome::Atpg) status[f].status = Status::Detected;
      std::uint32_t testNumber = 0;
      // The groups in order. A group's candidates are screened in batches by kReplicas instances
      // of it (a fixed number, shared out over the threads), each asked about its own share of
      // the batch. In the candidates' order, the first that fits the group as the batch found
      // it joins with the test its instance found; those after it that fit are asked again by
      // the first instance, which then holds every fault that joined (a candidate that does not
      // fit a group cannot fit it with more faults in it). The faults that join are added to the
      // other instances without a solver call. The instances' work is shared out over the
      // threads as it comes (several groups' at once), each instance kept on one thread.
      //
      // kAhead groups are under way at once. The next one is opened when a group is decided:
      // its primary is the first fault of the queue after the last group's that is not yet
      // detected, its candidates the faults after it not yet detected, and its first batch goes
      // to the threads at once. When the groups before it are decided it is void where they
      // detect its primary (its work is dropped: a thread may run it meanwhile, but nothing of
      // it is kept); otherwise it goes on from what they left: a candidate they detect counts as
      // one that does not fit, and the batches after the first take only faults not yet
      // detected. So every group's primary is the first fault that the groups before it leave,
      // and what each instance is asked, and so the tests, depend on neither the threads nor
      // their timing.
      const long long candidateLimit = std::min(request.conflictLimit, kCandidateLimit);
      struct Group {
        TaskPool::Owner owner;
        int primary = -1;
        std::vector<int> open;  // the candidates
        std::vector<TestGenerator*> replicas;
        SatOutcome primaryFits = SatOutcome::Aborted;
        std::vector<SatOutcome> fits;  // the batch's answers
        std::vector<GeneratedTest> tests;  // and the tests of those that fit
        bool ended = false;            // its instances are being freed
        std::vector<int> homes = std::vector<int>(kReplicas, -1);  // the thread of each instance
      };
      TaskPool pool(threads > 1 ? threads : 0);
      std::vector<std::unique_ptr<TestGenerator>> generators;  // every instance, kept for reuse
      std::vector<TestGenerator*> spare;
      std::deque<std::unique_ptr<Group>> underWay;  // in order
      long long opened = 0;
      std::size_t pos = 0;  // in the queue, after the last group's primary
      // A group done with: its instances freed (by the threads) and then reused.
      std::vector<std::unique_ptr<Group>> retiring;
      auto reclaim = [&](std::unique_ptr<Group>& g) {
        for (TestGenerator* r : g->replicas) spare.push_back(r);
        g.reset();
      };
      auto end = [&](Group& g) {
        g.ended = true;
        for (int k = 0; k < kReplicas; ++k) pool.submit(g.owner, g.homes[k], [r = g.replicas[k]](int) { r->endGroup(); });
      };
      auto sweep = [&] {
        std::erase_if(retiring, [&](std::unique_ptr<Group>& g) {
          if (!pool.finished(g->owner)) return false;
          if (!g->ended) {
            end(*g);
            return false;
          }
          reclaim(g);
          return true;
        });
      };
      auto retire = [&](std::unique_ptr<Group> g) {
        if (pool.workers() == 0) {
          end(*g);
          pool.wait(g->owner);
          reclaim(g);
        } else {
          retiring.push_back(std::move(g));
          sweep();
        }
      };
      auto open = [&] {
        while (pos < queue.size() && status[queue[pos]].status == Status::Detected) ++pos;
        if (pos == queue.size()) return;
        auto g = std::make_unique<Group>();
        g->owner.order = opened++;
        g->primary = queue[pos++];
        for (std::size_t j = pos; j < queue.size(); ++j)
          if (status[queue[j]].status != Status::Detected) g->open.push_back(queue[j]);
        if (cubeOf[g->primary] >= 0) {
          // The targets whose cubes agree with the primary's where both care come first: the
          // union of the two cubes detects both, so they fit.
          const GeneratedTest& p = cubes[cubeOf[g->primary]];
          auto agrees = [&](int f) {
            if (cubeOf[f] < 0) return false;
            const GeneratedTest& q = cubes[cubeOf[f]];
            for (std::size_t b = 0; b < p.scan.size(); ++b)
              if (p.scanCare[b] && q.scanCare[b] && p.scan[b] != q.scan[b]) return false;
            for (std::size_t b = 0; b < p.inputs.size(); ++b)
              if (p.inputCare[b] && q.inputCare[b] && p.inputs[b] != q.inputs[b]) return false;
            return true;
          };
          std::stable_partition(g->open.begin(), g->open.end(), agrees);
          if (!pairIndex.empty() && pairIndex[g->primary] >= 0) {
            // The targets known to share a test with the primary come first, those that can
            // share one with the fewest others first.
            const std::vector<std::uint8_t>& with = compatible[static_cast<std::size_t>(pairIndex[g->primary])];
            auto shares = [&](int f) { return pairIndex[f] >= 0 && with[static_cast<std::size_t>(pairIndex[f])]; };
            std::stable_sort(g->open.begin(), g->open.end(), [&](int x, int y) {
              if (shares(x) != shares(y)) return shares(x);
              return shares(x) && degree[static_cast<std::size_t>(pairIndex[x])] < degree[static_cast<std::size_t>(pairIndex[y])];
            });
          }
        }
        sweep();
        for (int k = 0; k < kReplicas; ++k) {
          if (spare.empty()) {
            generators.push_back(std::make_unique<TestGenerator>(circuit, faults));
            spare.push_back(generators.back().get());
          }
          g->replicas.push_back(spare.back());
          spare.pop_back();
        }
        // The first batch starts the group in every instance: the first one solves for the
        // primary while the others take it in without a solver call and screen the batch.
        const std::size_t count = std::min(g->open.size(), kScreened);
        g->fits.assign(count, SatOutcome::Aborted);
        g->tests.resize(count);
        Group* group = g.get();
        for (int k = 0; k < kReplicas; ++k)
          pool.submit(group->owner, -1, [&, group, k, count](int home) {
            group->homes[k] = home;
            TestGenerator& r = *group->replicas[k];
            r.startGroup(shape);
            if (k == 0) {
              group->primaryFits = r.addToGroup(group->primary, request.conflictLimit);
              return;
            }
            r.joinGroup(group->primary);
            for (std::size_t i = k - 1; i < count; i += kReplicas - 1)
              group->fits[i] = r.tryInGroup(group->open[i], candidateLimit, &group->tests[i]);
          });
        underWay.push_back(std::move(g));
      };
      // The group decided: its test in out, status updated. False on an internal error.
      auto decide = [&](Group& g, TestSet& out) {
        pool.wait(g.owner);
        std::vector<int> members;
        GeneratedTest cube;
        TestGenerator& lead = *g.replicas[0];
        // How many of the members each instance holds, and the others added to it without a
        // solver call. The first instance takes in by a solver call the candidates it confirms.
        std::vector<std::size_t> holds(kReplicas, 1);
        auto catchUp = [&](int k) {
          for (; holds[k] < members.size(); ++holds[k]) g.replicas[k]->joinGroup(members[holds[k]]);
        };
        std::size_t idle = 0, at = 0;
        if (g.primaryFits == SatOutcome::Test) {
          members.push_back(g.primary);
          bool leadsTest = true;  // the group's test is the first instance's (or cube)
          for (;;) {
            // The first candidate of the batch that fits joins as the batch found it (the group
            // has not changed since), with the test of the instance that asked; those after it
            // are asked again by the first instance, which then holds every member.
            const std::size_t before = members.size();
            for (std::size_t i = 0; i < g.fits.size() && idle < idleLimit; ++i) {
              const int f = g.open[at + i];
              bool joins = false;
              if (status[f].status != Status::Detected && g.fits[i] == SatOutcome::Test) {
                if (members.size() == before) {
                  joins = true;
                  cube = std::move(g.tests[i]);
                  leadsTest = false;
                } else {
                  catchUp(0);
                  joins = lead.addToGroup(f, candidateLimit) == SatOutcome::Test;
                  if (joins) holds[0] = members.size() + 1, leadsTest = true;
                }
              }
              if (joins) {
                members.push_back(f);
                idle = 0;
              } else {
                ++idle;
              }
            }
            at += g.fits.size();
            // The batches after the first take the candidates not yet detected.
            std::vector<int> batch;
            for (std::size_t j = at; j < g.open.size() && batch.size() < kScreened; ++j)
              if (status[g.open[j]].status != Status::Detected) batch.push_back(g.open[j]);
            if (batch.empty() || idle >= idleLimit) break;
            // The batch in the list's place of the first one: what the confirmation reads.
            g.open.erase(g.open.begin() + static_cast<std::ptrdiff_t>(at), g.open.end());
            g.open.insert(g.open.end(), batch.begin(), batch.end());
            g.fits.assign(batch.size(), SatOutcome::Aborted);
            g.tests.assign(batch.size(), GeneratedTest());
            for (int k = 0; k < kReplicas; ++k)
              pool.submit(g.owner, g.homes[k], [&, k](int) {
                catchUp(k);
                for (std::size_t i = k; i < g.fits.size(); i += kReplicas)
                  g.fits[i] = g.replicas[k]->tryInGroup(g.open[at + i], candidateLimit, &g.tests[i]);
              });
            pool.wait(g.owner);
          }
          if (leadsTest) {
            lead.groupTest(cube);
          } else {
            // Only the bits that an instance of the members reads are the group's: the others
            // are filled at random as in every group's test.
            catchUp(0);
            lead.groupBits(cube);
          }
        }
        if (members.empty()) {
          // Its instance reached the limit this time: the generated test, or nothing (a
          // generated test detects it by chance).
          if (cubeOf[g.primary] < 0) return true;
          cube = cubes[cubeOf[g.primary]];
          members = {g.primary};
        }
        ++testNumber;
        // Filled with random bits where the group's instance reads nothing.
        fillUncared(cube, shape, random.inputBits, mix(request.seed ^ 0x636f6d7061637420ULL ^ salt, testNumber));
        TestSet one(random.inputBits, random.scanBits);
        one.addTest(cube.scan, cube.inputs, frames);
        simulator.simulate(one, !fullScan, status);
        for (const int f : members)
          if (status[f].status != Status::Detected) {
            error = "internal error: the compacted test for " + faultName(circuit, faults, f) + " does not detect it";
            return false;
          }
        out.addTest(cube.scan, cube.inputs, frames);
        return true;
      };
      bool ok = true;
      for (int k = 0; k < kAhead; ++k) open();
      while (ok && !underWay.empty()) {
        std::unique_ptr<Group> g = std::move(underWay.front());
        underWay.pop_front();
        if (status[g->primary].status == Status::Detected) pool.drop(g->owner);
        else ok = decide(*g, compacted);
        retire(std::move(g));
        if (ok) open();
      }
      // Nothing may still run on what goes out of scope.
      for (auto& g : underWay) pool.drop(g->owner), pool.wait(g->owner);
      for (auto& g : retiring) pool.wait(g->owner);
      if (!ok) return false;
    }
    // The candidates: under full scan the random tests first (never held whole: the first pass
    // draws them again batch by batch, and the passes after it hold those it keeps), then the
    // generated and the compacted tests.
    TestSet made(random.inputBits, random.scanBits);
    append(made, generated);
    append(made, compacted);
    append(groupTests, compacted);
    const int drawn = fullScan ? random.tests() : 0;  // the random candidates, numbered before made's
    const int candidates = drawn + made.tests();
    FaultList work;
    work.sites = faults.sites;
    for (int f : keptDetecting(outcome, fullScan)) work.faults.push_back(faults.faults[f]);
    auto addOne = [](TestSet& to, const TestSet& from, int t) {
      std::vector<std::uint8_t> scan(from.scan(t), from.scan(t) + from.scanBits);
      std::vector<std::uint8_t> inputs(from.inputs(t, 0), from.inputs(t, 0) + static_cast<std::size_t>(from.cycles(t)) * from.inputBits);
      to.addTest(scan, inputs, from.cycles(t));
    };
    std::vector<int> left;  // the candidates kept, in their order
    TestSet survivors(random.inputBits, random.scanBits);  // their tests
    if (!work.faults.empty() && candidates > 0) {
      // The first pass: every candidate in reverse order, batch by batch.
      BatchSimulator reverse(circuit, request.scanned, work, sim);
      for (int from = 0; from < candidates; from += batch) {
        const int high = candidates - 1 - from, low = std::max(0, candidates - from - batch);
        TestSet part(random.inputBits, random.scanBits);
        for (int c = high; c >= low && c >= drawn; --c) addOne(part, made, c - drawn);
        if (low < drawn) {
          const TestSet some = random.draw(low, std::min(high, drawn - 1) - low + 1, false);
          for (int t = some.tests() - 1; t >= 0; --t) addOne(part, some, t);
        }
        reverse.simulate(part);
      }
      for (const FaultStatus& st : reverse.status())
        if (st.status == Status::Detected) left.push_back(candidates - st.test);
      std::sort(left.begin(), left.end());
      left.erase(std::unique(left.begin(), left.end()), left.end());
      for (int c : left) {
        if (c < drawn) addOne(survivors, random.draw(c, 1, false), 0);
        else addOne(survivors, made, c - drawn);
      }
    }
    // The passes after it over the tests it kept, forward, in reverse, and so on while tests drop.
    std::vector<int> at = range(0, survivors.tests());  // the places in survivors of the candidates left
    for (int pass = 1; pass < 4 && !at.empty(); ++pass) {
      std::vector<int> sequence = at;
      if (pass % 2 == 0) std::reverse(sequence.begin(), sequence.end());
      std::vector<std::uint8_t> keep(survivors.tests(), 0);
      for (const FaultStatus& st : simulateFaults(circuit, request.scanned, work, select(survivors, sequence, false), sim))
        if (st.status == Status::Detected) keep[sequence[st.test - 1]] = 1;
      const std::size_t before = at.size();
      std::erase_if(at, [&](int t) { return !keep[t]; });
      if (at.size() == before) break;
    }
    // Under full scan the tests kept after the random tests' initialisation; otherwise every
    // random test with it, then the tests kept.
    kept = select(survivors, at, false);
    return moveEssentials(circuit, faults, generation.testShape(), request, outcome, fullScan, simulator, cubes, cubeFault,
                          result.generatedTests, kept, error);
  };
  // Where the first round keeps more than half the tests before compaction, a second round
  // builds the groups again from scratch, ordered by which targets can share a test. The
  // targets essential to a test of the first round (no other test detects them), at most
  // kPairedTargets, are solved in pairs (kPairLimit conflicts; a pair that aborts counts as
  // one that cannot share a test). They start the groups, those that can share a test with
  // the fewest others first (those with none need a test of their own), and each group tries
  // first the targets that can share a test with its primary; the other faults follow, those
  // that the first round's tests detect the fewest times first, and a group closes after
  // kSecondIdle candidates in a row that do not fit. The smaller set is kept (the first on a
  // tie). Each pair's answer, and so the tests, depend on neither the threads nor their timing.
  auto secondRound = [&](TestSet& tests) -> bool {
    if (tests.tests() < 2 || 2LL * tests.tests() <= static_cast<long long>(result.generatedTests) + random.tests()) return true;
    const std::vector<int> work = keptDetecting(outcome, fullScan);
    const std::size_t blocks = (static_cast<std::size_t>(tests.tests()) + 63) / 64;
    const std::vector<std::uint64_t> det = simulator.detections(tests, work);
    std::vector<int> count(faults.collapsed(), 0);
    for (std::size_t k = 0; k < work.size(); ++k)
      for (std::size_t b = 0; b < blocks; ++b) count[work[k]] += std::popcount(det[k * blocks + b]);
    std::vector<int> queue = firstQueue;
    std::stable_sort(queue.begin(), queue.end(), [&](int x, int y) { return count[x] < count[y]; });
    std::vector<int> paired;
    for (int f : queue)
      if (cubeOf[f] >= 0 && count[f] == 1) paired.push_back(f);
    if (paired.size() <= kPairedTargets) {
      const std::size_t n = paired.size();
      pairIndex.assign(faults.collapsed(), -1);
      for (std::size_t i = 0; i < n; ++i) pairIndex[paired[i]] = static_cast<int>(i);
      compatible.assign(n, std::vector<std::uint8_t>(n, 0));
      degree.assign(n, 0);
      // Target a with each after it, in one instance on one thread (a fresh solver for each a).
      auto solvePairs = [&](std::size_t from, std::size_t step) {
        TestGenerator g(circuit, faults);
        for (std::size_t a = from; a < n; a += step) {
          g.startGroup(generation.testShape());
          if (g.addToGroup(paired[a], request.conflictLimit) == SatOutcome::Test)
            for (std::size_t b = a + 1; b < n; ++b) compatible[a][b] = g.tryInGroup(paired[b], kPairLimit) == SatOutcome::Test;
          g.endGroup();
        }
      };
      if (threads == 1) {
        solvePairs(0, 1);
      } else {
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) workers.emplace_back(solvePairs, static_cast<std::size_t>(t), static_cast<std::size_t>(threads));
        for (auto& t : workers) t.join();
      }
      for (std::size_t a = 0; a < n; ++a)
        for (std::size_t b = a + 1; b < n; ++b)
          if (compatible[a][b]) compatible[b][a] = 1, ++degree[a], ++degree[b];
      std::stable_sort(paired.begin(), paired.end(), [&](int x, int y) {
        return degree[static_cast<std::size_t>(pairIndex[x])] < degree[static_cast<std::size_t>(pairIndex[y])];
      });
      std::vector<int> rest;
      for (int f : queue)
        if (pairIndex[f] < 0) rest.push_back(f);
      queue = paired;
      queue.insert(queue.end(), rest.begin(), rest.end());
    }
    TestSet second(tests.inputBits, tests.scanBits);
    const bool ok = compactFrom(queue, 0x7365636f6e64ULL, kSecondIdle, second);
    pairIndex.clear();
    compatible.clear();
    degree.clear();
    if (!ok) return false;
    result.secondRoundTests = second.tests();
    TestSet pool = tests;
    append(pool, second);
    append(pool, groupTests);
    append(pool, generated);
    const int most = std::min(tests.tests(), second.tests()) - 1;
    if (second.tests() < tests.tests()) tests = std::move(second);
    // The exact cover of both rounds' tests, kept only where every fault stays detected.
    const std::vector<int> chosen = exactCover(simulator.detections(pool, work), work.size(), pool.tests(), most);
    if (chosen.empty()) return true;
    TestSet cover = select(pool, chosen, false);
    const std::size_t coverBlocks = (static_cast<std::size_t>(cover.tests()) + 63) / 64;
    const std::vector<std::uint64_t> still = simulator.detections(cover, work);
    for (std::size_t k = 0; k < work.size(); ++k)
      if (std::all_of(still.begin() + static_cast<std::ptrdiff_t>(k * coverBlocks),
                      still.begin() + static_cast<std::ptrdiff_t>((k + 1) * coverBlocks), [](std::uint64_t w) { return w == 0; }))
        return true;
    result.coverTests = cover.tests();
    tests = std::move(cover);
    return true;
  };
  result.keepsRandom = !fullScan;
  if (!compactFrom(firstQueue, 0, kIdleCandidates, result.tests)) return false;
  result.firstRoundTests = result.tests.tests();
  result.secondRoundTests = 0;
  result.coverTests = 0;
  if (!secondRound(result.tests)) return false;
  if (fullScan) {
    TestSet kept = random.draw(0, 0, true);
    append(kept, result.tests);
    result.tests = std::move(kept);
  }
  SimOptions final;
  final.threads = threads;
  if (fullScan) {
    result.status = simulateFaults(circuit, request.scanned, faults, result.tests, final);
    result.testCount = result.tests.tests();
    result.cycleCount = result.tests.totalCycles();
  } else {
    BatchSimulator whole(circuit, request.scanned, faults, final, false);
    result.testCount = random.tests() + result.tests.tests();
    result.cycleCount = result.tests.totalCycles();
    for (int from = 0; from == 0 || from < random.tests(); from += batch) {
      const TestSet part = random.draw(from, batch, from == 0);
      result.cycleCount += part.totalCycles();
      whole.simulate(part);
    }
    whole.simulate(result.tests);
    result.status = whole.status();
  }
  for (int f = 0; f < faults.collapsed(); ++f) {
    const bool isDetected = result.status[f].status == Status::Detected;
    if ((outcome[f] == Outcome::Random || outcome[f] == Outcome::Atpg) && !isDetected) {
      error = "internal error: the compacted tests do not detect " + faultName(circuit, faults, f);
      return false;
    }
    if (isDetected && outcome[f] == Outcome::Untestable) {
      error = "internal error: " + faultName(circuit, faults, f) + " was proven untestable but is detected";
      return false;
    }
    // The sequence as a whole may detect a fault that no test detects from x.
    if (isDetected && outcome[f] != Outcome::Random) outcome[f] = Outcome::Atpg;
  }
  result.compactionSeconds = secondsSince(start);
  return true;
}

}  // namespace fc

