/*
 * Hosts the volume canvas in a frame with a menu bar and a two-field status bar, and passes every
 * data hand-over straight to the canvas. The menu handlers change the canvas's view state in place
 * and then ask for a repaint. InitView installs the ready handler before calling Init, so a set-up
 * that finishes later can still report back: on failure the frame destroys itself, and on success
 * the caller's callback runs. A close that can be vetoed only hides the frame, and Release deletes
 * a frame unless it is already scheduled for destruction.
 */
#include "volume/vol3D_canvas.h"  // first: GLEW before any GL header

#include "volume/vol3D_frame.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/statusbr.h>

#include <algorithm>

#include "wdr/vol3D_wdr.h"

namespace pld {

vol3D_VolVisFrame::vol3D_VolVisFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                                     const wxSize& size, long style) {
  Bind(wxEVT_SET_FOCUS, &vol3D_VolVisFrame::OnSetFocus, this);
  Bind(wxEVT_MENU, &vol3D_VolVisFrame::OnHelp, this, ID_VOLVIS_HELP);
  Bind(wxEVT_MENU, &vol3D_VolVisFrame::OnHideBox, this, ID_VOLVIS_HIDE_BOX);
  Bind(wxEVT_MENU, &vol3D_VolVisFrame::OnHideClippingPlane, this, ID_VOLVIS_HIDE_PLANE);
  Bind(wxEVT_MENU, &vol3D_VolVisFrame::OnWhiteBackground, this, ID_VOLVIS_WHITE_BACKGROUND);
  Bind(wxEVT_MENU, &vol3D_VolVisFrame::OnSaveView, this, ID_VOLVIS_SAVE_VIEW);
  Bind(wxEVT_MENU, &vol3D_VolVisFrame::OnLoadView, this, ID_VOLVIS_LOAD_VIEW);
  Bind(wxEVT_MENU, &vol3D_VolVisFrame::OnViewAlongAxis, this, ID_VOLVIS_XPLUS, ID_VOLVIS_ZMINUS);
  Bind(wxEVT_CLOSE_WINDOW, &vol3D_VolVisFrame::OnClose, this);
  Create(parent, id, title, pos, size, style);
  SetMenuBar(VolVisMenuBarFunc());
  wxStatusBar* status = CreateStatusBar(2, wxSTB_DEFAULT_STYLE, 0);
  // Halves cut the slice, intensity and threshold line short: the mode takes what its longer
  // text needs (inside the field's borders and margins), the line the rest.
  int mode = 0;
  // The mode field takes the wider of the two mode texts plus a border and a 2-pixel margin on
  // each side. For example, a 140-pixel text with 2-pixel borders gives 140 + 4 + 4 = 148.
  for (bool plane : {false, true})
    mode = std::max(mode, status->GetTextExtent(vol3D_ModeText(plane)).x + 2 * status->GetBorderX() + 2 * 2);
  // The width -1 lets the second field, with the slice, intensity and threshold line, take
  // whatever width is left.
  const int widths[2] = {mode, -1};
  status->SetStatusWidths(2, widths);
  // A depth buffer is asked for explicitly: the label surfaces hide each other by depth.
  const int attribs[] = {WX_GL_RGBA, WX_GL_DOUBLEBUFFER, WX_GL_DEPTH_SIZE, 16, 0};
  canvas = new vol3D_VolVisCanvas(status, this, -1, wxPoint(0, 0), GetClientSize(), 0, "VolGLCanvas", attribs);
}

vol3D_VolVisFrame::~vol3D_VolVisFrame() { delete helpDialog; }

bool vol3D_VolVisFrame::InitView(std::function<void()> whenReady) {
  // The handler must be set before Init, because a set-up that Init leaves waiting reports its
  // result only through this handler.
  canvas->SetReadyHandler([this, whenReady = std::move(whenReady)](bool ok) {
    if (!ok) {
      Destroy();
      return;
    }
    if (whenReady) whenReady();
  });
  // A true result does not mean the canvas is ready: while the set-up waits, IsReady stays false
  // until the handler has run.
  return canvas->Init();
}
bool vol3D_VolVisFrame::IsReady() const { return canvas->HasContext(); }
void vol3D_VolVisFrame::ResetView() { canvas->ResetView(); }
bool vol3D_VolVisFrame::HasVolume() const { return canvas->HasVolume(); }
void vol3D_VolVisFrame::SetVolumeData(const unsigned char* rgba, const qub::Vector3d<size_t>& size,
                                      const qub::Vector3d<float>& scale) {
  canvas->SetVolumeData(rgba, size, scale);
}
void vol3D_VolVisFrame::SetVolumeSlices(const qub::Vector3d<size_t>& size, const qub::Vector3d<float>& scale,
                                        const std::function<void(size_t z, unsigned char* rgba)>& fillSlice) {
  canvas->SetVolumeSlices(size, scale, fillSlice);
}
bool vol3D_VolVisFrame::BeginVolume(const qub::Vector3d<size_t>& size, const qub::Vector3d<float>& scale,
                                    vol3D_TexelLayout layout) {
  return canvas->BeginVolume(size, scale, layout);
}
void vol3D_VolVisFrame::UploadSlab(size_t z, size_t depth, const unsigned char* texels) {
  canvas->UploadSlab(z, depth, texels);
}
bool vol3D_VolVisFrame::EndVolume() { return canvas->EndVolume(); }
void vol3D_VolVisFrame::AbortVolume() { canvas->AbortVolume(); }

