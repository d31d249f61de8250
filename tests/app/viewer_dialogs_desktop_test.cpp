// The program's viewer dialogs on a small desktop with a window manager, driven by real keys:
// where the keyboard goes when they close, and where they open.
#include <gtest/gtest.h>
#include <wx/utils.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gui_test.h"
#include "program_fixture.h"
#include "test_images.h"
#include "x_input.h"

namespace {

using apptest::XWindow;

// The program on a 1366 x 768 screen with a window manager, and a 16-bit stack to open.
class ViewerDialogsOnADesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(desktop.ok()) << desktop.error;
    ASSERT_TRUE(keys.ok()) << "no XTEST on " << desktop.name();
    box.display = desktop.name();
    // The toolkit's choosers open in a folder rather than in the list of recent files, where a
    // typed path is not taken.
    const std::string gtk = box.root + "/home/.config/gtk-3.0";
    std::filesystem::create_directories(gtk);
    std::ofstream(gtk + "/settings.ini") << "[Settings]\ngtk-recent-files-enabled=false\n";
  }

  // Opens image in a viewer and waits until the window manager has made it the active window.
  void OpenViewer(const std::string& image) {
    title = std::filesystem::path(image).filename().string();
    ASSERT_GT(box.Start({"-seq", image}, box.root), 0);
    ASSERT_TRUE(pldtest::PumpUntil([&] { return desktop.ActiveName() == title; }, 30000)) << box.Log();
  }

  // Whether the window manager shows a window of that name.
  bool Shown(const std::string& name) const {
    const std::vector<std::string> clients = desktop.ClientNames();
    return std::find(clients.begin(), clients.end(), name) != clients.end();
  }
  // The one window of that name, once it is on screen.
  bool Find(const std::string& name, XWindow& found, long ms = 15000) {
    return pldtest::PumpUntil(
        [&] {
          const auto windows = desktop.Windows(name);
          if (windows.size() != 1 || !Shown(name)) return false;
          found = windows[0];
          return true;
        },
        ms);
  }
  bool Gone(const std::string& name, long ms = 10000) {
    return pldtest::PumpUntil([&] { return !Shown(name); }, ms);
  }

  // The window's picture once it has stopped changing.
  std::vector<std::uint32_t> Steady(const std::string& name) {
    XWindow w;
    EXPECT_TRUE(Find(name, w));
    std::vector<std::uint32_t> last = keys.Pixels(w.x, w.y, w.width, w.height);
    pldtest::PumpUntil(
        [&] {
          wxMilliSleep(100);
          const std::vector<std::uint32_t> now = keys.Pixels(w.x, w.y, w.width, w.height);
          const bool same = now == last;
          last = now;
          return same;
        },
        10000);
    return last;
  }

  // Types a path into the location field of the chooser of that title and confirms it with Enter.
  // The field opens with Ctrl+L, or with the first key typed; the chooser may take the first
  // Enter for its completion: Enter again while it stays.
  void Choose(const std::string& chooser, const std::string& text, bool openField = true) {
    XWindow w;
    ASSERT_TRUE(Find(chooser, w)) << "no chooser \"" << chooser << "\"";
    ASSERT_TRUE(pldtest::PumpUntil([&] { return desktop.ActiveName() == chooser; }, 10000));
    if (openField) ASSERT_TRUE(keys.Key("l", {"ctrl"}));
    Steady(chooser);
    ASSERT_TRUE(keys.Type(text));
    Steady(chooser);  // its completion has settled
    for (int i = 0; i < 3 && Shown(chooser); ++i) {
      ASSERT_TRUE(keys.Key("Return"));
      Gone(chooser, 3000);
    }
    ASSERT_TRUE(Gone(chooser)) << "chooser \"" << chooser << "\" stays";
  }

  // A slice step pressed now reaches the view: the viewer is active and its picture changes.
  // Steps alternate down and up, so that the cut never reaches an end of the stack.
  void ExpectKeysReachTheView(const char* after) {
    SCOPED_TRACE(after);
    EXPECT_TRUE(pldtest::PumpUntil([&] { return desktop.ActiveName() == title; }, 10000))
        << "active: \"" << desktop.ActiveName() << "\"";
    const std::vector<std::uint32_t> before = Steady(title);
    ASSERT_FALSE(before.empty());
    ASSERT_TRUE(keys.Key(down ? "Next" : "Prior"));
    down = !down;
    XWindow v;
    ASSERT_TRUE(Find(title, v));
    EXPECT_TRUE(pldtest::PumpUntil([&] { return keys.Pixels(v.x, v.y, v.width, v.height) != before; }, 10000))
        << "the slice step did not reach the view";
  }

  apptest::ManagedDisplay desktop{1366, 768};
  apptest::ProgramSandbox box;
  pldtest::XInput keys{desktop.name()};
  std::string title;
  bool down = true;
};

