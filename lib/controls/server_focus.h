#pragma once
// What the X server holds about the user now, learned in one round trip: which program's window
// has the keys, and when the user last gave input. What the toolkit has learned lags behind it:
// a click on another program reaches the program only once it reads its events again.
#include <cstdint>

namespace pld {

struct ServerFocus {
  bool known = false;          // an X server answered
  bool elsewhere = false;      // a window of another program has the keys
  bool managed = false;        // a window manager names the active window
  bool timesKnown = false;     // the two times below are the server's
  std::uint32_t now = 0;       // the server's time, in milliseconds as its events carry it
  std::uint32_t lastInput = 0;  // the time of the user's last input, on any window
};

// Without an X display (another toolkit back end), or when the server does not answer, nothing is
// known. A window manager names the active window; without one the window with the input focus,
// or under the pointer while the focus follows it, has the keys.
ServerFocus QueryServerFocus();

// Whether server time a comes after b; the times wrap after 49 days.
inline bool ServerTimeAfter(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) > 0; }

}  // namespace pld
