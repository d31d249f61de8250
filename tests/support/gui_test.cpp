#include "gui_test.h"

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/stopwatch.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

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

}  // namespace pldtest
