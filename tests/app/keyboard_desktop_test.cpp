// Where the keyboard goes on a desktop with a window manager, driven by real keys: back to the
// slice view that had it when the volume view or a dialog goes, to the viewer the user worked in
// last, to a labelled viewer after its time point moved, and to the new viewer after File > Open
// and Reload, with the log window left where it was.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <qub/image3d.h>

#include "gui_test.h"
#include "desktop_fixture.h"
#include "program_fixture.h"
#include "test_images.h"
#include "x_input.h"

namespace {

using apptest::XWindow;

// A 16-bit stack whose voxels change along y only: a step in depth of the XY view (along z) leaves
// the XY picture as it is, a step of the XZ view (along y) moves the XY view's cut line.
void WriteRowsImage(const std::string& path, size_t sx, size_t sy, size_t sz) {
  qub::Image3d<unsigned short> img;
  img.MakeRoom(sx, sy, sz);
  for (size_t i = 0; i < img.GetNumVoxels(); ++i)
    img.SetVoxel(i, static_cast<unsigned short>(((i / sx) % sy * 37 % 200 + 20) * 250));
  img.SaveImage(path.c_str());
}

class KeyboardOnADesktop : public apptest::DesktopTest {
 protected:
  bool Shown(const std::string& name) const {
    const std::vector<std::string> clients = desktop.ClientNames();
    return std::find(clients.begin(), clients.end(), name) != clients.end();
  }
  // Every wait of the fixture goes through Await, which fails the test when it times out, unless the
  // test asks for absence explicitly, or tries again: Within, whether cond comes within ms.
  static bool Within(const std::function<bool()>& cond, long ms) { return pldtest::PumpUntil(cond, ms); }
  // The one viewable window of that name that the window manager shows, now; false when there is
  // none.
  bool Showing(const std::string& name, XWindow& found) const {
    if (!Shown(name)) return false;
    for (const XWindow& w : desktop.Windows(name))
      if (desktop.IsViewable(w.id)) {
        found = w;
        return true;
      }
    return false;
  }
  // The one mapped window of that name, once the window manager shows it.
  // Where it is not found, what the display holds is written out.
  bool Find(const std::string& name, XWindow& found, long ms = kWindowMs) const {
    if (Await("\"" + name + "\"", [&] { return Showing(name, found); }, ms)) return true;
    std::cerr << "\"" << name << "\" not found; managed, topmost first:";
    for (const std::string& client : desktop.ClientNames()) std::cerr << " \"" << client << "\"";
    std::cerr << "; active: \"" << desktop.ActiveName() << "\"; windows of that name:";
    for (const XWindow& w : desktop.Windows(name))
      std::cerr << " " << w.id << (desktop.IsViewable(w.id) ? " viewable" : " not viewable");
    std::cerr << "\n";
    return false;
  }
  bool Gone(const std::string& name, long ms = kWindowMs) const {
    return Await("\"" + name + "\" to go", [&] { return !Shown(name); }, ms);
  }
  bool WaitActive(const std::string& name, long ms = kWindowMs) const {
    return Await("\"" + name + "\" to be active", [&] { return desktop.ActiveName() == name; }, ms);
  }
  // Where a window stands among the managed ones, 0 on top; -1 when it is not there.
  int Rank(const std::string& name) const {
    const std::vector<std::string> clients = desktop.ClientNames();
    const auto it = std::find(clients.begin(), clients.end(), name);
    return it == clients.end() ? -1 : static_cast<int>(it - clients.begin());
  }

  std::vector<std::uint32_t> Picture(const std::string& name) {
    XWindow w;
    if (!Find(name, w)) return {};
    return keys.Pixels(w.x, w.y, w.width, w.height);
  }
  // The window's picture once it has stopped changing.
  std::vector<std::uint32_t> Steady(const std::string& name) {
    std::vector<std::uint32_t> last = Picture(name);
    int same = 0;
    Await("a steady picture of \"" + name + "\"", [&] {
      wxMilliSleep(100);
      std::vector<std::uint32_t> now = Picture(name);
      same = now == last && !now.empty() ? same + 1 : 0;
      last = std::move(now);
      return same >= 2;
    });
    return last;
  }

  // A slice step pressed now reaches the viewer of that title: its picture changes. Steps
  // alternate down and up, so that the cut never reaches an end of the stack. With xzOnly (a
  // viewer of WriteRowsImage) it must reach the XZ view: the XY view's cut line moves, which a
  // step of the XY view would not do.
  void ExpectSliceStepReaches(const std::string& viewer, const std::string& after, bool xzOnly = false) {
    SCOPED_TRACE(after);
    const auto shown = [&] { return xzOnly ? XYPart(viewer) : Picture(viewer); };
    Steady(viewer);
    const std::vector<std::uint32_t> before = shown();
    ASSERT_FALSE(before.empty());
    ASSERT_TRUE(keys.Key(down ? "Next" : "Prior"));
    down = !down;
    Await(std::string("the slice step to reach ") + (xzOnly ? "XZ of " : "") + "\"" + viewer + "\"",
          [&] { return shown() != before; });
  }

  // A time step pressed now reaches the viewer: its title names the image of the new time point.
  void ExpectTimeStep(const std::string& key, const std::string& title) {
    ASSERT_TRUE(keys.Key(key));
    EXPECT_TRUE(WaitActive(title)) << key << " did not step to " << title;
  }

  // A click into the XY view of the viewer of that title, which then has the keys.
  void ClickIntoXY(const std::string& viewer) {
    XWindow w;
    ASSERT_TRUE(Find(viewer, w));
    // The XY view is the canvas's top-left one, below the menu bar.
    ASSERT_TRUE(desktop.Click(w.x + 15, w.y + 45));
    ASSERT_TRUE(WaitActive(viewer));
  }

