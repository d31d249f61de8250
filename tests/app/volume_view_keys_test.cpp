// The volume view under a window manager, driven by real keys: it takes the keyboard when V
// opens it, and when V raises it again, whether or not the viewer's info frame is open.
#include <gtest/gtest.h>
#include <wx/stopwatch.h>

#include <string>
#include <vector>

#include "gui_test.h"
#include "program_fixture.h"
#include "test_images.h"

namespace {

using apptest::XWindow;

class VolumeViewOnADesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(desktop.ok()) << desktop.error;
    box.display = desktop.name();
    apptest::WriteImage<unsigned short>(image, 60, 50, 24);
  }

  // The first mapped window of that name, or one with an empty id.
  XWindow Shown(const std::string& name) const {
    for (const XWindow& w : desktop.Windows(name))
      if (desktop.IsViewable(w.id)) return w;
    return {};
  }
  bool WaitShown(const std::string& name, XWindow& w, long ms = 20000) const {
    return pldtest::PumpUntil(
        [&] {
          w = Shown(name);
          return !w.id.empty();
        },
        ms);
  }
  // A real click on the viewer's title bar (the volume view may cover its views) makes the viewer
  // the active window; again after a second (a window manager may still be framing the window),
  // never sooner (a double click would maximise it).
  bool ActivateViewer(const XWindow& viewer) const {
    wxStopWatch sw;
    long clicked = -1000;
    return pldtest::PumpUntil(
        [&] {
          if (desktop.ActiveWindow() == viewer.id) return true;
          if (sw.Time() - clicked >= 1000) {
            // Where it is now: a window is mapped before the window manager frames and places it.
            const XWindow now = Shown(viewer.name);
            desktop.Click(now.x + now.width / 2, now.y - 6);
            clicked = sw.Time();
          }
          return false;
        },
        10000);
  }
  // The window's pixels once they have stopped changing.
  std::vector<unsigned char> Settled(const XWindow& w) const {
    std::vector<unsigned char> last = desktop.Pixels(w);
    int same = 0;
    pldtest::PumpUntil(
        [&] {
          wxMilliSleep(100);
          std::vector<unsigned char> now = desktop.Pixels(w);
          same = now == last ? same + 1 : 0;
          last = std::move(now);
          return same >= 3;
        },
        10000);
    return last;
  }
  // Up raises the intensity of the voxels, space switches the mode shown in the status bar: the
  // view's pixels change if it has the keyboard.
  void ExpectKeyReachesTheView(const XWindow& view, const std::string& key) const {
    const std::vector<unsigned char> before = Settled(view);
    ASSERT_FALSE(before.empty());
    ASSERT_TRUE(desktop.Press(key));
    EXPECT_TRUE(pldtest::PumpUntil([&] { return desktop.Pixels(view) != before; }, 10000))
        << "the view did not take " << key;
  }

  apptest::ManagedDisplay desktop;
  apptest::ProgramSandbox box;
  const std::string image = box.workDir + "/cells.tif";
};

TEST_F(VolumeViewOnADesktop, TakesTheKeysWhenItOpensAndWhenRaisedAgain) {
  for (bool info : {false, true}) {
    SCOPED_TRACE(info ? "info frame open" : "viewer alone");
    const pid_t program = box.Start({"-seq", image}, box.root);
    ASSERT_GT(program, 0);
    XWindow viewer, view, infoFrame;
    ASSERT_TRUE(WaitShown("cells.tif", viewer)) << box.Log();
    ASSERT_TRUE(ActivateViewer(viewer));
    if (info) {
      ASSERT_TRUE(desktop.Press("i"));
      ASSERT_TRUE(WaitShown("Info frame", infoFrame));
    }

    ASSERT_TRUE(desktop.Press("v"));
    ASSERT_TRUE(WaitShown("Volume visualization", view)) << box.Log();
    EXPECT_TRUE(pldtest::PumpUntil([&] { return desktop.ActiveWindow() == view.id; }, 10000));
    ExpectKeyReachesTheView(view, "Up");
    ExpectKeyReachesTheView(view, "space");
    // Escape closes the view, which only hides it.
    ASSERT_TRUE(desktop.Press("Escape"));
    EXPECT_TRUE(pldtest::PumpUntil([&] { return !desktop.IsViewable(view.id); }, 10000));

    // V from the viewer shows it again, in front and with the keyboard.
    ASSERT_TRUE(ActivateViewer(viewer));
    ASSERT_TRUE(desktop.Press("v"));
    ASSERT_TRUE(WaitShown("Volume visualization", view));
    EXPECT_TRUE(pldtest::PumpUntil([&] { return desktop.ActiveWindow() == view.id; }, 10000));
    ExpectKeyReachesTheView(view, "Up");

    // Raised again from the viewer while it is still open.
    ASSERT_TRUE(ActivateViewer(viewer));
    ASSERT_TRUE(desktop.Press("v"));
    EXPECT_TRUE(pldtest::PumpUntil([&] { return desktop.ActiveWindow() == view.id; }, 10000));
    ExpectKeyReachesTheView(view, "Up");
    box.Kill(program);
    // Its windows go with the connection; the next program's must not be mistaken for them.
    EXPECT_TRUE(pldtest::PumpUntil([&] { return Shown("cells.tif").id.empty(); }, 10000));
  }
}

}  // namespace
