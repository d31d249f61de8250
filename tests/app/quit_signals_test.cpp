// The quit signals' fallback, for an instance whose event loop never gets to the quit: in a
// child whose GUI thread stays blocked, a second signal, or the end of the grace time, removes
// the socket and lock it was given and ends it by the signal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/stopwatch.h>
#include <wx/utils.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>

#include "quit_signals.h"
#include "temp_dir.h"

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// In a child: takes the signals, then blocks as a hung event loop would; never returns.
[[noreturn]] void HangAfter(const std::string& socket, const std::string& lock, int first, int second) {
  brontel::CatchQuitSignals(socket, lock, [] { std::_Exit(3); });
  ::raise(first);  // handled before raise returns
  if (second) ::raise(second);
  for (;;) ::pause();
}

TEST(QuitSignals, FallbackRemovesTheSocketAndLockAndEndsByTheSignal) {
  const struct {
    const char* what;
    int second;  // 0: none, the grace time runs out
    int diesOf;
  } cases[] = {
      {"a second signal", SIGINT, SIGINT},
      {"no exit within the grace time", 0, SIGTERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pld::test::TempDir dir;
    const std::string socket = dir.file("instance.sock"), lock = dir.file("instance");
    std::ofstream(socket).put('s');
    std::ofstream(lock).put('l');
    ASSERT_TRUE(Exists(socket) && Exists(lock));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) HangAfter(socket, lock, SIGTERM, c.second);
    int status = 0;
    const wxStopWatch clock;
    pid_t ended = 0;
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && clock.Time() < 30000) wxMilliSleep(10);
    if (ended != child) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      ADD_FAILURE() << "the child did not end";
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.diesOf) << "status " << status;
    EXPECT_FALSE(Exists(socket)) << "socket left behind";
    EXPECT_FALSE(Exists(lock)) << "lock left behind";
  }
}

}  // namespace
