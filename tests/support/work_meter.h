#pragma once
// What a piece of work cost: the CPU time of the process (every thread a reader starts counts),
// the rise of its peak resident memory and, as a backstop only, the time on the clock. Bounds on
// CPU time, scaled by the machine's present speed (CpuBound), hold under load where the clock's
// do not.
#include "peak_memory.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <sys/syscall.h>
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

// A fixed piece of the work readers do: writing memory the system hands out afresh, copying and
// scanning blocks larger than a core's caches, with branches on the data. `fresh` is given back
// before each round through the system call itself, not the sanitizer's wrapper. Left out of
// the sanitizers and never inlined, so that it costs the same in every build.
__attribute__((noinline, no_sanitize("address", "undefined"))) inline std::uint64_t ReferenceWork(
    std::uint64_t* a, std::uint64_t* fresh, size_t words, int rounds) {
  std::uint64_t h = 1469598103934665603ull;
  for (int r = 0; r < rounds; ++r) {
    syscall(SYS_madvise, fresh, words * sizeof *a, MADV_DONTNEED);
    std::memcpy(fresh, a, words * sizeof *a);
    for (size_t i = 0; i < words; ++i) {
      h = (h ^ fresh[i]) * 1099511628211ull;
      if (h & 1) a[i] += h >> 7;
    }
  }
  return h;
}

// CPU seconds of this thread (its own and the system's on its behalf) for the reference work
// now: the median of a few runs, after one that is not counted.
inline double ReferenceCpuSeconds() {
  constexpr size_t kWords = size_t(2) << 17;  // 2 MiB a block
  static std::vector<std::uint64_t> a(kWords, 0x9e3779b97f4a7c15ull);
  static void* const fresh = mmap(nullptr, kWords * 8, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (fresh == MAP_FAILED) return 0;  // no scaling
  auto* b = static_cast<std::uint64_t*>(fresh);
  std::vector<double> runs;
  for (int k = 0; k < 4; ++k) {
    timespec t0{}, t1{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
    volatile std::uint64_t sink = ReferenceWork(a.data(), b, kWords, 4);
    (void)sink;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
    if (k) runs.push_back(double(t1.tv_sec - t0.tv_sec) + double(t1.tv_nsec - t0.tv_nsec) * 1e-9);
  }
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

// The reference's CPU seconds on an idle machine of the speed that CPU bounds are set for.
constexpr double kReferenceCpuSeconds = 0.050;
// The most a bound is scaled: work many times its bound fails however loaded the machine.
constexpr double kMostSlowdown = 4;

// A bound on CPU seconds set for an idle machine, for work that took `spent`: past it, the bound
// is scaled by how much slower the reference runs now. CPU time per instruction grows with the
// machine's load (caches, memory, page faults, cores shared), so a fixed bound fails work within it
// there.
inline double CpuBound(double seconds, double spent) {
  if (spent < seconds) return seconds;
  const double slowdown = ReferenceCpuSeconds() / kReferenceCpuSeconds;
  return seconds * std::clamp(slowdown, 1.0, kMostSlowdown);
}

}  // namespace pld::test
