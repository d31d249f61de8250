#pragma once
// Layout of the thresholding dialog. The histogram graph (10004) and the min-max control (10005)
// must exist on the parent before the layout runs; it finds them by id.
#include <wx/defs.h>

class WXDLLIMPEXP_FWD_CORE wxSizer;
class WXDLLIMPEXP_FWD_CORE wxWindow;

namespace pld {

enum ThresholdDialogId {
  ID_THRES_TEXT = 10000,
  ID_THRES_HIST_TYPE = 10001,
  ID_THRES_CHANNEL = 10002,
  ID_THRES_PREVIEW = 10003,
  ID_THRES_HIST_GRAPH = 10004,
  ID_THRES_MINMAX = 10005,
  ID_THRES_RESET = 10006,
};

wxSizer* ThresholdFunc(wxWindow* parent, bool fit, bool setSizer);

}  // namespace pld
