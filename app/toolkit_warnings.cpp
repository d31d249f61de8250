#include "toolkit_warnings.h"

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace brontel {

namespace {

// The GLib log writer interface, looked up at run time: the toolkit brings the library, but its
// headers are not part of the build.
struct LogField {
  const char* key;
  const void* value;
  ssize_t length;
};
using Writer = int (*)(int level, const LogField* fields, size_t count, void* data);
using SetWriter = void (*)(Writer writer, void* data, void (*free)(void*));
constexpr int kWriterHandled = 1;

Writer g_defaultWriter = nullptr;

int FilteringWriter(int level, const LogField* fields, size_t count, void* data) {
  const char* domain = nullptr;
  const char* message = nullptr;
  for (size_t i = 0; i < count; ++i) {
    // Both are text ended by a zero (length -1).
    if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0) domain = static_cast<const char*>(fields[i].value);
    if (std::strcmp(fields[i].key, "MESSAGE") == 0 && fields[i].length < 0)
      message = static_cast<const char*>(fields[i].value);
  }
  if (domain && message && IsTransientSizeWarning(domain, message)) return kWriterHandled;
  return g_defaultWriter(level, fields, count, data);
}

// Whether a session bus is named in the environment or listens where the toolkit looks without
// one: the socket "bus" in the user's runtime directory.
bool SessionBusFound() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  sockaddr_un bus{};
  bus.sun_family = AF_UNIX;
  const std::string path = std::string(runtime ? runtime : "") + "/bus";
  if (!runtime || !*runtime || path.size() >= sizeof bus.sun_path) return false;
  std::memcpy(bus.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // A full backlog (EAGAIN) still has a bus behind it.
  const bool listening = ::connect(fd, reinterpret_cast<const sockaddr*>(&bus), sizeof bus) == 0 || errno == EAGAIN;
  ::close(fd);
  return listening;
}

}  // namespace

bool IsTransientSizeWarning(const char* domain, const char* message) {
  if (!domain || !message || std::strcmp(domain, "Gtk") != 0) return false;
  // A widget allocated one pixel has no room for its own padding: "Negative content width -1
  // (allocation 1, extents 1x1) ...", and the assertions of the boxes inside it that follow.
  if (std::strncmp(message, "Negative content ", 17) == 0) return std::strstr(message, "(allocation 1,") != nullptr;
  return std::strcmp(message, "gtk_box_gadget_distribute: assertion 'size >= 0' failed in GtkScrollbar") == 0 ||
         std::strcmp(message, "gtk_distribute_natural_allocation: assertion 'extra_space >= 0' failed") == 0;
}

void FilterTransientSizeWarnings() {
  auto set = reinterpret_cast<SetWriter>(dlsym(RTLD_DEFAULT, "g_log_set_writer_func"));
  g_defaultWriter = reinterpret_cast<Writer>(dlsym(RTLD_DEFAULT, "g_log_writer_default"));
  if (set && g_defaultWriter) set(FilteringWriter, nullptr, nullptr);
}

void KeepSettingsInMemoryWithoutSessionBus() {
  if (!SessionBusFound()) setenv("GSETTINGS_BACKEND", "memory", 0);
}

}  // namespace brontel
