#pragma once
// Layout of the screen options dialog: a notebook of five pages. Each function builds its
// controls as children of parent and returns the top sizer; with setSizer the sizer becomes the
// parent's, and with fit as well the parent's size hints follow it.
#include <wx/defs.h>

class WXDLLIMPEXP_FWD_CORE wxSizer;
class WXDLLIMPEXP_FWD_CORE wxWindow;

namespace pld {

enum PreferencesDialogId {
  ID_PREFS_NOTEBOOK = 10000,
  ID_POINTER_TYPE = 10001,
  // The colour swatch and its "Change..." button share this id; a lookup finds the swatch.
  ID_POINTER_COLOUR = 10002,
  ID_PREFS_TEXT = 10003,
  ID_RESOLUTION_X = 10004,
  ID_RESOLUTION_Y = 10005,
  ID_RESOLUTION_Z = 10006,
  ID_ASPECT_X = 10007,
  ID_ASPECT_Y = 10008,
  ID_ASPECT_Z = 10009,
  ID_XY_NAME_LABEL = 10010,
  ID_XY_NAME = 10011,
  ID_XY_CORNER = 10012,
  ID_XY_OFFSET_X = 10013,
  ID_XY_OFFSET_Y = 10014,
  ID_XZ_NAME_LABEL = 10015,
  ID_XZ_NAME = 10016,
  ID_XZ_CORNER = 10017,
  ID_XZ_OFFSET_X = 10018,
  ID_XZ_OFFSET_Y = 10019,
  ID_YZ_NAME_LABEL = 10020,
  ID_YZ_NAME = 10021,
  ID_YZ_CORNER = 10022,
  ID_YZ_OFFSET_X = 10023,
  ID_YZ_OFFSET_Y = 10024,
  // The text colour and font buttons stand on three pages with the same ids.
  ID_TEXT_COLOUR = 10025,
  ID_TEXT_FONT = 10026,
  ID_SCALE_BAR_LENGTH_LABEL = 10027,
  ID_SCALE_BAR_LENGTH = 10028,
  ID_SCALE_BAR_WIDTH_LABEL = 10029,
  ID_SCALE_BAR_WIDTH = 10030,
  ID_SCALE_BAR_COLOUR = 10031,
  ID_SCALE_BAR_CORNER = 10032,
  ID_SCALE_BAR_OFFSET_X = 10033,
  ID_SCALE_BAR_OFFSET_Y = 10034,
  ID_TIME_BAR_LENGTH_LABEL = 10035,
  ID_TIME_BAR_LENGTH = 10036,
  ID_TIME_BAR_WIDTH_LABEL = 10037,
  ID_TIME_BAR_WIDTH = 10038,
  ID_TIME_BAR_COLOUR = 10039,
  ID_TIME_BAR_CORNER = 10040,
  ID_TIME_BAR_OFFSET_X = 10041,
  ID_TIME_BAR_OFFSET_Y = 10042,
};

// The notebook ("Screen", "Cut pointer", "Annotation", "Scale bar", "Time bar") over OK and Cancel.
wxSizer* PreferencesFunc(wxWindow* parent, bool fit, bool setSizer);
wxSizer* ScreenFunc(wxWindow* parent, bool fit, bool setSizer);
wxSizer* CutPointerFunc(wxWindow* parent, bool fit, bool setSizer);
wxSizer* AnnotationFunc(wxWindow* parent, bool fit, bool setSizer);
wxSizer* ScaleBarFunc(wxWindow* parent, bool fit, bool setSizer);
wxSizer* TimeBarFunc(wxWindow* parent, bool fit, bool setSizer);

}  // namespace pld
