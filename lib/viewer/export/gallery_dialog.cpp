#include "viewer/export/gallery_dialog.h"

#include "viewer/placement.h"
#include "wdr/export_wdr.h"

#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/scrolwin.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <algorithm>

namespace pld {

GalleryDialog::GalleryDialog(wxWindow* parent, int sliceCount) : wxDialog(parent, wxID_ANY, "Gallery parameters") {
  Bind(wxEVT_BUTTON, &GalleryDialog::OnOK, this, wxID_OK);
  // The parameters lie on a panel that scrolls where the screen is too low for them (a window
  // manager would squeeze them over each other); the row of buttons, the layout's last item,
  // moves below that panel so that it stays in view.
  m_parameters = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL | wxTAB_TRAVERSAL);
  wxSizer* parameters = GalleryFunc(m_parameters, false, true);
  wxSizer* buttons = parameters->GetItem(parameters->GetItemCount() - 1)->GetSizer();
  parameters->Detach(buttons);
  for (wxSizerItem* item : buttons->GetChildren())
    if (wxWindow* w = item->GetWindow()) w->Reparent(this);
  auto* root = new wxBoxSizer(wxVERTICAL);
  root->Add(m_parameters, 1, wxEXPAND);
  root->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  SetSizer(root);
  // Moved out of its window, the default button is the default no more.
  static_cast<wxButton*>(FindWindow(wxID_OK))->SetDefault();
  // The keys start where Tab does, at the first field of the first column. Left to itself, GTK
  // gives them on showing to the topmost field, the sequence block's check box in the right
  // column, and the numbers typed next fill the frame fields.
  m_parameters->SetFocus();
  static_cast<wxStaticText*>(FindWindow(ID_GALLERY_COUNT_LABEL))
      ->SetLabel(wxString::Format("Slice count: %d", sliceCount));
  const int top = std::max(sliceCount - 1, 0);
  static_cast<wxSpinCtrl*>(FindWindow(ID_GALLERY_FIRST))->SetRange(0, top);
  static_cast<wxSpinCtrl*>(FindWindow(ID_GALLERY_LAST))->SetRange(0, top);
  // A step of 0 never reaches the gallery, even for a single slice.
  static_cast<wxSpinCtrl*>(FindWindow(ID_GALLERY_STEP))->SetRange(1, std::max(top, 1));
  FitWithin(pld_WorkAreaFor(parent ? parent->GetScreenRect() : wxRect(wxGetMousePosition(), wxSize(1, 1))));
}

void GalleryDialog::FitWithin(const wxRect& area) {
  const wxSize content = m_parameters->GetSizer()->GetMinSize();
  // The window manager's frame is known once a window was framed; before, a title bar's worth.
  const int frame = std::max(GetSize().y - GetClientSize().y, 2 * GetCharHeight());
  const int buttons = GetSizer()->GetItem(1)->CalcMin().y;
  const int room = std::max(area.height - frame - buttons, 4 * GetCharHeight());
  const int bar = content.y > room ? wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, m_parameters) : 0;
  m_parameters->SetScrollRate(0, GetCharHeight());
  m_parameters->SetMinSize(wxSize(content.x + std::max(bar, 0), std::min(content.y, room)));
  GetSizer()->SetSizeHints(this);
  Layout();
}

GalleryDialog::~GalleryDialog() = default;

int GalleryDialog::SpinValue(int id) const { return static_cast<wxSpinCtrl*>(FindWindow(id))->GetValue(); }

int GalleryDialog::GetStartingSlice() const { return SpinValue(ID_GALLERY_FIRST); }
int GalleryDialog::GetEndingSlice() const { return SpinValue(ID_GALLERY_LAST); }
int GalleryDialog::GetStep() const { return SpinValue(ID_GALLERY_STEP); }
int GalleryDialog::GetRowColumnCount() const { return SpinValue(ID_GALLERY_COUNT); }
int GalleryDialog::GetSpacing() const { return SpinValue(ID_GALLERY_SPACING); }

bool GalleryDialog::GetFixedRows() const {
  return static_cast<wxRadioButton*>(FindWindow(ID_GALLERY_ROWS))->GetValue();
}

void GalleryDialog::OnOK(wxCommandEvent&) {
  if (GetStartingSlice() > GetEndingSlice()) {
    wxMessageBox("'Starting slice' must be less or equal to 'Ending slice'", "Bad input", wxOK | wxICON_EXCLAMATION,
                 this);
    return;
  }
  EndModal(wxID_OK);
}

}  // namespace pld
