#pragma once
// Real input and screen reads on an X display through the XTEST extension, as a keyboard and a
// mouse would give them; for displays the test process has no toolkit connection to (a display
// with a window manager that a program under test runs on), or for what the toolkit's simulator
// cannot do. The X libraries come with the toolkit and are loaded at run time.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace pldtest {

class XInput {
 public:
  // display: an X display name (":12"); empty for the test's own.
  explicit XInput(const std::string& display = "");
  ~XInput();
  XInput(const XInput&) = delete;
  XInput& operator=(const XInput&) = delete;

  bool ok() const { return m_display != nullptr; }
  // Presses and releases the key of an X keysym name ("Next", "Return", "KP_Enter", "s") while
  // the modifiers ("ctrl", "alt", "shift") are held.
  bool Key(const std::string& keysym, const std::vector<std::string>& modifiers = {});
  // Types text one key at a time, with Shift where a character needs it.
  bool Type(const std::string& text);
  // Presses and releases a mouse button (4 and 5 turn the wheel) where the pointer is.
  bool Button(unsigned button);
  // Moves the pointer to a point of the screen; the server has done so on return.
  bool Move(int x, int y);
  // Asks the window manager to close a window ("0x400003"), as a task bar's close does, whatever
  // window is active.
  bool AskToClose(const std::string& window);
  // Asks the window manager to move a window so that its frame's top-left corner is at (x, y).
  bool AskToMove(const std::string& window, int x, int y);
  // Resizes a window ("0x400003") as another program may: the server does it at once where no
  // window manager runs, else it asks the window manager. The window's own size on the server
  // (without a window manager's frame).
  bool Resize(const std::string& window, int width, int height);
  bool Size(const std::string& window, int& width, int& height);
  // The pixels of a rectangle of the screen as 0xRRGGBB, row by row; empty when it cannot be read.
  std::vector<std::uint32_t> Pixels(int x, int y, int w, int h);

 private:
  bool Press(unsigned keycode, bool down);
  // A message of the window manager's protocol about a window, sent to the root window as the
  // protocol wants; at most five data values.
  bool AskWindowManager(const std::string& window, const char* message, std::initializer_list<long> data);
  void* m_display = nullptr;
};

}  // namespace pldtest
