/*
 * Drives an X display from outside any toolkit. The Xlib and XTEST functions are looked up once,
 * on first use, from the shared libraries. Every XInput method returns false or an empty result
 * unless both libraries and all of their functions were found and the display opened. Key, Type,
 * Button and Move send fake input and then XSync, so the server has handled it on return. The
 * window calls parse a hexadecimal window id and act on it directly or through a client message to
 * the root window. Pixels copies a clipped rectangle of the screen.
 */
#include "x_input.h"

#include <dlfcn.h>

#include <algorithm>

// Types and macros only; the functions are looked up at run time. Last: its macros clash.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace pldtest {

namespace {

// Holds one pointer per X function used; when either library fails to open, the constructor
// returns early and every pointer stays null.
struct XCalls {
  XCalls() {
    void* const x11 = dlopen("libX11.so.6", RTLD_NOW);
    void* const xtst = dlopen("libXtst.so.6", RTLD_NOW);
    if (!x11 || !xtst) return;
    open = reinterpret_cast<::Display* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
    close = reinterpret_cast<int (*)(::Display*)>(dlsym(x11, "XCloseDisplay"));
    sync = reinterpret_cast<int (*)(::Display*, int)>(dlsym(x11, "XSync"));
    keycode = reinterpret_cast<KeyCode (*)(::Display*, KeySym)>(dlsym(x11, "XKeysymToKeycode"));
    keysym = reinterpret_cast<KeySym (*)(const char*)>(dlsym(x11, "XStringToKeysym"));
    keysymOf = reinterpret_cast<KeySym (*)(::Display*, KeyCode, int)>(dlsym(x11, "XKeycodeToKeysym"));
    image = reinterpret_cast<XImage* (*)(::Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int)>(
        dlsym(x11, "XGetImage"));
    fakeKey = reinterpret_cast<int (*)(::Display*, unsigned, int, unsigned long)>(dlsym(xtst, "XTestFakeKeyEvent"));
    fakeButton =
        reinterpret_cast<int (*)(::Display*, unsigned, int, unsigned long)>(dlsym(xtst, "XTestFakeButtonEvent"));
    fakeMotion = reinterpret_cast<int (*)(::Display*, int, int, int, unsigned long)>(dlsym(xtst, "XTestFakeMotionEvent"));
    atom = reinterpret_cast<Atom (*)(::Display*, const char*, int)>(dlsym(x11, "XInternAtom"));
    send = reinterpret_cast<int (*)(::Display*, Window, int, long, XEvent*)>(dlsym(x11, "XSendEvent"));
    resize = reinterpret_cast<int (*)(::Display*, Window, unsigned, unsigned)>(dlsym(x11, "XResizeWindow"));
    attributes = reinterpret_cast<int (*)(::Display*, Window, XWindowAttributes*)>(dlsym(x11, "XGetWindowAttributes"));
  }
  // True only when every lookup succeeded; the XInput constructor opens a display only then, so a
  // non-null m_display means all pointers are set.
  bool ok() const {
    return open && close && sync && keycode && keysym && keysymOf && image && fakeKey && fakeButton && fakeMotion &&
           atom && send && resize && attributes;
  }

  ::Display* (*open)(const char*) = nullptr;
  int (*close)(::Display*) = nullptr;
  int (*sync)(::Display*, int) = nullptr;
  KeyCode (*keycode)(::Display*, KeySym) = nullptr;
  KeySym (*keysym)(const char*) = nullptr;
  KeySym (*keysymOf)(::Display*, KeyCode, int) = nullptr;
  XImage* (*image)(::Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int) = nullptr;
  int (*fakeKey)(::Display*, unsigned, int, unsigned long) = nullptr;
  int (*fakeButton)(::Display*, unsigned, int, unsigned long) = nullptr;
  int (*fakeMotion)(::Display*, int, int, int, unsigned long) = nullptr;
  Atom (*atom)(::Display*, const char*, int) = nullptr;
  int (*send)(::Display*, Window, int, long, XEvent*) = nullptr;
  int (*resize)(::Display*, Window, unsigned, unsigned) = nullptr;
  int (*attributes)(::Display*, Window, XWindowAttributes*) = nullptr;
};

// Built on the first call and shared by every XInput afterwards, so the libraries are opened once
// per process.
const XCalls& X() {
  static const XCalls calls;
  return calls;
}

::Display* D(void* d) { return static_cast<::Display*>(d); }

// The keysym name of a character that is no letter or digit.
std::string NameOf(char c) {
  // Letters and digits are their own keysym names, so they fall through to the default; only the
  // punctuation listed here is renamed.
  switch (c) {
    case '/':
      return "slash";
    case '.':
      return "period";
    case '_':
      return "underscore";
    case '-':
      return "minus";
    case ' ':
      return "space";
    default:
      return std::string(1, c);
  }
}

}  // namespace

XInput::XInput(const std::string& display) {
  // An empty name passes null, which Xlib takes as the DISPLAY environment variable; m_display
  // stays null when the libraries or the display are missing, and ok() reports that.
  if (X().ok()) m_display = X().open(display.empty() ? nullptr : display.c_str());
}

XInput::~XInput() {
  if (m_display) X().close(D(m_display));
}

// A keycode of 0 means no key has the symbol: nothing is sent, the sync still runs, and the result
// is false.
bool XInput::Press(unsigned keycode, bool down) {
  const bool sent = keycode != 0 && X().fakeKey(D(m_display), keycode, down, 0);
  X().sync(D(m_display), 0);
  return sent;
}

