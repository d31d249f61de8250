#include "gui_test.h"

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/stopwatch.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include "x_input.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <string>

// Types only; the functions are looked up at run time (see TurnWheel). Last: its macros clash.
#include <X11/Xlib.h>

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

namespace {

// The toolkit's own connection to the display, and the X and toolkit calls on it. All are in the
// process already, loaded with the toolkit.
struct Server {
  Server() {
    const auto defaultDisplay = reinterpret_cast<void* (*)()>(dlsym(RTLD_DEFAULT, "gdk_display_get_default"));
    const auto xdisplay = reinterpret_cast<::Display* (*)(void*)>(dlsym(RTLD_DEFAULT, "gdk_x11_display_get_xdisplay"));
    widgetWindow = reinterpret_cast<void* (*)(void*)>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
    xid = reinterpret_cast<::Window (*)(void*)>(dlsym(RTLD_DEFAULT, "gdk_x11_window_get_xid"));
    sync = reinterpret_cast<int (*)(::Display*, int)>(dlsym(RTLD_DEFAULT, "XSync"));
    pending = reinterpret_cast<int (*)(::Display*)>(dlsym(RTLD_DEFAULT, "XPending"));
    attributes = reinterpret_cast<int (*)(::Display*, ::Window, XWindowAttributes*)>(
        dlsym(RTLD_DEFAULT, "XGetWindowAttributes"));
    if (defaultDisplay && xdisplay && defaultDisplay()) x = xdisplay(defaultDisplay());
  }
  // Every request made so far has been handled, and the events it caused are queued.
  void Sync() const {
    if (x && sync) sync(x, 0);
  }
  // Whether events from the server wait to be handled.
  bool Queued() const { return x && pending ? pending(x) > 0 : wxTheApp->Pending(); }
  // Whether the server shows the window: mapped, and so are all its ancestors.
  bool Viewable(wxWindow* top) const {
    if (!x || !widgetWindow || !xid || !attributes) return top->IsShownOnScreen();
    void* gdkWindow = widgetWindow(top->GetHandle());
    if (!gdkWindow) return false;
    XWindowAttributes a;
    return attributes(x, xid(gdkWindow), &a) && a.map_state == IsViewable;
  }

  ::Display* x = nullptr;
  void* (*widgetWindow)(void*) = nullptr;
  ::Window (*xid)(void*) = nullptr;
  int (*sync)(::Display*, int) = nullptr;
  int (*pending)(::Display*) = nullptr;
  int (*attributes)(::Display*, ::Window, XWindowAttributes*) = nullptr;
};

const Server& TheServer() {
  static const Server server;
  return server;
}

}  // namespace

bool PumpUntilIdle(long ms) {
  // The toolkit paints at most once a frame: a paint asked for just after one shows in the
  // queue only when the next frame falls due.
  const long frame = 20;
  wxStopWatch sw, quiet;
  for (;;) {
    TheServer().Sync();
    const bool queued = TheServer().Queued() || wxTheApp->HasPendingEvents();
    wxTheApp->Yield(true);
    if (queued || wxTheApp->ProcessIdle())
      quiet.Start();
    else if (quiet.Time() >= frame)
      return true;
    if (sw.Time() > ms) return false;
    wxMilliSleep(1);
  }
}

bool PumpUntilOnScreen(wxWindow* win, long ms) {
  wxWindow* top = wxGetTopLevelParent(win);
  wxStopWatch sw;
  if (!top || !PumpUntil([top] { return top->IsShown() && TheServer().Viewable(top); }, ms)) return false;
  return PumpUntilIdle(std::max(ms - sw.Time(), 1000L));
}

std::string XidOf(wxWindow* top) {
  const Server& server = TheServer();
  void* gdkWindow = server.widgetWindow && server.xid ? server.widgetWindow(top->GetHandle()) : nullptr;
  if (!gdkWindow) return std::string();
  char id[32];
  std::snprintf(id, sizeof id, "0x%lx", static_cast<unsigned long>(server.xid(gdkWindow)));
  return id;
}

bool MovePointer(const wxPoint& to, long ms) {
  wxUIActionSimulator().MouseMove(to);
  wxStopWatch sw;
  if (!PumpUntil([&] { return wxGetMousePosition() == to; }, ms)) return false;
  return PumpUntilIdle(std::max(ms - sw.Time(), 1000L));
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

int WhitePixels(const wxImage& img) {
  int n = 0;
  for (int i = 0; i < img.GetWidth() * img.GetHeight(); ++i) {
    const unsigned char* p = img.GetData() + 3 * i;
    if (p[0] == 255 && p[1] == 255 && p[2] == 255) ++n;
  }
  return n;
}

int LegPixels(int h, int v, int w) {
  wxBitmap bmp(40 + h, 40 + v);
  {
    wxMemoryDC dc(bmp);
    dc.SetBackground(*wxBLACK_BRUSH);
    dc.Clear();
    dc.SetPen(wxPen(*wxWHITE, w, wxPENSTYLE_SOLID));
    dc.DrawLine(20, 20 + v, 20 + h, 20 + v);
    dc.DrawLine(20, 20 + v, 20, 20);
  }
  return WhitePixels(bmp.ConvertToImage());
}

int WhiteTextPixels(const wxString& text, const wxFont& font, bool upright) {
  wxSize t;
  {
    wxBitmap probe(10, 10);
    wxMemoryDC dc(probe);
    dc.SetFont(font);
    t = dc.GetTextExtent(text);
  }
  wxBitmap bmp(t.x + t.y + 8, t.x + t.y + 8);
  {
    wxMemoryDC dc(bmp);
    dc.SetBackground(*wxBLACK_BRUSH);
    dc.Clear();
    dc.SetFont(font);
    dc.SetTextForeground(*wxWHITE);
    if (upright)
      dc.DrawRotatedText(text, 4, t.x + 4, 90);
    else
      dc.DrawText(text, 4, 4);
  }
  return WhitePixels(bmp.ConvertToImage());
}

void DestroyAllTopLevels() {
  for (wxWindow* w : wxTopLevelWindows) w->Destroy();
  PumpUntil([] { return wxTopLevelWindows.empty(); });
}

bool PressKeyIn(wxWindow* w, const char* keysym, long ms) {
  wxWindow* top = wxGetTopLevelParent(w);
  if (!top || !MovePointer(top->GetScreenRect().GetPosition() + wxPoint(top->GetSize().x / 2, 4), ms)) return false;
  w->SetFocus();
  if (!PumpUntil([w] { return wxWindow::FindFocus() == w; }, ms)) return false;
  return XInput().Key(keysym);
}

bool TurnWheel(bool up) { return XInput().Button(up ? 4 : 5); }  // X's wheel buttons

}  // namespace pldtest
