/*
 * Lays out the thresholding dialog like the levels dialog, with the shared top grid and button
 * row, but with one "Input Levels" box and no output box. The graph and min-max control must
 * already be children of the parent; they are found by id.
 */
#include "wdr/dlg_thres_wdr.h"

#include <wx/debug.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include "wdr/dlg_levels_wdr.h"

namespace pld {

wxSizer* ThresholdFunc(wxWindow* parent, bool fit, bool setSizer) {
  wxFlexGridSizer* root = new wxFlexGridSizer(1, 0, 0);
  root->AddGrowableCol(0);
  // Row 1, the input box, takes any extra height.
  root->AddGrowableRow(1);
  root->Add(detail::LevelsTopGrid(parent), 0, wxLEFT | wxRIGHT | wxALIGN_CENTER_VERTICAL, 5);

  wxStaticBoxSizer* input = new wxStaticBoxSizer(new wxStaticBox(parent, wxID_ANY, "Input Levels"), wxVERTICAL);
  wxWindow* graph = parent->FindWindow(ID_THRES_HIST_GRAPH);
  wxASSERT(graph);
  if (graph) input->Add(graph, 1, wxBOTTOM | wxEXPAND, 5);
  wxWindow* minmax = parent->FindWindow(ID_THRES_MINMAX);
  wxASSERT(minmax);
  if (minmax) input->Add(minmax, 0, wxTOP | wxEXPAND, 5);
  root->Add(input, 0, wxALL | wxEXPAND, 5);

  root->Add(detail::LevelsButtonRow(parent, ID_THRES_RESET), 0, wxALL | wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL, 5);
  return detail::LevelsFinish(parent, root, fit, setSizer);
}

}  // namespace pld
