// Viewers opened on a display of its own with a window manager, driven by real clicks and keys: one
// opened by a second start, or reloaded, while the user goes to another program comes up without
// taking the keys; the first one comes up at one size however late the window manager is.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui_test.h"
#include "desktop_fixture.h"
#include "program_fixture.h"
#include "test_images.h"
#include "x_input.h"

namespace {

using apptest::XWindow;

// Whether the process has the file open now.
bool HasOpen(pid_t pid, const std::string& file) {
  std::error_code error;
  const std::filesystem::path wanted = std::filesystem::canonical(file, error);
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code gone;
    if (std::filesystem::read_symlink(fd.path(), gone) == wanted) return true;
  }
  return false;
}

class OpeningOnADesktop : public apptest::DesktopTest {
 protected:
  // The viewable window of that name, now.
  bool Showing(const std::string& name, XWindow& found) const {
    for (const XWindow& w : desktop.Windows(name))
      if (desktop.IsViewable(w.id)) {
        found = w;
        return true;
      }
    return false;
  }
  bool Find(const std::string& name, XWindow& found) const {
    return Await("\"" + name + "\"", [&] { return Showing(name, found); });
  }
  bool WaitActive(const std::string& name) const {
    return Await("\"" + name + "\" to be active", [&] { return desktop.ActiveName() == name; });
  }
  // A click into the window of that title where no other window covers it, below its menu bar:
  // into a viewer's XY view, or the log window's text. The window then has the keys.
  void ClickInto(const std::string& name) {
    XWindow w;
    ASSERT_TRUE(Find(name, w));
    std::vector<wxRect> above;
    const std::vector<std::string> clients = desktop.ClientNames();
    for (auto it = clients.begin(); it != clients.end() && *it != name; ++it)
      for (const XWindow& other : desktop.Windows(*it))
        if (desktop.IsViewable(other.id)) above.push_back(desktop.OuterRect(other));
    const int y = w.y + 45;
    int x = w.x + 15;
    while (x < w.x + w.width && std::any_of(above.begin(), above.end(), [&](const wxRect& r) { return r.Contains(x, y); }))
      x += 10;
    ASSERT_LT(x, w.x + w.width) << "\"" << name << "\" is covered";
    ASSERT_TRUE(desktop.Click(x, y));
    ASSERT_TRUE(WaitActive(name));
  }
  // Another program in the screen's bottom right corner, clear of the viewers, picked by the user.
  // title: a point of its title bar. Picked rather than left to the window manager: whether it
  // gives a new window the keys depends on what it saw last, which a loaded machine reorders.
  void StartOtherProgram(std::unique_ptr<apptest::OtherProgram>& other, wxPoint& title) {
    other = std::make_unique<apptest::OtherProgram>(desktop.name(), "another program", "-0-0");
    ASSERT_TRUE(other->ok());
    XWindow w;
    ASSERT_TRUE(Find("xmessage", w));
    const wxRect outer = desktop.OuterRect(w);
    title = wxPoint(outer.x + 30, outer.y + (w.y - outer.y) / 2);
    ASSERT_TRUE(desktop.Click(title.x, title.y));
    ASSERT_TRUE(WaitActive("xmessage"));
  }
};

