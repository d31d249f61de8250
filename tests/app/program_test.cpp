// The real program in child processes: single instance, hand-over of arguments, the channel.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <wx/frame.h>
#include <wx/stopwatch.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "gui_test.h"
#include "mapped_libraries.h"
#include "program_fixture.h"
#include "test_images.h"

using apptest::ProgramSandbox;
using apptest::WindowsOf;

namespace {

// Whether anything is at the path (an ifstream cannot open a socket).
bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::set<std::string> SocketInodesOf(pid_t pid) {
  std::set<std::string> inodes;
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      char target[256] = {};
      const std::string link = dir + "/" + e->d_name;
      if (::readlink(link.c_str(), target, sizeof target - 1) > 0 && std::string(target).rfind("socket:[", 0) == 0) {
        const std::string t(target);
        inodes.insert(t.substr(8, t.size() - 9));
      }
    }
    ::closedir(d);
  }
  return inodes;
}

// Inode column of /proc/<pid>/net/{tcp,tcp6,unix}, with the rest of each line.
std::vector<std::pair<std::string, std::string>> SocketTable(pid_t pid, const std::string& table) {
  std::vector<std::pair<std::string, std::string>> rows;
  std::istringstream in(apptest::ReadFile("/proc/" + std::to_string(pid) + "/net/" + table));
  std::string line;
  std::getline(in, line);  // header
  const int inodeColumn = table == "unix" ? 6 : 9;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string field;
    for (int i = 0; i <= inodeColumn && f >> field; ++i) {
    }
    rows.emplace_back(field, line);
  }
  return rows;
}

// The window of a process named name; empty id when there is none.
apptest::XWindow WindowNamed(pid_t pid, const std::string& name) {
  for (const apptest::XWindow& w : WindowsOf(pid))
    if (w.name == name) return w;
  return {};
}

std::string NamesOf(pid_t pid) {
  std::string names;
  for (const apptest::XWindow& w : WindowsOf(pid)) names += "\"" + w.name + "\" ";
  return names;
}

// Keys go to the window under the pointer without a window manager, and to the one it made
// active, once clicked, with one. The point is one of the window's own, on its bottom edge (the
// status bar of a viewer, the buttons of a dialog) where no window above it covers it.
bool PointAt(pid_t pid, const std::string& name, bool click) {
  std::vector<apptest::XWindow> windows;
  size_t at = 0;
  const auto find = [&] {
    windows = WindowsOf(pid);
    at = 0;
    while (at < windows.size() && windows[at].name != name) ++at;
    return at < windows.size();
  };
  if (!pldtest::PumpUntil(find, 20000)) return false;
  const apptest::XWindow& w = windows[at];
  const auto covered = [&](const wxPoint& p) {
    for (size_t i = 0; i < at; ++i)
      if (wxRect(windows[i].x, windows[i].y, windows[i].width, windows[i].height).Contains(p)) return true;
    return false;
  };
  wxPoint point(w.x + w.width / 2, w.y + w.height - 4);
  for (const double f : {0.5, 0.9, 0.1, 0.7, 0.3})
    if (!covered(point = wxPoint(w.x + int(w.width * f), w.y + w.height - 4))) break;
  if (!pldtest::MovePointer(point)) return false;
  if (click) wxUIActionSimulator().MouseClick();
  return pldtest::PumpUntil([&] {
    const std::string active = apptest::ActiveWindow();
    return active.empty() || active == w.id;
  });
}

int IndexOf(const std::vector<std::string>& order, const std::string& id) {
  const auto it = std::find(order.begin(), order.end(), id);
  return it == order.end() ? -1 : static_cast<int>(it - order.begin());
}

}  // namespace

