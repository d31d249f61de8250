// Parts of a reading job that fail: the lowest-numbered failure is the one reported, and once
// one has failed no later part starts.
#include "io/parallel_parts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using qub::detail::RunParts;
using qub::detail::RunPartsRethrow;

// Runs parts 0 .. n - 1, of which those in `failing` throw their number; the message caught.
std::string RunFailing(size_t n, const std::vector<size_t>& failing, std::vector<std::atomic<int>>& ran) {
  try {
    RunPartsRethrow(n, [&](size_t i) {
      ++ran[i];
      for (size_t f : failing)
        if (f == i) throw std::runtime_error(std::to_string(i));
    });
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST(ParallelParts, TheLowestFailureIsReportedAndEveryPartBelowItRan) {
  for (int round = 0; round < 20; ++round) {
    std::vector<std::atomic<int>> ran(1000);
    EXPECT_EQ(RunFailing(1000, {500, 3, 999}, ran), "3");
    for (size_t i = 0; i <= 3; ++i) EXPECT_EQ(ran[i], 1) << "part " << i;
  }
  std::vector<std::atomic<int>> ran(1000);
  EXPECT_EQ(RunFailing(1000, {}, ran), "");
  for (size_t i = 0; i < ran.size(); ++i) ASSERT_EQ(ran[i], 1) << "part " << i;
}

TEST(ParallelParts, NoPartStartsOnceOneHasFailed) {
  // Inside a part, a run takes its parts one after another on its own thread: exactly the ones
  // up to the failed part start.
  std::vector<std::atomic<int>> ran(100);
  std::string message;
  RunParts(2, [&](size_t k) {
    if (k == 0) message = RunFailing(100, {7, 40}, ran);
  });
  EXPECT_EQ(message, "7");
  for (size_t i = 0; i < ran.size(); ++i) EXPECT_EQ(ran[i], i <= 7 ? 1 : 0) << "part " << i;
}

}  // namespace
