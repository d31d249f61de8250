#pragma once
// Layout functions of the save dialogs: the view and gallery parameters and the "Sequence
// parameters" block that all three save dialogs carry. Controls get the fixed ids below.
#include <wx/sizer.h>
#include <wx/window.h>

namespace pld {

enum ExportLayoutId {
  ID_VIEW_PROJECTION = 10000,
  ID_VIEW_BORDER_LABEL = 10001,
  ID_VIEW_BORDER = 10002,
  ID_SEQ_SINGLE = 10003,
  ID_SEQ_FIRST_LABEL = 10004,
  ID_SEQ_FIRST = 10005,
  ID_SEQ_LAST_LABEL = 10006,
  ID_SEQ_LAST = 10007,
  ID_SEQ_STEP_LABEL = 10008,
  ID_SEQ_STEP = 10009,
  ID_SEQ_FORMAT_LABEL = 10010,
  ID_SEQ_IMAGES = 10011,
  ID_SEQ_AVI = 10012,
  ID_SEQ_GIF = 10013,
  ID_SEQ_FIELD_LABEL = 10014,
  ID_SEQ_FIELD = 10015,
  ID_GALLERY_COUNT_LABEL = 10016,
  ID_GALLERY_TEXT = 10017,
  ID_GALLERY_FIRST = 10018,
  ID_GALLERY_LAST = 10019,
  ID_GALLERY_STEP = 10020,
  ID_GALLERY_ROWS = 10021,
  ID_GALLERY_COLUMNS = 10022,
  ID_GALLERY_COUNT = 10023,
  ID_GALLERY_SPACING = 10024,
};

// With setSizer the root sizer becomes the parent's sizer, and with fit as well the parent's
// size hints are set from it. Each returns the root sizer.
// The sequence block with OK and Cancel.
wxSizer* ExportSequenceFunc(wxWindow* parent, bool fit, bool setSizer);
// Projection choice and border width, the sequence block, OK and Cancel.
wxSizer* DecorationFunc(wxWindow* parent, bool fit, bool setSizer);
// Slices, grid and spacing, the sequence block, OK and Cancel.
wxSizer* GalleryFunc(wxWindow* parent, bool fit, bool setSizer);

}  // namespace pld
