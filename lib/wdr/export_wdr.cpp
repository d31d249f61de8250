/*
 * Builds the sizers of three save dialogs. Each public function makes a vertical root and adds its
 * own controls. It then calls Finish, which appends the shared "Sequence parameters" block to a
 * body sizer, nests body in root when they differ, adds OK and Cancel last, and installs the root
 * on the parent on request. GalleryFunc alone passes a separate horizontal body, so its parameter
 * boxes sit beside the sequence block. Spin widens every spin control to at least the toolkit's
 * best width.
 */
#include "wdr/export_wdr.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/radiobox.h>
#include <wx/radiobut.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

namespace pld {

namespace {

// The toolkit ignores (and asserts on) alignment along a box sizer's own direction.
constexpr int kInRow = wxALIGN_CENTER_VERTICAL;

// 100 pixels wide, or as wide as GTK needs to draw the entry and both buttons.
wxSpinCtrl* Spin(wxWindow* parent, int id, const wxString& text, int min, int max, int value, int width = 100) {
  // The control is created at default size, so GetBestSize reports the width the platform needs
  // before the initial size is fixed.
  wxSpinCtrl* spin = new wxSpinCtrl(parent, id, text, wxDefaultPosition, wxDefaultSize, 0, min, max, value);
  // Height -1 keeps the default height. With width 100, a best width of 130 gives 130 and a best
  // width of 80 gives 100.
  spin->SetInitialSize(wxSize(std::max(width, spin->GetBestSize().x), -1));
  return spin;
}

wxSizer* SequenceBlock(wxWindow* parent) {
  wxStaticBoxSizer* box = new wxStaticBoxSizer(new wxStaticBox(parent, wxID_ANY, "Sequence parameters"), wxVERTICAL);
  wxCheckBox* single = new wxCheckBox(parent, ID_SEQ_SINGLE, "Save only a single image?");
  // Checked at start, so a single frame is exported unless the user clears the box.
  single->SetValue(true);
  single->SetToolTip("Should only a single frame/time-point be exported?");
  box->Add(single, 0, wxALL, 5);

  // Two columns of label then control. Column 1 grows, so the controls take any extra width.
  wxFlexGridSizer* grid = new wxFlexGridSizer(2, 0, 0);
  grid->AddGrowableCol(1);
  grid->Add(new wxStaticText(parent, ID_SEQ_FIRST_LABEL, "First frame:"), 0, kInRow | wxALL, 5);
  grid->Add(Spin(parent, ID_SEQ_FIRST, "0", 0, 100, 0), 0, wxGROW | kInRow | wxALL, 5);
  grid->Add(new wxStaticText(parent, ID_SEQ_LAST_LABEL, "Last frame:"), 0, kInRow | wxALL, 5);
  grid->Add(Spin(parent, ID_SEQ_LAST, "0", 0, 100, 0), 0, wxGROW | kInRow | wxALL, 5);
  grid->Add(new wxStaticText(parent, ID_SEQ_STEP_LABEL, "Step:"), 0, kInRow | wxALL, 5);
  // The step starts at 1 and cannot go below 1.
  grid->Add(Spin(parent, ID_SEQ_STEP, "1", 1, 100, 1), 0, wxGROW | kInRow | wxALL, 5);
  // This label has no vertical centring, so it stays at the top beside the three stacked radio
  // buttons.
  grid->Add(new wxStaticText(parent, ID_SEQ_FORMAT_LABEL, "Output format:"), 0, wxALL, 5);
  wxBoxSizer* formats = new wxBoxSizer(wxVERTICAL);
  // wxRB_GROUP starts a new group, so these three buttons exclude each other.
  formats->Add(new wxRadioButton(parent, ID_SEQ_IMAGES, "Image sequence", wxDefaultPosition, wxDefaultSize, wxRB_GROUP),
               0, wxALL, 5);
  formats->Add(new wxRadioButton(parent, ID_SEQ_AVI, "AVI video"), 0, wxALL, 5);
  formats->Add(new wxRadioButton(parent, ID_SEQ_GIF, "Animated GIF"), 0, wxALL, 5);
  grid->Add(formats, 0, wxGROW | wxALL, 5);
  grid->Add(new wxStaticText(parent, ID_SEQ_FIELD_LABEL, "Name template:"), 0, kInRow | wxALL, 5);
  grid->Add(new wxTextCtrl(parent, ID_SEQ_FIELD, wxEmptyString), 0, wxGROW | kInRow | wxALL, 5);
  box->Add(grid, 0, wxGROW | wxALL, 5);
  return box;
}

wxSizer* ButtonRow(wxWindow* parent) {
  wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
  wxButton* ok = new wxButton(parent, wxID_OK, "OK");
  // SetDefault makes OK the button that Enter activates.
  ok->SetDefault();
  row->Add(ok, 0, kInRow | wxALL, 5);
  row->Add(new wxButton(parent, wxID_CANCEL, "Cancel"), 0, kInRow | wxALL, 5);
  return row;
}

// The sequence block goes into body, the buttons below everything.
wxSizer* Finish(wxWindow* parent, wxBoxSizer* root, wxBoxSizer* body, bool fit, bool setSizer) {
  // The sequence block is added to body before anything below, so in GalleryFunc it lands to the
  // right of the left column already in body.
  body->Add(SequenceBlock(parent), 0, wxGROW | wxALL, 5);
  // When body is root, as for the other two dialogs, the check skips adding the sizer into itself.
  if (body != root) root->Add(body, 0, wxGROW);
  // The buttons are added last, so they always end up below the body.
  root->Add(ButtonRow(parent), 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  if (setSizer) {
    parent->SetSizer(root);
    if (fit) root->SetSizeHints(parent);
  }
  return root;
}

}  // namespace

wxSizer* ExportSequenceFunc(wxWindow* parent, bool fit, bool setSizer) {
  wxBoxSizer* root = new wxBoxSizer(wxVERTICAL);
  // Root is passed as both root and body, so the sequence block goes straight into the vertical
  // root.
  return Finish(parent, root, root, fit, setSizer);
}

wxSizer* DecorationFunc(wxWindow* parent, bool fit, bool setSizer) {
  wxBoxSizer* root = new wxBoxSizer(wxVERTICAL);
  const wxString choices[] = {"XY           ", "XZ", "YZ     ", "All"};
  // Four choices in two columns, laid out as a 2 by 2 grid.
  root->Add(new wxRadioBox(parent, ID_VIEW_PROJECTION, "Choose projection", wxDefaultPosition, wxDefaultSize, 4,
                           choices, 2, wxRA_SPECIFY_COLS),
            0, wxGROW | wxALL, 5);
  wxStaticBoxSizer* view = new wxStaticBoxSizer(new wxStaticBox(parent, wxID_ANY, "View parameters"), wxHORIZONTAL);
  view->Add(new wxStaticText(parent, ID_VIEW_BORDER_LABEL, "Border width (px):  "), 0, kInRow | wxALL, 5);
  // Border width runs from 0 to 99 and starts at 10, with a minimum width of 110 instead of the
  // default 100.
  view->Add(Spin(parent, ID_VIEW_BORDER, "10", 0, 99, 10, 110), 0, kInRow | wxALL, 5);
  root->Add(view, 0, wxGROW | wxALL, 5);
  return Finish(parent, root, root, fit, setSizer);
}

wxSizer* GalleryFunc(wxWindow* parent, bool fit, bool setSizer) {
  // The gallery's boxes beside the sequence block: one above another they are too high for a
  // screen of 768 pixels.
  wxBoxSizer* root = new wxBoxSizer(wxVERTICAL);
  // A horizontal body: the left column first, then Finish's sequence block beside it.
  wxBoxSizer* body = new wxBoxSizer(wxHORIZONTAL);
  wxBoxSizer* left = new wxBoxSizer(wxVERTICAL);

  wxStaticBoxSizer* cut = new wxStaticBoxSizer(new wxStaticBox(parent, wxID_ANY, "Cut parameters"), wxVERTICAL);
  cut->Add(new wxStaticText(parent, ID_GALLERY_COUNT_LABEL, "Slice count:"), 0, wxALL, 5);
  wxFlexGridSizer* slices = new wxFlexGridSizer(2, 0, 0);
  slices->AddGrowableCol(1);
  slices->Add(
      new wxStaticText(parent, ID_GALLERY_TEXT, "Starting slice:", wxDefaultPosition, wxDefaultSize, wxALIGN_RIGHT), 0,
      kInRow | wxALL, 5);
  // Slices start at 0 and range up to 100, like the sequence frames.
  slices->Add(Spin(parent, ID_GALLERY_FIRST, "0", 0, 100, 0), 0, wxGROW | kInRow | wxALL, 5);
  slices->Add(
      new wxStaticText(parent, ID_GALLERY_TEXT, "Ending slice:", wxDefaultPosition, wxDefaultSize, wxALIGN_RIGHT), 0,
      kInRow | wxALL, 5);
  slices->Add(Spin(parent, ID_GALLERY_LAST, "0", 0, 100, 0), 0, wxGROW | kInRow | wxALL, 5);
  slices->Add(new wxStaticText(parent, ID_GALLERY_TEXT, "Step:"), 0, kInRow | wxALL, 5);
  // A step or count of 0 would reach the gallery as a division by zero.
  slices->Add(Spin(parent, ID_GALLERY_STEP, "1", 1, 100, 1), 0, wxGROW | kInRow | wxALL, 5);
  cut->Add(slices, 0, wxGROW | wxALL, 5);
  left->Add(cut, 0, wxGROW | wxALL, 5);

  wxStaticBoxSizer* gallery = new wxStaticBoxSizer(new wxStaticBox(parent, wxID_ANY, "Gallery parameters"), wxVERTICAL);
  wxBoxSizer* fixed = new wxBoxSizer(wxHORIZONTAL);
  fixed->Add(new wxStaticText(parent, ID_GALLERY_TEXT, "Fixed number of:"), 0, kInRow | wxALL, 5);
  wxRadioButton* rows =
      new wxRadioButton(parent, ID_GALLERY_ROWS, "Rows", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  // Rows is the selected button at start.
  rows->SetValue(true);
  fixed->Add(rows, 0, kInRow | wxALL, 5);
  fixed->Add(new wxRadioButton(parent, ID_GALLERY_COLUMNS, "Colums"), 0, kInRow | wxALL, 5);
  gallery->Add(fixed, 0, wxALL, 5);
  wxFlexGridSizer* grid = new wxFlexGridSizer(2, 0, 0);
  grid->AddGrowableCol(1);
  grid->Add(new wxStaticText(parent, ID_GALLERY_TEXT, "Row/Column count:"), 0, kInRow | wxALL, 5);
  grid->Add(Spin(parent, ID_GALLERY_COUNT, "1", 1, 100, 1), 0, wxGROW | kInRow | wxALL, 5);
  grid->Add(new wxStaticText(parent, ID_GALLERY_TEXT, "Spacing between images:"), 0, kInRow | wxALL, 5);
  // Spacing may be 0, unlike the count above it, which cannot go below 1.
  grid->Add(Spin(parent, ID_GALLERY_SPACING, "10", 0, 100, 10), 0, wxGROW | kInRow | wxALL, 5);
  gallery->Add(grid, 0, wxGROW | wxALL, 5);
  left->Add(gallery, 0, wxGROW | wxALL, 5);
  // The left column goes in before Finish adds the sequence block, so the block lands on its
  // right.
  body->Add(left, 0, wxGROW);
  // Body differs from root here, so Finish nests body in root before the buttons.
  return Finish(parent, root, body, fit, setSizer);
}

}  // namespace pld
