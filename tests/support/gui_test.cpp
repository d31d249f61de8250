#include "gui_test.h"

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/stopwatch.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include <dlfcn.h>

namespace pldtest {

bool PumpUntil(const std::function<bool()>& pred, long ms) {
  wxStopWatch sw;
  for (;;) {
    wxTheApp->Yield(true);
    if (pred()) return true;
    if (sw.Time() > ms) return pred();
    wxMilliSleep(1);
  }
}

void Pump(long ms) {
  PumpUntil([] { return false; }, ms);
}

wxImage Screenshot(wxWindow* win) {
  const wxSize sz = win->GetClientSize();
  wxBitmap bmp(sz.x > 0 ? sz.x : 1, sz.y > 0 ? sz.y : 1);
  {
    wxMemoryDC mem(bmp);
    wxClientDC client(win);
    mem.Blit(0, 0, bmp.GetWidth(), bmp.GetHeight(), &client, 0, 0);
  }
  return bmp.ConvertToImage();
}

void DestroyAllTopLevels() {
  for (wxWindow* w : wxTopLevelWindows) w->Destroy();
  PumpUntil([] { return wxTopLevelWindows.empty(); });
}

bool TurnWheel(bool up) {
  // Loaded at run time: the X libraries are there with the toolkit, their headers need not be.
  static void* const x11 = dlopen("libX11.so.6", RTLD_NOW);
  static void* const xtst = dlopen("libXtst.so.6", RTLD_NOW);
  if (!x11 || !xtst) return false;
  using Open = void* (*)(const char*);
  using Fake = int (*)(void*, unsigned, int, unsigned long);
  using Sync = int (*)(void*, int);
  using Close = int (*)(void*);
  const auto open = reinterpret_cast<Open>(dlsym(x11, "XOpenDisplay"));
  const auto sync = reinterpret_cast<Sync>(dlsym(x11, "XSync"));
  const auto close = reinterpret_cast<Close>(dlsym(x11, "XCloseDisplay"));
  const auto fake = reinterpret_cast<Fake>(dlsym(xtst, "XTestFakeButtonEvent"));
  if (!open || !sync || !close || !fake) return false;
  void* display = open(nullptr);
  if (!display) return false;
  const unsigned button = up ? 4 : 5;  // X's wheel buttons
  const bool sent = fake(display, button, 1, 0) && fake(display, button, 0, 0);
  sync(display, 0);
  close(display);
  return sent;
}

}  // namespace pldtest
