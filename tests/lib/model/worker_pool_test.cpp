#include "model/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>
#include <vector>

namespace {

// Runs body on a thread of its own and fails within seconds when it does not finish, as after a
// lost wake-up, rather than at the test driver's timeout. Hung threads cannot be joined: the
// process ends there.
void WithinSeconds(int seconds, const std::function<void()>& body) {
  std::packaged_task<void()> task(body);
  std::future<void> done = task.get_future();
  std::thread(std::move(task)).detach();
  if (done.wait_for(std::chrono::seconds(seconds)) == std::future_status::timeout) {
    ADD_FAILURE() << "not done after " << seconds << " s: a run never finished";
    std::fflush(stdout);
    std::_Exit(1);
  }
  done.get();
}

// Every part runs exactly once per run, on as many threads as the pool has, over many runs of
// changing sizes (a helper that wakes late must not run a part of the next run twice or with the
// previous run's work).
TEST(WorkerPool, EveryPartRunsOncePerRun) {
  WithinSeconds(30, [] {
    pld::WorkerPool pool(3);
    EXPECT_EQ(pool.Width(), 4u);
    for (size_t run = 0; run < 2000; ++run) {
      const size_t parts = run % 9;
      std::vector<std::atomic<int>> counts(parts);
      pool.Run(parts, [&](size_t k) { counts[k].fetch_add(1); });
      for (size_t k = 0; k < parts; ++k) ASSERT_EQ(counts[k].load(), 1) << "run " << run << " part " << k;
    }
  });
}

// A run from within a part, and runs from two threads at once, finish with every part done once.
TEST(WorkerPool, NestedAndConcurrentRunsComplete) {
  WithinSeconds(30, [] {
    pld::WorkerPool pool(2);
    std::atomic<int> inner{0};
    pool.Run(3, [&](size_t) { pool.Run(4, [&](size_t) { inner.fetch_add(1); }); });
    EXPECT_EQ(inner.load(), 12);

    std::atomic<int> total{0};
    auto work = [&] {
      for (int i = 0; i < 300; ++i) pool.Run(5, [&](size_t) { total.fetch_add(1); });
    };
    std::thread other(work);
    work();
    other.join();
    EXPECT_EQ(total.load(), 2 * 300 * 5);
  });
}

}  // namespace