wxWindow* vol3D_VolVisFrame::KeysControl() const { return canvas; }

void vol3D_VolVisFrame::SetIsosurfaces(const std::vector<vol3D_IsosurfaceMesh>& meshes,
                                       const qub::Vector3d<float>& translation) {
  canvas->SetIsosurfaces(meshes, translation);
}
void vol3D_VolVisFrame::SetIsosurfaceColours(bool show, std::vector<qub::RGB_generic<unsigned char>> colours) {
  canvas->SetIsosurfaceColours(show, std::move(colours));
}

void vol3D_VolVisFrame::Release(vol3D_VolVisFrame* frame) {
  if (!frame) return;
  // A frame that has already called Destroy, after a failed set-up or a forced close, is deleted
  // by the toolkit, so it must not be deleted here as well.
  if (wxTheApp && wxTheApp->IsScheduledForDestruction(frame)) return;
  delete frame;
}

void vol3D_VolVisFrame::OnSetFocus(wxFocusEvent&) {
  if (canvas) canvas->SetFocus();
}

void vol3D_VolVisFrame::OnHelp(wxCommandEvent&) {
  if (!helpDialog) {
    helpDialog =
        new wxDialog(this, -1, "Volume Visualization Help", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE);
    VolVisHelpFunc(helpDialog, true, true);
  }
  helpDialog->Show(true);
  helpDialog->SetFocus();
}

void vol3D_VolVisFrame::OnHideBox(wxCommandEvent& event) {
  // The menu item means "hide", so when it is checked (a non-zero value) the box is turned off.
  canvas->View().showBox = event.GetInt() == 0;
  canvas->Refresh();
}

void vol3D_VolVisFrame::OnHideClippingPlane(wxCommandEvent& event) {
  canvas->View().showPlane = event.GetInt() == 0;
  canvas->Refresh();
}

void vol3D_VolVisFrame::OnWhiteBackground(wxCommandEvent& event) {
  const float c = event.IsChecked() ? 1.f : 0.f;
  float* bg = canvas->View().background;
  // Only the three colour components are set; the fourth element of the background is left as it
  // was.
  bg[0] = bg[1] = bg[2] = c;
  canvas->Refresh();
}

void vol3D_VolVisFrame::OnSaveView(wxCommandEvent&) { canvas->SaveView(); }

void vol3D_VolVisFrame::OnLoadView(wxCommandEvent&) { canvas->LoadView(); }

void vol3D_VolVisFrame::OnViewAlongAxis(wxCommandEvent& event) {
  struct Axis {
    float dir[3], up[3];
  };
  // The entries follow the ID order from ID_VOLVIS_XPLUS to ID_VOLVIS_ZMINUS: +x, -x, +y, -y, +z,
  // -z. The y views use (0,0,-1) as up, because an up vector along y would be parallel to the view
  // direction.
  static const Axis kAxes[6] = {{{1, 0, 0}, {0, 1, 0}},   {{-1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, -1}},
                                {{0, -1, 0}, {0, 0, -1}}, {{0, 0, 1}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}}};
  const int k = event.GetId() - ID_VOLVIS_XPLUS;
  // This guard keeps an ID outside the six bound ones from reading past the table.
  if (k < 0 || k >= 6) return;
  const Axis& a = kAxes[k];
  canvas->SetViewDirection(-5, a.dir[0], a.dir[1], a.dir[2], a.up[0], a.up[1], a.up[2]);
}

void vol3D_VolVisFrame::OnClose(wxCloseEvent& event) {
  // A close that cannot be vetoed destroys the frame. Any other close only hides it, so the canvas
  // and its GL state stay alive for later use.
  if (!event.CanVeto()) {
    Destroy();
    return;
  }
  delete helpDialog;
  // The pointer is cleared so that the destructor's delete, or a later OnHelp, never touches the
  // deleted dialog.
  helpDialog = nullptr;
  Show(false);
  event.Veto();
}

}  // namespace pld
