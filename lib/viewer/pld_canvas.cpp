#include "viewer/pld_canvas.h"

#include "base/command_ids.h"
#include "controls/keyboard_owner.h"
#include "viewer/drwin3d.h"
#include "viewer/info_pages.h"
#include "viewer/placement.h"
#include "viewer/pld_events.h"
#include "base/view_layout.h"
#include "wdr/info_wdr.h"

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/iconbndl.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <memory>

namespace pld {

namespace {

// The view takes the keys, raised, unless the user picked another window since the command began.
void GiveKeysToView(vol3D_VolVisFrame* view, KeyboardOwner::Command& command) {
  if (!view || !command.ClaimKeys(view)) return;
  KeyboardOwner::Raise(view);
  KeyboardOwner::Focus(view->KeysControl());
}

}  // namespace

pld_BrontelCanvas::pld_BrontelCanvas(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size)
    : wxPanel(parent, id, pos, size, 0), m_playback(*this, [this] { OnTimeChange(); }) {
  m_drWin[0] = new pld_DrWinXY(this, m_geom, m_playback);
  m_drWin[1] = new pld_DrWinXZ(this, m_geom, m_playback);
  m_drWin[2] = new pld_DrWinYZ(this, m_geom, m_playback);

  m_borderWidth = m_drWin[0]->GetSize().x - m_drWin[0]->GetClientSize().x;

  Bind(wxEVT_SIZE, &pld_BrontelCanvas::OnSize, this);
  Bind(wxEVT_PAINT, &pld_BrontelCanvas::OnPaint, this);
  // Through a lambda so that an override of OnMouse3d is honoured.
  Bind(pld_EVT_MOUSE3D, [this](pld_Mouse3dEvent& e) { OnMouse3d(e); });
  Bind(wxEVT_TIMER, &pld_BrontelCanvas::OnSequenceTimerHandler, this);

  RecomputeVisible();
  Show();
}

pld_BrontelCanvas::~pld_BrontelCanvas() {
  m_playback.StopTimer();
  // Not a plain delete: a volume view that a forced close scheduled for destruction is the
  // toolkit's to delete.
  vol3D_VolVisFrame::Release(m_volVisFrame);
}

void pld_BrontelCanvas::ShowVolVis(const wxIconBundle& icons) {
  // A view on its way out (forced close, not yet deleted) is not shown again.
  if (m_volVisFrame && wxTheApp && wxTheApp->IsScheduledForDestruction(m_volVisFrame)) m_volVisFrame = nullptr;
  // The keys go to the view unless the user picks another window before it is ready.
  auto command = std::make_shared<KeyboardOwner::Command>();
  if (!m_volVisFrame) {
    auto* frame = new vol3D_VolVisFrame(nullptr, -1, "Volume visualization", wxDefaultPosition, wxSize(600, 600),
                                        wxDEFAULT_FRAME_STYLE);
    // Init reports why OpenGL cannot be used; a later show tries again with a new window. Under a
    // window manager OpenGL is set up only once the view is mapped, and the data follows then.
    wxWeakRef<pld_BrontelCanvas> self(this);
    const auto handOver = [self, command] {
      if (!self) return;
      GiveKeysToView(self->m_volVisFrame, *command);
      self->UpdateVolVis();
      self->UpdateIsosurface();
      command->End();
    };
    // Beside the viewer, within the work area of its display.
    const wxWindow* viewer = wxGetTopLevelParent(this);
    const wxRect spot = viewer ? wxRect(viewer->GetPosition() + wxPoint(40, 40), frame->GetSize())
                               : frame->GetRect();
    frame->SetSize(pld_RectInside(spot, pld_WorkAreaFor(spot)));
    // Shown here rather than by the set-up, which needs it shown: as the command shows its window.
    command->Show(frame);
    if (!frame->InitView(handOver)) {
      delete frame;
      return;
    }
    m_volVisFrame = frame;
  }
  m_volVisFrame->ResetView();
  m_volVisFrame->SetIcons(icons);
  command->Show(m_volVisFrame);
  pld_KeepInsideWorkArea(m_volVisFrame);
  // The keys go to the view from now on; the busy sections of the hand-over give it back to it.
  GiveKeysToView(m_volVisFrame, *command);
  UpdateVolVis();
  UpdateIsosurface();
  // A view set up later ends the command itself.
  if (m_volVisFrame && m_volVisFrame->IsReady()) command->End();
}

void pld_BrontelCanvas::VolVisHandedOver(pld_VolVisResult result) {
  const bool refused = result == pld_VolVisResult::Refused || result == pld_VolVisResult::OutOfMemory;
  if (refused && m_volVisFrame && !m_volVisFrame->HasVolume()) {
    vol3D_VolVisFrame* view = m_volVisFrame;
    m_volVisFrame = nullptr;
    vol3D_VolVisFrame::Release(view);
  }
  // Told after the busy message and the disabler are gone, so that the box can be answered.
  if (result == pld_VolVisResult::OutOfMemory) {
    wxMessageDialog box(this, "Not enough memory to create the 3D texture!", "Error", wxOK);
    box.ShowModal();
  }
}

void pld_BrontelCanvas::RefreshVolVisIcon(const wxIconBundle& icons) {
  if (m_volVisFrame) m_volVisFrame->SetIcons(icons);
}

void pld_BrontelCanvas::GetIcons(wxIconBundle&) {}

wxSize pld_BrontelCanvas::GetOptimalSize() {
  const bool xy = m_drWin[0]->IsShown(), xz = m_drWin[1]->IsShown(), yz = m_drWin[2]->IsShown();
  const wxSize sXY = m_drWin[0]->GetZoomedImageSize();
  const wxSize sXZ = m_drWin[1]->GetZoomedImageSize();
  const wxSize sYZ = m_drWin[2]->GetZoomedImageSize();
  int h = 0, w = 0;
  if (xy || yz) h += sXY.y + 6;
  if (xz) h += sXZ.y + 6;
  if (xy || xz) w += sXY.x + 6;
  if (yz) w += sYZ.x + 6;
  return wxSize(w, h);
}

void pld_BrontelCanvas::OnCutChange(pld_ProjectionType) {
  Refresh(false);
  InfoFrame_UpdateCutAndVisBoxInfo();
}

void pld_BrontelCanvas::OnVis3dChange(pld_ProjectionType) {
  Refresh(false);
  InfoFrame_UpdateCutAndVisBoxInfo();
}

void pld_BrontelCanvas::OnContentChange(pld_ProjectionType) { Refresh(false); }

void pld_BrontelCanvas::MappingChanged(pld_MappingEvent&) { Refresh(false); }

void pld_BrontelCanvas::OverlayingChanged(pld_OverlayingEvent&) { Refresh(false); }

void pld_BrontelCanvas::OnDataChange() {
  InfoFrame_Move();
  InfoFrame_UpdateImageInfo();
  InfoFrame_UpdateCutAndVisBoxInfo();
}

void pld_BrontelCanvas::OnTimeChange() {
  TakeTimeFromPlayback();
  Refresh(false);
}

void pld_BrontelCanvas::TakeTimeFromPlayback() {
  hyx::ImageIterator& it = m_playback.Iterator();
  it.ClampCurrent();
  m_geom.time = static_cast<std::size_t>(it.GetCurrent());
}

void pld_BrontelCanvas::SetTimePointCount(int count) {
  m_geom.time = 0;
  m_playback.Iterator().SetAvailableRange(0, count - 1);
  m_playback.Iterator().SetLast(count - 1);
}

void pld_BrontelCanvas::SetImageBox(const pld_Box& box, const qub::Vector3d<float>& baseScale,
                                    const qub::Vector3d<float>& depthStep) {
  m_geom.imageBox = box;
  m_geom.baseScale = baseScale;
  m_geom.depthStep = depthStep;
}

void pld_BrontelCanvas::OnMouse3d(pld_Mouse3dEvent&) { InfoFrame_UpdatePixelInfo(); }

void pld_BrontelCanvas::CenterView() {
  m_drWin[0]->CenterOn(m_geom.cut.x, m_geom.cut.y);
  m_drWin[1]->CenterOn(m_geom.cut.x, m_geom.cut.z);
}

void pld_BrontelCanvas::CenterViewIfOut() {
  if (!m_geom.CutVisible()) CenterView();
}

void pld_BrontelCanvas::ChangeCut(const qub::Vector3d<float>& cut) {
  if (!m_geom.InsideImage(cut)) return;
  m_geom.cut = cut;
  OnCutChange(pld_PROJECTION_ALL);
}

void pld_BrontelCanvas::ChangeContent(pld_ProjectionContent content, pld_ProjectionType mask) {
  const pld_ProjectionContent before[3] = {m_contents[0], m_contents[1], m_contents[2]};
  for (int i = 0; i < 3; ++i)
    if (mask & (1 << i)) m_contents[i] = content;
  try {
    OnContentChange(mask);
  } catch (...) {  // out of memory for the projections: the views keep what they show
    std::copy(before, before + 3, m_contents);
    throw;
  }
}

pld_ProjectionContent pld_BrontelCanvas::GetContent(pld_ProjectionType type) const {
  const int i = ViewIndex(type);
  if (i >= 0) return m_contents[i];
  const bool all = m_contents[0] == pld_CONTENT_AUTOFOCUS && m_contents[1] == pld_CONTENT_AUTOFOCUS &&
                   m_contents[2] == pld_CONTENT_AUTOFOCUS;
  return all ? pld_CONTENT_AUTOFOCUS : pld_CONTENT_SLICE;
}

void pld_BrontelCanvas::ZoomIn() {
  ++m_geom.zoom;
  RecomputeVisible();
  OnVis3dChange(pld_PROJECTION_ALL);
  InfoFrame_Move();
}

void pld_BrontelCanvas::ZoomOut() {
  --m_geom.zoom;
  RecomputeVisible();
  OnVis3dChange(pld_PROJECTION_ALL);
  InfoFrame_Move();
}

void pld_BrontelCanvas::NormalZoom() {
  m_geom.zoom = 0;
  RecomputeVisible();
  OnVis3dChange(pld_PROJECTION_ALL);
  InfoFrame_Move();
}

bool pld_BrontelCanvas::ToggleAxisReverse(int axis) {
  if (axis < 0 || axis > 2) return false;
  m_geom.ToggleReversed(axis);
  ReverseAxis(axis);
  Refresh(true);
  InfoFrame_UpdatePixelInfo();
  wxUpdateUIEvent notify(pld_CommandIds::ID_REFRESH_ICON);
  notify.SetEventObject(this);
  GetEventHandler()->AddPendingEvent(notify);
  return m_geom.reversed[axis];
}

void pld_BrontelCanvas::ShowDrWin(pld_ProjectionType mask, bool show) {
  for (int i = 0; i < 3; ++i)
    if (mask & (1 << i)) m_shown[i] = show;
  RecomputeVisible();
  OnVis3dChange(pld_PROJECTION_ALL);
  InfoFrame_Move();
}

bool pld_BrontelCanvas::IsDrWinShown(pld_ProjectionType mask) const {
  for (int i = 0; i < 3; ++i)
    if ((mask & (1 << i)) && !m_shown[i]) return false;
  return true;
}

pld_DrWin3d* pld_BrontelCanvas::GetDrWin(pld_ProjectionType type) const {
  const int i = ViewIndex(type);
  return i >= 0 ? m_drWin[i] : nullptr;
}

wxSize pld_BrontelCanvas::WholePictureSize(pld_ProjectionType type) const {
  const pld_DrWin3d* win = GetDrWin(type);
  if (!win) return wxSize(1, 1);
  // The layout's rounding: the window fitted to the image at zoom 0 is this size.
  const auto length = [this](int axis) {
    return std::max(1, TruncToInt(Axis(m_geom.imageBox.size, axis) * Axis(m_geom.baseScale, axis)));
  };
  return wxSize(length(win->HorizontalAxis()), length(win->VerticalAxis()));
}

wxImage pld_BrontelCanvas::PaintWholePicture(pld_ProjectionType type) {
  pld_DrWin3d* win = GetDrWin(type);
  const wxSize size = WholePictureSize(type);
  if (!win || !pld_PictureSizeFits(size)) return wxImage();
  const pld_ViewGeometry kept = m_geom;
  const auto restore = [&] {
    m_geom.zoom = kept.zoom;
    m_geom.scale = kept.scale;
    m_geom.visibleBox = kept.visibleBox;
    m_geom.scrollStep = kept.scrollStep;
    OnVis3dChange(type);
  };
  m_geom.zoom = 0;
  m_geom.ApplyZoom();
  for (int axis : {win->HorizontalAxis(), win->VerticalAxis()}) {
    Axis(m_geom.visibleBox.offset, axis) = Axis(m_geom.imageBox.offset, axis);
    Axis(m_geom.visibleBox.size, axis) = Axis(m_geom.imageBox.size, axis);
  }
  wxImage picture;
  try {
    OnVis3dChange(type);
    picture = win->RenderPicture(size);
  } catch (...) {
    restore();
    throw;
  }
  restore();
  return picture;
}

void pld_BrontelCanvas::GetSettings(pld_CanvasSettings& out) const {
  out.info = m_info;
  for (int i = 0; i < 3; ++i) {
    out.shown[i] = m_shown[i];
    out.contents[i] = m_contents[i];
    out.reversed[i] = m_geom.reversed[i];
  }
  out.zoom = m_geom.zoom;
  out.cut = m_geom.cut;
  out.baseScale = m_geom.baseScale;
  out.pointerStyle = m_pointerStyle;
  out.annotationStyle = m_annotationStyle;
  out.scaleBarStyle = m_scaleBarStyle;
  out.timeBarStyle = m_timeBarStyle;
}

void pld_BrontelCanvas::SetSettings(const pld_CanvasSettings& in) {
  m_info = in.info;
  for (int i = 0; i < 3; ++i) {
    m_shown[i] = in.shown[i];
    m_contents[i] = in.contents[i] == pld_CONTENT_SLICE ? pld_CONTENT_SLICE : pld_CONTENT_AUTOFOCUS;
  }
  m_geom.zoom = in.zoom;
  m_geom.cut = in.cut;
  m_geom.baseScale = in.baseScale;
  m_pointerStyle = in.pointerStyle;

  if (!m_geom.InsideImage(m_geom.cut)) m_geom.cut = m_geom.ImageCentre();

  for (int i = 0; i < 3; ++i) m_geom.reversed[i] = in.reversed[i];
  m_annotationStyle = in.annotationStyle;
  m_scaleBarStyle = in.scaleBarStyle;
  m_timeBarStyle = in.timeBarStyle;

  RecomputeVisible();
  OnVis3dChange(pld_PROJECTION_ALL);
}

void pld_BrontelCanvas::OnSequenceMenuHandler(wxCommandEvent& event, wxString& message) {
  m_playback.RunCommand(event.GetId(), message);
}

void pld_BrontelCanvas::UpdateImageIterator(const hyx::ImageIterator& it) {
  if (m_playback.Update(it)) Update();
}

void pld_BrontelCanvas::SetImageIterator(const hyx::ImageIterator& it) {
  if (m_playback.Set(it)) Update();
}

bool pld_BrontelCanvas::ShowNextImage() {
  if (!m_playback.Step(1)) return false;
  Update();
  return true;
}

void pld_BrontelCanvas::OnSequenceTimerHandler(wxTimerEvent&) { m_playback.PlayStep(); }

void pld_BrontelCanvas::InfoFrame_Create() {
  // The texts refit the frame: a larger frame may have to step back from the screen's edge.
  m_infoFrame.Create(
      this, [this](wxFrame* frame) { InfoFrame_BuildContents(frame); }, [this] { InfoFrame_Move(); });
  // A window manager may give the frame back an older, smaller size after a fit, as it maps it:
  // the frame then fits its texts again, and a page brought to view shows them whole.
  wxFrame* frame = m_infoFrame.Get();
  frame->Bind(wxEVT_SIZE, [frame](wxSizeEvent& e) {
    e.Skip();
    pld_InfoPages_FitWhenShrunk(frame);
  });
  frame->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, [frame](wxBookCtrlEvent& e) {
    e.Skip();
    pld_InfoPages_FitWhenShrunk(frame);
  });
}

