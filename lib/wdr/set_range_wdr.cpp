/*
 * Builds the sizer trees of two range dialogs: one with a single range, and one with three colour
 * channels. It uses the wxWidgets controls in set_range_wdr.h, each created as a child of parent.
 * Both public functions share three helpers: the bracketed limits row, the OK/Cancel row, and
 * Finish. Finish hands the root sizer to parent only when asked. Every plain label shares
 * ID_RANGE_TEXT; only the limit texts, value fields and apply buttons get ids of their own.
 */
#include "wdr/set_range_wdr.h"

#include <wx/button.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace pld {

namespace {

// The toolkit ignores (and asserts on) alignment along a box sizer's own direction: items of
// horizontal rows are centred vertically, items of vertical boxes horizontally.
constexpr int kInRow = wxALIGN_CENTER_VERTICAL;
constexpr int kInColumn = wxALIGN_CENTER_HORIZONTAL;

// The five texts have no border, so they read as one interval, "[ min , max ]". The brackets and
// comma share ID_RANGE_TEXT; minId and maxId mark the two texts that hold the limits.
wxSizer* LimitsRow(wxWindow* parent, int minId, int maxId) {
  wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(parent, ID_RANGE_TEXT, "[ "), 0, kInRow | wxALL, 0);
  row->Add(new wxStaticText(parent, minId, "minlimit"), 0, kInRow | wxALL, 0);
  row->Add(new wxStaticText(parent, ID_RANGE_TEXT, ", "), 0, kInRow | wxALL, 0);
  row->Add(new wxStaticText(parent, maxId, "maxlimit"), 0, kInRow | wxALL, 0);
  row->Add(new wxStaticText(parent, ID_RANGE_TEXT, " ]"), 0, kInRow | wxALL, 0);
  return row;
}

// wxID_OK and wxID_CANCEL are stock ids, so a modal wxDialog ends with these codes when they are
// pressed, even without handlers of its own.
wxSizer* ButtonRow(wxWindow* parent) {
  wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxButton(parent, wxID_OK, "OK"), 0, kInRow | wxALL, 5);
  row->Add(new wxButton(parent, wxID_CANCEL, "Cancel"), 0, kInRow | wxALL, 5);
  return row;
}

// Without setSizer, the caller owns root and must place it in a sizer of its own. With setSizer,
// parent takes ownership of root, and fit then sets parent's minimum size from root and resizes
// parent to it. Root is returned in every case.
wxSizer* Finish(wxWindow* parent, wxSizer* root, bool fit, bool setSizer) {
  if (setSizer) {
    parent->SetSizer(root);
    if (fit) root->SetSizeHints(parent);
  }
  return root;
}

}  // namespace

wxSizer* RangeFunc(wxWindow* parent, bool fit, bool setSizer) {
  wxBoxSizer* root = new wxBoxSizer(wxVERTICAL);
  wxStaticBoxSizer* box = new wxStaticBoxSizer(new wxStaticBox(parent, wxID_ANY, "Range"), wxVERTICAL);
  box->Add(new wxStaticText(parent, ID_RANGE_TEXT, "Please, set range within the interval:"), 0, wxALL, 5);
  box->Add(LimitsRow(parent, ID_RANGE_MIN_LIMIT, ID_RANGE_MAX_LIMIT), 0, wxLEFT, 5);
  box->Add(new wxStaticLine(parent, ID_RANGE_LINE, wxDefaultPosition, wxSize(20, -1), wxLI_HORIZONTAL), 0,
           wxALL | wxEXPAND, 5);
  wxBoxSizer* values = new wxBoxSizer(wxHORIZONTAL);
  values->Add(new wxStaticText(parent, ID_RANGE_TEXT, "Min:"), 0, kInRow | wxALL, 5);
  values->Add(new wxTextCtrl(parent, ID_RANGE_MIN_VALUE, wxEmptyString, wxDefaultPosition, wxSize(80, -1)), 0,
              kInRow | wxALL, 5);
  // A 20x20 spacer keeps the Min pair apart from the Max pair.
  values->Add(20, 20, 0, kInRow | wxALL, 5);
  values->Add(new wxStaticText(parent, ID_RANGE_TEXT, "Max:"), 0, kInRow | wxALL, 5);
  values->Add(new wxTextCtrl(parent, ID_RANGE_MAX_VALUE, wxEmptyString, wxDefaultPosition, wxSize(80, -1)), 0,
              kInRow | wxALL, 5);
  // The value row is centred across the box, whose width comes from its widest row.
  box->Add(values, 0, kInColumn | wxALL, 5);
  root->Add(box, 0, kInColumn | wxALL, 5);
  root->Add(ButtonRow(parent), 0, wxALIGN_RIGHT | wxALL, 5);
  return Finish(parent, root, fit, setSizer);
}

