/*
 * Helpers sleep in serve until run publishes a job pointer and a new generation under the mutex.
 * The caller does share 0 itself, then waits until working reaches zero. The destructor sets
 * stopping and joins.
 */
#include "thread_pool.h"

#include <algorithm>
#include <system_error>

namespace common {

ThreadPool::ThreadPool(int threads, bool (*mayStart)(int)) {
  const int wanted = std::max(1, threads);
  helpers.reserve(static_cast<std::size_t>(wanted - 1));
  for (int t = 1; t < wanted; ++t) {
    if (mayStart != nullptr && !mayStart(t)) break;
    try {
      helpers.emplace_back([this, t] { serve(t); });
    } catch (const std::system_error&) {
      break;
    }
  }
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard<std::mutex> lock(m);
    stopping = true;
  }
  wake.notify_all();
  for (std::thread& t : helpers) t.join();
}

void ThreadPool::serve(int thread) {
  long seen = 0;
  for (;;) {
    const std::function<void(int)>* current = nullptr;
    {
      std::unique_lock<std::mutex> lock(m);
      // Comparing generations, not relying on the signal alone, lets a helper that starts late
      // still take the current job, and none takes it twice.
      wake.wait(lock, [&] { return stopping || generation != seen; });
      if (stopping) return;
      seen = generation;
      current = job;
    }
    (*current)(thread);
    std::lock_guard<std::mutex> lock(m);
    if (--working == 0) finished.notify_all();
  }
}

void ThreadPool::run(const std::function<void(int)>& task) {
  if (!helpers.empty()) {
    {
      std::lock_guard<std::mutex> lock(m);
      // Only the address is kept, so run must not return before the helpers are done.
      job = &task;
      working = static_cast<int>(helpers.size());
      ++generation;
    }
    wake.notify_all();
  }
  task(0);
  if (helpers.empty()) return;
  std::unique_lock<std::mutex> lock(m);
  finished.wait(lock, [&] { return working == 0; });
  job = nullptr;
}

}  // namespace common