void pld_BrontelCanvas::InfoFrame_BuildContents(wxFrame* frame) { InfoNotebookFunc(frame, true, true); }

void pld_BrontelCanvas::InfoFrame_Show(bool show) {
  if (!show) {
    m_infoFrame.Hide();
    return;
  }
  if (!m_infoFrame.Get()) InfoFrame_Create();
  m_infoFrame.Show();
  InfoFrame_Move();
  InfoFrame_UpdatePixelInfo();
  InfoFrame_UpdateImageInfo();
  InfoFrame_UpdateCutAndVisBoxInfo();
}

void pld_BrontelCanvas::InfoFrame_Move() {
  if (!InfoFrame_IsShown()) return;
  pld_DrWin3d* ref = m_drWin[0];
  if (m_shown[2] && !m_shown[0] && !m_shown[1]) ref = m_drWin[2];
  if (m_shown[1] && !m_shown[0] && !m_shown[2]) ref = m_drWin[1];
  // At the reference window's bottom-right corner where it covers no view there.
  const auto onScreen = [this](const wxWindow* w) { return wxRect(ClientToScreen(w->GetPosition()), w->GetSize()); };
  std::vector<wxRect> views;
  for (int i = 0; i < 3; ++i)
    if (m_shown[i]) views.push_back(onScreen(m_drWin[i]));
  if (views.empty()) views.push_back(onScreen(ref));
  m_infoFrame.MoveTo(onScreen(ref).GetBottomRight() + wxPoint(1, 1), views);
}

