// Reload: a viewer is replaced by one read anew from its own files, in place.
#include <wx/log.h>
#include <wx/menu.h>

#include <algorithm>
#include <exception>
#include <typeinfo>
#include <vector>

#include <qub/voxel_type.h>

#include "arguments.h"
#include "main_frame.h"
#include "viewer/pld_canvas.h"

namespace brontel {

namespace {

constexpr int kAutoAdjust = pld::pld_CommandIds::ID_AUTO_ADJUST_FRAME_SIZE;

bool AutoAdjusts(const wxFrame* frame) {
  const wxMenuBar* bar = frame->GetMenuBar();
  return bar && bar->FindItem(kAutoAdjust) && bar->IsChecked(kAutoAdjust);
}

// The images of a series no longer agree in type: the viewer's own type tells which of them
// changed, and that one is named (not the first file that differs from a changed first one).
// True when the types agree, or when the files cannot tell; opening then reports as usual.
bool SeriesTypesAgree(const pld::WindowFiles& files) {
  if (files.imageType == qub::VT_UNKNOWN || files.images.size() < 2) return true;
  std::vector<qub::ImgVoxelType> types;
  try {
    for (const wxString& file : files.images) types.push_back(qub::ReadImageType(file.fn_str(), qub::FF_AUTO));
  } catch (const std::exception&) {
    return true;
  }
  if (std::all_of(types.begin(), types.end(), [&](qub::ImgVoxelType t) { return t == types[0]; })) return true;
  for (size_t i = 0; i < types.size(); ++i) {
    if (types[i] != files.imageType) {
      wxLogError("%s: Formats of images are not same", QuoteName(files.images[i]));
      return false;
    }
  }
  return true;
}

}  // namespace

void MainFrame::OnReload(wxCommandEvent& event) {
  requested = pld::KeyboardOwner::Moment::LastInput();
  wxWindow* from = SenderFrame(event);
  if (from != this) {
    ReloadFrame(dynamic_cast<wxFrame*>(from));
    return;
  }
  // A copy: the reloads add new viewers to the children and close old ones.
  const wxWindowList children = GetChildren();
  for (wxWindow* child : children) {
    if (child && typeid(*child) == typeid(ViewerFrame) && !child->IsBeingDeleted())
      ReloadFrame(static_cast<wxFrame*>(child));
  }
  SetFocus();
}

void MainFrame::ReloadFrame(wxFrame* frame) {
  if (!frame) {
    wxLogError("Invalid pointer to a frame window!");
    return;
  }
  const auto known = viewers.find(frame);
  if (known == viewers.end() || known->second.images.empty()) {
    wxLogError("%s: there are no files to reload in this window.", frame->GetTitle());
    return;
  }
  const pld::WindowFiles files = known->second;
  if (!SeriesTypesAgree(files)) return;
  const wxPoint pos = frame->GetPosition();
  const wxSize size = frame->GetSize();
  // Created and counted before the old one goes, so the count never passes through zero.
  ViewerFrame* fresh = files.overlays.empty() ? OpenWin(files.images, pos, size, true)
                                              : OpenWin(files.images, files.overlays, pos, size, true);
  if (!fresh) return;

  auto* old = dynamic_cast<ViewerFrame*>(frame);
  pld::pld_CanvasSettings settings;
  const bool hasSettings = old && old->GetCanvas();
  if (hasSettings) old->GetCanvas()->GetSettings(settings);
  const bool autoAdjust = AutoAdjusts(frame);
  frame->Close(false);

  if (hasSettings && fresh->GetCanvas()) fresh->GetCanvas()->SetSettings(settings);
  if (wxMenuBar* bar = fresh->GetMenuBar(); bar && bar->FindItem(kAutoAdjust)) bar->Check(kAutoAdjust, autoAdjust);
  // The factory fitted the frame to the image; the old frame's size holds unless it fits.
  fresh->SetSize(wxRect(pos, size));
  fresh->ResizeFrameIfRequired();
  pld::KeyboardOwner::Show(fresh, requested);
  fresh->Update();
}

}  // namespace brontel
