/*
 * Builds two dialog layouts from nested sizers. The open-files dialog has a directory tree, an
 * image list with its editing buttons, and display options. The sampling dialog takes a
 * downsampling factor for each axis. Both create their controls in parent with the header's ids
 * and pass the top sizer to Finish, which attaches and fits it only on request. The tree's filter
 * string comes from OpenFileFilter, which joins the image layer's extensions for each format into
 * patterns.
 */
#include "wdr/dlg_openfile_wdr.h"

#include <qub/file_extensions.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dirctrl.h>
#include <wx/listctrl.h>
#include <wx/radiobox.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <string>

#include "image_dir_tree.h"

namespace pld {

namespace {

// "*.tif;*.tiff": the tree (ImageDirTree) matches them without regard to case.
wxString Patterns(qub::FileFormat format) {
  wxString patterns;
  // The first extension gets "*" and each later one ";*". With .tif and .tiff, the first pass
  // gives "*.tif" and the second appends ";*.tiff". An empty extension list gives an empty
  // pattern.
  for (const std::string& ext : qub::FileExtensions(format)) patterns << (patterns.empty() ? "*" : ";*") << ext;
  return patterns;
}

}  // namespace

wxString OpenFileFilter() {
  // Labels and patterns alternate, separated by '|', in the form the directory control's filter
  // takes. The label text is fixed, while each pattern comes from the image layer.
  return "Supported types (*.ics;*.tif;*.jpg;*.tga;*.qub;*.png;*.h5;*.dcm)|" + Patterns(qub::FF_AUTO) +
         "|Image cytometry standard (*.ics)|" + Patterns(qub::FF_ICS) + "|TIFF files (*.tif)|" +
         Patterns(qub::FF_TIFF) + "|All files (*)|*";
}

}  // namespace pld

namespace {

// width pixels wide, or as wide as the label needs at the toolkit's font.
wxButton* Button(wxWindow* parent, int id, const wxString& label, int width) {
  auto* button = new wxButton(parent, id, label);
  // The best size is read after the button exists, so the width is the larger of the request and
  // the label's need; -1 keeps the default height. A 140 request for a label needing 160 gives
  // 160.
  button->SetInitialSize(wxSize(std::max(width, button->GetBestSize().x), -1));
  return button;
}

void Finish(wxWindow* parent, wxSizer* top, bool callFit, bool setSizer) {
  // Without setSizer, callFit has no effect and the sizer is left for the caller.
  if (!setSizer) return;
  parent->SetSizer(top);
  if (callFit) top->SetSizeHints(parent);
}

}  // namespace

