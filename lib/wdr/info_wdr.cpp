#include "wdr/info_wdr.h"

#include <wx/dcclient.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/stattext.h>

#include <algorithm>

namespace pld {

namespace {

constexpr int kText = wxALIGN_CENTER_VERTICAL | wxALL;

wxSizer* Finish(wxWindow* parent, wxSizer* root, bool fit, bool setSizer) {
  if (setSizer) {
    parent->SetSizer(root);
    if (fit) root->SetSizeHints(parent);
  }
  return root;
}

void AddLabel(wxWindow* parent, wxSizer* grid, const char* label, int flags = kText) {
  grid->Add(new wxStaticText(parent, ID_INFO_LABEL, label, wxDefaultPosition, wxDefaultSize, 0), 0, flags, 5);
}

void AddValue(wxWindow* parent, wxSizer* grid, int id, const char* text, int flags = kText) {
  grid->Add(new wxStaticText(parent, id, text, wxDefaultPosition, wxDefaultSize, 0), 0, flags, 5);
}

void AddSpacer(wxSizer* grid) { grid->Add(20, 20, 0, wxALIGN_CENTER, 5); }

// The toolkit sizes a notebook by its pages alone: pages narrower than the row of tabs put the
// last tabs behind scroll arrows. This one asks for its tabs' room too (label widths and, for each
// tab and the row's ends, two text heights of padding), and never for less than it once asked:
// the frame keeps its size while the readout's texts come and go and its pages are switched.
class InfoNotebook : public wxNotebook {
 public:
  using wxNotebook::wxNotebook;

 protected:
  wxSize DoGetBestSize() const override {
    wxSize best = wxNotebook::DoGetBestSize();
    const int pad = 2 * GetCharHeight();
    int tabs = pad;
    for (size_t i = 0; i < GetPageCount(); ++i) tabs += GetTextExtent(GetPageText(i)).x + pad;
    best.x = std::max(best.x, tabs);
    m_largest.IncTo(best);
    return m_largest;
  }