TEST(Program, FirstStartShowsLogWindowAndListensOnlyOnAnOwnerOnlySocket) {
  ProgramSandbox box;
  const pid_t first = box.StartFirst();
  ASSERT_GT(first, 0) << "no log window appeared";

  const auto windows = WindowsOf(first);
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].name, "Pallidor");
  EXPECT_EQ(apptest::OuterSize(windows[0]), wxSize(900, 250));

  struct stat st;
  ASSERT_EQ(::stat(box.SocketPath().c_str(), &st), 0) << box.SocketPath();
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_uid, ::getuid());
  EXPECT_EQ(st.st_mode & 077, 0u) << "socket readable by others";

  const std::set<std::string> mine = SocketInodesOf(first);
  for (const char* table : {"tcp", "tcp6"})
    for (const auto& [inode, line] : SocketTable(first, table))
      EXPECT_EQ(mine.count(inode), 0u) << "TCP socket of the program: " << line;
  bool listening = false;
  for (const auto& [inode, line] : SocketTable(first, "unix"))
    if (mine.count(inode) && line.find(box.SocketPath()) != std::string::npos)
      listening = line.find(" 00010000 ") != std::string::npos;  // __SO_ACCEPTCON
  EXPECT_TRUE(listening) << "no listening Unix socket at " << box.SocketPath();
}

// A save past the file-size limit must fail as an error, not end the program.
TEST(Program, IgnoresTheFileSizeSignal) {
  ProgramSandbox box;
  const pid_t first = box.StartFirst();
  ASSERT_GT(first, 0) << "no log window appeared";
  std::istringstream status(apptest::ReadFile("/proc/" + std::to_string(first) + "/status"));
  unsigned long long ignored = 0;
  for (std::string line; std::getline(status, line);)
    if (line.rfind("SigIgn:", 0) == 0) ignored = std::stoull(line.substr(7), nullptr, 16);
  EXPECT_TRUE(ignored >> (SIGXFSZ - 1) & 1) << "SigIgn mask " << std::hex << ignored;
}

TEST(Program, SecondStartHandsSeqAndRelativeFilesToTheFirstWhichOpensOneViewer) {
  ProgramSandbox box;
  apptest::WriteImage<unsigned short>(box.workDir + "/a.tif");
  apptest::WriteImage<unsigned short>(box.workDir + "/b.tif");
  const pid_t first = box.StartFirst();
  ASSERT_GT(first, 0);

  // The second start runs elsewhere than the first: names resolve against its own directory.
  const pid_t second = box.Start({"-seq", "a.tif", "b.tif"}, box.workDir);
  EXPECT_EQ(box.WaitExit(second, 15000), 0);
  // One viewer over both files, titled after the first.
  EXPECT_TRUE(apptest::WaitForWindow(first, "a.tif")) << box.Log();
  EXPECT_EQ(WindowsOf(first).size(), 2u);
  const std::string log = box.Log();
  EXPECT_NE(log.find("I_Reading: " + box.workDir + "/a.tif"), std::string::npos) << log;
  EXPECT_NE(log.find("I_Reading: " + box.workDir + "/b.tif"), std::string::npos) << log;
  EXPECT_EQ(log.find("Error"), std::string::npos) << log;
}

// What a viewer of a TIFF file does not need stays out of the process: the OpenGL driver comes
// with the first volume view (tests/lib/volume), the DICOM and HDF5 libraries with the first file
// of their format (format_modules_test.cpp). The toolkit looks for OpenGL visuals only on a display
// where no program has yet left its choice on the root window; so the choice is taken away first.
TEST(Program, ShowsAViewerWithoutTheOpenGLDriverOrTheLibrariesOfOtherFormats) {
  ProgramSandbox box;
  ASSERT_EQ(std::system("xprop -root -remove GDK_VISUALS"), 0);
  apptest::WriteImage<unsigned short>(box.workDir + "/a.tif");
  const pid_t first = box.StartFirst({"-seq", box.workDir + "/a.tif"});
  ASSERT_GT(first, 0);
  ASSERT_TRUE(apptest::WaitForWindow(first, "a.tif")) << box.Log();
  EXPECT_EQ(pldtest::OpenGLDriverLibraries(first), "");
  EXPECT_EQ(pldtest::FormatModuleLibraries(first), "");
}

