// TaskThreads: the threads one piece of the store's work is spread over.
//
// The store spreads work over threads in one way: the calling thread starts
// a thread per task it can hand off, works on its own share meanwhile, and
// joins them all before it returns. A thread that the system will not give
// is no failure: Start says so and the caller does that task itself, so a
// read never fails for want of parallelism, only takes longer.
#ifndef TALLYSCOPE_KIV_STORE_THREADS_H_
#define TALLYSCOPE_KIV_STORE_THREADS_H_

#include <cstddef>
#include <exception>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace kiv::store {

class TaskThreads {
 public:
  TaskThreads() = default;
  TaskThreads(const TaskThreads&) = delete;
  TaskThreads& operator=(const TaskThreads&) = delete;
  ~TaskThreads() { JoinAll(); }

  // Runs `task` (which throws nothing) on a thread of its own; false, with
  // `task` not run, when no thread is to be had.
  bool Start(std::function<void()> task) {
    try {
      threads_.emplace_back(std::move(task));
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }
  void JoinAll() {
    for (std::thread& t : threads_) {
      if (t.joinable()) t.join();
    }
    threads_.clear();
  }

 private:
  std::vector<std::thread> threads_;
};

// Runs body(p) for every p in [0, n) at once: each on a thread of its own
// where one is to be had, 0 and the rest on this one. `body` throws nothing.
template <class Body>
void ParallelFor(std::size_t n, Body&& body) {
  TaskThreads threads;
  std::size_t p = 1;
  while (p < n && threads.Start([&body, p] { body(p); })) ++p;
  if (n > 0) body(0);
  for (; p < n; ++p) body(p);
}

}  // namespace kiv::store

#endif  // TALLYSCOPE_KIV_STORE_THREADS_H_
