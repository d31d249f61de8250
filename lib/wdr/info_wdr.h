#pragma once
// Layout functions of the viewer's info frame: a notebook with a pixel, an image and a view
// page whose value texts carry the fixed ids below; the canvases find them by id and rewrite
// their labels.
#include <wx/sizer.h>
#include <wx/window.h>

namespace pld {

enum InfoLayoutId {
  ID_INFO_LABEL = 10000,  // every row label; never looked up
  ID_INFO_POSITION_UM = 10001,
  ID_INFO_POSITION_PIX = 10002,
  ID_INFO_ORIGINAL_VALUE = 10003,
  ID_INFO_MAPPED_COLOUR = 10004,
  ID_INFO_COLOUR_SWATCH = 10005,
  ID_INFO_TYPE = 10006,
  ID_INFO_IMAGE_SIZE_PIX = 10007,
  ID_INFO_PIXEL_SIZE_NM = 10008,
  ID_INFO_IMAGE_SIZE_UM = 10009,
  ID_INFO_NOTEBOOK = 10010,
  ID_INFO_BBOX_OFFSET = 10011,
  ID_INFO_BBOX_SIZE = 10012,
  ID_INFO_VISIBLE_OFFSET = 10013,
  ID_INFO_VISIBLE_SIZE = 10014,
  ID_INFO_CUT_POSITION = 10015,
  ID_INFO_OVERLAY_VALUE = 10016,
};

// Each builds its controls as children of parent and returns the top sizer. With setSizer the
// sizer becomes the parent's, and with fit as well it sets the parent's size hints.
wxSizer* MouseInfoFunc(wxWindow* parent, bool fit, bool setSizer);
// The pixel page with an "Overlay value:" row before the mapped colour.
wxSizer* MouseOverlayInfoFunc(wxWindow* parent, bool fit, bool setSizer);
wxSizer* ImageInfoFunc(wxWindow* parent, bool fit, bool setSizer);
wxSizer* ViewInfoFunc(wxWindow* parent, bool fit, bool setSizer);
// The notebook with the pages "Pixel info", "Image info" and "View info".
wxSizer* InfoNotebookFunc(wxWindow* parent, bool fit, bool setSizer);
// The same with the overlay variant of the pixel page.
wxSizer* OverlayInfoNotebookFunc(wxWindow* parent, bool fit, bool setSizer);

}  // namespace pld