  // For a viewer of WriteRowsImage(60 rows): a click into its XZ view, which lies below the XY
  // view's 60 rows, and the part of the XY view that shows the y cut.
  void ClickIntoXZ(const std::string& viewer) {
    XWindow w;
    ASSERT_TRUE(Find(viewer, w));
    ASSERT_TRUE(desktop.Click(w.x + 15, w.y + 110));
    ASSERT_TRUE(WaitActive(viewer));
  }
  std::vector<std::uint32_t> XYPart(const std::string& viewer) {
    XWindow w;
    if (!Find(viewer, w)) return {};
    return keys.Pixels(w.x + 4, w.y + 32, 100, 50);
  }
  // A point of the title bar of the window of that name that no other window covers; (-1, -1)
  // when there is none.
  wxPoint TitlePoint(const std::string& name) const {
    XWindow w;
    if (!Find(name, w)) return {-1, -1};
    const wxRect outer = desktop.OuterRect(w);
    std::vector<wxRect> above;
    const std::vector<std::string> clients = desktop.ClientNames();
    for (auto it = clients.begin(); it != clients.end() && *it != name; ++it)
      for (const XWindow& other : desktop.Windows(*it))
        if (desktop.IsViewable(other.id)) above.push_back(desktop.OuterRect(other));
    const int y = outer.y + (w.y - outer.y) / 2;
    // Past the window menu's icon, before the buttons.
    for (int x = outer.x + 30; x < outer.GetRight() - 100; x += 5)
      if (std::none_of(above.begin(), above.end(), [&](const wxRect& r) { return r.Contains(x, y); })) return {x, y};
    return {-1, -1};
  }
  // The log window's title, uncovered. Where the window manager put the log window depends on
  // whether the viewer came up before it: under the viewer, it is moved to the screen's top-right
  // corner, which a viewer as large as the screen allows leaves free.
  wxPoint LogTitlePoint() {
    wxPoint title = TitlePoint("Pallidor");
    XWindow log;
    if (title.x >= 0 || !Find("Pallidor", log)) return title;
    if (!keys.AskToMove(log.id, kScreenWidth - desktop.OuterRect(log).width, 0)) return title;
    Await("the log window's title uncovered", [&] {
      title = TitlePoint("Pallidor");
      return title.x >= 0;
    });
    return title;
  }
  // A click there: the window becomes the active one.
  void ClickTitle(const std::string& name) {
    const wxPoint at = TitlePoint(name);
    ASSERT_GE(at.x, 0) << "the title of \"" << name << "\" is covered";
    ASSERT_TRUE(desktop.Click(at.x, at.y));
    ASSERT_TRUE(WaitActive(name)) << "active: \"" << desktop.ActiveName() << "\"";
  }
  // Another program comes up and takes the keys, as the window manager gives them to new windows.
  void StartOtherProgram(std::unique_ptr<apptest::OtherProgram>& other, const std::string& at = "+0+0") {
    other = std::make_unique<apptest::OtherProgram>(desktop.name(), "another program", at);
    ASSERT_TRUE(other->ok());
    XWindow w;
    ASSERT_TRUE(Find("xmessage", w));
    ASSERT_TRUE(WaitActive("xmessage")) << "active: \"" << desktop.ActiveName() << "\"";
  }
  // The other program has the keys: it is the active window, and Return typed now reaches it,
  // which ends it.
  void ExpectTheOtherProgramHasTheKeys(apptest::OtherProgram& other) {
    EXPECT_EQ(desktop.ActiveName(), "xmessage");
    ASSERT_TRUE(keys.Key("Return"));
    Await("Return to reach the other program", [&] { return other.Ended(); });
  }
  // With our program stopped, a click on the other program's title: the window manager makes it
  // active, and our program learns of it only once it goes on.
  void ClickTheOtherProgramUnseen(const wxPoint& title) {
    apptest::Stopped held(program);
    ASSERT_TRUE(held.ok());
    ASSERT_TRUE(desktop.Click(title.x, title.y));
    ASSERT_TRUE(WaitActive("xmessage"));
  }
  // Starts the program on a WriteRowsImage stack and clicks into its XZ view.
  void StartWithXZ(const std::string& name) {
    const std::string image = box.workDir + "/" + name;
    WriteRowsImage(image, 120, 60, 40);
    program = box.Start({"-seq", image}, box.root);
    ASSERT_GT(program, 0);
    XWindow w;
    ASSERT_TRUE(Find(name, w)) << box.Log();
    ASSERT_TRUE(WaitActive(name)) << box.Log();
    ClickIntoXZ(name);
  }

  // Starts the program on a stack of that name and size, and waits for its viewer.
  void StartWithStack(const std::string& name, size_t sx, size_t sy, size_t sz, long ms = kWindowMs) {
    const std::string image = box.workDir + "/" + name;
    apptest::WriteImage<unsigned short>(image, sx, sy, sz);
    program = box.Start({"-seq", image}, box.root);
    ASSERT_GT(program, 0);
    XWindow w;
    ASSERT_TRUE(Find(name, w, ms)) << box.Log();
  }
  void StartWithSmallStack() { StartWithStack("cells.tif", 120, 100, 24); }
  // A stack large enough that its volume view takes a while to fill; reading it, ten programs side
  // by side under load took more than a minute and a half.
  void StartWithLargeStack() { StartWithStack("big.tif", 512, 512, 400, kLargeHandOverMs); }
  // The large stack's viewer, V pressed in its XY view, until the busy message, a window without a
  // name, shows over the volume view while it is filled. title: a point of the viewer's title bar.
  void StartFillingTheLargeView(wxPoint& title) {
    ASSERT_NO_FATAL_FAILURE(StartWithLargeStack());
    XWindow w;
    ASSERT_NO_FATAL_FAILURE(ClickIntoXY("big.tif"));
    ASSERT_TRUE(keys.Key("v"));
    ASSERT_TRUE(Find("Volume visualization", w)) << box.Log();
    title = TitlePoint("big.tif");
    ASSERT_GE(title.x, 0) << "the viewer's title is covered";
    ASSERT_TRUE(pldtest::PumpUntil([&] { return Shown(""); }, kWindowMs)) << box.Log();
  }
  // Until the busy message, a window without a name, is gone and the program is idle: on a loaded
  // machine a paint of the large view alone takes seconds.
  void WaitUntilFilled() {
    ASSERT_TRUE(pldtest::PumpUntil([&] { return !Shown(""); }, kLargeHandOverMs));
    ASSERT_TRUE(apptest::WaitUntilSettled(program, kLargeHandOverMs));
  }
  // The same from before the busy message came. Idleness alone does not tell: a starved program
  // waits on the X server or the disk without using the processor, seconds before the view's
  // hand-over begins.
  void WaitUntilBusyAndFilled() {
    ASSERT_TRUE(pldtest::PumpUntil([&] { return Shown(""); }, kLargeHandOverMs)) << "no busy message came";
    WaitUntilFilled();
  }

