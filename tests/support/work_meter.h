#pragma once
// What a piece of work cost: the CPU time of the process (every thread a reader starts counts),
// the rise of its peak resident memory and, as a backstop only, the time on the clock. Bounds on
// CPU time hold under any load, where the clock's do not.
#include "peak_memory.h"

#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>

#include <sys/types.h>
#include <unistd.h>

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

// The CPU time (user and system) another process has used so far; -1 once it is gone.
inline double ProcessCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t paren = stat.rfind(')');  // the name may hold spaces
  if (paren == std::string::npos) return -1;
  std::istringstream fields(stat.substr(paren + 1));
  std::string skipped;
  for (int i = 3; i < 14 && fields >> skipped; ++i) {
  }
  long long user = 0, system = 0;
  if (!(fields >> user >> system)) return -1;
  return double(user + system) / double(sysconf(_SC_CLK_TCK));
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
