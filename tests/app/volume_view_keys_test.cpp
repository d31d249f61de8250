// The volume view under a window manager, driven by real keys: it takes the keyboard when V
// opens it, and when V raises it again, whether or not the viewer's info frame is open.
#include <gtest/gtest.h>
#include <wx/stopwatch.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <dlfcn.h>

#include "gui_test.h"
#include "program_fixture.h"
#include "test_images.h"

// Types and macros only; the functions are looked up at run time. Last: its macros clash.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using apptest::XWindow;

// Real input and screen reads on the desktop's display through XTEST; the X libraries come with
// the toolkit and are loaded at run time.
class DesktopInput {
 public:
  explicit DesktopInput(const std::string& display) : name(display) {
    void* const x11 = dlopen("libX11.so.6", RTLD_NOW);
    void* const xtst = dlopen("libXtst.so.6", RTLD_NOW);
    if (!x11 || !xtst) return;
    open = reinterpret_cast<decltype(open)>(dlsym(x11, "XOpenDisplay"));
    close = reinterpret_cast<decltype(close)>(dlsym(x11, "XCloseDisplay"));
    sync = reinterpret_cast<decltype(sync)>(dlsym(x11, "XSync"));
    keysym = reinterpret_cast<decltype(keysym)>(dlsym(x11, "XStringToKeysym"));
    keycode = reinterpret_cast<decltype(keycode)>(dlsym(x11, "XKeysymToKeycode"));
    root = reinterpret_cast<decltype(root)>(dlsym(x11, "XDefaultRootWindow"));
    image = reinterpret_cast<decltype(image)>(dlsym(x11, "XGetImage"));
    fakeKey = reinterpret_cast<decltype(fakeKey)>(dlsym(xtst, "XTestFakeKeyEvent"));
    fakeButton = reinterpret_cast<decltype(fakeButton)>(dlsym(xtst, "XTestFakeButtonEvent"));
    fakeMotion = reinterpret_cast<decltype(fakeMotion)>(dlsym(xtst, "XTestFakeMotionEvent"));
    if (open && close && sync && keysym && keycode && root && image && fakeKey && fakeButton && fakeMotion)
      x = open(display.c_str());
  }
  ~DesktopInput() {
    if (x) close(x);
  }
  DesktopInput(const DesktopInput&) = delete;
  DesktopInput& operator=(const DesktopInput&) = delete;

  bool ok() const { return x != nullptr; }
  // Presses and releases the key of an X keysym name ("v", "Up", "Escape").
  bool Key(const std::string& name) {
    const KeySym sym = x ? keysym(name.c_str()) : NoSymbol;
    const unsigned code = sym == NoSymbol ? 0 : keycode(x, sym);
    if (code == 0) return false;
    const bool sent = fakeKey(x, code, True, 0) && fakeKey(x, code, False, 0);
    sync(x, False);
    return sent;
  }
  // A left click at a point of the screen.
  bool Click(int px, int py) {
    if (!x) return false;
    const bool sent = fakeMotion(x, -1, px, py, 0) && fakeButton(x, 1, True, 0) && fakeButton(x, 1, False, 0);
    sync(x, False);
    return sent;
  }
  // The pixels of a rectangle of the screen as 0xRRGGBB, row by row; empty when unreadable.
  std::vector<std::uint32_t> Pixels(int px, int py, int w, int h) {
    std::vector<std::uint32_t> out;
    if (!x || w <= 0 || h <= 0) return out;
    XImage* shot = image(x, root(x), px, py, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (!shot) return out;
    out.reserve(size_t(w) * size_t(h));
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) out.push_back(std::uint32_t(XGetPixel(shot, c, r) & 0xFFFFFF));
    XDestroyImage(shot);
    return out;
  }
  // The window the window manager made active, as "0x...".
  std::string Active() const {
    std::string out;
    if (FILE* p = ::popen(("xprop -display " + name + " -root _NET_ACTIVE_WINDOW 2>/dev/null").c_str(), "r")) {
      char buf[256];
      while (std::fgets(buf, sizeof buf, p)) out += buf;
      ::pclose(p);
    }
    const size_t hash = out.find("# ");
    if (hash == std::string::npos) return "";
    out = out.substr(hash + 2);
    out.erase(out.find_last_not_of(" \n") + 1);
    return out;
  }

 private:
  std::string name;
  ::Display* (*open)(const char*) = nullptr;
  int (*close)(::Display*) = nullptr;
  int (*sync)(::Display*, Bool) = nullptr;
  KeySym (*keysym)(const char*) = nullptr;
  KeyCode (*keycode)(::Display*, KeySym) = nullptr;
  Window (*root)(::Display*) = nullptr;
  XImage* (*image)(::Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int) = nullptr;
  int (*fakeKey)(::Display*, unsigned, Bool, unsigned long) = nullptr;
  int (*fakeButton)(::Display*, unsigned, Bool, unsigned long) = nullptr;
  int (*fakeMotion)(::Display*, int, int, int, unsigned long) = nullptr;
  ::Display* x = nullptr;
};

class VolumeViewOnADesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(desktop.ok()) << desktop.error;
    ASSERT_TRUE(input.ok()) << "no XTEST on " << desktop.name();
    box.display = desktop.name();
    apptest::WriteImage<unsigned short>(image, 60, 50, 24);
  }

  // The window of that name that the window manager shows, or one with an empty id.
  XWindow Shown(const std::string& name) const {
    const std::vector<std::string> clients = desktop.ClientNames();
    if (std::find(clients.begin(), clients.end(), name) == clients.end()) return {};
    const std::vector<XWindow> windows = desktop.Windows(name);
    return windows.empty() ? XWindow{} : windows[0];
  }
  bool WaitShown(const std::string& name, XWindow& w, long ms = 20000) const {
    return pldtest::PumpUntil(
        [&] {
          w = Shown(name);
          return !w.id.empty();
        },
        ms);
  }
  bool WaitActive(const XWindow& w) {
    return pldtest::PumpUntil([&] { return input.Active() == w.id; }, 10000);
  }
  // A real click on the viewer's title bar (the volume view may cover its views) makes the viewer
  // the active window; again after a second (a window manager may still be framing the window),
  // never sooner (a double click would maximise it).
  bool ActivateViewer(const XWindow& viewer) {
    wxStopWatch sw;
    long clicked = -1000;
    return pldtest::PumpUntil(
        [&] {
          if (input.Active() == viewer.id) return true;
          if (sw.Time() - clicked >= 1000) {
            // Where it is now: a window is mapped before the window manager frames and places it.
            const XWindow now = Shown(viewer.name);
            input.Click(now.x + now.width / 2, now.y - 6);
            clicked = sw.Time();
          }
          return false;
        },
        10000);
  }
  // The window's pixels once they have stopped changing.
  std::vector<std::uint32_t> Settled(const XWindow& w) {
    std::vector<std::uint32_t> last = input.Pixels(w.x, w.y, w.width, w.height);
    int same = 0;
    pldtest::PumpUntil(
        [&] {
          wxMilliSleep(100);
          std::vector<std::uint32_t> now = input.Pixels(w.x, w.y, w.width, w.height);
          same = now == last ? same + 1 : 0;
          last = std::move(now);
          return same >= 3;
        },
        10000);
    return last;
  }
  // Up raises the intensity of the voxels, space switches the mode shown in the status bar: the
  // view's pixels change if it has the keyboard.
  void ExpectKeyReachesTheView(const XWindow& view, const std::string& key) {
    const std::vector<std::uint32_t> before = Settled(view);
    ASSERT_FALSE(before.empty());
    ASSERT_TRUE(input.Key(key));
    EXPECT_TRUE(
        pldtest::PumpUntil([&] { return input.Pixels(view.x, view.y, view.width, view.height) != before; }, 10000))
        << "the view did not take " << key;
  }

  apptest::ManagedDisplay desktop;
  DesktopInput input{desktop.name()};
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
      ASSERT_TRUE(input.Key("i"));
      ASSERT_TRUE(WaitShown("Info frame", infoFrame));
    }

    ASSERT_TRUE(input.Key("v"));
    ASSERT_TRUE(WaitShown("Volume visualization", view)) << box.Log();
    EXPECT_TRUE(WaitActive(view));
    ExpectKeyReachesTheView(view, "Up");
    ExpectKeyReachesTheView(view, "space");
    // Escape closes the view, which only hides it.
    ASSERT_TRUE(input.Key("Escape"));
    EXPECT_TRUE(pldtest::PumpUntil([&] { return Shown(view.name).id.empty(); }, 10000));

    // V from the viewer shows it again, in front and with the keyboard.
    ASSERT_TRUE(ActivateViewer(viewer));
    ASSERT_TRUE(input.Key("v"));
    ASSERT_TRUE(WaitShown("Volume visualization", view));
    EXPECT_TRUE(WaitActive(view));
    ExpectKeyReachesTheView(view, "Up");

    // Raised again from the viewer while it is still open.
    ASSERT_TRUE(ActivateViewer(viewer));
    ASSERT_TRUE(input.Key("v"));
    EXPECT_TRUE(WaitActive(view));
    ExpectKeyReachesTheView(view, "Up");
    box.Kill(program);
    // Its windows go with the connection; the next program's must not be mistaken for them.
    EXPECT_TRUE(pldtest::PumpUntil([&] { return Shown("cells.tif").id.empty(); }, 10000));
  }
}

}  // namespace