void pld_BrontelCanvas::ShowWindowsByFlags() {
  m_drWin[0]->Show(m_shown[0]);
  m_drWin[2]->Show(m_shown[2]);
  m_drWin[1]->Show(m_shown[1]);
}

void pld_BrontelCanvas::RecomputeVisible() {
  m_geom.ApplyZoom();
  if (!m_shown[0] && !m_shown[1] && !m_shown[2]) {
    ShowWindowsByFlags();
    return;
  }
  const wxSize client = GetClientSize();
  if (client.x == 0 && client.y == 0) return;

  const pld_Box& box = m_geom.imageBox;
  const CanvasLayout l = ComputeCanvasLayout(client.x, client.y, m_borderWidth, m_shown, box.size, m_geom.scale);

  m_geom.ResizeVisible({PixelsToVisible(l.wXY, m_geom.scale.x, box.size.x),
                        PixelsToVisible(l.hXY, m_geom.scale.y, box.size.y),
                        PixelsToVisible(l.depth, m_geom.scale.z, box.size.z)});

  m_drWin[0]->SetSize(l.xy.x, l.xy.y, l.xy.w, l.xy.h);
  m_drWin[1]->SetSize(l.xz.x, l.xz.y, l.xz.w, l.xz.h);
  m_drWin[2]->SetSize(l.yz.x, l.yz.y, l.yz.w, l.yz.h);
  ShowWindowsByFlags();
}

void pld_BrontelCanvas::OnSize(wxSizeEvent&) {
  RecomputeVisible();
  OnVis3dChange(pld_PROJECTION_ALL);
  InfoFrame_Move();
}

void pld_BrontelCanvas::Refresh(bool eraseBackground, const wxRect* rect) {
  wxPanel::Refresh(eraseBackground, rect);
  for (pld_DrWin3d* w : m_drWin)
    if (w && (!rect || rect->Intersects(w->GetRect()))) w->Refresh(true);
}

void pld_BrontelCanvas::OnPaint(wxPaintEvent&) {
  // Draws nothing itself. The windows are not refreshed from here: the toolkit repaints the
  // canvas beneath a window that repaints, so that would start the next round of painting.
  wxPaintDC dc(this);
}

}  // namespace pld
