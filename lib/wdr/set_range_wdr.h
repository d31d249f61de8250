#pragma once
// Layout functions of the range dialogs: controls get the fixed ids below.
#include <wx/sizer.h>
#include <wx/window.h>

namespace pld {

enum RangeLayoutId {
  ID_RANGE_TEXT = 10000,
  ID_RANGE_MIN_LIMIT = 10001,
  ID_RANGE_MAX_LIMIT = 10002,
  ID_RANGE_LINE = 10003,
  ID_RANGE_MIN_VALUE = 10004,
  ID_RANGE_MAX_VALUE = 10005,
  // RGB: per channel red / green / blue
  ID_RED_MIN_LIMIT = 10006,
  ID_RED_MAX_LIMIT = 10007,
  ID_RED_MIN_VALUE = 10008,
  ID_RED_MAX_VALUE = 10009,
  ID_RED_APPLY = 10010,
  ID_GREEN_MIN_LIMIT = 10011,
  ID_GREEN_MAX_LIMIT = 10012,
  ID_GREEN_MIN_VALUE = 10013,
  ID_GREEN_MAX_VALUE = 10014,
  ID_GREEN_APPLY = 10015,
  ID_BLUE_MIN_LIMIT = 10016,
  ID_BLUE_MAX_LIMIT = 10017,
  ID_BLUE_MIN_VALUE = 10018,
  ID_BLUE_MAX_VALUE = 10019,
  ID_BLUE_APPLY = 10020,
};

// One range: limits row, Min and Max fields, OK and Cancel. With setSizer the root sizer becomes
// the parent's sizer, and with fit as well the parent's size hints are set from it.
wxSizer* RangeFunc(wxWindow* parent, bool fit, bool setSizer);
// Three channel boxes (red, green, blue), each with its own fields and an apply button.
wxSizer* RGBRangeFunc(wxWindow* parent, bool fit, bool setSizer);

}  // namespace pld