// Alignment along a box sizer's own direction, and alignment beside wxEXPAND, are left out of
// the flags: they have no effect and the toolkit asserts on them.
wxSizer* OpenSequenceFunc(wxWindow* parent, bool callFit, bool setSizer) {
  using namespace pld;
  // The dialog has three columns side by side: the file system, the image list with its tools, and
  // the options with OK and Cancel.
  auto* top = new wxBoxSizer(wxHORIZONTAL);

  auto* files = new wxStaticBoxSizer(new wxStaticBox(parent, wxID_ANY, "File system"), wxVERTICAL);
  // Proportion 1 with wxFIXED_MINSIZE keeps 400 by 434 as the tree's minimum. The trailing 0 picks
  // the first filter, the supported types.
  files->Add(
      new ImageDirTree(parent, ID_OPEN_DIR_TREE, wxDirDialogDefaultFolderStr, wxDefaultPosition, wxSize(400, 434),
                       wxDIRCTRL_MULTIPLE | wxDIRCTRL_3D_INTERNAL | wxDIRCTRL_SHOW_FILTERS, OpenFileFilter(), 0),
      1, wxGROW | wxALL | wxFIXED_MINSIZE, 5);
  auto* treeButtons = new wxBoxSizer(wxHORIZONTAL);
  treeButtons->Add(Button(parent, ID_OPEN_CHANGE_DIR, "Change directory", 140), 0,
                   wxALIGN_CENTER_VERTICAL | wxLEFT | wxBOTTOM, 5);
  // A fixed 40 by 10 spacer holds the two buttons apart.
  treeButtons->Add(40, 10, 0, wxALIGN_CENTER, 5);
  treeButtons->Add(Button(parent, ID_OPEN_ADD, "ADD to Image list   -->", 220), 0,
                   wxALIGN_CENTER_VERTICAL | wxRIGHT | wxBOTTOM, 5);
  files->Add(treeButtons, 0, wxGROW, 5);
  top->Add(files, 0, wxGROW | wxALL, 5);

  auto* list = new wxStaticBoxSizer(new wxStaticBox(parent, wxID_ANY, "Image list"), wxHORIZONTAL);
  auto* listColumn = new wxBoxSizer(wxVERTICAL);
  auto* separators = new wxBoxSizer(wxHORIZONTAL);
  separators->Add(new wxStaticText(parent, ID_OPEN_LABEL, "Show path separators:"), 0,
                  wxALIGN_CENTER | wxRIGHT | wxTOP | wxBOTTOM, 5);
  // The spin runs from 0 to 99 and starts at 0.
  auto* separatorSpin = new wxSpinCtrl(parent, ID_OPEN_SEPARATORS, "0", wxDefaultPosition, wxDefaultSize, 0, 0, 99, 0);
  // 100 pixels, unless the toolkit's spin needs more room for its buttons (it complains otherwise).
  separatorSpin->SetInitialSize(wxSize(std::max(100, separatorSpin->GetBestSize().x), -1));
  separators->Add(separatorSpin, 0, wxALIGN_CENTER | wxLEFT, 10);
  listColumn->Add(separators, 0, wxGROW | wxALL, 5);
  // The list is 350 wide and takes its height from the column's spare room.
  listColumn->Add(
      new wxListCtrl(parent, ID_OPEN_LIST, wxDefaultPosition, wxSize(350, -1), wxLC_REPORT | wxSUNKEN_BORDER), 1,
      wxGROW | wxALL | wxFIXED_MINSIZE, 5);
  auto* count = new wxBoxSizer(wxHORIZONTAL);
  count->Add(new wxStaticText(parent, ID_OPEN_COUNT_LABEL, "Number of listed files: "), 0, wxGROW, 10);
  // The count starts as the text "0".
  count->Add(new wxStaticText(parent, ID_OPEN_COUNT, "0"), 0, wxALIGN_CENTER, 5);
  listColumn->Add(count, 0, wxGROW | wxALL, 5);
  list->Add(listColumn, 0, wxGROW | wxLEFT, 5);

  auto* tools = new wxBoxSizer(wxVERTICAL);
  // Each button grows to the column's width with a 5 pixel border. Each gap is a fixed 20 by 10
  // spacer, and the order of calls below sets the column's top-to-bottom order.
  auto button = [&](int id, const char* label) { tools->Add(new wxButton(parent, id, label), 0, wxGROW | wxALL, 5); };
  auto gap = [&] { tools->Add(20, 10, 0, wxALIGN_CENTER | wxALL, 5); };
  button(ID_OPEN_SELECT, "Select these:");
  // With wxTE_PROCESS_ENTER, pressing Enter sends a text-enter event to this control.
  tools->Add(new wxTextCtrl(parent, ID_OPEN_EXPRESSION, ".*", wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER), 0,
             wxGROW | wxLEFT | wxRIGHT | wxBOTTOM, 5);
  gap();
  button(ID_OPEN_INVERT, "Invert");
  button(ID_OPEN_DESELECT, "Deselect");
  gap();
  button(ID_OPEN_SORT, "Sort");
  gap();
  button(ID_OPEN_MOVE_FIRST, "Move to 1st");
  button(ID_OPEN_MOVE_SECOND, "Move to 2nd");
  button(ID_OPEN_MOVE_THIRD, "Move to 3rd");
  gap();
  button(ID_OPEN_MOVE_UP, "Move Up");
  // The checkbox sits between Move Up and Move Down.
  tools->Add(new wxCheckBox(parent, ID_OPEN_WHOLE_GROUP, "Whole group"), 0, wxALIGN_CENTER | wxLEFT | wxTOP | wxBOTTOM,
             5);
  button(ID_OPEN_MOVE_DOWN, "Move Down");
  gap();
  button(ID_OPEN_REMOVE, "Remove");
  list->Add(tools, 0, wxGROW | wxRIGHT, 5);
  top->Add(list, 0, wxGROW | wxALL, 5);

  auto* right = new wxBoxSizer(wxVERTICAL);
  auto* options = new wxStaticBoxSizer(new wxStaticBox(parent, wxID_ANY, "Display options"), wxVERTICAL);
  // The radio box's selection index follows this array's order, six entries in one column.
  const wxString modes[] = {"Scalar single files", "Scalar + overlay", "Complex pairs",
                            "Complex + overlay",   "RG pairs",         "RGB triplets"};
  options->Add(new wxRadioBox(parent, ID_OPEN_GROUP_MODE, "Group mode", wxDefaultPosition, wxDefaultSize,
                              WXSIZEOF(modes), modes, 1, wxRA_SPECIFY_COLS),
               0, wxGROW | wxALL, 5);
  options->Add(20, 10, 0, wxALIGN_CENTER | wxALL, 5);
  auto* own = new wxCheckBox(parent, ID_OPEN_OWN_WINDOW, "Each group in own window");
  own->SetToolTip("If unchecked, the Image list is opened within a single window as a time-lapse sequence.");
  options->Add(own, 0, wxALL, 5);
  options->Add(new wxCheckBox(parent, ID_OPEN_SWAP, "Swap z and t axes"), 0, wxALL, 5);
  options->Add(new wxButton(parent, ID_OPEN_SAMPLING, "Sampling options"), 0, wxALL, 5);
  right->Add(options, 0, wxGROW | wxLEFT | wxRIGHT | wxBOTTOM, 5);
  // With proportion 1, this spacer takes the spare height and pushes the buttons to the bottom.
  right->Add(20, 145, 1, wxALIGN_CENTER | wxALL | wxSHAPED | wxFIXED_MINSIZE, 5);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(new wxButton(parent, wxID_CANCEL, "Cancel"), 0, wxALIGN_CENTER | wxALL, 5);
  buttons->Add(new wxButton(parent, wxID_OK, "OK"), 0, wxALIGN_CENTER | wxALL, 5);
  right->Add(buttons, 0, wxGROW | wxALL, 5);
  top->Add(right, 0, wxGROW | wxALL, 5);

  Finish(parent, top, callFit, setSizer);
  return top;
}