TEST(Program, SecondStartWithoutArgumentsRaisesTheLogWindow) {
  ProgramSandbox box;
  const pid_t first = box.StartFirst();
  ASSERT_GT(first, 0);
  const std::string logWindow = WindowsOf(first).at(0).id;

  auto* cover = new wxFrame(nullptr, wxID_ANY, "Cover", wxPoint(0, 0), wxSize(1000, 400));
  cover->Show();
  std::string coverId;
  ASSERT_TRUE(pldtest::PumpUntil(
      [&] {
        for (const auto& w : WindowsOf(::getpid()))
          if (w.name == "Cover") coverId = w.id;
        return !coverId.empty();
      },
      10000));
  auto order = apptest::StackingOrder();
  ASSERT_LT(IndexOf(order, coverId), IndexOf(order, logWindow)) << "cover not on top";

  const pid_t second = box.Start({}, box.workDir);
  EXPECT_EQ(box.WaitExit(second, 15000), 0);
  EXPECT_TRUE(pldtest::PumpUntil(
      [&] {
        order = apptest::StackingOrder();
        return IndexOf(order, logWindow) >= 0 && IndexOf(order, logWindow) < IndexOf(order, coverId);
      },
      10000))
      << "log window not raised";
  cover->Destroy();
  EXPECT_TRUE(pldtest::PumpUntil([] { return wxTopLevelWindows.empty(); }));
}

TEST(Program, MixedGrayTypesAreRefusedAndABusyInstanceTurnsASecondStartAway) {
  ProgramSandbox box;
  apptest::WriteImage<unsigned char>(box.workDir + "/a8.tif");
  apptest::WriteImage<unsigned short>(box.workDir + "/b16.tif");
  const pid_t first = box.Start({"-seq", box.workDir + "/a8.tif", box.workDir + "/b16.tif"}, box.root);
  ASSERT_GT(first, 0);

  EXPECT_TRUE(box.WaitForLog(box.workDir + "/b16.tif: Formats of images are not same")) << box.Log();
  EXPECT_EQ(box.Log().find("a8.tif: Formats"), std::string::npos);
  EXPECT_EQ(box.Log().find("I_Reading"), std::string::npos) << "a refused list was read";
  // The error also pops up, as a modal box over the log window.
  ASSERT_TRUE(apptest::WaitForWindow(first, "Pallidor Error")) << "no error box";

  // While that box is up the running instance accepts no request: the second start says so
  // in a box of its own and opens nothing.
  const std::string logBefore = box.Log();
  const pid_t second = box.Start({"-seq", "a8.tif"}, box.workDir);
  ASSERT_TRUE(apptest::WaitForWindow(second, "Pallidor")) << "no busy message";
  // The message is modal: the second start is still there while it shows. It shows because no
  // connection was made, so nothing reached the first instance, then or later.
  EXPECT_EQ(box.WaitExit(second, 0), -1) << "ended before the busy message was answered";
  box.Kill(second);
  EXPECT_EQ(box.Log(), logBefore);
}

// The usage needs no display: it is printed and the program ends before any window opens,
// with a display or without one.
TEST(Program, HelpPrintsUsageAndOpensNothing) {
  for (const char* option : {"-help", "--help"}) {
    for (const char* display : {"", ":9999"}) {
      SCOPED_TRACE(std::string(option) + (*display ? " with a display it cannot open" : " without a display"));
      ProgramSandbox box;
      box.display = display;
      const std::string out = box.root + "/stdout.txt";
      const pid_t first = box.Start({option}, box.root, out);
      EXPECT_EQ(box.WaitExit(first, 10000), 0);
      EXPECT_EQ(apptest::ReadFile(out).rfind("Usage: brontel", 0), 0u);
      EXPECT_NE(apptest::ReadFile(out).find("-seq FILE"), std::string::npos);
      EXPECT_EQ(box.Log(), "");
    }
  }
}

TEST(Program, CtrlQInTheLogWindowEndsTheProgramCleanly) {
  ProgramSandbox box;
  const pid_t first = box.StartFirst();
  ASSERT_GT(first, 0);
  const auto windows = WindowsOf(first);
  ASSERT_EQ(windows.size(), 1u);
  // The simulator wants a window of this process; keep it out of the way.
  wxFrame anchor(nullptr, wxID_ANY, "input", wxGetClientDisplayRect().GetBottomRight() - wxPoint(60, 60),
                 wxSize(40, 40));
  anchor.Show();
  wxUIActionSimulator input;
  const wxPoint over(windows[0].x + windows[0].width / 2, windows[0].y + windows[0].height / 2);
  ASSERT_TRUE(pldtest::MovePointer(over));  // without a window manager keys go where the pointer is
  // With one they go to the window it made active, once clicked.
  input.MouseClick();
  ASSERT_TRUE(pldtest::PumpUntil([&] {
    const std::string active = apptest::ActiveWindow();
    return active.empty() || active == windows[0].id;
  }));
  input.Char('q', wxMOD_CONTROL);
  // Exit status 0 also means no leak report from a sanitizer build.
  EXPECT_EQ(box.WaitExit(first, 20000), 0);
  EXPECT_FALSE(Exists(box.SocketPath())) << "socket left behind";
}

