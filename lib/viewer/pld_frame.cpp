#include "viewer/pld_frame.h"

#include "mapping/mapping_events.h"
#include "controls/preferences_dialog.h"
#include "overlaying/overlaying_events.h"
#include "controls/canvas_settings.h"
#include "controls/keyboard_owner.h"
#include "viewer/colour_chooser_state.h"
#include "viewer/export/save_commands.h"
#include "viewer/pld_canvas.h"
#include "viewer/placement.h"
#include "viewer/playback.h"
#include "base/command_guard.h"
#include "base/extension_module.h"

#include <wx/accel.h>
#include <wx/colourdata.h>
#include <wx/gdicmn.h>
#include <wx/iconbndl.h>
#include <wx/menu.h>
#include <wx/statusbr.h>

#include <algorithm>

namespace pld {

namespace {

// How long a message of the Sequence menu stays in the message field.
const int kSequenceMessageMs = 5000;
// The smallest client area "Adjust frame size" gives the frame. As wide as the frame's own
// smallest size, but taken inside the window manager's borders: narrower, the menu bar would not
// fit, and the toolkit widens the window later on its own, which leaves the frame's size to
// depend on what came before.
const wxSize kMinFittedClient(200, 100);
// The frame's smallest size, inside the window manager's decorations.
const wxSize kMinFrame(200, 200);

// Width of a message field that shows text whole: the status bar draws a field's text inside its
// borders with a margin of 2 pixels on each side, and leaves room beside the last field for the
// size grip, as wide as the bar is high.
int MessageFieldWidth(const wxStatusBar* bar, const wxString& text) {
  const int grip = std::max(bar->GetClientSize().y, bar->GetBestSize().y);
  return bar->GetTextExtent(text).x + 2 * bar->GetBorderX() + 2 * 2 + grip;
}

}  // namespace

using F = pld_BrontelFrame;

// clang-format off
// clang-format on

void pld_BrontelFrame::MyStatusTimer::Notify() { m_frame->ClearInfoStatusText(); }

pld_BrontelFrame::pld_BrontelFrame(wxWindow* parent, int id, const wxString& title, const wxPoint& pos,
                                   const wxSize& size, long style)
    : wxFrame(parent, id, title, pos, size, style),
      m_nextMenuId(ID_LAST_FRAME_ID),
      m_canvas(nullptr),
      m_statusTimer(this) {
  Bind(wxEVT_MENU, &pld_BrontelFrame::OnSequenceMenuCmd, this, F::ID_BROWSE_FORWARD);
  Bind(wxEVT_MENU, &pld_BrontelFrame::OnSequenceMenuCmd, this, F::ID_BROWSE_BACKWARD);
  Bind(wxEVT_MENU, &pld_BrontelFrame::OnSequenceMenuCmd, this, F::ID_STOP_BROWSING);
  Bind(wxEVT_MENU, &pld_BrontelFrame::OnSequenceMenuCmd, this, F::ID_SET_BROWSING_RANGE);
  Bind(wxEVT_MENU, &pld_BrontelFrame::OnSequenceMenuCmd, this, F::ID_INCREASE_SPEED);
  Bind(wxEVT_MENU, &pld_BrontelFrame::OnSequenceMenuCmd, this, F::ID_DECREASE_SPEED);
  Bind(wxEVT_MENU, &pld_BrontelFrame::OnSequenceMenuCmd, this, F::ID_INCREASE_STEP);
  Bind(wxEVT_MENU, &pld_BrontelFrame::OnSequenceMenuCmd, this, F::ID_DECREASE_STEP);
  Bind(wxEVT_MENU, &pld_BrontelFrame::OnSequenceMenuCmd, this, F::ID_LOOP_MODE);
  Bind(wxEVT_MENU, &pld_BrontelFrame::OnSequenceMenuCmd, this, F::ID_OSCILLATION_MODE);
  Bind(wxEVT_MENU, &pld_BrontelFrame::OnToggleProjection, this, F::ID_SHOW_XY);
  Bind(wxEVT_MENU, &pld_BrontelFrame::OnToggleProjection, this, F::ID_SHOW_XZ);
  Bind(wxEVT_MENU, &pld_BrontelFrame::OnToggleProjection, this, F::ID_SHOW_YZ);
  Bind(wxEVT_MENU, &pld_BrontelFrame::OnAutoFocus, this, F::ID_AUTOFOCUS_ALL);
  Bind(wxEVT_MENU, &pld_BrontelFrame::OnAutoFocus, this, F::ID_AUTOFOCUS_XY);
  Bind(wxEVT_MENU, &pld_BrontelFrame::OnAutoFocus, this, F::ID_AUTOFOCUS_XZ);
  Bind(wxEVT_MENU, &pld_BrontelFrame::OnAutoFocus, this, F::ID_AUTOFOCUS_YZ);
  Bind(wxEVT_MENU, &pld_BrontelFrame::OnSave3dData, this, F::ID_SAVE_3D_DATA);
  Bind(wxEVT_MENU, &pld_BrontelFrame::OnSaveView, this, F::ID_SAVE_VIEW);
  Bind(wxEVT_MENU, &pld_BrontelFrame::OnSaveGalleryView, this, F::ID_SAVE_GALLERY);
  Bind(wxEVT_MENU, &pld_BrontelFrame::OnAdjustFrameSize, this, F::ID_ADJUST_FRAME_SIZE);
  Bind(wxEVT_MENU, &pld_BrontelFrame::OnVisualizeVolume, this, F::ID_VOLUME_VIEW);
  Bind(wxEVT_MENU, &pld_BrontelFrame::OnZoomIn, this, F::ID_ZOOM_IN);
  Bind(wxEVT_MENU, &pld_BrontelFrame::OnZoomOut, this, F::ID_ZOOM_OUT);
  Bind(wxEVT_MENU, &pld_BrontelFrame::OnNormalZoom, this, F::ID_NORMAL_ZOOM);
  Bind(wxEVT_MENU, &pld_BrontelFrame::OnPreferences, this, F::ID_PREFERENCES);
  Bind(wxEVT_MENU, &pld_BrontelFrame::OnReverseAxis, this, F::ID_REVERSE_X);
  Bind(wxEVT_MENU, &pld_BrontelFrame::OnReverseAxis, this, F::ID_REVERSE_Y);
  Bind(wxEVT_MENU, &pld_BrontelFrame::OnReverseAxis, this, F::ID_REVERSE_Z);
  Bind(wxEVT_MENU, &pld_BrontelFrame::OnShowWindowsAnnotation, this, F::ID_SHOW_ANNOTATION);
  Bind(wxEVT_MENU, &pld_BrontelFrame::OnShowInfo, this, F::ID_SHOW_INFO);
  Bind(wxEVT_UPDATE_UI, &pld_BrontelFrame::OnUpdateUI, this, 6017, 6036);
  auto* sequence = new wxMenu;
  sequence->Append(ID_BROWSE_FORWARD, "Browse forward\tCtrl+F",
                   "Starts to browse the sequence automatically as a slideshow.", wxITEM_CHECK);
  sequence->Append(ID_BROWSE_BACKWARD, "Browse backward\tCtrl+B",
                   "Starts to browse the sequence automatically as a slideshow.", wxITEM_CHECK);
  sequence->Append(ID_STOP_BROWSING, "Stop browsing\tCtrl+T", "Stops the automatic browsing immediately.");
  sequence->AppendSeparator();
  sequence->Append(ID_LOOP_MODE, "Loop mode",
                   "When end of the sequence is reached, should automatic browsing start again?", wxITEM_CHECK);
  sequence->Append(ID_OSCILLATION_MODE, "Oscillation mode",
                   "When end of the sequence is reached, should automatic browsing continue from "
                   "the beginning or in an opposite direction?",
                   wxITEM_CHECK);
  sequence->AppendSeparator();
  sequence->Append(ID_SET_BROWSING_RANGE, "Set browsing range...", "Open dialog for setting the image ranges");
  sequence->Append(ID_INCREASE_SPEED, "Increase browsing speed\tF",
                   "Increases FPS (images per second) automatic browsing speed.");
  sequence->Append(ID_DECREASE_SPEED, "Decrease browsing speed\tS",
                   "Decreases FPS (images per second) automatic browsing speed.");
  sequence->Append(ID_INCREASE_STEP, "Increase browsing step",
                   "Increases number of images that are stepped over when moving to a next image.");
  sequence->Append(ID_DECREASE_STEP, "Decrease browsing step",
                   "Decreases number of images that are stepped over when moving to a next image.");

  auto* window = new wxMenu;
  window->Append(ID_SHOW_XY, "Show XY\tZ", "Show/hide XY window", wxITEM_CHECK);
  window->Append(ID_SHOW_XZ, "Show XZ\tY", "Show/hide XZ window", wxITEM_CHECK);
  window->Append(ID_SHOW_YZ, "Show YZ\tX", "Show/hide YZ window", wxITEM_CHECK);
  auto* axis = new wxMenu;
  axis->Append(ID_REVERSE_X, "Reverse X\tF9", "Reverse X axis", wxITEM_CHECK);
  axis->Append(ID_REVERSE_Y, "Reverse Y\tF10", "Reverse Y axis", wxITEM_CHECK);
  axis->Append(ID_REVERSE_Z, "Reverse Z\tF11", "Reverse Z axis", wxITEM_CHECK);
  auto* autofocus = new wxMenu;
  autofocus->Append(ID_AUTOFOCUS_XY, "Window XY", "Autofocus in XY windows on/off", wxITEM_CHECK);
  autofocus->Append(ID_AUTOFOCUS_XZ, "Window XZ", "Autofocus in XZ windows on/off", wxITEM_CHECK);
  autofocus->Append(ID_AUTOFOCUS_YZ, "Window YZ", "Autofocus in YZ windows on/off", wxITEM_CHECK);

  auto* view = new wxMenu;
  view->Append(ID_SAVE_3D_DATA, "Save 3D data...\tCtrl+S", "Save original 3D image data");
  view->Append(ID_SAVE_VIEW, "Save view...\tCtrl+V", "Save current view for publication purposes");
  view->Append(ID_SAVE_GALLERY, "Save gallery...\tCtrl+I", "Save slices of 3D data in chosen increment");
  view->AppendSeparator();
  view->Append(ID_ADJUST_FRAME_SIZE, "Adjust frame size\tCtrl+E", "Adjust frame size according to the visible image");
  view->Append(ID_AUTO_ADJUST_FRAME_SIZE, "Auto adjust frame size", "Automatically adjust frame on zooming",
               wxITEM_CHECK);
  view->AppendSeparator();
  view->Append(ID_VOLUME_VIEW, "3D volume visualization\tV", "Show 3D visualization");
  view->AppendSeparator();
  view->Append(ID_ZOOM_IN, "Zoom In\tF2", "Zoom in");
  view->Append(ID_ZOOM_OUT, "Zoom Out\tF3", "Zoom out");
  view->Append(ID_NORMAL_ZOOM, "Normal Zoom\t1", "Normal zoom");
  view->AppendSeparator();
  view->Append(ID_AUTOFOCUS_ALL, "Autofocus in all windows\tA", "Autofocus in all windows on/off", wxITEM_CHECK);
  view->AppendSeparator();
  view->Append(ID_SHOW_ANNOTATION, "Show windows annotation\tAlt+/", "Show/hide windows annotation", wxITEM_CHECK);
  view->Append(ID_SHOW_INFO, "Show info\tI", "Show/hide info window", wxITEM_CHECK);
  view->AppendSeparator();
  view->Append(ID_WINDOW_MENU, "Window", window, "Show/hide window");
  view->Append(ID_AXIS_MENU, "Axis", axis, "Axis options");
  view->Append(ID_AUTOFOCUS_MENU, "Autofocus", autofocus, "Switch autofocus on/off");
  view->AppendSeparator();
  view->Append(ID_PREFERENCES, "Preferences\tCtrl-P", "Change screen options");

  view->Check(ID_AUTO_ADJUST_FRAME_SIZE, true);
  window->Check(ID_SHOW_XY, true);
  window->Check(ID_SHOW_XZ, true);
  window->Check(ID_SHOW_YZ, true);

  auto* bar = new wxMenuBar;
  bar->Append(sequence, "&Sequence");
  bar->Append(view, "&View");
  SetMenuBar(bar);

  CreateStatusBar(2);
  // 180 pixels cut the longer messages of the Sequence menu; measured in the bar's own font.
  int message = 0;
  for (const wxString& text : pld_Playback::Messages())
    message = std::max(message, MessageFieldWidth(GetStatusBar(), text));
  const int widths[2] = {-1, message};
  SetStatusWidths(2, widths);

  wxAcceleratorEntry keys[2];
  keys[0].Set(wxACCEL_CTRL, WXK_NUMPAD_ADD, ID_ZOOM_IN);
  keys[1].Set(wxACCEL_CTRL, WXK_NUMPAD_SUBTRACT, ID_ZOOM_OUT);
  SetAcceleratorTable(wxAcceleratorTable(2, keys));

  Bind(wxEVT_MOVE, &pld_BrontelFrame::OnMove, this);
  m_infoFollow.SetOwner(this);
  Bind(wxEVT_TIMER, &pld_BrontelFrame::OnInfoFollow, this, m_infoFollow.GetId());
  Bind(wxEVT_SIZE, &pld_BrontelFrame::OnSizeOrShow, this);
  Bind(wxEVT_SHOW, &pld_BrontelFrame::OnSizeOrShow, this);
  Bind(pld_EVT_MAPPING_CHANGED, &pld_BrontelFrame::OnMappingChanged, this);
  Bind(pld_EVT_OVERLAYING_CHANGED, &pld_BrontelFrame::OnOverlayingChanged, this);

  KeepMinSizeInsideDecorations();
  ResizeFrameIfRequired();
  // Every dialog, chooser and window of the viewer gives the keys back to the view that had them.
  KeyboardOwner::Install();
}

pld_BrontelFrame::~pld_BrontelFrame() {
  while (!m_deleteFlags.empty()) {
    PopEventHandler(m_deleteFlags.back());
    m_deleteFlags.pop_back();
  }
  // The window tree outlives this body; nothing may reach the handlers of a half-destroyed frame.
  Unbind(wxEVT_MOVE, &pld_BrontelFrame::OnMove, this);
  m_infoFollow.Stop();
  Unbind(wxEVT_TIMER, &pld_BrontelFrame::OnInfoFollow, this, m_infoFollow.GetId());
  Unbind(wxEVT_SIZE, &pld_BrontelFrame::OnSizeOrShow, this);
  Unbind(wxEVT_SHOW, &pld_BrontelFrame::OnSizeOrShow, this);
  Unbind(pld_EVT_MAPPING_CHANGED, &pld_BrontelFrame::OnMappingChanged, this);
  Unbind(pld_EVT_OVERLAYING_CHANGED, &pld_BrontelFrame::OnOverlayingChanged, this);

  // A parent that is going away itself counts nothing any more.
  wxWindow* parent = GetParent();
  if (parent && !parent->IsBeingDeleted()) {
    wxUpdateUIEvent gone(ID_FRAME_GONE);
    gone.SetEventObject(this);
    gone.SetClientData(this);
    parent->ProcessWindowEvent(gone);
  }
}

// Without a module in front the frame receives its commands itself (see the modules' own).
bool pld_BrontelFrame::ProcessEvent(wxEvent& event) {
  return pld_ProcessCommandGuarded(event, [&] { return wxFrame::ProcessEvent(event); });
}

void pld_BrontelFrame::SetCanvas(pld_BrontelCanvas* canvas) {
  if (m_canvas) m_canvas->Destroy();
  m_canvas = canvas;
  if (m_canvas) m_canvas->SetSize(GetClientSize());
}

void pld_BrontelFrame::AddExtensionModule(pld_ExtensionModule* module, const wxString& title, bool withMenu) {
  if (withMenu) {
    if (wxMenu* menu = module->CreateMenu(m_nextMenuId)) GetMenuBar()->Append(menu, title);
  }
  PushEventHandler(module);
  if (!module->GetOwnerFrame()) module->SetOwnerFrame(this);
  m_deleteFlags.push_back(withMenu);
}

void pld_BrontelFrame::AppendMenuW(const wxMenu* menu, const wxString& title) {
  wxASSERT(menu);
  if (!menu) return;
  auto* copy = new wxMenu;
  for (const wxMenuItem* item : menu->GetMenuItems()) {
    if (item->IsSeparator())
      copy->AppendSeparator();
    else
      copy->Append(item->GetId(), item->GetItemLabel(), item->GetHelp(), item->GetKind());
  }
  GetMenuBar()->Append(copy, title);
}

// The toolkit's minimum includes the window manager's decorations, as far as it knows them: it
// learns them from the first frame it shows, at a moment that depends on the window manager. A
// minimum that includes them sizes a frame fitted before that moment other than one fitted after.
void pld_BrontelFrame::KeepMinSizeInsideDecorations() {
  wxSize decorations;
#ifdef __WXGTK__
  wxSize inside;
  GTKDoGetSize(&inside.x, &inside.y);
  decorations = GetSize() - inside;
#endif
  if (GetMinSize() != kMinFrame + decorations) SetMinSize(kMinFrame + decorations);
}

void pld_BrontelFrame::ResizeFrameIfRequired() {
  if (GetMenuBar()->IsChecked(ID_AUTO_ADJUST_FRAME_SIZE)) {
    wxCommandEvent none;
    OnAdjustFrameSize(none);
  }
}

void pld_BrontelFrame::RefreshIcon() {
  if (!m_canvas) return;
  wxIconBundle icons;
  m_canvas->GetIcons(icons);
  SetIcons(icons);
  m_canvas->RefreshVolVisIcon(icons);
}

void pld_BrontelFrame::Reset() {
  if (m_canvas) m_canvas->OnDataChange();
}

void pld_BrontelFrame::ShowMessage(const wxString& text) {
  // A longer message than those the field was made for widens it.
  wxStatusBar* bar = GetStatusBar();
  const int width = MessageFieldWidth(bar, text);
  if (width > bar->GetStatusWidth(1)) {
    const int widths[2] = {-1, width};
    SetStatusWidths(2, widths);
  }
  SetStatusText(text, 1);
}

void pld_BrontelFrame::SetInfoStatusText(const wxString& text, int seconds) {
  ShowMessage(text);
  if (seconds > 0)
    m_statusTimer.StartOnce(seconds * 1000);
  else
    m_statusTimer.Stop();
}

void pld_BrontelFrame::ClearInfoStatusText() { SetStatusText(wxEmptyString, 1); }

void pld_BrontelFrame::OnSequenceMenuCmd(wxCommandEvent& event) {
  if (!m_canvas) return;
  wxString message;
  m_canvas->OnSequenceMenuHandler(event, message);
  if (!message.empty()) {
    ShowMessage(message);
    m_statusTimer.StartOnce(kSequenceMessageMs);
  }
}

void pld_BrontelFrame::OnToggleProjection(wxCommandEvent& event) {
  if (!m_canvas) return;
  const int id = event.GetId();
  const pld_ProjectionType mask =
      id == ID_SHOW_XY ? pld_PROJECTION_XY : (id == ID_SHOW_XZ ? pld_PROJECTION_XZ : pld_PROJECTION_YZ);
  m_canvas->ShowDrWin(mask, !m_canvas->IsDrWinShown(mask));
}

void pld_BrontelFrame::OnAutoFocus(wxCommandEvent& event) {
  if (!m_canvas) return;
  pld_ProjectionType mask = pld_PROJECTION_ALL;
  switch (event.GetId()) {
    case ID_AUTOFOCUS_XY:
      mask = pld_PROJECTION_XY;
      break;
    case ID_AUTOFOCUS_XZ:
      mask = pld_PROJECTION_XZ;
      break;
    case ID_AUTOFOCUS_YZ:
      mask = pld_PROJECTION_YZ;
      break;
    default:
      break;
  }
  // A mixed set switches to autofocus first.
  const bool allAutofocus = m_canvas->GetContent(mask) == pld_CONTENT_AUTOFOCUS;
  m_canvas->ChangeContent(allAutofocus ? pld_CONTENT_SLICE : pld_CONTENT_AUTOFOCUS, mask);
}

void pld_BrontelFrame::OnSave3dData(wxCommandEvent&) {
  if (m_canvas) RunSave3dDataCommand(this, m_canvas);
}

void pld_BrontelFrame::OnSaveView(wxCommandEvent&) {
  if (m_canvas) RunSaveViewCommand(this, m_canvas);
}

void pld_BrontelFrame::OnSaveGalleryView(wxCommandEvent&) {
  if (m_canvas) RunSaveGalleryCommand(this, m_canvas);
}

// The dialog edits copies: the canvas and the shared colour chooser state change only on OK.
void pld_BrontelFrame::OnPreferences(wxCommandEvent&) {
  if (!m_canvas) return;
  pld_CanvasSettings settings;
  m_canvas->GetSettings(settings);
  wxColourData colourData = ColourChooserState();
  PreferencesDialog dialog(this, &settings, &colourData);
  if (dialog.ShowModal() != wxID_OK) return;
  m_canvas->SetSettings(settings);
  ColourChooserState() = colourData;
}

void pld_BrontelFrame::OnAdjustFrameSize(wxCommandEvent&) {
  if (!m_canvas) return;
  const wxRect work = pld_WorkAreaFor(GetRect());
  const wxSize optimal = m_canvas->GetOptimalSize();
  const wxSize fit =
      ClientToWindowSize(wxSize(std::max(optimal.x, kMinFittedClient.x), std::max(optimal.y, kMinFittedClient.y)));
  const int w = std::min(fit.x, work.width);
  const int h = std::min(fit.y, work.height);
  if (IsMaximized()) return;
  // Set as a client size: the first frame of a program is fitted before the window manager has
  // told the toolkit how large its decorations are, and a frame size would lose them from the
  // client area once they are known.
  SetClientSize(WindowToClientSize(wxSize(w, h)));
}

// The volume view comes with its own window; until then the command ends here.
void pld_BrontelFrame::OnVisualizeVolume(wxCommandEvent&) {
  if (m_canvas) m_canvas->ShowVolVis(GetIcons());
}

void pld_BrontelFrame::OnZoomIn(wxCommandEvent&) {
  if (!m_canvas) return;
  m_canvas->ZoomIn();
  ResizeFrameIfRequired();
}

void pld_BrontelFrame::OnZoomOut(wxCommandEvent&) {
  if (!m_canvas) return;
  m_canvas->ZoomOut();
  ResizeFrameIfRequired();
}

void pld_BrontelFrame::OnNormalZoom(wxCommandEvent&) {
  if (!m_canvas) return;
  m_canvas->NormalZoom();
  ResizeFrameIfRequired();
}

void pld_BrontelFrame::OnReverseAxis(wxCommandEvent& event) {
  if (m_canvas) m_canvas->ToggleAxisReverse(event.GetId() - ID_REVERSE_X);
}

void pld_BrontelFrame::OnShowWindowsAnnotation(wxCommandEvent&) {
  if (!m_canvas) return;
  m_canvas->ToggleInfoFlag();
  m_canvas->Refresh(false);
}

void pld_BrontelFrame::OnShowInfo(wxCommandEvent&) {
  if (m_canvas) m_canvas->InfoFrame_Show(!m_canvas->InfoFrame_IsShown());
}

void pld_BrontelFrame::OnUpdateUI(wxUpdateUIEvent& event) {
  if (!m_canvas) return;
  const pld_BrontelCanvas& c = *m_canvas;
  switch (event.GetId()) {
    case ID_BROWSE_FORWARD:
      event.Check(c.OnSequenceMenuUpdateUI_PlayingForward());
      break;
    case ID_BROWSE_BACKWARD:
      event.Check(c.OnSequenceMenuUpdateUI_PlayingBackward());
      break;
    case ID_LOOP_MODE:
      event.Check(c.OnSequenceMenuUpdateUI_Loop());
      break;
    case ID_OSCILLATION_MODE:
      event.Check(c.OnSequenceMenuUpdateUI_Oscillation());
      break;
    case ID_SHOW_XY:
      event.Check(c.IsDrWinShown(pld_PROJECTION_XY));
      break;
    case ID_SHOW_XZ:
      event.Check(c.IsDrWinShown(pld_PROJECTION_XZ));
      break;
    case ID_SHOW_YZ:
      event.Check(c.IsDrWinShown(pld_PROJECTION_YZ));
      break;
    case ID_AUTOFOCUS_ALL:
      event.Check(c.GetContent(pld_PROJECTION_ALL) == pld_CONTENT_AUTOFOCUS);
      break;
    case ID_SHOW_ANNOTATION:
      event.Check(c.GetInfoFlag());
      break;
    case ID_SHOW_INFO:
      event.Check(c.InfoFrame_IsShown());
      break;
    case ID_REVERSE_X:
      event.Check(c.IsAxisReversed(0));
      break;
    case ID_REVERSE_Y:
      event.Check(c.IsAxisReversed(1));
      break;
    case ID_REVERSE_Z:
      event.Check(c.IsAxisReversed(2));
      break;
    case ID_AUTOFOCUS_XY:
      event.Check(c.GetContent(pld_PROJECTION_XY) == pld_CONTENT_AUTOFOCUS);
      break;
    case ID_AUTOFOCUS_XZ:
      event.Check(c.GetContent(pld_PROJECTION_XZ) == pld_CONTENT_AUTOFOCUS);
      break;
    case ID_AUTOFOCUS_YZ:
      event.Check(c.GetContent(pld_PROJECTION_YZ) == pld_CONTENT_AUTOFOCUS);
      break;
    case ID_REFRESH_ICON:
      RefreshIcon();
      break;
    default:
      break;
  }
}

void pld_BrontelFrame::OnSizeOrShow(wxEvent& event) {
  event.Skip();
  // A fitted frame may grow past the edge of the screen, and the window manager places and
  // decorates a new frame only once it is shown: when that has settled, the frame is moved
  // back inside the work area.
  if (m_placing || !IsShown()) return;
  m_placing = true;
  CallAfter([this] {
    m_placing = false;
    if (IsShown() && !IsMaximized() && !IsFullScreen() && !IsIconized()) pld_KeepInsideWorkArea(this);
  });
}

void pld_BrontelFrame::OnMove(wxMoveEvent&) {
  if (!m_canvas || !m_canvas->InfoFrame_IsShown()) return;
  // Read before placing: a move that lands in between is then seen by the next tick.
  m_infoFollowFrom = m_canvas->GetScreenPosition();
  m_canvas->InfoFrame_Move();
  m_infoFollowSince.Start();
  m_infoFollow.Start(20);
}

void pld_BrontelFrame::OnInfoFollow(wxTimerEvent&) {
  // Followed for a few seconds after the last change: a loaded window manager can be slow.
  if (!m_canvas || !m_canvas->InfoFrame_IsShown() || m_infoFollowSince.Time() > 5000) {
    m_infoFollow.Stop();
    return;
  }
  const wxPoint now = m_canvas->GetScreenPosition();
  if (now == m_infoFollowFrom) return;
  m_infoFollowFrom = now;
  m_infoFollowSince.Start();
  m_canvas->InfoFrame_Move();
}

void pld_BrontelFrame::OnMappingChanged(pld_MappingEvent& event) {
  if (m_canvas) m_canvas->MappingChanged(event);
}

void pld_BrontelFrame::OnOverlayingChanged(pld_OverlayingEvent& event) {
  if (m_canvas) m_canvas->OverlayingChanged(event);
}

}  // namespace pld