wxSizer* RGBRangeFunc(wxWindow* parent, bool fit, bool setSizer) {
  struct Channel {
    const char* label;
    int minLimit, maxLimit, minValue, maxValue, apply;
  };
  // There is one entry per channel, and the loop below runs over exactly these three. The boxes
  // are stacked top to bottom in this order.
  const Channel channels[] = {
      {"Red Channel", ID_RED_MIN_LIMIT, ID_RED_MAX_LIMIT, ID_RED_MIN_VALUE, ID_RED_MAX_VALUE, ID_RED_APPLY},
      {"Green Channel", ID_GREEN_MIN_LIMIT, ID_GREEN_MAX_LIMIT, ID_GREEN_MIN_VALUE, ID_GREEN_MAX_VALUE, ID_GREEN_APPLY},
      {"Blue Channel", ID_BLUE_MIN_LIMIT, ID_BLUE_MAX_LIMIT, ID_BLUE_MIN_VALUE, ID_BLUE_MAX_VALUE, ID_BLUE_APPLY},
  };
  wxBoxSizer* root = new wxBoxSizer(wxVERTICAL);
  for (int c = 0; c < 3; ++c) {
    const Channel& ch = channels[c];
    wxStaticBoxSizer* box = new wxStaticBoxSizer(new wxStaticBox(parent, wxID_ANY, ch.label), wxVERTICAL);
    box->Add(new wxStaticText(parent, ID_RANGE_TEXT, "Please, set range within the interval:"), 0, wxALL, 5);
    box->Add(LimitsRow(parent, ch.minLimit, ch.maxLimit), 0, wxLEFT, 5);
    box->Add(new wxStaticLine(parent, ID_RANGE_LINE, wxDefaultPosition, wxSize(20, -1), wxLI_HORIZONTAL), 0,
             wxALL | wxEXPAND, 5);
    // The grid has two columns and no gaps: the Min label and field fill the first row, the Max
    // pair the second. Spacing comes only from each item's 5-pixel border.
    wxFlexGridSizer* grid = new wxFlexGridSizer(2, 0, 0);
    // The red fields keep their natural width; green and blue expand.
    const int minFlags = c == 0 ? int(wxALIGN_CENTER_VERTICAL) : int(wxEXPAND);
    const int maxFlags = c == 0 ? int(wxALIGN_CENTER_HORIZONTAL) : int(wxEXPAND);
    grid->Add(new wxStaticText(parent, ID_RANGE_TEXT, "Min:"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    grid->Add(new wxTextCtrl(parent, ch.minValue, wxEmptyString, wxDefaultPosition, wxSize(80, -1)), 0,
              minFlags | wxALL, 5);
    grid->Add(new wxStaticText(parent, ID_RANGE_TEXT, "Max:"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    grid->Add(new wxTextCtrl(parent, ch.maxValue, wxEmptyString, wxDefaultPosition, wxSize(80, -1)), 0,
              maxFlags | wxALL, 5);
    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    // In a horizontal row, wxEXPAND stretches the green grid to the row's full height; the red and
    // blue grids are centred vertically instead.
    const int gridFlags = c == 1 ? int(wxEXPAND) : kInRow;
    row->Add(grid, 0, gridFlags | wxALL, 5);
    row->Add(20, 20, 0, kInRow | wxALL, 5);
    row->Add(new wxButton(parent, ch.apply, "Apply to the other channels"), 0, kInRow | wxALL, 5);
    box->Add(row, 0, wxALL | wxEXPAND, 5);
    // wxEXPAND makes every channel box as wide as the widest one.
    root->Add(box, 0, wxALL | wxEXPAND, 5);
  }
  root->Add(ButtonRow(parent), 0, wxALIGN_RIGHT | wxALL, 5);
  return Finish(parent, root, fit, setSizer);
}

}  // namespace pld
