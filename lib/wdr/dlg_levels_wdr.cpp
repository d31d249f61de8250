/*
 * Builds the levels dialog's sizer tree: a grid with histogram type, channel and preview; an
 * "Input Levels" box with the histogram graph and input control; an "Output Levels" box with the
 * output control; and a Reset, Cancel and OK row. LevelsFunc does not create the graph or the
 * min-max controls. It looks them up on the parent by id, so the caller must create them first.
 * The detail helpers are shared with the thresholding layout, which passes its own reset id.
 */
#include "wdr/dlg_levels_wdr.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/debug.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

namespace pld {

namespace detail {

wxSizer* LevelsTopGrid(wxWindow* parent) {
  // Zero rows and two columns: rows are added as items arrive, so each label pairs with its
  // control and the Preview box sits alone in the third row.
  wxGridSizer* grid = new wxGridSizer(0, 2, 0, 0);
  grid->Add(new wxStaticText(parent, ID_LEVELS_TEXT, "Histogram type :"), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  const wxString types[] = {"Logarithmic", "Linear"};
  // Two choices: Logarithmic at index 0 and Linear at index 1. No selection is set here.
  wxChoice* type = new wxChoice(parent, ID_LEVELS_HIST_TYPE, wxDefaultPosition, wxSize(100, -1), 2, types);
  type->SetToolTip("Choose the type of histogram.");
  grid->Add(type, 0, wxALL | wxALIGN_CENTER, 5);
  grid->Add(new wxStaticText(parent, ID_LEVELS_TEXT, "Channel:"), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  grid->Add(new wxChoice(parent, ID_LEVELS_CHANNEL, wxDefaultPosition, wxSize(100, -1)), 0, wxALL | wxALIGN_CENTER, 5);
  grid->Add(new wxCheckBox(parent, ID_LEVELS_PREVIEW, "Preview"), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  return grid;
}

// resetId gives Reset a per-dialog id: 10007 for levels and 10006 for thresholding.
wxSizer* LevelsButtonRow(wxWindow* parent, int resetId) {
  // Horizontal rows take only vertical alignment (the toolkit asserts on the other).
  wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxButton(parent, resetId, "Reset"), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  row->Add(new wxButton(parent, wxID_CANCEL, "Cancel"), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  row->Add(new wxButton(parent, wxID_OK, "OK"), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  return row;
}

// Without setSizer the root is only returned, and the caller has to attach it itself.
wxSizer* LevelsFinish(wxWindow* parent, wxSizer* root, bool fit, bool setSizer) {
  if (setSizer) {
    parent->SetSizer(root);
    if (fit) root->SetSizeHints(parent);
  }
  return root;
}

}  // namespace detail

wxSizer* LevelsFunc(wxWindow* parent, bool fit, bool setSizer) {
  // There is one column, so each Add starts a new row: 0 top grid, 1 input box, 2 output box, 3
  // buttons. Row 1 is the growable one.
  wxFlexGridSizer* root = new wxFlexGridSizer(1, 0, 0);
  root->AddGrowableCol(0);
  root->AddGrowableRow(1);
  root->Add(detail::LevelsTopGrid(parent), 0, wxLEFT | wxRIGHT | wxALIGN_CENTER_VERTICAL, 5);

  // Expanded items take no alignment (the toolkit asserts on the combination).
  wxStaticBoxSizer* input = new wxStaticBoxSizer(new wxStaticBox(parent, wxID_ANY, "Input Levels"), wxVERTICAL);
  // If the graph is missing, the assert fires in debug builds and the box is built without it
  // rather than adding a null window.
  wxWindow* item9 = parent->FindWindow(ID_LEVELS_HIST_GRAPH);
  wxASSERT(item9);
  // Proportion 1 gives the graph the box's spare height, while the input control keeps its best
  // height.
  if (item9) input->Add(item9, 1, wxBOTTOM | wxEXPAND, 5);
  wxWindow* item10 = parent->FindWindow(ID_LEVELS_INPUT);
  wxASSERT(item10);
  if (item10) input->Add(item10, 0, wxTOP | wxEXPAND, 5);
  root->Add(input, 0, wxALL | wxEXPAND, 5);

  wxStaticBoxSizer* output = new wxStaticBoxSizer(new wxStaticBox(parent, wxID_ANY, "Output Levels"), wxVERTICAL);
  wxWindow* item13 = parent->FindWindow(ID_LEVELS_OUTPUT);
  wxASSERT(item13);
  if (item13) output->Add(item13, 0, wxTOP | wxEXPAND, 5);
  root->Add(output, 0, wxALL | wxEXPAND, 5);

  root->Add(detail::LevelsButtonRow(parent, ID_LEVELS_RESET), 0, wxALL | wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL, 5);
  return detail::LevelsFinish(parent, root, fit, setSizer);
}

}  // namespace pld
