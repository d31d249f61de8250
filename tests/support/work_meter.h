#pragma once
// What a piece of work cost: the CPU time of the process (every thread a reader starts counts),
// the rise of its peak resident memory and, as a backstop only, the time on the clock. Bounds on
// CPU time hold under any load, where the clock's do not.
#include "peak_memory.h"

#include <chrono>
#include <ctime>
#include <functional>

namespace pld::test {

struct WorkCost {
  double cpuSeconds = 0;
  double wallSeconds = 0;
  long long peakRise = -1;  // bytes over what was resident before; -1 where the peak cannot be reset
};

inline double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

inline WorkCost MeasureWork(const std::function<void()>& f) {
  WorkCost c;
  const bool peak = ResetPeak();
  const long long before = StatusBytes("VmRSS");
  const double cpu = ProcessCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  f();
  c.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  c.cpuSeconds = ProcessCpuSeconds() - cpu;
  if (peak && before >= 0) c.peakRise = StatusBytes("VmHWM") - before;
  return c;
}

// The clock's bound: far past any machine's time for work within the CPU bound, however loaded.
constexpr double kWallBackstopSeconds = 60;

}  // namespace pld::test
