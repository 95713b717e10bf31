// A fixed pool of threads that run one job together, the calling thread among them, and the
// work queue they divide a job's items with. Used by the engine's GA and by faultcov.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace common {

class ThreadPool {
 public:
  // Starts threads - 1 threads beside the calling one. A thread that cannot be started (the
  // system refuses, or mayStart(t) says no: tests) is left out with every one after it, so
  // size() may be less than asked for; the pool always has the calling thread.
  explicit ThreadPool(int threads, bool (*mayStart)(int thread) = nullptr);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // The threads of the pool, the calling one included.
  int size() const { return static_cast<int>(helpers.size()) + 1; }

  // Runs job(t) on every thread t of the pool, the calling thread as thread 0, and returns when
  // all are done. A thread keeps its number for the pool's life, so what a job leaves per thread
  // (scratch space, copies) is found again by the next job on the same thread.
  void run(const std::function<void(int thread)>& job);

 private:
  void serve(int thread);

  std::mutex m;
  std::condition_variable wake, finished;
  long generation = 0;  // one more for every job handed out
  int working = 0;      // helper threads still at the current job
  bool stopping = false;
  const std::function<void(int)>* job = nullptr;
  std::vector<std::thread> helpers;
};

// The items 0 ... count - 1 of a job, handed out in order, take at a time, to whichever thread
// asks next. Which thread does an item depends on timing, so the threads write what they find
// per item (never in the order they find it): the results are then the same for any number of
// threads.
class WorkQueue {
 public:
  explicit WorkQueue(std::size_t count, std::size_t take = 1) : count(count), take(take) {}

  // The next items [first, end); false when none is left.
  bool next(std::size_t& first, std::size_t& end) {
    first = nextItem.fetch_add(take);
    if (first >= count) return false;
    end = first + take < count ? first + take : count;
    return true;
  }
  // The next item; false when none is left (take must be 1).
  bool next(std::size_t& item) {
    item = nextItem.fetch_add(1);
    return item < count;
  }

 private:
  std::size_t count, take;
  std::atomic<std::size_t> nextItem{0};
};

}  // namespace common
