// Scoring a generation's chromosomes on several threads, each on a circuit of its own.
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "error.h"
#include "ga.h"

namespace {

constexpr int kMaxThreads = 1024;

}  // namespace

// A null MORVEL_THREADS means one thread per hardware thread, capped at 1024; hardware_concurrency
// may return 0 when it cannot tell, which becomes 1. On failure threads is left unchanged and only
// why is set.
bool gaThreadsFromEnvironment(int& threads, std::string& why) {
  const char* text = std::getenv("MORVEL_THREADS");
  if (text == nullptr) {
    const unsigned hw = std::thread::hardware_concurrency();
    threads = hw == 0 ? 1 : static_cast<int>(std::min<unsigned>(hw, kMaxThreads));
    return true;
  }
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  const char* digits = p;
  while (*p >= '0' && *p <= '9') ++p;
  const char* end = p;
  while (*p == ' ' || *p == '\t') ++p;
  // Four digits at most keep strtol far from overflow before the range test. " 12 " gives 12 and
  // "0008" gives 8, while "", "+4", "1 2" and "00008" are refused.
  bool ok = end != digits && *p == '\0' && end - digits <= 4;
  long value = ok ? std::strtol(digits, nullptr, 10) : 0;
  if (!ok || value < 1 || value > kMaxThreads) {
    why = "MORVEL_THREADS must be a whole number from 1 to 1024: '" + std::string(text) + "' given";
    return false;
  }
  threads = static_cast<int>(value);
  return true;
}

// What the threads share: the job of the current generation and the hand-over between them.
struct LayoutEvaluator::Shared {
  Circuit* cir;
  int chLen, dft, origArea, origNPins;
  double origTst;

  std::mutex m;
  std::condition_variable wake, finished;
  long generation = 0;  // one more for every job handed out
  bool stopping = false;
  int starting = 0;     // threads still making their copy
  int working = 0;      // threads still at the current job

  const Population* job = nullptr;
  int jobSize = 0;
  std::atomic<int> next{0};
  std::vector<double>* fitness = nullptr;
  std::vector<std::vector<std::string>>* errors = nullptr;

  std::vector<std::thread> threads;
  // Sized before the first thread starts and written under m, because neighbouring elements of
  // vector<bool> share storage.
  std::vector<bool> ready;  // per started thread: its copy was made

  // Scores the chromosomes of the job not yet taken, on the circuit of scratch.
  void work(Population& scratch) {
    // fetch_add hands each index to one thread only. With two threads and three chromosomes, 0, 1
    // and 2 are scored, then 3 and 4 end the two loops.
    for (int i = next.fetch_add(1); i < jobSize; i = next.fetch_add(1)) {
      ErrorCapture capture;
      if (chLen > 0)
        std::memcpy(scratch.getDataPtr(), job->getDataPtr() + static_cast<long>(i) * chLen,
                    static_cast<std::size_t>(chLen));
      // The layout must come off again after scoring, since the next chromosome is applied to the
      // same circuit.
      scratch.implementDFTLayout(0);
      (*fitness)[i] = scratch.evalFitness(0, origArea, origNPins, origTst);
      scratch.deimplementDFTLayout(0);
      (*errors)[i] = capture.take();
    }
  }

  void run(std::size_t index) {
    std::unique_ptr<Circuit> copy;
    std::unique_ptr<Population> scratch;
    {
      ErrorCapture capture;  // a copy that fails is left out, not reported
      try {
        copy = cir->copy();
        if (copy != nullptr) scratch = std::make_unique<Population>("worker", 1, chLen, dft, copy.get());
      } catch (const std::bad_alloc&) {
        copy.reset();
      }
    }
    // Chromosomes of length 0 need no data, so a null data pointer counts as failure only for
    // longer ones.
    const bool ok = scratch != nullptr && (chLen == 0 || scratch->getDataPtr() != nullptr);
    long seen = 0;
    {
      std::unique_lock<std::mutex> lock(m);
      ready[index] = ok;
      // Counted down even when the copy failed, or the constructor would wait forever.
      --starting;
      // Read under the lock that reports the start, so a job handed out afterwards always differs
      // from seen.
      seen = generation;
      finished.notify_all();
      if (!ok) return;
    }
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(m);
        wake.wait(lock, [&] { return stopping || generation != seen; });
        if (stopping) break;
        seen = generation;
      }
      work(*scratch);
      std::lock_guard<std::mutex> lock(m);
      if (--working == 0) finished.notify_all();
    }
    // The population goes first because it was built on the copied circuit.
    scratch.reset();
    copy.reset();  // on this thread, while its pools still serve it
  }
};