namespace {

// The program on a display of its own with a window manager, and a 16-bit stack to open.
class ProgramOnADesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(desktop.ok()) << desktop.error;
    box.display = desktop.name();
    apptest::WriteImage<unsigned short>(image, 200, 160, 20);
  }

  apptest::ManagedDisplay desktop;
  ProgramSandbox box;
  const std::string image = box.workDir + "/cells.tif";
};

}  // namespace

// Under a window manager the toolkit shows the log window only once the manager has sized its
// frame; a viewer opened from the command line before that would lie beneath it, its menu
// covered, until clicked.
TEST_F(ProgramOnADesktop, ViewerFromTheCommandLineOpensInFrontOfTheLogWindow) {
  const pid_t first = box.Start({"-seq", image}, box.root);
  ASSERT_GT(first, 0);
  std::vector<std::string> clients;
  const auto has = [&](const std::string& name) { return std::count(clients.begin(), clients.end(), name) > 0; };
  // The log window is managed no later than the viewer.
  ASSERT_TRUE(pldtest::PumpUntil(
      [&] {
        clients = desktop.ClientNames();
        return has("cells.tif");
      },
      20000))
      << box.Log();
  EXPECT_TRUE(has("Pallidor")) << "the viewer was mapped before the log window";
  // And once both are there, the viewer stays in front.
  EXPECT_TRUE(pldtest::PumpUntil(
      [&] {
        clients = desktop.ClientNames();
        return clients.size() == 2 && clients[0] == "cells.tif";
      },
      10000));
  ASSERT_EQ(clients.size(), 2u);
  EXPECT_EQ(clients[0], "cells.tif");
  EXPECT_EQ(clients[1], "Pallidor");
}

// Under a window manager the first frame is fitted before the toolkit knows the size of its
// decorations; it must still get the client area that later viewers of the same image get.
TEST_F(ProgramOnADesktop, FirstViewerUnderAWindowManagerIsAsLargeAsALaterOne) {
  const auto viewers = [&] { return desktop.Windows("cells.tif"); };

  const pid_t first = box.Start({"-seq", image}, box.root);
  ASSERT_GT(first, 0);
  ASSERT_TRUE(pldtest::PumpUntil([&] { return viewers().size() == 1; }, 20000)) << box.Log();
  const pid_t second = box.Start({"-seq", image}, box.root);
  EXPECT_EQ(box.WaitExit(second, 15000), 0);
  ASSERT_TRUE(pldtest::PumpUntil([&] { return viewers().size() == 2; }, 20000)) << box.Log();
  // Sizes settle once the window manager has framed each window.
  pldtest::PumpUntil(
      [&] {
        const auto v = viewers();
        return v.size() == 2 && v[0].width == v[1].width && v[0].height == v[1].height;
      },
      10000);
  const auto both = viewers();
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].width, both[1].width);
  EXPECT_EQ(both[0].height, both[1].height);
  // The whole image fits: 200 x 160 voxels in XY plus the other views, menu and status bar.
  EXPECT_GT(both[0].width, 200);
  EXPECT_GT(both[0].height, 160);
}

