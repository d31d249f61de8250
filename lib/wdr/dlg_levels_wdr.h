#pragma once
// Layout of the levels dialog. The histogram graph (10004) and the two min-max controls (10005
// input, 10006 output) must exist on the parent before the layout runs; it finds them by id.
#include <wx/defs.h>

class WXDLLIMPEXP_FWD_CORE wxSizer;
class WXDLLIMPEXP_FWD_CORE wxWindow;

namespace pld {

enum LevelsDialogId {
  ID_LEVELS_TEXT = 10000,
  ID_LEVELS_HIST_TYPE = 10001,
  ID_LEVELS_CHANNEL = 10002,
  ID_LEVELS_PREVIEW = 10003,
  ID_LEVELS_HIST_GRAPH = 10004,
  ID_LEVELS_INPUT = 10005,
  ID_LEVELS_OUTPUT = 10006,
  ID_LEVELS_RESET = 10007,
};

wxSizer* LevelsFunc(wxWindow* parent, bool fit, bool setSizer);

namespace detail {
// The rows both levels and thresholding layouts share.
wxSizer* LevelsTopGrid(wxWindow* parent);
wxSizer* LevelsButtonRow(wxWindow* parent, int resetId);
wxSizer* LevelsFinish(wxWindow* parent, wxSizer* root, bool fit, bool setSizer);
}  // namespace detail

}  // namespace pld
