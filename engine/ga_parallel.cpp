// Scoring a generation's chromosomes on several threads, each on a circuit of its own.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#include "env_number.h"
#include "error.h"
#include "ga.h"
#include "thread_pool.h"

namespace {

constexpr int kMaxThreads = 1024;

}  // namespace

bool gaThreadsFromEnvironment(int& threads, std::string& why) {
  long long value = 0;
  switch (common::readEnvironmentNumber("MORVEL_THREADS", 1, kMaxThreads, value)) {
    case common::EnvNumber::Unset: {
      const unsigned hw = std::thread::hardware_concurrency();
      threads = hw == 0 ? 1 : static_cast<int>(std::min<unsigned>(hw, kMaxThreads));
      return true;
    }
    case common::EnvNumber::Read: threads = static_cast<int>(value); return true;
    case common::EnvNumber::Bad: break;
  }
  why = common::environmentNumberMessage("MORVEL_THREADS", 1, kMaxThreads);
  return false;
}

// The pool and what its threads keep: every thread but the calling one scores on a copy of the
// circuit of its own, made and freed on that thread (while its pools still serve it).
struct LayoutEvaluator::Shared {
  Circuit* cir;
  int chLen, dft, origArea, origNPins;
  double origTst;

  std::unique_ptr<common::ThreadPool> pool{};
  std::vector<std::unique_ptr<Circuit>> copies{};        // per thread; none for thread 0
  std::vector<std::unique_ptr<Population>> scratches{};  // per thread; nullptr where none was made

  // Makes thread t's copy and the population it scores on; a copy that fails is left out, not
  // reported.
  void setUp(int t) {
    ErrorCapture capture;
    try {
      copies[t] = cir->copy();
      if (copies[t] != nullptr) scratches[t] = std::make_unique<Population>("worker", 1, chLen, dft, copies[t].get());
    } catch (const std::bad_alloc&) {
      scratches[t].reset();
    }
    if (scratches[t] != nullptr && chLen > 0 && scratches[t]->getDataPtr() == nullptr) scratches[t].reset();
    if (scratches[t] == nullptr) copies[t].reset();
  }

  void tearDown(int t) {
    scratches[t].reset();
    copies[t].reset();
  }

  // Scores the chromosomes of pop the queue hands out, on the circuit of scratch.
  void work(const Population& pop, common::WorkQueue& queue, Population& scratch, std::vector<double>& fitness,
            std::vector<std::vector<std::string>>& errors) {
    for (std::size_t i = 0; queue.next(i);) {
      ErrorCapture capture;
      if (chLen > 0)
        std::memcpy(scratch.getDataPtr(), pop.getDataPtr() + static_cast<long>(i) * chLen,
                    static_cast<std::size_t>(chLen));
      scratch.implementDFTLayout(0);
      fitness[i] = scratch.evalFitness(0, origArea, origNPins, origTst);
      scratch.deimplementDFTLayout(0);
      errors[i] = capture.take();
    }
  }
};

bool (*LayoutEvaluator::threadStartAllowed)(int) = nullptr;

LayoutEvaluator::LayoutEvaluator(Circuit* cir, int chLen, int dft, int threads, int origArea,
                                 int origNPins, double origTst)
    : shared(std::make_unique<Shared>(Shared{.cir = cir, .chLen = chLen, .dft = dft, .origArea = origArea,
                                             .origNPins = origNPins, .origTst = origTst})) {
  Shared& s = *shared;
  const int wanted = std::max(1, threads);
  s.pool = std::make_unique<common::ThreadPool>(wanted, threadStartAllowed);
  s.copies.resize(static_cast<std::size_t>(s.pool->size()));
  s.scratches.resize(static_cast<std::size_t>(s.pool->size()));
  s.pool->run([&s](int t) {
    if (t > 0) s.setUp(t);
  });
  const int started = this->threads();
  if (started < wanted)
    std::fprintf(stderr,
                 "WARNING: only %d of the %d threads asked for could be started; the GA goes on with %d.\n",
                 started, wanted, started);
}

LayoutEvaluator::~LayoutEvaluator() {
  Shared& s = *shared;
  s.pool->run([&s](int t) {
    if (t > 0) s.tearDown(t);
  });
}

int LayoutEvaluator::threads() const {
  int n = 1;
  for (std::size_t t = 1; t < shared->scratches.size(); ++t)
    if (shared->scratches[t] != nullptr) ++n;
  return n;
}

void LayoutEvaluator::evaluate(const Population& pop, int n, std::vector<double>& fitness,
                               std::vector<std::vector<std::string>>& errors) {
  Shared& s = *shared;
  fitness.assign(static_cast<std::size_t>(std::max(n, 0)), 0.0);
  errors.assign(static_cast<std::size_t>(std::max(n, 0)), {});
  if (n <= 0) return;
  Population scratch("worker", 1, s.chLen, s.dft, s.cir);
  common::WorkQueue queue(static_cast<std::size_t>(n));
  s.pool->run([&](int t) {
    Population* own = t == 0 ? &scratch : s.scratches[t].get();
    if (own != nullptr) s.work(pop, queue, *own, fitness, errors);
  });
}