// A quit signal ends the instance as Quit does: exit status 0, socket and lock gone; a modal
// dialog on screen, the toolkit's own or a native message box, is closed first.
TEST(Program, QuitSignalsEndTheInstanceAsQuitDoes) {
  const struct {
    int sig;
    std::vector<std::string> args;  // files under the work folder
    const char* window;             // on screen when the signal comes
  } cases[] = {
      {SIGINT, {}, "Pallidor"},
      {SIGTERM, {}, "Pallidor"},
      {SIGHUP, {}, "Pallidor"},
      {SIGTERM, {"-seq", "a8.tif", "b16.tif"}, "Pallidor Error"},  // types differ: an error box
      {SIGINT, {"a8.tif"}, "Open files..."},                       // no option: the open dialog
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.sig) + " " + c.window);
    ProgramSandbox box;
    apptest::WriteImage<unsigned char>(box.workDir + "/a8.tif");
    apptest::WriteImage<unsigned short>(box.workDir + "/b16.tif");
    const pid_t first = box.Start(c.args, box.workDir);
    ASSERT_GT(first, 0);
    ASSERT_TRUE(apptest::WaitForWindow(first, c.window, 20000)) << NamesOf(first) << box.Log();
    // Away from its windows, and settled: then, without a window manager, nothing of its own
    // wakes the program (no blinking cursor, no start-up work), and the signal alone must see
    // the quit through.
    ASSERT_TRUE(pldtest::MovePointer(wxGetClientDisplayRect().GetBottomRight() - wxPoint(2, 2)));
    ASSERT_TRUE(apptest::WaitUntilSettled(first));
    ASSERT_EQ(::kill(first, c.sig), 0);
    EXPECT_EQ(box.WaitExit(first, 20000), 0);
    EXPECT_FALSE(Exists(box.SocketPath())) << "socket left behind";
    EXPECT_FALSE(Exists(box.LockPath())) << "lock left behind";
  }
}

// A second quit signal before the event loop has seen the first ends the instance at once, as
// the signal's default action would, and its socket and lock go with it. The instance is
// stopped while both signals are sent to its GUI thread, so that it takes them back to back on
// waking, before its loop runs again.
TEST(Program, ASecondQuitSignalEndsTheInstanceAtOnceWithoutItsSocketAndLock) {
  ProgramSandbox box;
  const pid_t first = box.StartFirst();
  ASSERT_GT(first, 0);
  ASSERT_TRUE(Exists(box.LockPath()));
  ASSERT_TRUE(pldtest::PumpUntil([&] { return Exists(box.SocketPath()); }, 10000));
  ASSERT_EQ(::kill(first, SIGSTOP), 0);
  auto state = [&] {
    std::ifstream in("/proc/" + std::to_string(first) + "/stat");
    std::string line;
    std::getline(in, line);
    const size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
  };
  ASSERT_TRUE(pldtest::PumpUntil([&] { return state() == 'T'; }, 10000)) << state();
  ASSERT_EQ(::syscall(SYS_tgkill, first, first, SIGTERM), 0);
  ASSERT_EQ(::syscall(SYS_tgkill, first, first, SIGINT), 0);
  ASSERT_EQ(::kill(first, SIGCONT), 0);
  const int status = box.WaitExit(first, 20000);
  EXPECT_TRUE(status == 128 + SIGTERM || status == 128 + SIGINT) << "exit status " << status;
  EXPECT_FALSE(Exists(box.SocketPath())) << "socket left behind";
  EXPECT_FALSE(Exists(box.LockPath())) << "lock left behind";
}

// A start right after the instance was ended from the terminal is a new first instance: no
// busy message, its file opens in its own viewer. So is one after the instance was killed
// outright and is not yet reaped (its lock and socket still there, its process a zombie).
TEST(Program, AStartRightAfterAKilledInstanceIsANewFirstInstance) {
  for (const int sig : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(sig);
    ProgramSandbox box;
    apptest::WriteImage<unsigned short>(box.workDir + "/a.tif");
    const pid_t first = box.StartFirst();
    ASSERT_GT(first, 0);
    ASSERT_EQ(::kill(first, sig), 0);
    const pid_t second = box.Start({"-seq", "a.tif"}, box.workDir);
    ASSERT_GT(second, 0);
    EXPECT_TRUE(apptest::WaitForWindow(second, "a.tif", 20000)) << box.Log();
    EXPECT_TRUE(apptest::WaitForWindow(second, "Pallidor", 5000)) << "no log window";
    EXPECT_EQ(box.WaitExit(second, 0), -1) << "the second start ended";
    // The second start's windows: its log window and its viewer, no message box.
    EXPECT_EQ(WindowsOf(second).size(), 2u);
    EXPECT_EQ(box.WaitExit(first, 20000), sig == SIGKILL ? 128 + SIGKILL : 0);
    // It owns the channel now: a third start hands its request over.
    const pid_t third = box.Start({}, box.workDir);
    EXPECT_EQ(box.WaitExit(third, 15000), 0);
  }
}

