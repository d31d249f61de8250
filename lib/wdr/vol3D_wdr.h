#pragma once
// Layout functions of the volume view: its menu bar and its help dialog.
#include <wx/menu.h>
#include <wx/sizer.h>

namespace pld {

enum {
  ID_VOLVIS_HELP = 5006,
  ID_VOLVIS_XPLUS = 5007,
  ID_VOLVIS_XMINUS = 5008,
  ID_VOLVIS_YPLUS = 5009,
  ID_VOLVIS_YMINUS = 5010,
  ID_VOLVIS_ZPLUS = 5011,
  ID_VOLVIS_ZMINUS = 5012,
  ID_VOLVIS_WHITE_BACKGROUND = 10002,
  ID_VOLVIS_HIDE_PLANE = 10003,
  ID_VOLVIS_HIDE_BOX = 10004,
  ID_VOLVIS_SAVE_VIEW = 10005,
  ID_VOLVIS_LOAD_VIEW = 10006,
};

// A new menu bar; the caller owns it.
wxMenuBar* VolVisMenuBarFunc();
wxSizer* VolVisHelpFunc(wxWindow* parent, bool callFit, bool setSizer);

}  // namespace pld
