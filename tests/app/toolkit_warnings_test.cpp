// Which toolkit warnings stay off the terminal.
#include "toolkit_warnings.h"

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wx/dirdlg.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gui_test.h"
#include "temp_dir.h"
#include "work_meter.h"

namespace {

TEST(ToolkitWarnings, OnlyThoseOfAOnePixelAllocationAreDropped) {
  const struct {
    const char* domain;
    const char* message;
    bool dropped;
  } cases[] = {
      {"Gtk",
       "Negative content height -1 (allocation 1, extents 1x1) while allocating gadget (node scrolledwindow, owner "
       "GtkScrolledWindow)",
       true},
      {"Gtk", "gtk_box_gadget_distribute: assertion 'size >= 0' failed in GtkScrollbar", true},
      {"Gtk", "gtk_distribute_natural_allocation: assertion 'extra_space >= 0' failed", true},
      // A control laid out too small by the program itself: kept.
      {"Gtk", "gtk_box_gadget_distribute: assertion 'size >= 0' failed in GtkSpinButton", false},
      {"Gtk", "Negative content width -7 (allocation 40, extents 24x24) while allocating gadget (node entry)", false},
      {"Gdk", "Negative content height -1 (allocation 1, extents 1x1)", false},
      {"Gtk", "gtk_widget_get_scale_factor: assertion 'GTK_IS_WIDGET (widget)' failed", false},
      {nullptr, "gtk_distribute_natural_allocation: assertion 'extra_space >= 0' failed", false},
  };
  for (const auto& c : cases) EXPECT_EQ(brontel::IsTransientSizeWarning(c.domain, c.message), c.dropped) << c.message;
}

// A variable of the environment set (or unset: null) for the life of the object.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : m_name(name) {
    const char* old = std::getenv(name);
    m_had = old != nullptr;
    if (old) m_old = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedVariable() {
    if (m_had)
      setenv(m_name.c_str(), m_old.c_str(), 1);
    else
      unsetenv(m_name.c_str());
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::string m_name, m_old;
  bool m_had = false;
};

// A unix socket bound at path; listening or, as one left by a bus that is gone, not.
int BoundSocket(const std::string& path, bool listening) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || (listening && ::listen(fd, 4) != 0))
    ADD_FAILURE() << "no socket at " << path << ": " << std::strerror(errno);
  return fd;
}

TEST(ToolkitSettings, KeptInMemoryOnlyWhereNoSessionBusIsFoundAndTheUserChoseNoPlace) {
  enum class Bus { Named, Listening, Gone, None };
  const struct {
    const char* what;
    Bus bus;
    const char* userBackend;
    const char* backend;  // after the program started; null: unset
  } cases[] = {
      {"no bus", Bus::None, nullptr, "memory"},
      {"a bus's socket left behind", Bus::Gone, nullptr, "memory"},
      {"no bus, the user's choice", Bus::None, "keyfile", "keyfile"},
      {"a bus named", Bus::Named, nullptr, nullptr},
      {"a bus in the runtime folder", Bus::Listening, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pld::test::TempDir runtime;
    const int socket =
        c.bus == Bus::Listening || c.bus == Bus::Gone ? BoundSocket(runtime.file("bus"), c.bus == Bus::Listening) : -1;
    const ScopedVariable address("DBUS_SESSION_BUS_ADDRESS",
                                 c.bus == Bus::Named ? ("unix:path=" + runtime.file("bus")).c_str() : nullptr);
    const ScopedVariable runtimeDir("XDG_RUNTIME_DIR", runtime.path().c_str());
    const ScopedVariable backend("GSETTINGS_BACKEND", c.userBackend);
    brontel::KeepSettingsInMemoryWithoutSessionBus();
    const char* now = std::getenv("GSETTINGS_BACKEND");
    EXPECT_STREQ(now, c.backend);
    if (socket >= 0) ::close(socket);
  }
}

// The file dialog writes its settings as it closes; without a session bus the toolkit's default
// store warns about each one it cannot commit. In a process of its own: the store is chosen once.
TEST(ToolkitSettings, AFileDialogWithoutASessionBusPrintsNoWarning) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  pld::test::TempDir runtime;
  EXPECT_EXIT(
      {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        unsetenv("GSETTINGS_BACKEND");
        setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
        brontel::KeepSettingsInMemoryWithoutSessionBus();
        wxDirDialog dialog(nullptr, "Choose a folder", runtime.path());
        bool shown = false;
        dialog.CallAfter([&dialog, &shown] {
          shown = pldtest::PumpUntilOnScreen(&dialog, long(pld::test::kWallBackstopSeconds * 1000));
          dialog.EndModal(wxID_CANCEL);
        });
        dialog.ShowModal();
        dialog.Hide();
        pldtest::PumpUntilIdle();
        // Waits until the store has committed what the dialog wrote, or failed to.
        if (auto sync = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "g_settings_sync"))) sync();
        std::fflush(stderr);
        std::_Exit(shown ? 0 : 1);  // past the leak check at exit: the toolkit's caches are not ours
      },
      ::testing::ExitedWithCode(0), ::testing::Not(::testing::HasSubstr("dconf")));
}

}  // namespace
