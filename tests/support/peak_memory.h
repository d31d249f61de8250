#pragma once
// The process's resident memory from /proc/self/status, and a reset of its peak, for tests that
// bound what a read may take.
#include <cstdlib>
#include <fstream>
#include <string>

namespace pld::test {

// A field of /proc/self/status in bytes (-1 when missing).
inline long long StatusBytes(const char* field) {
  std::ifstream in("/proc/self/status");
  const std::string key = std::string(field) + ":";
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key, 0) == 0) return std::atoll(line.c_str() + key.size()) * 1024;
  return -1;
}

// Sets the peak resident memory back to what is resident now.
inline bool ResetPeak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return bool(out);
}

}  // namespace pld::test
