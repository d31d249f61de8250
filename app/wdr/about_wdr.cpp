/*
 * Draws the program's 32 by 32 logo from filled rectangles on a transparent image and builds the
 * About box's sizer tree around it. The same picture serves as the window icon through AppIcon and
 * as the box's bitmap through AboutBitmapsFunc. AboutDialogFunc only creates controls and sizers
 * in parent; attaching the sizer and fitting parent happen only when its flags ask for them.
 */
#include "wdr/about_wdr.h"

#include <wx/button.h>
#include <wx/font.h>
#include <wx/statbmp.h>
#include <wx/statline.h>
#include <wx/stattext.h>

namespace brontel {

namespace {

struct Rgb {
  unsigned char r, g, b;
};
constexpr Rgb kBlack{0x00, 0x00, 0x00};
constexpr Rgb kYellow{0xEF, 0xE7, 0x00};
constexpr Rgb kGreen{0x00, 0xE3, 0x00};
constexpr Rgb kRed{0xD3, 0x00, 0x00};
constexpr Rgb kDarkBlue{0x02, 0x00, 0x52};
constexpr Rgb kBlue{0x00, 0x00, 0x9D};
constexpr Rgb kLightBlue{0x00, 0x4C, 0xE8};

// Every pixel of the w by h rectangle at x, y gets colour c and full opacity. Nothing checks
// bounds, so callers must keep rectangles inside the image.
void Fill(wxImage& img, int x, int y, int w, int h, Rgb c) {
  for (int j = y; j < y + h; ++j)
    for (int i = x; i < x + w; ++i) {
      img.SetRGB(i, j, c.r, c.g, c.b);
      img.SetAlpha(i, j, wxIMAGE_ALPHA_OPAQUE);
    }
}

// A pane with its bevel: dark blue on top and left, lighter blue on bottom and right.
void Pane(wxImage& img, int x, int y, int innerW, int innerH, Rgb c) {
  // The light fill covers innerW+2 by innerH+2. The dark strips are one pixel short of it, so
  // light blue stays on the bottom and right edges. For 5, 5 with 12 by 12, the block spans 5 to
  // 18 and the colour 6 to 17.
  Fill(img, x, y, innerW + 2, innerH + 2, kLightBlue);
  Fill(img, x, y, innerW + 1, 1, kDarkBlue);
  Fill(img, x, y, 1, innerH + 1, kDarkBlue);
  Fill(img, x + 1, y + 1, innerW, innerH, c);
}

}  // namespace

wxImage LogoImage() {
  wxImage img(32, 32);
  img.InitAlpha();
  // Every pixel starts transparent, so only pixels that Fill touches become visible.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) img.SetAlpha(x, y, wxIMAGE_ALPHA_TRANSPARENT);
  // An L-shaped outline and frame; the corner right of the red pane stays empty.
  Fill(img, 3, 3, 26, 18, kBlack);
  Fill(img, 3, 3, 18, 26, kBlack);
  // The blue rectangles sit one pixel inside the black ones, so a one-pixel black outline remains
  // around the L. The corner from 21 to 28 is never filled.
  Fill(img, 4, 4, 24, 16, kBlue);
  Fill(img, 4, 4, 16, 24, kBlue);
  // Yellow spans 5 to 18, while green starts at x 20 and red at y 20, so a blue line at 19 divides
  // them. Both end at 26, one pixel inside the blue.
  Pane(img, 5, 5, 12, 12, kYellow);
  Pane(img, 20, 5, 5, 12, kGreen);
  Pane(img, 5, 20, 12, 5, kRed);
  return img;
}

wxIcon AppIcon() {
  wxIcon icon;
  // The icon is made anew from LogoImage on each call.
  icon.CopyFromBitmap(wxBitmap(LogoImage()));
  return icon;
}

}  // namespace brontel

wxSizer* AboutDialogFunc(wxWindow* parent, bool callFit, bool setSizer) {
  using namespace brontel;
  auto* top = new wxBoxSizer(wxVERTICAL);

  auto* head = new wxBoxSizer(wxHORIZONTAL);
  // Index 0 makes AboutBitmapsFunc return the logo.
  head->Add(new wxStaticBitmap(parent, ID_ABOUT_LOGO, AboutBitmapsFunc(0)), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

  auto* texts = new wxBoxSizer(wxVERTICAL);
  auto* name = new wxStaticText(parent, ID_ABOUT_TEXT, "Pallidor");
  name->SetFont(wxFont(15, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD));
  texts->Add(name, 0, wxALL, 5);
  texts->Add(new wxStaticText(parent, ID_ABOUT_TEXT, "A viewer for 3D and time-lapse microscopy images"), 0, wxALL, 5);
  // ID_ABOUT_TEXT is shared by several texts, so this is the only text with an id of its own.
  texts->Add(new wxStaticText(parent, ID_ABOUT_BUILT, "Built:"), 0, wxALL, 5);
  texts->Add(new wxStaticLine(parent, ID_ABOUT_LINE, wxDefaultPosition, wxSize(20, -1), wxLI_HORIZONTAL), 0,
             wxEXPAND | wxALL, 5);

  auto* people = new wxBoxSizer(wxHORIZONTAL);
  people->Add(
      new wxStaticText(parent, ID_ABOUT_TEXT, "Contact:\nThe Pallidor developers\nthrough the project's issue tracker"),
      0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  people->Add(new wxStaticLine(parent, ID_ABOUT_LINE, wxDefaultPosition, wxSize(-1, 20), wxLI_VERTICAL), 0,
              wxEXPAND | wxALL, 5);
  people->Add(new wxStaticText(parent, ID_ABOUT_TEXT, "Authors:\nThe Pallidor team\nand its contributors"), 0, wxALL,
              5);
  texts->Add(people, 0, wxALL, 5);
  texts->Add(new wxStaticLine(parent, ID_ABOUT_LINE, wxDefaultPosition, wxSize(20, -1), wxLI_HORIZONTAL), 0,
             wxEXPAND | wxALL, 5);

  head->Add(texts, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  top->Add(head, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(new wxButton(parent, wxID_OK, "OK"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 5);

  // Without setSizer the caller receives the sizer tree unattached, and callFit is ignored.
  if (setSizer) {
    parent->SetSizer(top);
    if (callFit) top->SetSizeHints(parent);
  }
  return top;
}

wxBitmap AboutBitmapsFunc(size_t index) {
  // Both indices build a fresh bitmap from LogoImage.
  if (index == 0 || index == brontel::ID_ABOUT_BITMAP) return wxBitmap(brontel::LogoImage());
  return wxNullBitmap;
}