  // Opens a window with keys and closes it with Escape: once it is the active one.
  void OpenAndEscape(const std::string& key, const std::vector<std::string>& modifiers, const std::string& title) {
    ASSERT_TRUE(keys.Key(key, modifiers));
    ASSERT_TRUE(WaitActive(title)) << "active: \"" << desktop.ActiveName() << "\"";
    Steady(title);
    ASSERT_TRUE(keys.Key("Escape"));
    ASSERT_TRUE(Gone(title));
  }

  // In the preferences: a click on the button beside the swatch of the cut pointer's colour, the
  // only patch of pure green of the dialog's "Cut pointer" page, whose tab is one of those down
  // the dialog's left side.
  bool ClickPointerColourButton(const XWindow& dialog) {
    int right = -1, rows = 0, ySum = 0;
    for (int tab = 10; tab < 200 && rows == 0; tab += 12) {
      if (!desktop.Click(dialog.x + 25, dialog.y + tab)) return false;
      Steady("Screen options dialog");
      const std::vector<std::uint32_t> px = keys.Pixels(dialog.x, dialog.y, dialog.width, dialog.height);
      for (int y = 0; y < dialog.height && !px.empty(); ++y) {
        int run = 0;
        for (int x = 0; x < dialog.width; ++x) {
          run = px[y * dialog.width + x] == 0x00ff00 ? run + 1 : 0;
          if (run == 20) {
            ++rows;
            ySum += y;
          }
          if (run >= 20) right = std::max(right, x);
        }
      }
    }
    if (rows == 0) {
      ADD_FAILURE() << "no pointer colour swatch in the preferences";
      return false;
    }
    // The button follows a spacer, each with its border.
    return desktop.Click(dialog.x + right + 45, dialog.y + ySum / rows);
  }

  // In the open dialog listing images each followed by its labels: picks "Scalar + overlay" and
  // confirms with Enter.
  void ChooseScalarAndOverlayAndConfirm(const XWindow& dialog) {
    // The selected group mode is the right column's first blue disc, a dozen pixels wide: a
    // click gives it the keys, Down and space pick the next mode.
    const std::vector<std::uint32_t> px = keys.Pixels(dialog.x, dialog.y, dialog.width, dialog.height);
    ASSERT_FALSE(px.empty());
    const auto blue = [](std::uint32_t p) { return (p & 255) > 200 && (p >> 16) < 110; };
    int rows = 0, ySum = 0, xSum = 0;
    for (int y = 0; y < dialog.height / 2 && (rows == 0 || ySum / rows + 20 > y); ++y) {
      int run = 0;
      for (int x = dialog.width * 4 / 5; x < dialog.width; ++x) {
        run = blue(px[y * dialog.width + x]) ? run + 1 : 0;
        if (run == 8) {
          ++rows;
          ySum += y;
          xSum += x - 4;
          break;
        }
      }
    }
    ASSERT_GT(rows, 0) << "no selected group mode";
    ASSERT_TRUE(desktop.Click(dialog.x + xSum / rows, dialog.y + ySum / rows));
    Steady("Open files...");
    ASSERT_TRUE(keys.Key("Down"));
    ASSERT_TRUE(keys.Key("space"));
    Steady("Open files...");
    ASSERT_TRUE(keys.Key("Return"));
  }

