/*
 * Builds the preferences dialog: a notebook with tabs down the left, five pages built by the
 * public page functions, and OK and Cancel below. Each page function lays out one panel, making
 * repeated groups from small tables of titles and ids. These tables cover the two Screen boxes,
 * the three annotation windows, and the scale and time bars, which share BarBox through a BarIds
 * record. The notebook calls each page with fit false and setSizer true, so every panel gets its
 * sizer without size hints. The notebook's minimum height is computed from its tab labels.
 */
#include "wdr/preferences_wdr.h"

#include <wx/button.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

namespace pld {

namespace {

// The toolkit asserts on alignment along a box sizer's own direction: items of rows are
// centred vertically, the rest only get borders.
constexpr int kInRow = wxALIGN_CENTER_VERTICAL;
// The border in pixels around every item on these pages.
constexpr int kBorder = 5;

// With setSizer the parent takes root as its sizer, and with fit as well its size hints come from
// root. Either way the root is returned.
wxSizer* Finish(wxWindow* parent, wxSizer* root, bool fit, bool setSizer) {
  if (setSizer) {
    parent->SetSizer(root);
    if (fit) root->SetSizeHints(parent);
  }
  return root;
}

wxStaticBoxSizer* Box(wxWindow* parent, const wxString& label, int orient) {
  return new wxStaticBoxSizer(new wxStaticBox(parent, wxID_ANY, label), orient);
}

// Four corners in two columns, 110 pixels wide, with no frame. Index 0 is TL, 1 TR, 2 BL and 3 BR.
wxRadioBox* CornerBox(wxWindow* parent, int id) {
  const wxString corners[] = {"TL", "TR", "BL", "BR"};
  return new wxRadioBox(parent, id, "Corner:", wxDefaultPosition, wxSize(110, -1), 4, corners, 2,
                        wxRA_SPECIFY_COLS | wxNO_BORDER);
}

// 110 pixels wide, unless the toolkit needs more: a GTK spin button narrower than its entry and
// two buttons fails its own size checks.
wxSpinCtrl* Spin(wxWindow* parent, int id, const wxString& text, int min, int max, int value) {
  auto* spin = new wxSpinCtrl(parent, id, text, wxDefaultPosition, wxDefaultSize, 0, min, max, value);
  // A best width of 90 gives 110 and a best width of 140 gives 140. Height -1 keeps the default.
  spin->SetInitialSize(wxSize(std::max(110, spin->GetBestSize().x), -1));
  return spin;
}

// The "Offset by" rows of a two-column grid: x and y spins from -500 to 500.
void OffsetRows(wxWindow* parent, wxFlexGridSizer* grid, int xId, int yId) {
  // The four items fill two grid rows: this label with the x spin, then "y:" with the y spin.
  grid->Add(new wxStaticText(parent, ID_PREFS_TEXT, "Offset by (pixels):  x:"), 0,
            wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, kBorder);
  grid->Add(Spin(parent, xId, "0", -500, 500, 0), 0, kInRow | wxALL, kBorder);
  // The y row has only left and right borders, so it sits closer under the x row.
  grid->Add(new wxStaticText(parent, ID_PREFS_TEXT, "y:"), 0,
            wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, kBorder);
  grid->Add(Spin(parent, yId, "0", -500, 500, 0), 0, kInRow | wxLEFT | wxRIGHT, kBorder);
}

// The text colour and font buttons, shared by the Annotation, Scale bar and Time bar pages.
wxSizer* TextParameters(wxWindow* parent) {
  wxStaticBoxSizer* box = Box(parent, "Text parameters", wxHORIZONTAL);
  // Fixed spacers of 15 and 10 pixels go before and between the two buttons.
  box->Add(15, 20, 0, kInRow | wxALL, kBorder);
  box->Add(new wxButton(parent, ID_TEXT_COLOUR, "Colour"), 0, kInRow | wxALL, kBorder);
  box->Add(10, 20, 0, kInRow | wxALL, kBorder);
  box->Add(new wxButton(parent, ID_TEXT_FONT, "Font"), 0, kInRow | wxALL, kBorder);
  return box;
}

// Adds one grid row: a label and an 80-pixel text field.
void LabelledField(wxWindow* parent, wxFlexGridSizer* grid, const wxString& label, int id) {
  grid->Add(new wxStaticText(parent, ID_PREFS_TEXT, label), 0, kInRow | wxALL, kBorder);
  grid->Add(new wxTextCtrl(parent, id, wxEmptyString, wxDefaultPosition, wxSize(80, -1)), 0, kInRow | wxALL, kBorder);
}

// The ids and texts one bar page uses. ScaleBarFunc and TimeBarFunc fill it by aggregate
// initialisation in field order, so reordering the fields changes which control gets which id.
struct BarIds {
  const char* title;
  int lengthLabel, length, widthLabel, width, colour, corner, offsetX, offsetY;
  const char* lengthText;
  const char* widthTip;
};

// The grid of the scale bar page (length in a text field, microns) and of the time bar page
// (length in a spin, pixels).
wxSizer* BarBox(wxWindow* parent, const BarIds& ids, bool spinLength) {
  wxStaticBoxSizer* box = Box(parent, ids.title, wxHORIZONTAL);
  wxFlexGridSizer* grid = new wxFlexGridSizer(2, 0, 0);
  grid->Add(new wxStaticText(parent, ids.lengthLabel, ids.lengthText), 0, kInRow | wxALL, kBorder);
  // The static_cast gives both branches of the conditional one type. The spin length runs from 1
  // to 500 and starts at 50; the text field starts with "1".
  wxWindow* length = spinLength ? static_cast<wxWindow*>(Spin(parent, ids.length, "50", 1, 500, 50))
                                : new wxTextCtrl(parent, ids.length, "1", wxDefaultPosition, wxSize(110, -1));
  grid->Add(length, 0, kInRow | wxALL, kBorder);
  grid->Add(new wxStaticText(parent, ids.widthLabel, "Width (pixels):"), 0, kInRow | wxALL, kBorder);
  // Width runs from 0 to 99 and starts at 2. The tooltip says 0 disables the bar.
  wxSpinCtrl* width = Spin(parent, ids.width, "2", 0, 99, 2);
  width->SetToolTip(ids.widthTip);
  grid->Add(width, 0, kInRow | wxALL, kBorder);
  grid->Add(new wxButton(parent, ids.colour, "Bar colour"), 0, kInRow | wxALL, kBorder);
  // The colour button and corner choice share one grid row, ahead of the two offset rows.
  grid->Add(CornerBox(parent, ids.corner), 0, kInRow | wxALL, kBorder);
  OffsetRows(parent, grid, ids.offsetX, ids.offsetY);
  box->Add(grid, 0, kInRow | wxALL, kBorder);
  return box;
}

}  // namespace

wxSizer* PreferencesFunc(wxWindow* parent, bool fit, bool setSizer) {
  wxBoxSizer* root = new wxBoxSizer(wxVERTICAL);
  // wxNB_LEFT puts the tabs down the left side of the pages.
  wxNotebook* book = new wxNotebook(parent, ID_PREFS_NOTEBOOK, wxDefaultPosition, wxDefaultSize, wxNB_LEFT);
  using PageFunc = wxSizer* (*)(wxWindow*, bool, bool);
  // Page builders in tab order. Each label is used both for its tab and for measuring the strip
  // below.
  const struct {
    PageFunc fill;
    const char* label;
  } pages[] = {{ScreenFunc, "Screen"},
               {CutPointerFunc, "Cut pointer"},
               {AnnotationFunc, "Annotation"},
               {ScaleBarFunc, "Scale bar"},
               {TimeBarFunc, "Time bar"}};
  for (const auto& p : pages) {
    wxPanel* panel = new wxPanel(book, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
    // With fit false and setSizer true, each page installs its sizer on its own panel without
    // setting size hints.
    p.fill(panel, false, true);
    book->AddPage(panel, p.label);
  }
  // Down the side GTK sets each label on end in a tab of its own and, where the pages are lower
  // than the tabs together, hides tabs behind scroll arrows: the book asks only for its pages.
  // Room for every label along the strip, with a line's height for each tab's padding and for the
  // strip's ends.
  int strip = 2 * book->GetCharHeight();
  // Example: with a character height of 16 and label widths of 50, 80, 80, 70 and 60, strip = 32 +
  // 340 + 5 × 16 = 452.
  for (const auto& p : pages) strip += book->GetTextExtent(p.label).x + book->GetCharHeight();
  // Width -1 leaves the width free. The height is the larger of strip and the book's best height,
  // so 452 against a best height of 300 gives 452.
  book->SetMinSize(wxSize(-1, std::max(strip, book->GetBestSize().y)));
  root->Add(book, 0, wxEXPAND | wxALL, kBorder);
  wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(new wxButton(parent, wxID_OK, "OK"), 0, kInRow | wxALL, kBorder);
  buttons->Add(new wxButton(parent, wxID_CANCEL, "Cancel"), 0, kInRow | wxALL, kBorder);
  // The OK and Cancel row is centred under the notebook.
  root->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, kBorder);
  return Finish(parent, root, fit, setSizer);
}

wxSizer* ScreenFunc(wxWindow* parent, bool fit, bool setSizer) {
  wxBoxSizer* root = new wxBoxSizer(wxVERTICAL);
  // One box per row of this table, each with X, Y and Z fields under the given title.
  const struct {
    const char* title;
    int x, y, z;
  } boxes[] = {{"Resolution  (pixels / micron)", ID_RESOLUTION_X, ID_RESOLUTION_Y, ID_RESOLUTION_Z},
               {"Aspect ratio", ID_ASPECT_X, ID_ASPECT_Y, ID_ASPECT_Z}};
  for (const auto& b : boxes) {
    wxStaticBoxSizer* box = Box(parent, b.title, wxHORIZONTAL);
    wxFlexGridSizer* grid = new wxFlexGridSizer(2, 0, 0);
    LabelledField(parent, grid, "X axis:", b.x);
    LabelledField(parent, grid, "Y axis:", b.y);
    LabelledField(parent, grid, "Z axis:", b.z);
    box->Add(grid, 0, kInRow | wxALL, kBorder);
    root->Add(box, 0, wxEXPAND | wxALL, kBorder);
  }
  return Finish(parent, root, fit, setSizer);
}

wxSizer* CutPointerFunc(wxWindow* parent, bool fit, bool setSizer) {
  wxBoxSizer* root = new wxBoxSizer(wxVERTICAL);
  // Six types in one column, indexed in this order from 0 (None) to 5 (Solid cross).
  const wxString types[] = {"None", "On sides", "On sides with circle ", "Dotted cross", "Dashed cross", "Solid cross"};
  root->Add(new wxRadioBox(parent, ID_POINTER_TYPE, "Pointer type", wxDefaultPosition, wxDefaultSize, 6, types, 1,
                           wxRA_SPECIFY_COLS),
            0, wxEXPAND | wxALL, kBorder);
  wxStaticBoxSizer* box = Box(parent, "Pointer colour", wxHORIZONTAL);
  // A patch of the colour, with no text to hide in it.
  box->Add(new wxStaticText(parent, ID_POINTER_COLOUR, wxEmptyString, wxDefaultPosition, wxSize(30, 20)), 0,
           kInRow | wxALL, kBorder);
  // A 5-pixel spacer between the patch and the button.
  box->Add(5, 20, 0, kInRow | wxALL, kBorder);
  // The button uses the same id, ID_POINTER_COLOUR, as the patch above it.
  box->Add(new wxButton(parent, ID_POINTER_COLOUR, "Change..."), 0, kInRow | wxALL, kBorder);
  root->Add(box, 0, wxEXPAND | wxALL, kBorder);
  return Finish(parent, root, fit, setSizer);
}

wxSizer* AnnotationFunc(wxWindow* parent, bool fit, bool setSizer) {
  wxBoxSizer* root = new wxBoxSizer(wxVERTICAL);
  const struct {
    const char* title;
    const char* name;
    int label, text, corner, x, y;
  } windows[] = {
      {"XY projection", "XY", ID_XY_NAME_LABEL, ID_XY_NAME, ID_XY_CORNER, ID_XY_OFFSET_X, ID_XY_OFFSET_Y},
      {"XZ projection", "XZ", ID_XZ_NAME_LABEL, ID_XZ_NAME, ID_XZ_CORNER, ID_XZ_OFFSET_X, ID_XZ_OFFSET_Y},
      {"YZ projection", "YZ", ID_YZ_NAME_LABEL, ID_YZ_NAME, ID_YZ_CORNER, ID_YZ_OFFSET_X, ID_YZ_OFFSET_Y},
  };
  // The three windows side by side: one above another they are too high for a screen of 768
  // pixels.
  wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
  for (const auto& w : windows) {
    wxStaticBoxSizer* box = Box(parent, w.title, wxVERTICAL);
    wxFlexGridSizer* grid = new wxFlexGridSizer(2, 0, 0);
    wxBoxSizer* name = new wxBoxSizer(wxVERTICAL);
    name->Add(new wxStaticText(parent, w.label, "Annotation text:"), 0, wxALL, kBorder);
    // Each text starts with its window's own name: XY, XZ or YZ.
    wxTextCtrl* text = new wxTextCtrl(parent, w.text, w.name, wxDefaultPosition, wxSize(60, -1));
    text->SetToolTip("Empty text disables this annotation.");
    name->Add(text, 0, wxALL, kBorder);
    // The first grid row holds the name column and the corner choice; the offset rows follow.
    grid->Add(name, 0, kInRow | wxALL, kBorder);
    grid->Add(CornerBox(parent, w.corner), 0, kInRow | wxALL, kBorder);
    OffsetRows(parent, grid, w.x, w.y);
    box->Add(grid, 0, wxALL, kBorder);
    row->Add(box, 0, wxEXPAND | wxALL, kBorder);
  }
  root->Add(row, 0, wxEXPAND);
  root->Add(TextParameters(parent), 0, wxEXPAND | wxALL, kBorder);
  return Finish(parent, root, fit, setSizer);
}

wxSizer* ScaleBarFunc(wxWindow* parent, bool fit, bool setSizer) {
  wxBoxSizer* root = new wxBoxSizer(wxVERTICAL);
  const BarIds ids = {"Scale bar parameters",
                      ID_SCALE_BAR_LENGTH_LABEL,
                      ID_SCALE_BAR_LENGTH,
                      ID_SCALE_BAR_WIDTH_LABEL,
                      ID_SCALE_BAR_WIDTH,
                      ID_SCALE_BAR_COLOUR,
                      ID_SCALE_BAR_CORNER,
                      ID_SCALE_BAR_OFFSET_X,
                      ID_SCALE_BAR_OFFSET_Y,
                      "Length (microns):",
                      "Width 0px disables the scale bar."};
  // false puts the scale bar's length in a text field, in microns.
  root->Add(BarBox(parent, ids, false), 0, wxEXPAND | wxALL, kBorder);
  root->Add(TextParameters(parent), 0, wxEXPAND | wxALL, kBorder);
  // A 285 by 1 spacer keeps the page at least 295 pixels wide: 285 plus a 5-pixel border on each
  // side.
  root->Add(285, 1, 0, wxALL, kBorder);
  return Finish(parent, root, fit, setSizer);
}

wxSizer* TimeBarFunc(wxWindow* parent, bool fit, bool setSizer) {
  wxBoxSizer* root = new wxBoxSizer(wxVERTICAL);
  const BarIds ids = {"Time bar parameters",
                      ID_TIME_BAR_LENGTH_LABEL,
                      ID_TIME_BAR_LENGTH,
                      ID_TIME_BAR_WIDTH_LABEL,
                      ID_TIME_BAR_WIDTH,
                      ID_TIME_BAR_COLOUR,
                      ID_TIME_BAR_CORNER,
                      ID_TIME_BAR_OFFSET_X,
                      ID_TIME_BAR_OFFSET_Y,
                      "Length (pixels):",
                      "Width 0px disables the time bar."};
  // true puts the time bar's length in a spin, in pixels from 1 to 500.
  root->Add(BarBox(parent, ids, true), 0, wxEXPAND | wxALL, kBorder);
  root->Add(TextParameters(parent), 0, wxEXPAND | wxALL, kBorder);
  return Finish(parent, root, fit, setSizer);
}

}  // namespace pld