bool (*LayoutEvaluator::threadStartAllowed)(int) = nullptr;

LayoutEvaluator::LayoutEvaluator(Circuit* cir, int chLen, int dft, int threads, int origArea,
                                 int origNPins, double origTst)
    : shared(std::make_unique<Shared>()) {
  Shared& s = *shared;
  s.cir = cir;
  s.chLen = chLen;
  s.dft = dft;
  s.origArea = origArea;
  s.origNPins = origNPins;
  s.origTst = origTst;
  const int wanted = std::max(1, threads);
  s.ready.assign(static_cast<std::size_t>(wanted - 1), false);
  for (int t = 1; t < wanted; ++t) {
    {
      std::lock_guard<std::mutex> lock(s.m);
      // Raised before the thread exists, so the wait below cannot see zero too early.
      ++s.starting;
    }
    try {
      if (threadStartAllowed != nullptr && !threadStartAllowed(t))
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      const std::size_t index = s.threads.size();
      s.threads.emplace_back([&s, index] { s.run(index); });
    } catch (const std::system_error&) {
      std::lock_guard<std::mutex> lock(s.m);
      --s.starting;
      break;
    }
  }
  {
    std::unique_lock<std::mutex> lock(s.m);
    // Helpers read the original circuit while copying it, and evaluate() later applies layouts to
    // that circuit, so all copies must be finished here.
    s.finished.wait(lock, [&] { return s.starting == 0; });
  }
  const int started = this->threads();
  if (started < wanted)
    std::fprintf(stderr,
                 "WARNING: only %d of the %d threads asked for could be started; the GA goes on with %d.\n",
                 started, wanted, started);
}

LayoutEvaluator::~LayoutEvaluator() {
  {
    std::lock_guard<std::mutex> lock(shared->m);
    // Set under the lock so that a helper about to sleep cannot miss it.
    shared->stopping = true;
  }
  shared->wake.notify_all();
  for (std::thread& t : shared->threads) t.join();
}

int LayoutEvaluator::threads() const {
  // Starts at 1 for the calling thread, which scores too.
  int n = 1;
  for (std::size_t i = 0; i < shared->threads.size(); ++i)
    if (shared->ready[i]) ++n;
  return n;
}

void LayoutEvaluator::evaluate(const Population& pop, int n, std::vector<double>& fitness,
                               std::vector<std::vector<std::string>>& errors) {
  Shared& s = *shared;
  fitness.assign(static_cast<std::size_t>(std::max(n, 0)), 0.0);
  errors.assign(static_cast<std::size_t>(std::max(n, 0)), {});
  if (n <= 0) return;
  // The calling thread works on the original circuit, the helpers on their copies.
  Population scratch("worker", 1, s.chLen, s.dft, s.cir);
  const int helpers = threads() - 1;
  {
    std::lock_guard<std::mutex> lock(s.m);
    s.job = &pop;
    s.jobSize = n;
    s.fitness = &fitness;
    s.errors = &errors;
    s.next.store(0);
    // Counts only helpers whose copy succeeded; the others have returned and would never count
    // down.
    s.working = helpers;
    ++s.generation;
  }
  if (helpers > 0) s.wake.notify_all();
  s.work(scratch);
  std::unique_lock<std::mutex> lock(s.m);
  // Even a helper that found no index left must report, since it may still be reading the job and
  // the caller's vectors.
  s.finished.wait(lock, [&] { return s.working == 0; });
  s.job = nullptr;
}
