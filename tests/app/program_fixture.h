#pragma once
// Runs the real program as child processes in a private environment: its own HOME,
// XDG_RUNTIME_DIR and log file, so that tests never meet each other's instances.
#include <sys/types.h>
#include <wx/gdicmn.h>

#include <string>
#include <vector>

#include "temp_dir.h"

namespace apptest {

struct XWindow {
  std::string id;  // "0x400003"
  std::string name;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

class ProgramSandbox {
 public:
  ProgramSandbox();
  ~ProgramSandbox();  // kills what it started, removes its directory

  pld::test::TempDir scratch;
  std::string root;     // scratch directory; first starts run here
  std::string runDir;   // XDG_RUNTIME_DIR of every started process
  std::string workDir;  // where test files lie
  std::string logFile;  // the log window's records
  std::string display;  // DISPLAY of the started processes; empty: the test's own

  // Starts the program with args in cwd; stdout goes to stdoutFile when given.
  pid_t Start(const std::vector<std::string>& args, const std::string& cwd, const std::string& stdoutFile = "");
  // Starts a first instance and waits until its log window is on screen.
  pid_t StartFirst(const std::vector<std::string>& args = {});
  // Exit status, or -1 when the process is still running after ms.
  int WaitExit(pid_t pid, long ms);
  void Kill(pid_t pid);

  std::string Log() const;
  bool WaitForLog(const std::string& text, long ms = 10000) const;
  std::string SocketPath() const;
  std::string LockPath() const;  // the single-instance lock

 private:
  std::vector<pid_t> started;
};

// A display of its own with a window manager, which decorates, places and focuses frames as on a
// desktop; gone with the object.
class ManagedDisplay {
 public:
  // Starts Xvfb with a screen of width x height and openbox; ok() tells whether both came up and
  // openbox manages the windows mapped from then on.
  explicit ManagedDisplay(int width = 1280, int height = 1024);
  ~ManagedDisplay();
  ManagedDisplay(const ManagedDisplay&) = delete;
  ManagedDisplay& operator=(const ManagedDisplay&) = delete;

  bool ok() const { return m_wm > 0; }
  const std::string& name() const { return m_name; }  // ":N"
  // Windows of the display, at any depth of its tree, named name.
  std::vector<XWindow> Windows(const std::string& name) const;
  // The names of the windows it manages, topmost first.
  std::vector<std::string> ClientNames() const;
  // The name of the window it made active; empty when there is none.
  std::string ActiveName() const;
  // A managed window's place on the screen with the frame the window manager put around it.
  wxRect OuterRect(const XWindow& w) const;
  // The window the window manager made active.
  std::string ActiveWindow() const;
  bool IsViewable(const std::string& id) const;
  // The id of the topmost managed window of that name; empty when there is none.
  std::string ClientId(const std::string& name) const;
  // Stops the window manager where it is, or lets it go on. What reaches it meanwhile (clicks on
  // frames, programs' requests) waits for it, in order: a window manager that lags behind.
  void HoldWindowManager(bool hold) const;
  // Real input through XTEST: a left click at a point of the screen, a key by its X name ("v",
  // "Up", "Escape"). False when the display cannot be reached.
  bool Click(int x, int y) const;
  bool Press(const std::string& key) const;
  // A window's pixels as the screen shows them (4 bytes each, rows top first); empty when they
  // cannot be read.
  std::vector<unsigned char> Pixels(const XWindow& w) const;
  std::string error;  // why it did not come up

 private:
  pid_t m_server = -1;
  pid_t m_wm = -1;
  std::string m_name;
};

// The events on a display's root window that concern its children, as xev prints them: among
// them the messages asking the window manager to activate (raise and focus) a window.
class RootEvents {
 public:
  RootEvents(const std::string& display, const std::string& file);  // file: where xev writes
  ~RootEvents();
  RootEvents(const RootEvents&) = delete;
  RootEvents& operator=(const RootEvents&) = delete;

  bool ok() const { return m_pid > 0; }
  // How often text occurs in what arrived so far.
  size_t Count(const std::string& text) const;

 private:
  pid_t m_pid = -1;
  std::string m_file;
};

// Another program's window on a display, gone with the object: a small message window titled
// "xmessage", at a place given as X geometry ("-0-0": the bottom right corner). Return typed while
// it has the keys ends it.
class OtherProgram {
 public:
  OtherProgram(const std::string& display, const std::string& text, const std::string& at = "+0+0");
  ~OtherProgram();
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;

  bool ok() const { return m_pid > 0; }
  // Whether it has ended: a key it was typed reached it.
  bool Ended();

 private:
  pid_t m_pid = -1;
};

// A process stopped where it is (SIGSTOP) until the object goes or Go: what reaches it meanwhile
// (X events, requests) waits for it, in order.
class Stopped {
 public:
  explicit Stopped(pid_t pid);
  ~Stopped() { Go(); }
  Stopped(const Stopped&) = delete;
  Stopped& operator=(const Stopped&) = delete;

  bool ok() const { return m_ok; }  // the process is stopped
  void Go();

 private:
  pid_t m_pid;
  bool m_ok = false;
};

// Mapped top-level windows of a process, topmost first.
std::vector<XWindow> WindowsOf(pid_t pid);
// All mapped top-level window ids, topmost first.
std::vector<std::string> StackingOrder();
bool WaitForWindow(pid_t pid, const std::string& name, long ms = 10000);
// A top-level window's size with the frame a window manager put around it: the size the program
// asked for.
wxSize OuterSize(const XWindow& w);
// The window the window manager made active; empty without a window manager.
std::string ActiveWindow();

// Waits until a process has settled: no more than a clock tick of CPU time over half a second.
bool WaitUntilSettled(pid_t pid, long ms = 20000);

// The program next to this test binary: <build>/app/brontel.
std::string ProgramPath();
std::string ReadFile(const std::string& path);

}  // namespace apptest
