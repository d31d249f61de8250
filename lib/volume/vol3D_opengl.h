#pragma once
// When OpenGL comes into the process.
#include <cstdlib>

namespace pld {

// The toolkit looks for OpenGL visuals as it opens the display, which brings the OpenGL driver
// (with its shader compiler, tens of MiB) into every start. The volume view's canvas picks its
// visual itself, so the toolkit is told to leave OpenGL alone: the driver then loads when the first
// volume view opens. Call before the toolkit starts. A GDK_GL the user set is kept; true when
// this call set it.
inline bool vol3D_LoadOpenGLOnDemand() {
  if (std::getenv("GDK_GL")) return false;
  return setenv("GDK_GL", "disable", 0) == 0;
}

}  // namespace pld