bool XInput::Key(const std::string& keysym, const std::vector<std::string>& modifiers) {
  if (!m_display) return false;
  std::vector<unsigned> held;
  bool sent = true;
  for (const std::string& m : modifiers) {
    const KeySym s = m == "ctrl" ? XK_Control_L : m == "alt" ? XK_Alt_L : m == "shift" ? XK_Shift_L : NoSymbol;
    held.push_back(X().keycode(D(m_display), s));
    // Press comes first in the conjunction so every modifier is pressed even after one fails; a
    // name other than the three gives NoSymbol, keycode 0, and only makes the result false.
    sent = Press(held.back(), true) && sent;
  }
  const unsigned code = X().keycode(D(m_display), X().keysym(keysym.c_str()));
  sent = Press(code, true) && Press(code, false) && sent;
  // Modifiers are released in the reverse order of pressing, each one whatever failed before, so
  // none is left held on the display.
  for (auto it = held.rbegin(); it != held.rend(); ++it) sent = Press(*it, false) && sent;
  return sent;
}

bool XInput::Type(const std::string& text) {
  if (!m_display) return false;
  for (char c : text) {
    // Example: 'A' gives keysym A on the key whose first symbol is a, so the comparison below
    // differs and Shift is held; 'a' matches and is typed without it.
    const KeySym s = X().keysym(NameOf(c).c_str());
    const unsigned code = X().keycode(D(m_display), s);
    // Stops at the first character no key produces; the characters before it have already been
    // typed.
    if (code == 0) return false;
    // A character that is not the key's first symbol is typed with Shift.
    if (!Key(NameOf(c),
             X().keysymOf(D(m_display), code, 0) == s ? std::vector<std::string>{} : std::vector<std::string>{"shift"}))
      return false;
  }
  return true;
}

bool XInput::Button(unsigned button) {
  if (!m_display) return false;
  // Down, then up, at the pointer's present position with no delay; the release is skipped if the
  // press failed.
  const bool sent = X().fakeButton(D(m_display), button, 1, 0) && X().fakeButton(D(m_display), button, 0, 0);
  X().sync(D(m_display), 0);
  return sent;
}

bool XInput::Move(int x, int y) {
  if (!m_display) return false;
  // Screen -1 moves the pointer on the screen it is on now.
  const bool sent = X().fakeMotion(D(m_display), -1, x, y, 0);
  X().sync(D(m_display), 0);
  return sent;
}

bool XInput::AskToClose(const std::string& window) {
  // From a pager or task bar.
  return AskWindowManager(window, "_NET_CLOSE_WINDOW", {CurrentTime, 2});
}

bool XInput::AskToMove(const std::string& window, int x, int y) {
  // North-west gravity, x and y given, from a pager or task bar.
  return AskWindowManager(window, "_NET_MOVERESIZE_WINDOW", {NorthWestGravity | (1 << 8) | (1 << 9) | (2 << 12), x, y});
}

bool XInput::Resize(const std::string& window, int width, int height) {
  if (!m_display || width <= 0 || height <= 0) return false;
  ::Display* d = D(m_display);
  // The window id is parsed from hexadecimal text, with or without 0x; the resize call's own
  // result is not checked, so true only means a display and a positive size.
  X().resize(d, std::stoul(window, nullptr, 16), unsigned(width), unsigned(height));
  X().sync(d, 0);
  return true;
}

bool XInput::Size(const std::string& window, int& width, int& height) {
  XWindowAttributes a;
  // XGetWindowAttributes returns zero on failure, and width and height are then left untouched.
  if (!m_display || !X().attributes(D(m_display), std::stoul(window, nullptr, 16), &a)) return false;
  width = a.width;
  height = a.height;
  return true;
}

bool XInput::AskWindowManager(const std::string& window, const char* message, std::initializer_list<long> data) {
  // The client message holds five longs, so more data is refused; unused slots stay zero from the
  // value-initialised event.
  if (!m_display || data.size() > 5) return false;
  ::Display* d = D(m_display);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = std::stoul(window, nullptr, 16);
  e.xclient.message_type = X().atom(d, message, False);
  e.xclient.format = 32;
  std::copy(data.begin(), data.end(), e.xclient.data.l);
  // Sent to the root window with the substructure masks, where a window manager listens for these
  // requests.
  const bool sent =
      X().send(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e) != 0;
  X().sync(d, 0);
  return sent;
}

std::vector<std::uint32_t> XInput::Pixels(int x, int y, int w, int h) {
  std::vector<std::uint32_t> pixels;
  if (!m_display || w <= 0 || h <= 0) return pixels;
  ::Display* d = D(m_display);
  // A rectangle reaching past the screen is an X error, which ends the process.
  const int right = std::min(x + w, DisplayWidth(d, DefaultScreen(d))),
            bottom = std::min(y + h, DisplayHeight(d, DefaultScreen(d)));
  // Example on a 1920-wide screen: x = -10, w = 50 gives right = 40, then x = 0 and w = 40; x =
  // 1900, w = 50 gives right = 1920 and w = 20.
  x = std::max(x, 0);
  y = std::max(y, 0);
  w = right - x;
  h = bottom - y;
  // A rectangle wholly off the screen is empty by now and yields no pixels.
  if (w <= 0 || h <= 0) return pixels;
  XImage* shot = X().image(d, DefaultRootWindow(d), x, y, w, h, AllPlanes, ZPixmap);
  if (!shot) return pixels;
  // Only the low 24 bits of each pixel are kept, read as 0xRRGGBB, one row after another.
  pixels.reserve(static_cast<size_t>(w) * h);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) pixels.push_back(static_cast<std::uint32_t>(XGetPixel(shot, i, j) & 0xFFFFFF));
  // The image is freed before returning; its pixels have been copied out.
  XDestroyImage(shot);
  return pixels;
}

}  // namespace pldtest