// Each save ends in the toolkit's file or folder chooser; afterwards the keyboard is the view's
// again, as it is after a dialog closed with Escape.
TEST_F(ViewerDialogsOnADesktop, KeysReachTheViewRightAfterEachSave) {
  const std::string image = box.workDir + "/cells.tif";
  apptest::WriteImage<unsigned short>(image, 200, 160, 20);
  OpenViewer(image);
  ExpectKeysReachTheView("the new viewer");

  // Save 3D data, one file: the dialog's "Save only a single image?" is its first control.
  const std::string one = box.workDir + "/one.tif";
  ASSERT_TRUE(keys.Key("s", {"ctrl"}));
  XWindow dialog;
  ASSERT_TRUE(Find("Save 3D image data as...", dialog));
  ASSERT_TRUE(pldtest::PumpUntil([&] { return desktop.ActiveName() == "Save 3D image data as..."; }));
  ASSERT_TRUE(keys.Key("space"));
  ASSERT_TRUE(keys.Key("Return"));
  Choose("Save single 3D image", one);
  EXPECT_TRUE(pldtest::PumpUntil([&] { return std::filesystem::exists(one); })) << box.Log();
  ExpectKeysReachTheView("Save 3D data");

  // Save view and Save gallery, each a sequence of the one time point into a folder of its own.
  const struct {
    const char* shortcut;
    const char* dialog;
    const char* folder;
  } saves[] = {{"v", "Save view", "views"}, {"i", "Gallery parameters", "galleries"}};
  for (const auto& s : saves) {
    SCOPED_TRACE(s.dialog);
    const std::string folder = box.workDir + "/" + s.folder;
    std::filesystem::create_directory(folder);
    ASSERT_TRUE(keys.Key(s.shortcut, {"ctrl"}));
    ASSERT_TRUE(Find(s.dialog, dialog));
    ASSERT_TRUE(pldtest::PumpUntil([&] { return desktop.ActiveName() == s.dialog; }));
    ASSERT_TRUE(keys.Key("Return"));
    Choose("Choose folder to save 3D image sequence", folder + "/");
    EXPECT_TRUE(pldtest::PumpUntil([&] { return std::filesystem::exists(folder + "/image000.tif"); })) << box.Log();
    ExpectKeysReachTheView(s.dialog);
  }

  // A dialog left with Escape.
  ASSERT_TRUE(keys.Key("p", {"ctrl"}));
  ASSERT_TRUE(Find("Screen options dialog", dialog));
  ASSERT_TRUE(pldtest::PumpUntil([&] { return desktop.ActiveName() == "Screen options dialog"; }));
  ASSERT_TRUE(keys.Key("Escape"));
  ASSERT_TRUE(Gone("Screen options dialog"));
  ExpectKeysReachTheView("Preferences, cancelled");
}

