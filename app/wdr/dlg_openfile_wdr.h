#pragma once
// Layouts of the open-files dialog and of its "Downsampling rates" sub-dialog. The dialog binds
// its behaviour through these control ids.
#include <wx/sizer.h>
#include <wx/window.h>

namespace pld {

enum : int {
  ID_OPEN_DIR_TREE = 10000,
  ID_OPEN_CHANGE_DIR = 10001,
  ID_OPEN_ADD = 10002,
  ID_OPEN_LABEL = 10003,  // static texts that are never looked up, in both layouts
  ID_OPEN_SEPARATORS = 10004,
  ID_OPEN_LIST = 10005,
  ID_OPEN_COUNT_LABEL = 10006,
  ID_OPEN_COUNT = 10007,
  ID_OPEN_SELECT = 10008,
  ID_OPEN_EXPRESSION = 10009,
  ID_OPEN_INVERT = 10010,
  ID_OPEN_DESELECT = 10011,
  ID_OPEN_SORT = 10012,
  ID_OPEN_MOVE_FIRST = 10013,
  ID_OPEN_MOVE_SECOND = 10014,
  ID_OPEN_MOVE_THIRD = 10015,
  ID_OPEN_MOVE_UP = 10016,
  ID_OPEN_WHOLE_GROUP = 10017,
  ID_OPEN_MOVE_DOWN = 10018,
  ID_OPEN_REMOVE = 10019,
  ID_OPEN_GROUP_MODE = 10020,
  ID_OPEN_OWN_WINDOW = 10021,
  ID_OPEN_SWAP = 10022,
  ID_OPEN_SAMPLING = 10023,
  ID_SAMPLING_X = 10034,
  ID_SAMPLING_Y = 10035,
  ID_SAMPLING_Z = 10036,
};

// The directory tree's filter choice: supported types, ICS, TIFF and all files, with the
// extensions the image layer knows its formats by.
wxString OpenFileFilter();

}  // namespace pld

// Each builds its controls in parent; with setSizer the top sizer becomes parent's sizer, and
// with callFit too it sets parent's size hints. Returns the top sizer.
wxSizer* OpenSequenceFunc(wxWindow* parent, bool callFit = true, bool setSizer = true);
wxSizer* DownsampleDialogFunc(wxWindow* parent, bool callFit = true, bool setSizer = true);
