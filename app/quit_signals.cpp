#include "quit_signals.h"

#include <fcntl.h>
#include <unistd.h>
#include <wx/evtloop.h>
#include <wx/evtloopsrc.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>

namespace brontel {

namespace {

volatile std::sig_atomic_t g_signal = 0;  // the first quit signal; 0: none yet
volatile std::sig_atomic_t g_filesReleased = 0;
int g_pipe[2] = {-1, -1};
// Copies the handler can use without allocating.
char g_socketPath[4096];
char g_lockPath[4096];

const int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP};

void CopyPath(char (&to)[4096], const wxString& path) {
  const wxCharBuffer name = path.fn_str();
  to[0] = '\0';
  if (name.data() && std::strlen(name.data()) < sizeof to) std::strcpy(to, name.data());
}

// Async-signal-safe: what the default action would have done, after the instance's files are gone.
[[noreturn]] void RemoveFilesAndDie(int sig) {
  if (!g_filesReleased) {
    if (g_socketPath[0]) ::unlink(g_socketPath);
    if (g_lockPath[0]) ::unlink(g_lockPath);
  }
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(sig, &dfl, nullptr);
  sigset_t set;
  ::sigemptyset(&set);
  ::sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);
}

extern "C" void OnQuitSignal(int sig) {
  if (g_signal) RemoveFilesAndDie(sig);  // the event loop has not ended the program on the first
  const int saved = errno;
  g_signal = sig;
  ::alarm(kQuitGraceSeconds);
  const char byte = 1;
  while (::write(g_pipe[1], &byte, 1) < 0 && errno == EINTR) {
  }
  errno = saved;
}

extern "C" void OnGraceOver(int) { RemoveFilesAndDie(g_signal ? int(g_signal) : SIGTERM); }

class PipeReader : public wxEventLoopSourceHandler {
 public:
  explicit PipeReader(std::function<void()> quit) : onQuit(std::move(quit)) {}
  void OnReadWaiting() override {
    char bytes[64];
    while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {
    }
    if (!g_signal || !onQuit) return;
    // Once only: a second signal never reaches here.
    const std::function<void()> quit = std::move(onQuit);
    onQuit = nullptr;
    quit();
  }
  void OnWriteWaiting() override {}
  void OnExceptionWaiting() override {}

 private:
  std::function<void()> onQuit;
};

std::unique_ptr<PipeReader> g_reader;
std::unique_ptr<wxEventLoopSource> g_source;

}  // namespace

void CatchQuitSignals(const wxString& socketPath, const wxString& lockPath, std::function<void()> onQuit) {
  if (g_reader || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  CopyPath(g_socketPath, socketPath);
  CopyPath(g_lockPath, lockPath);
  g_reader = std::make_unique<PipeReader>(std::move(onQuit));
  g_source.reset(wxEventLoopBase::AddSourceForFD(g_pipe[0], g_reader.get(), wxEVENT_SOURCE_INPUT));
  struct sigaction action {};
  action.sa_handler = OnQuitSignal;
  action.sa_flags = SA_RESTART;
  // One handler at a time: a second signal arriving inside the first handler waits for it.
  ::sigemptyset(&action.sa_mask);
  for (const int sig : kQuitSignals) ::sigaddset(&action.sa_mask, sig);
  for (const int sig : kQuitSignals) {
    // One ignored when the program started stays so: nohup, a background job of a script.
    struct sigaction was {};
    if (::sigaction(sig, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &action, nullptr);
  }
  struct sigaction grace {};
  grace.sa_handler = OnGraceOver;
  ::sigaction(SIGALRM, &grace, nullptr);
}

bool QuitSignalled() { return g_signal != 0; }

void QuitFilesReleased() { g_filesReleased = 1; }

void QuitSignalsDone() {
  ::alarm(0);
  g_source.reset();
}

}  // namespace brontel
