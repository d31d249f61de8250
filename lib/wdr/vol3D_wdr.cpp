/*
 * Builds the volume view's menu bar and the sizer tree of its help dialog. The View menu's axis
 * commands, check items and save/load entries carry the ID_VOLVIS ids of vol3D_wdr.h. The help
 * dialog lists the mouse and key bindings as two-column grids of static texts, placed above an OK
 * button. VolVisHelpFunc hands its root sizer to parent only when setSizer is set.
 */
#include "wdr/vol3D_wdr.h"

#include <wx/button.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

namespace pld {

// Only the lowest id is checked, because every other id in the set is larger; so the whole set
// clears the stock range.
static_assert(int(ID_VOLVIS_WHITE_BACKGROUND) > int(wxID_HIGHEST),
              "the lowest volume view id must lie above the stock range");

// The View menu holds six plain axis items, then three check items whose checked state the menu
// keeps itself, then the save and load commands. The Help menu's single item carries the Ctrl-H
// accelerator. Each third argument is the item's help string.
wxMenuBar* VolVisMenuBarFunc() {
  auto* bar = new wxMenuBar;
  auto* view = new wxMenu;
  view->Append(ID_VOLVIS_XPLUS, "x+", "View along positive x axis");
  view->Append(ID_VOLVIS_XMINUS, "x-", "View along negative x axis");
  view->Append(ID_VOLVIS_YPLUS, "y+", "View along positive y axis");
  view->Append(ID_VOLVIS_YMINUS, "y-", "View along negative y axis");
  view->Append(ID_VOLVIS_ZPLUS, "z+", "View along positive z axis");
  view->Append(ID_VOLVIS_ZMINUS, "z-", "View along negative z axis");
  view->AppendSeparator();
  view->AppendCheckItem(ID_VOLVIS_WHITE_BACKGROUND, "&White background", "Draw white background instead of black");
  view->AppendCheckItem(ID_VOLVIS_HIDE_PLANE, "Hide &clipping plane", "Hide the clipping plane");
  view->AppendCheckItem(ID_VOLVIS_HIDE_BOX, "Hide &box", "Hide the view box");
  view->AppendSeparator();
  view->Append(ID_VOLVIS_SAVE_VIEW, "&Save view", "Save current view to a file");
  view->Append(ID_VOLVIS_LOAD_VIEW, "&Load view", "Load view from a file");
  bar->Append(view, "&View");
  auto* help = new wxMenu;
  help->Append(ID_VOLVIS_HELP, "&Help\tCtrl-H", "Shows this window's help");
  bar->Append(help, "&Help");
  return bar;
}

namespace {

// Adds n rows of two texts each, key first, so a two-column grid shows each binding beside its
// meaning. Every text gets the same id.
void AddRows(wxWindow* parent, wxSizer* grid, const char* const rows[][2], size_t n) {
  for (size_t i = 0; i < n; ++i)
    for (int k = 0; k < 2; ++k)
      grid->Add(new wxStaticText(parent, 10000, rows[i][k], wxDefaultPosition, wxDefaultSize, 0), 0, wxEXPAND | wxALL,
                5);
}

}  // namespace

wxSizer* VolVisHelpFunc(wxWindow* parent, bool callFit, bool setSizer) {
  auto* top = new wxBoxSizer(wxVERTICAL);

  auto* mouseBox = new wxStaticBoxSizer(new wxStaticBox(parent, -1, "Mouse"), wxVERTICAL);
  auto* mouseGrid = new wxGridSizer(2, 0, 0);
  const char* const mouse[][2] = {{"Left button:", "model / clipping plane rotation"},
                                  {"Right button:", "model / clipping plane translation"}};
  AddRows(parent, mouseGrid, mouse, 2);
  // wx 3.2 checks sizer flags: alignment is dropped where it means nothing (with wxEXPAND, or
  // along a box sizer's own direction).
  mouseBox->Add(mouseGrid, 0, wxEXPAND | wxALL, 5);
  top->Add(mouseBox, 0, wxEXPAND | wxALL, 10);

  auto* keyBox = new wxStaticBoxSizer(new wxStaticBox(parent, -1, "Keyboard"), wxVERTICAL);
  auto* keyGrid = new wxGridSizer(2, 0, 0);
  const char* const keys[][2] = {
      {"ESC:", "close the window"},
      {"'+':", "increase the number of slices"},
      {"'-':", "decrease the number of slices"},
      {"SPACE:", "switch between controlling the model\nand controlling the plane"},
      {"Up arrow:", "increase the intensity of voxels"},
      {"Down arrow:", "decrease the intensity of voxels"},
      {"Left arrow:", "decrease the intensity treshold"},
      {"Right arrow:", "increase the intensity treshold"},
  };
  AddRows(parent, keyGrid, keys, 8);
  keyBox->Add(keyGrid, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  // Without wxEXPAND, the keyboard box keeps its natural width and sits at the left of the
  // vertical sizer.
  top->Add(keyBox, 0, wxALL, 10);

  auto* ok = new wxButton(parent, wxID_OK, "OK", wxDefaultPosition, wxDefaultSize, 0);
  // SetDefault makes OK the button that Enter activates.
  ok->SetDefault();
  top->Add(ok, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

  // Parent takes ownership of top only here; otherwise the caller must place it in a sizer of its
  // own.
  if (setSizer) {
    parent->SetSizer(top);
    if (callFit) top->SetSizeHints(parent);
  }
  return top;
}

}  // namespace pld