wxSizer* DownsampleDialogFunc(wxWindow* parent, bool callFit, bool setSizer) {
  using namespace pld;
  // The layout is a centred prompt, then a label and field grid, then Cancel and OK.
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(new wxStaticText(parent, ID_OPEN_LABEL, "Set downsample factors per spatial axis:", wxDefaultPosition,
                            wxDefaultSize, wxALIGN_CENTRE),
           0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

  // Two columns with no gaps: labels on the left and fields on the right.
  auto* grid = new wxFlexGridSizer(2, 0, 0);
  const struct {
    const char* label;
    int id;
  } axes[] = {{"X axis:", ID_SAMPLING_X}, {"Y axis:", ID_SAMPLING_Y}, {"Z axis:", ID_SAMPLING_Z}};
  // Each axis adds a label and then a field, so each pair fills one row. Every field starts at
  // "1".
  for (const auto& axis : axes) {
    grid->Add(new wxStaticText(parent, ID_OPEN_LABEL, axis.label), 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL,
              5);
    grid->Add(new wxTextCtrl(parent, axis.id, "1", wxDefaultPosition, wxSize(100, -1), 0), 0, wxALIGN_BOTTOM | wxALL,
              5);
  }
  top->Add(grid, 0, wxALIGN_CENTER | wxALL, 5);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(new wxButton(parent, wxID_CANCEL, "Cancel"), 0, wxALIGN_CENTER | wxALL, 5);
  buttons->Add(new wxButton(parent, wxID_OK, "OK"), 0, wxALIGN_CENTER | wxALL, 5);
  top->Add(buttons, 0, wxALIGN_CENTER | wxALL, 5);

  Finish(parent, top, callFit, setSizer);
  return top;
}
