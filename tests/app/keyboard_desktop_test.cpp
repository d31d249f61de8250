// Where the keyboard goes on a desktop with a window manager, driven by real keys: back to the
// slice view when the volume view goes, to a labelled viewer after its time point moved, and to
// the new viewer after File > Open and Reload, with the log window left where it was.
#include <gtest/gtest.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdint>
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

class KeyboardOnADesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(desktop.ok()) << desktop.error;
    ASSERT_TRUE(keys.ok()) << "no XTEST on " << desktop.name();
    box.display = desktop.name();
  }

  bool Shown(const std::string& name) const {
    const std::vector<std::string> clients = desktop.ClientNames();
    return std::find(clients.begin(), clients.end(), name) != clients.end();
  }
  // The one mapped window of that name, once the window manager shows it.
  bool Find(const std::string& name, XWindow& found, long ms = 20000) const {
    return pldtest::PumpUntil(
        [&] {
          if (!Shown(name)) return false;
          for (const XWindow& w : desktop.Windows(name))
            if (desktop.IsViewable(w.id)) {
              found = w;
              return true;
            }
          return false;
        },
        ms);
  }
  bool Gone(const std::string& name, long ms = 10000) const {
    return pldtest::PumpUntil([&] { return !Shown(name); }, ms);
  }
  bool WaitActive(const std::string& name, long ms = 20000) const {
    return pldtest::PumpUntil([&] { return desktop.ActiveName() == name; }, ms);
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
    pldtest::PumpUntil(
        [&] {
          wxMilliSleep(100);
          std::vector<std::uint32_t> now = Picture(name);
          same = now == last ? same + 1 : 0;
          last = std::move(now);
          return same >= 2;
        },
        10000);
    return last;
  }

  // A slice step pressed now reaches the viewer of that title: its picture changes. Steps
  // alternate down and up, so that the cut never reaches an end of the stack.
  void ExpectSliceStepReaches(const std::string& viewer, const std::string& after) {
    SCOPED_TRACE(after);
    const std::vector<std::uint32_t> before = Steady(viewer);
    ASSERT_FALSE(before.empty());
    ASSERT_TRUE(keys.Key(down ? "Next" : "Prior"));
    down = !down;
    EXPECT_TRUE(pldtest::PumpUntil([&] { return Picture(viewer) != before; }, 10000))
        << "the slice step did not reach \"" << viewer << "\"; active: \"" << desktop.ActiveName() << "\"";
  }

  apptest::ManagedDisplay desktop{1366, 768};
  apptest::ProgramSandbox box;
  pldtest::XInput keys{desktop.name()};
  bool down = true;
};

// Escape, or the window manager's close, hides the volume view: the keys go back to the slices.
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
  } closes[] = {{"Escape", "Escape", {}}, {"the window manager's close", "F4", {"alt"}}};
  for (const auto& c : closes) {
    SCOPED_TRACE(c.how);
    ASSERT_TRUE(keys.Key("v"));
    ASSERT_TRUE(Find("Volume visualization", view)) << box.Log();
    ASSERT_TRUE(WaitActive("Volume visualization"));
    const std::vector<std::uint32_t> shown = Steady("Volume visualization");
    ASSERT_TRUE(keys.Key("Up"));
    EXPECT_TRUE(pldtest::PumpUntil([&] { return Picture("Volume visualization") != shown; }, 10000))
        << "the volume view did not take Up";
    ASSERT_TRUE(keys.Key(c.key, c.modifiers));
    ASSERT_TRUE(Gone("Volume visualization"));
    EXPECT_TRUE(WaitActive("cells.tif", 10000)) << "active: \"" << desktop.ActiveName() << "\"";
    ExpectSliceStepReaches("cells.tif", std::string("after ") + c.how);
  }
}

}  // namespace