// A save that fails at the file-size limit is one error message naming the file and the reason,
// in every format; the program then quits as always, with status 0 (a failed HDF5 save once made
// it crash on its way out).
TEST(Program, QuitsCleanlyAfterSavesFailedAtTheFileSizeLimit) {
  ProgramSandbox box;
  const std::string image = box.workDir + "/cells.tif";
  apptest::WriteImage<unsigned short>(image, 200, 160, 20);  // 1.3 MB of voxels
  const pid_t first = box.Start({"-seq", image}, box.root);
  ASSERT_GT(first, 0);
  ASSERT_TRUE(apptest::WaitForWindow(first, "cells.tif", 20000)) << box.Log();
  const rlimit low{256 * 1024, 256 * 1024};
  ASSERT_EQ(::prlimit(first, RLIMIT_FSIZE, &low, nullptr), 0);
  // The simulator wants a window of this process; keep it out of the way.
  wxFrame anchor(nullptr, wxID_ANY, "input", wxGetClientDisplayRect().GetBottomRight() - wxPoint(60, 60),
                 wxSize(40, 40));
  anchor.Show();
  wxUIActionSimulator input;

  const struct {
    const char* name;
    const char* error;
  } saves[] = {
      {"big.h5", ": cannot write the HDF5 data (File too large)"},
      {"big.tif", ": cannot be written: File too large"},
      {"big.ics", ": cannot be written: File too large"},
      {"big.qub", ": cannot be written: File too large"},
  };
  for (const auto& save : saves) {
    SCOPED_TRACE(save.name);
    const std::string target = box.workDir + "/" + save.name;
    // The error of the last round showed the log window; without a window manager it now
    // covers the viewer: hide it (File > Show log window).
    if (!WindowNamed(first, "Pallidor").id.empty()) {
      ASSERT_TRUE(PointAt(first, "Pallidor", true));
      input.Char('l', wxMOD_CONTROL);
      ASSERT_TRUE(pldtest::PumpUntil([&] { return WindowNamed(first, "Pallidor").id.empty(); }, 10000));
    }
    ASSERT_TRUE(PointAt(first, "cells.tif", true));
    input.Char('s', wxMOD_CONTROL);
    // The dialog opens on its first control, "Save only a single image?": tick it, then OK.
    ASSERT_TRUE(PointAt(first, "Save 3D image data as...", false)) << NamesOf(first);
    input.Char(' ');
    input.Char(WXK_TAB);
    input.Char(WXK_RETURN);
    // The file chooser opens on the name field.
    ASSERT_TRUE(PointAt(first, "Save single 3D image", false)) << NamesOf(first);
    input.Text(target.c_str());
    input.Char(WXK_RETURN);
    // A completion the chooser offered may take the first Enter.
    if (!pldtest::PumpUntil([&] { return WindowNamed(first, "Save single 3D image").id.empty(); }, 2000))
      input.Char(WXK_RETURN);

    EXPECT_TRUE(box.WaitForLog(target + save.error)) << box.Log();
    ASSERT_TRUE(PointAt(first, "Pallidor Error", false)) << NamesOf(first);
    input.Char(WXK_RETURN);
    ASSERT_TRUE(pldtest::PumpUntil([&] { return WindowNamed(first, "Pallidor Error").id.empty(); }, 10000));
    EXPECT_FALSE(std::ifstream(target).good()) << "a part of the file was left";
  }
  // One error each, nothing else.
  const std::string log = box.Log();
  size_t errors = 0;
  for (size_t at = log.find("Error: "); at != std::string::npos; at = log.find("Error: ", at + 1)) ++errors;
  EXPECT_EQ(errors, std::size(saves)) << log;

  ASSERT_TRUE(PointAt(first, "cells.tif", true));
  input.Char('q', wxMOD_CONTROL);
  EXPECT_EQ(box.WaitExit(first, 20000), 0) << box.Log();
}
