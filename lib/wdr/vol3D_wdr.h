#pragma once
// Layout functions of the volume view: its menu bar and its help dialog.
#include <wx/menu.h>
#include <wx/sizer.h>

namespace pld {

// Menu ids, clear of the toolkit's stock range (wxID_LOWEST to wxID_HIGHEST): an item with a
// stock id gets the stock item's accelerator and icon, and wxID_HELP's F1 would turn the view.
// The six axis ids stay consecutive, in this order: one handler serves them as a range.
enum {
  ID_VOLVIS_WHITE_BACKGROUND = 10002,
  ID_VOLVIS_HIDE_PLANE = 10003,
  ID_VOLVIS_HIDE_BOX = 10004,
  ID_VOLVIS_SAVE_VIEW = 10005,
  ID_VOLVIS_LOAD_VIEW = 10006,
  ID_VOLVIS_HELP = 10007,
  ID_VOLVIS_XPLUS = 10008,
  ID_VOLVIS_XMINUS = 10009,
  ID_VOLVIS_YPLUS = 10010,
  ID_VOLVIS_YMINUS = 10011,
  ID_VOLVIS_ZPLUS = 10012,
  ID_VOLVIS_ZMINUS = 10013,
};

// A new menu bar; the caller owns it.
wxMenuBar* VolVisMenuBarFunc();
wxSizer* VolVisHelpFunc(wxWindow* parent, bool callFit, bool setSizer);

}  // namespace pld
