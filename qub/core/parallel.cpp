#include "parallel_run.h"

#include <atomic>

namespace qub {

namespace {
// Constant-initialised: a program may install its runner from a static initialiser.
std::atomic<ParallelRunner> g_runner{nullptr};
std::atomic<size_t> g_width{1};
}  // namespace

void SetParallelRunner(ParallelRunner runner, size_t width) {
  g_width.store(runner && width > 1 ? width : 1);
  g_runner.store(runner);
}

namespace detail {

size_t ParallelWidth() { return g_runner.load() ? g_width.load() : 1; }

void RunParts(size_t parts, const std::function<void(size_t)>& part) {
  const ParallelRunner run = g_runner.load();
  if (run && parts > 1) {
    run(parts, part);
    return;
  }
  for (size_t i = 0; i < parts; ++i) part(i);
}

}  // namespace detail
}  // namespace qub
