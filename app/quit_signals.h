#pragma once
// SIGINT, SIGTERM and SIGHUP end the first instance as Quit does. The handler only notes the
// signal and writes a byte to a pipe that the event loop watches; the quit runs from there.
// An instance whose event loop does not get to it (it hangs) still ends: on a second signal,
// or when it has not ended a few seconds after the first, the process removes its lock and
// socket and dies of the signal as it would have without a handler.
#include <wx/string.h>

#include <functional>

namespace brontel {

// How long the event loop has to end the program after a quit signal.
constexpr unsigned kQuitGraceSeconds = 5;

// Installs the handlers; onQuit runs once on the GUI thread when the first signal arrives.
void CatchQuitSignals(const wxString& socketPath, const wxString& lockPath, std::function<void()> onQuit);
// Whether a quit signal has arrived.
bool QuitSignalled();
// The event loop now removes the lock and socket itself: a later fallback must not, since a
// new instance may own files at those paths by then.
void QuitFilesReleased();
// The program ends on its own: no fallback any more.
void QuitSignalsDone();

}  // namespace brontel
