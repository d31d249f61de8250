#pragma once
// Runs the real program as child processes in a private environment: its own HOME,
// XDG_RUNTIME_DIR and log file, so that tests never meet each other's instances.
#include <sys/types.h>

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

  // Starts the program with args in cwd; stdout goes to stdoutFile when given.
  pid_t Start(const std::vector<std::string>& args, const std::string& cwd,
              const std::string& stdoutFile = "");
  // Starts a first instance and waits until its log window is on screen.
  pid_t StartFirst(const std::vector<std::string>& args = {});
  // Exit status, or -1 when the process is still running after ms.
  int WaitExit(pid_t pid, long ms);
  void Kill(pid_t pid);

  std::string Log() const;
  bool WaitForLog(const std::string& text, long ms = 10000) const;
  std::string SocketPath() const;

 private:
  std::vector<pid_t> started;
};

// Mapped top-level windows of a process, topmost first.
std::vector<XWindow> WindowsOf(pid_t pid);
// All mapped top-level window ids, topmost first.
std::vector<std::string> StackingOrder();
bool WaitForWindow(pid_t pid, const std::string& name, long ms = 10000);

// The program next to this test binary: <build>/app/brontel.
std::string ProgramPath();
std::string ReadFile(const std::string& path);

}  // namespace apptest
