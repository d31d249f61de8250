#pragma once
// Layout of the About box, its logo, and the program icon that shows the same picture.
#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/sizer.h>
#include <wx/window.h>

namespace brontel {

enum : int {
  ID_ABOUT_LOGO = 10000,
  ID_ABOUT_TEXT = 10001,
  ID_ABOUT_BUILT = 10002,
  ID_ABOUT_LINE = 10003,
  ID_ABOUT_BITMAP = 10004,
};

// The viewer's three panes (yellow XY, green YZ to its right, red XZ below), 32 x 32 pixels,
// 7 opaque colours on a transparent background.
wxImage LogoImage();
wxIcon AppIcon();

}  // namespace brontel

// Builds the About box's controls in parent; with setSizer the top sizer becomes parent's
// sizer, and with callFit too parent is sized to it. Returns the top sizer.
wxSizer* AboutDialogFunc(wxWindow* parent, bool callFit = true, bool setSizer = true);
// The logo for index 0 and ID_ABOUT_BITMAP; a null bitmap for any other index.
wxBitmap AboutBitmapsFunc(size_t index);