  // In the open dialog: double-clicks the one image file that its folder tree shows (the tree
  // starts in that file's folder), then confirms with Enter from the image list.
  void AddTheOnlyFileAndConfirm(const XWindow& dialog) {
    // The file's icon is the tree's only yellow; the tree is in the left part of the dialog.
    const std::vector<std::uint32_t> px = keys.Pixels(dialog.x, dialog.y, dialog.width, dialog.height);
    ASSERT_FALSE(px.empty());
    int right = -1, top = dialog.height, bottom = -1;
    for (int y = 0; y < dialog.height; ++y)
      for (int x = 0; x < dialog.width * 2 / 5; ++x) {
        const std::uint32_t p = px[y * dialog.width + x];
        if ((p >> 16) > 200 && ((p >> 8) & 255) > 150 && (p & 255) < 110) {
          right = std::max(right, x);
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
      }
    ASSERT_GE(right, 0) << "no file in the folder tree";
    // The image list fills the middle of the dialog: its top rows show when the file is in.
    const int listX = dialog.x + dialog.width * 2 / 5, listY = dialog.y + dialog.height / 8;
    const int listW = dialog.width / 4, listH = dialog.height / 6;
    const std::vector<std::uint32_t> empty = keys.Pixels(listX, listY, listW, listH);
    const int x = dialog.x + right + 30, y = dialog.y + (top + bottom) / 2;
    bool added = false;
    for (int attempt = 0; attempt < 3 && !added; ++attempt) {
      // A double click: the second press at once, on the connection already open.
      ASSERT_TRUE(desktop.Click(x, y));
      ASSERT_TRUE(keys.Button(1));
      // Tried again only where the two presses were read as two clicks: on a loaded machine the
      // list may take many seconds to show the file.
      added = Within([&] { return keys.Pixels(listX, listY, listW, listH) != empty; }, 30000);
    }
    ASSERT_TRUE(added) << "the file did not reach the image list";
    // Enter in the image list confirms the dialog.
    Steady("Open files...");
    ASSERT_TRUE(desktop.Click(dialog.x + dialog.width * 52 / 100, dialog.y + dialog.height * 8 / 10));
    Steady("Open files...");
    ASSERT_TRUE(keys.Key("Return"));
  }

  // A backstop only: the hand-over of a large stack takes minutes on a loaded machine.
  static constexpr long kLargeHandOverMs = 600000;

  bool down = true;
  pid_t program = -1;
};

// Escape, or the window manager's close, hides the volume view: the keys go back to the slices,
// also past the viewer's info frame.
TEST_F(KeyboardOnADesktop, SliceViewHasTheKeysAgainOnceTheVolumeViewCloses) {
  const std::string image = box.workDir + "/cells.tif";
  apptest::WriteImage<unsigned short>(image, 120, 100, 24);
  ASSERT_GT(box.Start({"-seq", image}, box.root), 0);
  XWindow viewer, view;
  ASSERT_TRUE(Find("cells.tif", viewer)) << box.Log();
  ASSERT_TRUE(WaitActive("cells.tif")) << box.Log();
  const struct {
    const char* how;
    const char* key;
    std::vector<std::string> modifiers;
    bool info;  // with the viewer's info frame open
  } closes[] = {{"Escape", "Escape", {}, false},
                {"the window manager's close", "F4", {"alt"}, false},
                {"Escape, info frame open", "Escape", {}, true}};
  for (const auto& c : closes) {
    SCOPED_TRACE(c.how);
    if (c.info && !Shown("Info frame")) {
      ASSERT_TRUE(keys.Key("i"));
      ASSERT_TRUE(Find("Info frame", view));
      ASSERT_TRUE(WaitActive("cells.tif"));
    }
    ASSERT_TRUE(keys.Key("v"));
    ASSERT_TRUE(Find("Volume visualization", view)) << box.Log();
    ASSERT_TRUE(WaitActive("Volume visualization"));
    const std::vector<std::uint32_t> shown = Steady("Volume visualization");
    ASSERT_TRUE(keys.Key("Up"));
    EXPECT_TRUE(pldtest::PumpUntil([&] { return Picture("Volume visualization") != shown; }, kWindowMs))
        << "the volume view did not take Up";
    ASSERT_TRUE(keys.Key(c.key, c.modifiers));
    ASSERT_TRUE(Gone("Volume visualization"));
    EXPECT_TRUE(WaitActive("cells.tif")) << "active: \"" << desktop.ActiveName() << "\"";
    ExpectSliceStepReaches("cells.tif", std::string("after ") + c.how);
  }
}

// File > Open and Reload: the new viewer comes up on top with the keys; the log window, which
// only receives the records, stays behind the older viewer and its info frame.
TEST_F(KeyboardOnADesktop, NewViewersComeUpOnTopWithTheKeys) {
  const std::string more = box.workDir + "/more";
  std::filesystem::create_directory(more);
  apptest::WriteImage<unsigned short>(box.workDir + "/first.tif", 120, 100, 24);
  apptest::WriteImage<unsigned short>(more + "/second.tif", 100, 90, 20);
  // The open dialog's folder tree starts in the program's folder, which holds only second.tif.
  ASSERT_GT(box.Start({"-seq", box.workDir + "/first.tif"}, more), 0);
  XWindow w;
  ASSERT_TRUE(Find("first.tif", w)) << box.Log();
  ASSERT_TRUE(WaitActive("first.tif")) << box.Log();
  ASSERT_TRUE(keys.Key("i"));
  ASSERT_TRUE(Find("Info frame", w));
  ASSERT_TRUE(WaitActive("first.tif"));
  ASSERT_GT(Rank("Pallidor"), Rank("first.tif"));
  const auto logWindowStaysBehind = [&] {
    const int log = Rank("Pallidor");
    EXPECT_GT(log, Rank("first.tif")) << "the log window came up over the older viewer";
    EXPECT_GT(log, Rank("Info frame")) << "the log window came up over the info frame";
  };

  ASSERT_TRUE(keys.Key("o", {"ctrl"}));
  XWindow dialog;
  ASSERT_TRUE(Find("Open files...", dialog));
  ASSERT_TRUE(WaitActive("Open files..."));
  Steady("Open files...");
  ASSERT_TRUE(Find("Open files...", dialog));  // where it is now: it is placed again once shown
  AddTheOnlyFileAndConfirm(dialog);
  ASSERT_TRUE(Gone("Open files..."));
  XWindow opened;
  ASSERT_TRUE(Find("second.tif", opened)) << box.Log();
  EXPECT_TRUE(WaitActive("second.tif")) << "active: \"" << desktop.ActiveName() << "\"";
  EXPECT_EQ(Rank("second.tif"), 0);
  logWindowStaysBehind();
  ExpectSliceStepReaches("second.tif", "File > Open");

  ASSERT_TRUE(keys.Key("r", {"ctrl"}));
  XWindow reloaded;
  ASSERT_TRUE(pldtest::PumpUntil(
      [&] { return Showing("second.tif", reloaded) && reloaded.id != opened.id && !desktop.IsViewable(opened.id); },
      kWindowMs))
      << box.Log();
  EXPECT_TRUE(pldtest::PumpUntil([&] { return desktop.ActiveWindow() == reloaded.id; }, kWindowMs))
      << "active: \"" << desktop.ActiveName() << "\"";
  EXPECT_EQ(Rank("second.tif"), 0);
  logWindowStaysBehind();
  ExpectSliceStepReaches("second.tif", "Reload");
}

// A viewer with labels, whose volume view builds the label surfaces of each time point under a
// busy message: its time steps leave the keys in its views, whether they came from the browsing
// range's dialog or from the keys themselves, with the volume view hidden or open.
TEST_F(KeyboardOnADesktop, LabelledViewerKeepsTheKeysWhenItsTimeMoves) {
  std::vector<std::string> args;
  for (int t = 0; t < 4; ++t) {
    const std::string image = box.workDir + "/cells" + std::to_string(t) + ".tif";
    const std::string labels = box.workDir + "/labels" + std::to_string(t) + ".tif";
    apptest::WriteImage<unsigned short>(image, 90, 80, 20);
    apptest::WriteImage<unsigned char>(labels, 90, 80, 20);
    args.push_back(image);
    args.push_back(labels);
  }
  // Files without an option: the open dialog lists them, each image followed by its labels.
  program = box.Start(args, box.root);
  ASSERT_GT(program, 0);
  XWindow dialog;
  ASSERT_TRUE(Find("Open files...", dialog)) << box.Log();
  ASSERT_TRUE(WaitActive("Open files..."));
  Steady("Open files...");
  ASSERT_TRUE(Find("Open files...", dialog));  // where it is now: it is placed again once shown
  ChooseScalarAndOverlayAndConfirm(dialog);
  ASSERT_TRUE(Gone("Open files..."));
  ASSERT_TRUE(WaitActive("cells0.tif")) << box.Log();

  // The volume view opened once and closed through the window manager.
  ASSERT_TRUE(keys.Key("v"));
  ASSERT_TRUE(WaitActive("Volume visualization")) << box.Log();
  // Once its data is in: a close asked for while the hand-over keeps the windows disabled is lost.
  // A starved program may look idle before that, so the close is asked for again while the view
  // stays the active window.
  WaitUntilFilled();
  ASSERT_TRUE(WaitActive("Volume visualization")) << "active: \"" << desktop.ActiveName() << "\"";
  ASSERT_TRUE(pldtest::PumpUntil(
      [&] {
        if (desktop.ActiveName() == "Volume visualization") keys.Key("F4", {"alt"});
        return Within([&] { return !Shown("Volume visualization"); }, 5000);
      },
      kWindowMs));
  ClickIntoXY("cells0.tif");

  // Sequence > Set browsing range, from 1: the time point moves there.
  ASSERT_TRUE(keys.Key("s", {"alt"}));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(keys.Key("Down"));  // Browse forward .. Set browsing range
  ASSERT_TRUE(keys.Key("Return"));
  ASSERT_TRUE(WaitActive("Set Range"));
  ASSERT_TRUE(keys.Key("a", {"ctrl"}));
  ASSERT_TRUE(keys.Type("1"));
  ASSERT_TRUE(keys.Key("Return"));
  ASSERT_TRUE(Gone("Set Range"));
  ASSERT_TRUE(WaitActive("cells1.tif")) << "active: \"" << desktop.ActiveName() << "\"";
  ExpectSliceStepReaches("cells1.tif", "Set browsing range");
  ExpectTimeStep("KP_Add", "cells2.tif");
  ExpectTimeStep("Home", "cells1.tif");

  // The volume view open beside the viewer: every time step builds surfaces.
  ASSERT_TRUE(keys.Key("v"));
  ASSERT_TRUE(WaitActive("Volume visualization")) << box.Log();
  ClickIntoXY("cells1.tif");
  ExpectTimeStep("KP_Add", "cells2.tif");
  ExpectTimeStep("KP_Add", "cells3.tif");
  ExpectTimeStep("minus", "cells2.tif");
  ExpectSliceStepReaches("cells2.tif", "time steps with the volume view open");
}

// XZ had the keys: the volume view and each dialog of the viewer give them back to XZ, not to
// the XY view, and a chooser opened from a dialog gives them back to that dialog.
TEST_F(KeyboardOnADesktop, TheViewThatHadTheKeysGetsThemBack) {
  const std::string image = box.workDir + "/rows.tif";
  WriteRowsImage(image, 120, 60, 40);
  ASSERT_GT(box.Start({"-seq", image}, box.root), 0);
  XWindow w;
  ASSERT_TRUE(Find("rows.tif", w)) << box.Log();
  ASSERT_TRUE(WaitActive("rows.tif")) << box.Log();
  ClickIntoXZ("rows.tif");
  ExpectSliceStepReaches("rows.tif", "a click into XZ", true);

  OpenAndEscape("v", {}, "Volume visualization");
  ExpectSliceStepReaches("rows.tif", "the volume view", true);

  // The volume view again, then back to the viewer through its title bar, not through a view: the
  // hand-over disabled the viewer meanwhile, which makes the toolkit forget where its keys were.
  ASSERT_TRUE(keys.Key("v"));
  ASSERT_TRUE(WaitActive("Volume visualization"));
  Steady("Volume visualization");
  ASSERT_TRUE(Find("rows.tif", w));
  ASSERT_TRUE(desktop.Click(w.x + w.width / 2, w.y - 6));
  ASSERT_TRUE(WaitActive("rows.tif"));
  ExpectSliceStepReaches("rows.tif", "the viewer's title bar", true);
  OpenAndEscape("v", {}, "Volume visualization");

  const struct {
    const char* key;
    std::vector<std::string> modifiers;
    const char* title;
  } dialogs[] = {
      {"5", {"alt"}, "Adjust Levels"}, {"6", {"alt"}, "Adjust Thresholds"}, {"p", {"ctrl"}, "Screen options dialog"}};
  for (const auto& d : dialogs) {
    OpenAndEscape(d.key, d.modifiers, d.title);
    ExpectSliceStepReaches("rows.tif", d.title, true);
  }

  // Mapping > Set image range, through the menu's keys.
  ASSERT_TRUE(keys.Key("m", {"alt"}));
  ASSERT_TRUE(keys.Key("g"));
  ASSERT_TRUE(WaitActive("Set Range")) << "active: \"" << desktop.ActiveName() << "\"";
  Steady("Set Range");
  ASSERT_TRUE(keys.Key("Escape"));
  ASSERT_TRUE(Gone("Set Range"));
  ExpectSliceStepReaches("rows.tif", "Set image range", true);

  // The pointer's colour chooser of the preferences: the keys go back to the preferences, whose
  // Escape then gives them to XZ.
  ASSERT_TRUE(keys.Key("p", {"ctrl"}));
  ASSERT_TRUE(WaitActive("Screen options dialog"));
  XWindow prefs;
  ASSERT_TRUE(Find("Screen options dialog", prefs));
  Steady("Screen options dialog");
  ASSERT_TRUE(ClickPointerColourButton(prefs));
  ASSERT_TRUE(pldtest::PumpUntil(
      [&] {
        const std::string active = desktop.ActiveName();
        return !active.empty() && active != "Screen options dialog";
      },
      kWindowMs))
      << "no colour chooser";
  const std::string chooser = desktop.ActiveName();
  Steady(chooser);
  ASSERT_TRUE(keys.Key("Escape"));
  ASSERT_TRUE(Gone(chooser));
  EXPECT_TRUE(WaitActive("Screen options dialog")) << "active: \"" << desktop.ActiveName() << "\"";
  ASSERT_TRUE(keys.Key("Escape"));
  ASSERT_TRUE(Gone("Screen options dialog"));
  ExpectSliceStepReaches("rows.tif", "the colour chooser of the preferences", true);
}

// The volume view of viewer A, then a click on viewer B, then one on the volume view: Escape
// gives the keys to B, where the user worked last, not to A, whose view it shows.
TEST_F(KeyboardOnADesktop, TheVolumeViewGivesTheKeysToTheViewerUsedLast) {
  const std::string a = box.workDir + "/first.tif", b = box.workDir + "/second.tif";
  apptest::WriteImage<unsigned short>(a, 120, 100, 24);
  apptest::WriteImage<unsigned short>(b, 100, 90, 20);
  ASSERT_GT(box.Start({"-seq", a}, box.root), 0);
  XWindow w, view;
  ASSERT_TRUE(Find("first.tif", w)) << box.Log();
  ASSERT_TRUE(WaitActive("first.tif")) << box.Log();
  ASSERT_TRUE(keys.Key("v"));
  ASSERT_TRUE(Find("Volume visualization", view)) << box.Log();
  ASSERT_TRUE(WaitActive("Volume visualization"));
  ASSERT_GT(box.Start({"-seq", b}, box.root), 0);
  ASSERT_TRUE(Find("second.tif", w)) << box.Log();
  ClickIntoXY("second.tif");

  // A point of the volume view's title that the second viewer does not cover.
  ASSERT_TRUE(Find("Volume visualization", view));
  const wxRect outer = desktop.OuterRect(view), covered = desktop.OuterRect(w);
  wxPoint at(-1, -1);
  for (int x = outer.x + 40; x < outer.GetRight() - 100 && at.x < 0; x += 10)
    if (!covered.Contains(x, outer.y + 8)) at = wxPoint(x, outer.y + 8);
  ASSERT_GE(at.x, 0) << "the volume view's title is covered";
  ASSERT_TRUE(desktop.Click(at.x, at.y));
  ASSERT_TRUE(WaitActive("Volume visualization"));
  ASSERT_TRUE(keys.Key("Escape"));
  ASSERT_TRUE(Gone("Volume visualization"));
  EXPECT_TRUE(WaitActive("second.tif")) << "active: \"" << desktop.ActiveName() << "\"";
  ExpectSliceStepReaches("second.tif", "the volume view of the other viewer");
}

// Viewer B closed by the window manager's close (it is destroyed, not only hidden) while another
// program was used after viewer A: the keys go back to A, to its XZ view, not to the program the
// window manager picks.
TEST_F(KeyboardOnADesktop, ClosingAViewerGivesTheKeysToTheViewerUsedBefore) {
  StartWithXZ("rows.tif");
  std::unique_ptr<apptest::OtherProgram> other;
  StartOtherProgram(other);
  const std::string b = box.workDir + "/second.tif";
  apptest::WriteImage<unsigned short>(b, 100, 90, 20);
  ASSERT_GT(box.Start({"-seq", b}, box.root), 0);
  XWindow w;
  ASSERT_TRUE(Find("second.tif", w)) << box.Log();
  ClickIntoXY("second.tif");
  ASSERT_TRUE(keys.Key("F4", {"alt"}));
  ASSERT_TRUE(Gone("second.tif"));
  EXPECT_TRUE(WaitActive("rows.tif")) << "active: \"" << desktop.ActiveName() << "\"";
  ExpectSliceStepReaches("rows.tif", "viewer B closed", true);
}

// The volume view or a modal dialog of the viewer, each reached through its title bar after
// another program was used, gives the keys back to the viewer's XZ view, not to the program.
TEST_F(KeyboardOnADesktop, TheViewerGetsTheKeysBackPastAnotherProgram) {
  StartWithXZ("rows.tif");
  std::unique_ptr<apptest::OtherProgram> other;
  StartOtherProgram(other);
  ClickIntoXZ("rows.tif");
  const struct {
    const char* key;
    std::vector<std::string> modifiers;
    const char* title;
  } windows[] = {{"v", {}, "Volume visualization"}, {"s", {"ctrl"}, "Save 3D image data as..."}};
  for (const auto& w : windows) {
    SCOPED_TRACE(w.title);
    ASSERT_TRUE(keys.Key(w.key, w.modifiers));
    ASSERT_TRUE(WaitActive(w.title)) << box.Log();
    Steady(w.title);
    ClickTitle("xmessage");
    ClickTitle(w.title);
    ASSERT_TRUE(keys.Key("Escape"));
    ASSERT_TRUE(Gone(w.title));
    EXPECT_TRUE(WaitActive("rows.tif")) << "active: \"" << desktop.ActiveName() << "\"";
    ExpectSliceStepReaches("rows.tif", w.title, true);
  }
}

// Another program has the keys when a window of ours that had them last goes (closed from a task
// bar): the keys stay with the program.
TEST_F(KeyboardOnADesktop, AnotherProgramKeepsTheKeysWhenOurWindowGoes) {
  StartWithXZ("rows.tif");
  ASSERT_TRUE(keys.Key("v"));
  ASSERT_TRUE(WaitActive("Volume visualization")) << box.Log();
  XWindow view;
  ASSERT_TRUE(Find("Volume visualization", view));
  Steady("Volume visualization");
  std::unique_ptr<apptest::OtherProgram> other;
  StartOtherProgram(other);
  ASSERT_TRUE(keys.AskToClose(view.id));
  ASSERT_TRUE(Gone("Volume visualization"));
  ASSERT_TRUE(apptest::WaitUntilSettled(program, kLargeHandOverMs));
  EXPECT_EQ(desktop.ActiveName(), "xmessage");
}

// Another program, clicked or started while the volume view is being filled, keeps the keys once
// that is done.
TEST_F(KeyboardOnADesktop, AnotherProgramPickedDuringALongHandOverKeepsTheKeys) {
  StartWithLargeStack();
  for (bool started : {false, true}) {
    SCOPED_TRACE(started ? "started" : "clicked");
    // In the corner that the viewer, as large as the screen allows, leaves free.
    std::unique_ptr<apptest::OtherProgram> other;
    if (!started) StartOtherProgram(other, "-0-0");
    ClickIntoXY("big.tif");
    // Only where the other program runs already: it is clicked, not started.
    const wxPoint title = started ? wxPoint(-1, -1) : TitlePoint("xmessage");
    ASSERT_TRUE(started || title.x >= 0) << "the other program's title is covered";
    ASSERT_TRUE(keys.Key("v"));
    // The busy message, a window without a name, shows over the view while it is filled.
    ASSERT_TRUE(pldtest::PumpUntil([&] { return Shown(""); }, 120000)) << box.Log();
    if (started) {
      StartOtherProgram(other, "-0-0");
    } else {
      ASSERT_TRUE(desktop.Click(title.x, title.y));
      ASSERT_TRUE(WaitActive("xmessage")) << "active: \"" << desktop.ActiveName() << "\"";
    }
    WaitUntilFilled();
    EXPECT_EQ(desktop.ActiveName(), "xmessage");
  }
}

// The log window, clicked at once after V, before the volume view is up, keeps the keys: the
// user's pick stands from the moment the command starts.
TEST_F(KeyboardOnADesktop, AWindowPickedRightAfterTheCommandKeepsTheKeys) {
  StartWithLargeStack();
  XWindow w;
  ClickIntoXY("big.tif");
  const wxPoint title = LogTitlePoint();
  ASSERT_GE(title.x, 0) << "the log window's title is covered";
  ASSERT_TRUE(keys.Key("v"));
  ASSERT_TRUE(desktop.Click(title.x, title.y));
  WaitUntilBusyAndFilled();
  ASSERT_TRUE(Find("Volume visualization", w)) << box.Log();
  // The window manager may grant the give-back only now.
  EXPECT_TRUE(WaitActive("Pallidor")) << "active: \"" << desktop.ActiveName() << "\"";
  ASSERT_TRUE(apptest::WaitUntilSettled(program, kLargeHandOverMs));
  EXPECT_EQ(desktop.ActiveName(), "Pallidor");
}

// The viewer, picked through its title bar while its volume view is still being filled, keeps the
// keys once that is done.
TEST_F(KeyboardOnADesktop, AWindowPickedDuringALongHandOverKeepsTheKeys) {
  wxPoint title;
  ASSERT_NO_FATAL_FAILURE(StartFillingTheLargeView(title));
  ASSERT_TRUE(desktop.Click(title.x, title.y));
  ASSERT_TRUE(WaitActive("big.tif")) << "active: \"" << desktop.ActiveName() << "\"";
  WaitUntilFilled();
  EXPECT_EQ(desktop.ActiveName(), "big.tif");
  ExpectSliceStepReaches("big.tif", "picked during the hand-over");
}

// The viewer, picked while the window manager lags behind the program, keeps the keys. The window
// manager is held from the click until the view's data is in: the program, which does not know of
// the pick yet, must not ask it again to activate the view it takes for active, or that ask is
// granted after the pick.
TEST_F(KeyboardOnADesktop, APickTheWindowManagerLearnsLateKeepsTheKeys) {
  wxPoint title;
  ASSERT_NO_FATAL_FAILURE(StartFillingTheLargeView(title));
  const std::string busy = desktop.ClientId("");
  ASSERT_TRUE(WaitActive("Volume visualization")) << "active: \"" << desktop.ActiveName() << "\"";
  {
    struct Held {
      const apptest::ManagedDisplay& wm;
      ~Held() { wm.HoldWindowManager(false); }
    } held{desktop};
    desktop.HoldWindowManager(true);
    ASSERT_TRUE(desktop.Click(title.x, title.y));
    // The busy window goes without the window manager; what the program asks as it goes waits.
    ASSERT_TRUE(pldtest::PumpUntil([&] { return !desktop.IsViewable(busy); }, kLargeHandOverMs));
    ASSERT_TRUE(apptest::WaitUntilSettled(program, kLargeHandOverMs));
  }
  EXPECT_TRUE(WaitActive("big.tif")) << "active: \"" << desktop.ActiveName() << "\"";
  WaitUntilFilled();
  EXPECT_EQ(desktop.ActiveName(), "big.tif");
  ExpectSliceStepReaches("big.tif", "picked while the window manager lagged");
}

// V pressed while the program is held, the other program clicked before the program goes on: it
// shows the volume view and would ask for it, knowing nothing of the click yet. The X server
// knows: the view comes up without taking the keys, and no ask takes them.
TEST_F(KeyboardOnADesktop, AClickOnAnotherProgramTheProgramHasNotReadKeepsTheKeys) {
  ASSERT_NO_FATAL_FAILURE(StartWithSmallStack());
  XWindow w;
  std::unique_ptr<apptest::OtherProgram> other;
  ASSERT_NO_FATAL_FAILURE(StartOtherProgram(other, "-0-0"));
  const wxPoint title = TitlePoint("xmessage");
  ASSERT_GE(title.x, 0) << "the other program's title is covered";
  ASSERT_NO_FATAL_FAILURE(ClickIntoXY("cells.tif"));
  {
    apptest::Stopped held(program);
    ASSERT_TRUE(held.ok());
    ASSERT_TRUE(keys.Key("v"));
    ASSERT_TRUE(desktop.Click(title.x, title.y));
    ASSERT_TRUE(WaitActive("xmessage"));
  }
  ASSERT_TRUE(Find("Volume visualization", w)) << box.Log();
  ASSERT_TRUE(apptest::WaitUntilSettled(program, kLargeHandOverMs));
  ExpectTheOtherProgramHasTheKeys(*other);
}

// While the volume view is filled, the user picks the log window and then the view again: the last
// pick stands, the view ends active with the keys.
TEST_F(KeyboardOnADesktop, TheUsersLastPickStands) {
  ASSERT_NO_FATAL_FAILURE(StartWithLargeStack());
  ASSERT_NO_FATAL_FAILURE(ClickIntoXY("big.tif"));
  const wxPoint log = LogTitlePoint();
  ASSERT_GE(log.x, 0) << "the log window's title is covered";
  ASSERT_TRUE(keys.Key("v"));
  XWindow view;
  ASSERT_TRUE(Find("Volume visualization", view)) << box.Log();
  ASSERT_TRUE(WaitActive("Volume visualization")) << box.Log();
  ASSERT_TRUE(Await("a busy message", [&] { return Shown(""); }, kLargeHandOverMs)) << box.Log();
  const wxPoint title = TitlePoint("Volume visualization");
  ASSERT_GE(title.x, 0) << "the view's title is covered";
  {
    // Both picks reach the program together, while it fills the view.
    apptest::Stopped held(program);
    ASSERT_TRUE(held.ok());
    ASSERT_TRUE(desktop.Click(log.x, log.y));
    ASSERT_TRUE(WaitActive("Pallidor"));
    ASSERT_TRUE(desktop.Click(title.x, title.y));
    ASSERT_TRUE(WaitActive("Volume visualization"));
  }
  WaitUntilFilled();
  EXPECT_EQ(desktop.ActiveName(), "Volume visualization");
  const std::vector<std::uint32_t> shown = Steady("Volume visualization");
  ASSERT_TRUE(keys.Key("Up"));
  Await("Up to reach the volume view", [&] { return Picture("Volume visualization") != shown; });
}

// V with the volume view open behind the viewer brings the view up with the keys: it is not mapped
// again, so only the program's ask raises it.
TEST_F(KeyboardOnADesktop, VWithTheViewOpenBringsItUp) {
  StartWithXZ("rows.tif");
  ASSERT_TRUE(keys.Key("v"));
  ASSERT_TRUE(WaitActive("Volume visualization")) << box.Log();
  Steady("Volume visualization");
  ASSERT_NO_FATAL_FAILURE(ClickIntoXZ("rows.tif"));
  ASSERT_TRUE(apptest::WaitUntilSettled(program, kLargeHandOverMs));
  ASSERT_TRUE(keys.Key("v"));
  EXPECT_TRUE(WaitActive("Volume visualization"));
  const std::vector<std::uint32_t> shown = Steady("Volume visualization");
  ASSERT_TRUE(keys.Key("Up"));
  Await("Up to reach the volume view", [&] { return Picture("Volume visualization") != shown; });
}

// V with the view open asks the window manager to activate it, then fills it under a busy message.
// With the window manager held, the user clicks the viewer after that ask: the end of the busy
// message must not ask again, or that ask is granted after the click.
TEST_F(KeyboardOnADesktop, AnAskNotGrantedYetIsNotSentAgain) {
  const apptest::RootEvents events(desktop.name(), box.root + "/root-events.txt");
  ASSERT_TRUE(events.ok());
  wxPoint title;
  ASSERT_NO_FATAL_FAILURE(StartFillingTheLargeView(title));
  WaitUntilFilled();
  // The watcher listens: it saw the windows mapped.
  ASSERT_TRUE(Await("the event watcher", [&] { return events.Count("MapNotify") > 0; }));
  ASSERT_NO_FATAL_FAILURE(ClickIntoXY("big.tif"));
  ASSERT_TRUE(apptest::WaitUntilSettled(program, kLargeHandOverMs));
  title = TitlePoint("big.tif");
  ASSERT_GE(title.x, 0) << "the viewer's title is covered";
  const char* const activate = "(_NET_ACTIVE_WINDOW)";
  const char* const destroyed = "DestroyNotify";
  const size_t asks = events.Count(activate), gone = events.Count(destroyed);
  {
    struct Held {
      const apptest::ManagedDisplay& wm;
      ~Held() { wm.HoldWindowManager(false); }
    } held{desktop};
    desktop.HoldWindowManager(true);
    ASSERT_TRUE(keys.Key("v"));
    ASSERT_TRUE(Await("the ask for the view", [&] { return events.Count(activate) > asks; }, kLargeHandOverMs));
    ASSERT_TRUE(desktop.Click(title.x, title.y));
    // The busy message went, and what its end asks went out with it.
    ASSERT_TRUE(Await("the busy message to go", [&] { return events.Count(destroyed) > gone; }, kLargeHandOverMs));
    ASSERT_TRUE(apptest::WaitUntilSettled(program, kLargeHandOverMs));
  }
  EXPECT_TRUE(WaitActive("big.tif"));
  ASSERT_TRUE(apptest::WaitUntilSettled(program, kLargeHandOverMs));
  EXPECT_EQ(desktop.ActiveName(), "big.tif");
  ExpectSliceStepReaches("big.tif", "clicked after the ask");
}

// A wait of the fixture that times out fails the test; one that asks for absence does not.
TEST_F(KeyboardOnADesktop, AWaitThatTimesOutFailsTheTest) {
  std::unique_ptr<apptest::OtherProgram> other;
  ASSERT_NO_FATAL_FAILURE(StartOtherProgram(other));
  XWindow w;
  const struct {
    const char* what;
    std::function<void()> wait;
  } waits[] = {
      {"Find", [&] { Find("no such window", w, 300); }},
      {"WaitActive", [&] { WaitActive("no such window", 300); }},
      {"Gone", [&] { Gone("xmessage", 300); }},
      {"Await", [&] { Await("nothing", [] { return false; }, 300); }},
  };
  for (const auto& c : waits) {
    SCOPED_TRACE(c.what);
    EXPECT_NONFATAL_FAILURE(c.wait(), "in vain");
  }
  EXPECT_FALSE(Within([] { return false; }, 300));
}

}  // namespace
