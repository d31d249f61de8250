#pragma once
// Which libraries a process holds.
#include <sys/types.h>

#include <fstream>
#include <set>
#include <string>

namespace pldtest {

// The file names of the libraries mapped by process pid (0: this one) for which wanted holds,
// sorted and separated by spaces.
template <class Wanted>
std::string MappedLibraries(pid_t pid, Wanted wanted) {
  std::ifstream maps(pid ? "/proc/" + std::to_string(pid) + "/maps" : std::string("/proc/self/maps"));
  std::set<std::string> found;
  for (std::string line; std::getline(maps, line);) {
    const size_t slash = line.rfind('/');
    if (slash == std::string::npos) continue;
    const std::string name = line.substr(slash + 1);
    if (wanted(name)) found.insert(name);
  }
  std::string list;
  for (const std::string& name : found) list += (list.empty() ? "" : " ") + name;
  return list;
}

// The OpenGL driver: the vendor library that the dispatch library loads for a display, the DRI
// driver and its compiler. The dispatch libraries themselves are linked, and do not count.
inline std::string OpenGLDriverLibraries(pid_t pid = 0) {
  return MappedLibraries(pid, [](const std::string& name) {
    return name.rfind("libGLX_", 0) == 0 || name.find("_dri.so") != std::string::npos || name.rfind("libLLVM", 0) == 0;
  });
}

// The image layer's format modules and the libraries they bring.
inline std::string FormatModuleLibraries(pid_t pid = 0) {
  return MappedLibraries(pid, [](const std::string& name) {
    return name.rfind("libqub_", 0) == 0 || name.rfind("libgdcm", 0) == 0 || name.rfind("libhdf5", 0) == 0;
  });
}

}  // namespace pldtest