 private:
  mutable wxSize m_largest{0, 0};
};

// The colour in a thin dark frame, so that a colour like the page's (white) still shows as a
// swatch. The colour is painted opaque: the readout's white outside the image has no alpha.
wxWindow* Swatch(wxWindow* parent) {
  wxWindow* swatch = new wxWindow(parent, ID_INFO_COLOUR_SWATCH, wxDefaultPosition, wxSize(30, 20), 0);
  swatch->SetBackgroundStyle(wxBG_STYLE_PAINT);
  swatch->Bind(wxEVT_PAINT, [swatch](wxPaintEvent&) {
    wxPaintDC dc(swatch);
    const wxColour c = swatch->GetBackgroundColour();
    dc.SetPen(wxPen(wxColour(64, 64, 64)));
    dc.SetBrush(wxBrush(wxColour(c.Red(), c.Green(), c.Blue())));
    dc.DrawRectangle(wxPoint(0, 0), swatch->GetClientSize());
  });
  return swatch;
}

wxSizer* PixelPage(wxWindow* parent, bool overlay, bool fit, bool setSizer) {
  wxFlexGridSizer* grid = new wxFlexGridSizer(3, 3, 0);
  AddLabel(parent, grid, "Position (um):");
  AddValue(parent, grid, ID_INFO_POSITION_UM, "[0, 0, 0]");
  AddSpacer(grid);
  AddLabel(parent, grid, "Position (pix):");
  AddValue(parent, grid, ID_INFO_POSITION_PIX, "[0, 0, 0]");
  AddSpacer(grid);
  // The value may take two lines (complex voxels): top-aligned with its label.
  AddLabel(parent, grid, "Original value:", wxALL);
  AddValue(parent, grid, ID_INFO_ORIGINAL_VALUE, "[0, 0, 0]", wxALL);
  AddSpacer(grid);
  if (overlay) {
    AddLabel(parent, grid, "Overlay value:");
    AddValue(parent, grid, ID_INFO_OVERLAY_VALUE, "[0, 0, 0]");
    AddSpacer(grid);
  }
  AddLabel(parent, grid, "Mapped colour:");
  AddValue(parent, grid, ID_INFO_MAPPED_COLOUR, "[0, 0, 0]");
  grid->Add(Swatch(parent), 0, wxALIGN_CENTER | wxALL, 5);
  return Finish(parent, grid, fit, setSizer);
}

wxSizer* Notebook(wxWindow* parent, bool overlay, bool fit, bool setSizer) {
  wxBoxSizer* root = new wxBoxSizer(wxVERTICAL);
  wxNotebook* notebook = new InfoNotebook(parent, ID_INFO_NOTEBOOK, wxDefaultPosition, wxDefaultSize, 0);
  struct Page {
    const char* label;
    wxSizer* (*layout)(wxWindow*, bool, bool);
  };
  const Page pages[] = {{"Pixel info", overlay ? MouseOverlayInfoFunc : MouseInfoFunc},
                        {"Image info", ImageInfoFunc},
                        {"View info", ViewInfoFunc}};
  for (const Page& p : pages) {
    wxPanel* panel = new wxPanel(notebook, wxID_ANY);
    p.layout(panel, false, true);
    notebook->AddPage(panel, p.label, false);
  }
  root->Add(notebook, 0, wxALIGN_CENTER | wxALL, 5);
  return Finish(parent, root, fit, setSizer);
}

}  // namespace

wxSizer* MouseInfoFunc(wxWindow* parent, bool fit, bool setSizer) { return PixelPage(parent, false, fit, setSizer); }

wxSizer* MouseOverlayInfoFunc(wxWindow* parent, bool fit, bool setSizer) {
  return PixelPage(parent, true, fit, setSizer);
}

wxSizer* ImageInfoFunc(wxWindow* parent, bool fit, bool setSizer) {
  wxFlexGridSizer* grid = new wxFlexGridSizer(2, 3, 0);
  AddLabel(parent, grid, "Type:");
  AddValue(parent, grid, ID_INFO_TYPE, "RGB");
  AddLabel(parent, grid, "Image size (pix):");
  AddValue(parent, grid, ID_INFO_IMAGE_SIZE_PIX, " 100 x  100 x   80");
  AddLabel(parent, grid, "Pixel size (nm):");
  AddValue(parent, grid, ID_INFO_PIXEL_SIZE_NM, " 123 x  123 x 100");
  AddLabel(parent, grid, "Image size (um):");
  AddValue(parent, grid, ID_INFO_IMAGE_SIZE_UM, "12.3 x 12.3 x  8.0");
  return Finish(parent, grid, fit, setSizer);
}

wxSizer* ViewInfoFunc(wxWindow* parent, bool fit, bool setSizer) {
  wxFlexGridSizer* grid = new wxFlexGridSizer(2, 0, 0);
  AddLabel(parent, grid, "Bbox (offset):");
  AddValue(parent, grid, ID_INFO_BBOX_OFFSET, "[0, 0, 0]");
  AddLabel(parent, grid, "Bbox (size):");
  AddValue(parent, grid, ID_INFO_BBOX_SIZE, "100 x 100 x 80");
  AddLabel(parent, grid, "Visible (offset):");
  AddValue(parent, grid, ID_INFO_VISIBLE_OFFSET, "[0, 0, 0]");
  AddLabel(parent, grid, "Visible (size):");
  AddValue(parent, grid, ID_INFO_VISIBLE_SIZE, " 50 x  50 x  30");
  AddLabel(parent, grid, "Cut position:");
  AddValue(parent, grid, ID_INFO_CUT_POSITION, "[0, 0, 0]");
  return Finish(parent, grid, fit, setSizer);
}

wxSizer* InfoNotebookFunc(wxWindow* parent, bool fit, bool setSizer) { return Notebook(parent, false, fit, setSizer); }

wxSizer* OverlayInfoNotebookFunc(wxWindow* parent, bool fit, bool setSizer) {
  return Notebook(parent, true, fit, setSizer);
}

}  // namespace pld
