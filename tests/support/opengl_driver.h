#pragma once
// Whether a process holds the OpenGL driver.
#include <sys/types.h>

#include <fstream>
#include <set>
#include <string>

namespace pldtest {

// The OpenGL driver's libraries mapped by process pid (0: this one), names separated by spaces:
// the vendor library that the dispatch library loads for a display, the DRI driver and its
// compiler. The dispatch libraries themselves are linked, and do not count.
inline std::string OpenGLDriverLibraries(pid_t pid = 0) {
  std::ifstream maps(pid ? "/proc/" + std::to_string(pid) + "/maps" : std::string("/proc/self/maps"));
  std::set<std::string> found;
  for (std::string line; std::getline(maps, line);) {
    const size_t slash = line.rfind('/');
    if (slash == std::string::npos) continue;
    const std::string name = line.substr(slash + 1);
    if (name.rfind("libGLX_", 0) == 0 || name.find("_dri.so") != std::string::npos || name.rfind("libLLVM", 0) == 0)
      found.insert(name);
  }
  std::string list;
  for (const std::string& name : found) list += (list.empty() ? "" : " ") + name;
  return list;
}

}  // namespace pldtest