// While the program reads the file of a second start, or of a reload asked for with Ctrl-R, the
// user clicks another program; the program learns of it only once it has read the file. Neither
// the ends of its busy messages, nor the new viewer, nor Reload All's focus in the log window take
// the keys: a Return typed then reaches the other program.
TEST_F(OpeningOnADesktop, AnotherProgramClickedDuringAnOpenOrAReloadKeepsTheKeys) {
  const std::string small = box.workDir + "/cells.tif", big = box.workDir + "/big.tif";
  apptest::WriteImage<unsigned short>(small, 120, 100, 24);
  apptest::WriteImage<unsigned short>(big, 512, 512, 200);
  const pid_t program = box.Start({"-seq", small}, box.root);
  ASSERT_GT(program, 0);
  XWindow w;
  ASSERT_TRUE(Find("cells.tif", w)) << box.Log();
  for (const std::string from : {"second start", "big.tif", "Pallidor"}) {
    // Reload from the viewer's menu, or Reload All from the log window's.
    SCOPED_TRACE(from);
    const bool reload = from != "second start";
    std::unique_ptr<apptest::OtherProgram> other;
    wxPoint title;
    ASSERT_NO_FATAL_FAILURE(StartOtherProgram(other, title));
    ASSERT_NO_FATAL_FAILURE(ClickInto(reload ? from : "cells.tif"));
    XWindow before;  // the viewer a reload replaces
    if (reload) {
      ASSERT_TRUE(Find("big.tif", before));
      ASSERT_TRUE(keys.Key("r", {"ctrl"}));
    } else {
      ASSERT_GT(box.Start({"-seq", big}, box.root), 0);
    }
    ASSERT_TRUE(Await("the program to read big.tif", [&] { return HasOpen(program, big); })) << box.Log();
    {
      apptest::Stopped held(program);
      ASSERT_TRUE(held.ok());
      ASSERT_TRUE(desktop.Click(title.x, title.y));
      ASSERT_TRUE(WaitActive("xmessage"));
    }
    XWindow opened;
    ASSERT_TRUE(Await("the new viewer", [&] {
      return Showing("big.tif", opened) && (!reload || (opened.id != before.id && !desktop.IsViewable(before.id)));
    })) << box.Log();
    ASSERT_TRUE(apptest::WaitUntilSettled(program, kWindowMs));
    ASSERT_EQ(desktop.ActiveName(), "xmessage");
    ASSERT_TRUE(keys.Key("Return"));
    Await("Return to reach the other program", [&] { return other->Ended(); });
  }
}

// The program's first viewer, of an image smaller than the frame's minimum, comes up at one size:
// with the window manager free, so that it has framed the log window before the viewer is made;
// with the window manager held until the viewer exists, so that the toolkit does not know the size
// of the window manager's frame yet; and without a window manager.
TEST_F(OpeningOnADesktop, TheFirstViewerComesUpAtOneSizeHoweverLateTheWindowManager) {
  const std::string small = box.workDir + "/cells.tif";
  apptest::WriteImage<unsigned short>(small, 120, 100, 24);
  std::vector<std::string> sizes;
  for (const std::string how : {"free", "held", "none", "free", "held"}) {
    SCOPED_TRACE("window manager " + how);
    box.display = how == "none" ? "" : desktop.name();
    if (how == "held") desktop.HoldWindowManager(true);
    const pid_t program = box.Start({"-seq", small}, box.root);
    ASSERT_GT(program, 0);
    XWindow w;
    if (how == "none") {
      ASSERT_TRUE(Await("the viewer", [&] {
        const std::vector<XWindow> shown = apptest::WindowsOf(program);
        const auto it = std::find_if(shown.begin(), shown.end(), [](const XWindow& x) { return x.name == "cells.tif"; });
        if (it != shown.end()) w = *it;
        return it != shown.end();
      }));
      ASSERT_TRUE(apptest::WaitUntilSettled(program, kWindowMs));
    } else {
      if (how == "held") {
        // Made, and waiting for the window manager to map it.
        ASSERT_TRUE(Await("the viewer's window", [&] { return !desktop.Windows("cells.tif").empty(); })) << box.Log();
        desktop.HoldWindowManager(false);
      }
      ASSERT_TRUE(Find("cells.tif", w)) << box.Log();
      ASSERT_TRUE(apptest::WaitUntilSettled(program, kWindowMs));
      ASSERT_TRUE(Find("cells.tif", w));
    }
    sizes.push_back(std::to_string(w.width) + " x " + std::to_string(w.height));
    box.Kill(program);
    ASSERT_TRUE(Await("the viewer to go", [&] { return desktop.Windows("cells.tif").empty(); }));
  }
  for (size_t i = 1; i < sizes.size(); ++i) EXPECT_EQ(sizes[i], sizes[0]) << "start " << i;
}

}  // namespace