// Levels and Threshold preview into the viewer: they open beside it, not over it, and inside the
// screen; so does the info frame.
TEST_F(ViewerDialogsOnADesktop, PreviewDialogsOpenBesideTheirViewer) {
  const std::string image = box.workDir + "/wide.tif";
  apptest::WriteImage<unsigned short>(image, 520, 400, 60);
  OpenViewer(image);
  XWindow viewer;
  ASSERT_TRUE(Find(title, viewer));
  const wxRect screen(0, 0, 1366, 768);
  const wxRect around = desktop.OuterRect(viewer);
  ASSERT_TRUE(screen.Contains(around));
  // Room for a dialog of up to 420 pixels on one side of the viewer.
  ASSERT_GE(screen.width - around.width, 420) << "viewer too wide for this test";

  const struct {
    const char* shortcut;
    const char* title;
  } dialogs[] = {{"5", "Adjust Levels"}, {"6", "Adjust Thresholds"}};
  for (const auto& d : dialogs) {
    SCOPED_TRACE(d.title);
    ASSERT_TRUE(keys.Key(d.shortcut, {"alt"}));
    XWindow dialog;
    ASSERT_TRUE(Find(d.title, dialog));
    wxRect placed;
    EXPECT_TRUE(pldtest::PumpUntil(
        [&] {
          if (!Find(d.title, dialog, 0)) return false;
          placed = desktop.OuterRect(dialog);
          return screen.Contains(placed) && !placed.Intersects(around);
        },
        10000))
        << "dialog at " << placed.x << "," << placed.y << " " << placed.width << "x" << placed.height << ", viewer at "
        << around.x << "," << around.y << " " << around.width << "x" << around.height;
    ASSERT_TRUE(keys.Key("Escape"));
    ASSERT_TRUE(Gone(d.title));
  }

  ASSERT_TRUE(pldtest::PumpUntil([&] { return desktop.ActiveName() == title; }, 10000));
  ASSERT_TRUE(keys.Key("i"));
  XWindow info;
  ASSERT_TRUE(Find("Info frame", info));
  wxRect placed;
  EXPECT_TRUE(pldtest::PumpUntil(
      [&] {
        if (!Find("Info frame", info, 0)) return false;
        placed = desktop.OuterRect(info);
        return screen.Contains(placed);
      },
      10000))
      << "info frame at " << placed.x << "," << placed.y << " " << placed.width << "x" << placed.height;
}

// Under a window manager the info frame asked to take half its size (as xdotool's windowsize
// asks) stays whole: the size it ends with, and its picture, are those it had.
TEST_F(ViewerDialogsOnADesktop, InfoFrameAskedToHalveStaysWhole) {
  const std::string image = box.workDir + "/cells.tif";
  apptest::WriteImage<unsigned short>(image, 200, 160, 20);
  OpenViewer(image);
  ASSERT_TRUE(keys.Key("i"));
  // Settled: the same place and size before and after its picture stopped changing.
  XWindow info;
  std::vector<std::uint32_t> whole;
  ASSERT_TRUE(pldtest::PumpUntil(
      [&] {
        XWindow before;
        if (!Find("Info frame", before)) return false;
        whole = Steady("Info frame");
        return Find("Info frame", info, 0) && !whole.empty() && before.x == info.x && before.y == info.y &&
               before.width == info.width && before.height == info.height;
      },
      30000));
  ASSERT_TRUE(keys.Resize(info.id, info.width / 2, info.height / 2));
  int w = 0, h = 0;
  bool samePicture = false;
  EXPECT_TRUE(pldtest::PumpUntil(
      [&] {
        XWindow now;
        if (!keys.Size(info.id, w, h) || w != info.width || h != info.height || !Find("Info frame", now, 0))
          return false;
        samePicture = keys.Pixels(now.x, now.y, now.width, now.height) == whole;
        return samePicture;
      },
      10000))
      << w << " x " << h << ", was " << info.width << " x " << info.height
      << (samePicture ? "" : "; the picture differs");
}

// With the toolkit's settings as a new user has them, the sequence save's folder chooser opens
// in the working directory, not on the list of recent files: a folder name typed there and Enter
// choose that folder.
TEST_F(ViewerDialogsOnADesktop, SequenceSaveChooserTakesAFolderTypedInTheWorkingDirectory) {
  std::filesystem::remove(box.root + "/home/.config/gtk-3.0/settings.ini");
  const std::string image = box.workDir + "/cells.tif";
  apptest::WriteImage<unsigned short>(image, 200, 160, 20);
  const std::string folder = box.root + "/typed";  // the program's working directory is the root
  std::filesystem::create_directory(folder);
  OpenViewer(image);
  ASSERT_TRUE(keys.Key("v", {"ctrl"}));
  XWindow dialog;
  ASSERT_TRUE(Find("Save view", dialog));
  ASSERT_TRUE(pldtest::PumpUntil([&] { return desktop.ActiveName() == "Save view"; }));
  ASSERT_TRUE(keys.Key("Return"));
  Choose("Choose folder to save 3D image sequence", "typed", false);
  EXPECT_TRUE(pldtest::PumpUntil([&] { return std::filesystem::exists(folder + "/image000.tif"); })) << box.Log();
}

}  // namespace
