#pragma once
// Member definitions of the labeled canvas; the explicit instances are spread over units, one
// label file type each, since the 21 instances in one unit made it the slowest of the build.
#include "viewer/pld_labeledcanvas3d.h"

#include "base/busy_message.h"
#include "base/command_ids.h"
#include "base/palette.h"
#include "controls/keyboard_owner.h"
#include "controls/voxel_to_str.h"
#include "model/report.h"
#include "overlaying/overlaying_events.h"
#include "viewer/drwin3d.h"
#include "viewer/info_pages.h"
#include "viewer/label_surfaces.h"
#include "viewer/picture_orientation.h"
#include "base/view_layout.h"
#include "wdr/info_wdr.h"

#include <wx/dc.h>
#include <wx/frame.h>
#include <wx/gdicmn.h>
#include <wx/log.h>
#include <wx/notebook.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <exception>
#include <limits>
#include <vector>

namespace pld {

namespace {

constexpr std::size_t kNotRendered = std::numeric_limits<std::size_t>::max();

const char* ViewName(int v) { return v == 0 ? "XY" : v == 1 ? "XZ" : "YZ"; }

// Colours of the label surfaces: the overlay's palette, or the overlay colours without one.
template <class L, class O>
std::vector<qub::RGB_generic<unsigned char>> SurfaceColours(pld_Overlayer<L, O>& overlayer) {
  std::vector<qub::RGB_generic<unsigned char>> colours;
  if (const qub::RGB_generic<unsigned char>* p = overlayer.GetPalette())
    colours.assign(p, p + overlayer.GetPaletteSize());
  else
    pld_CreatePalette(3, colours);
  return colours;
}

// Called inside a catch block: the text of the exception in flight.
wxString ExceptionText() {
  try {
    throw;
  } catch (const std::exception& e) {
    return wxString::FromUTF8(e.what());
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace

template <class T, class L, class O>
pld_LabeledImageBrontelCanvas<T, L, O>::pld_LabeledImageBrontelCanvas(wxWindow* parent, const pld_Mapper<T>& mapper,
                                                                      pld_Overlayer<L, O>& overlayer,
                                                                      hyx::Image4d<T>* image, bool ownImage, int id,
                                                                      const wxPoint& pos, const wxSize& size)
    : pld_ImageBrontelCanvas<T>(parent, mapper, image, ownImage, id, pos, size), m_overlayer(&overlayer) {
  for (int k = 0; k < 6; ++k) {
    m_bufferSize[k] = qub::Vector3d<std::size_t>(0, 0, 0);
    m_renderedTime[k] = kNotRendered;
  }
  try {
    for (int k = 0; k < 6; ++k) m_bufferIds[k] = m_overlayer->Buffer_Create(static_cast<pld_OverlayWindowType>(k + 1));
  } catch (...) {
    // The typed canvas's destructor runs on the way out; the image stays the caller's.
    this->m_ownImage = false;
    throw;
  }
}

template <class T, class L, class O>
pld_LabeledImageBrontelCanvas<T, L, O>::~pld_LabeledImageBrontelCanvas() = default;

template <class T, class L, class O>
void pld_LabeledImageBrontelCanvas<T, L, O>::MarkOverlayDirty() {
  for (bool& d : m_overlayDirty) d = true;
}

// --- Changes.

template <class T, class L, class O>
void pld_LabeledImageBrontelCanvas<T, L, O>::OnDataChange() {
  MarkOverlayDirty();
  pld_ImageBrontelCanvas<T>::OnDataChange();
}

template <class T, class L, class O>
void pld_LabeledImageBrontelCanvas<T, L, O>::OnTimeChange() {
  MarkOverlayDirty();
  pld_ImageBrontelCanvas<T>::OnTimeChange();
  UpdateIsosurface();
}

template <class T, class L, class O>
void pld_LabeledImageBrontelCanvas<T, L, O>::OverlayingChanged(pld_OverlayingEvent& event) {
  MarkOverlayDirty();
  vol3D_VolVisFrame* view = this->GetVolVisFrame();
  if (event.GetReloadOverlay()) {
    if (hyx::Image4d<T>* image = this->m_image)
      m_overlayer->LoadOverlay(false, image->GetSize(), image->GetOffset(), image->GetResolution());
    this->MakeDirtyAndRefresh(pld_PROJECTION_ALL);
    if (view && view->IsShown()) UpdateIsosurface();
  } else {
    this->Refresh(false);
  }
  if (view) {
    view->SetIsosurfaceColours(m_overlayer->GetOverlaying(), SurfaceColours(*m_overlayer));
    for (wxWindow* child : view->GetChildren()) child->Refresh(false);
  }
}

// --- Drawing.

template <class T, class L, class O>
void pld_LabeledImageBrontelCanvas<T, L, O>::Draw(wxDC& dc, pld_ProjectionType view) {
  if (!this->m_image) return;
  const int v = ViewIndex(view);
  try {
    if (m_overlayer->IsEmpty(false, this->GetGeometry().time)) {
      pld_ImageBrontelCanvas<T>::Draw(dc, view);
    } else {
      dc.SetTextForeground(*wxStockGDI::GetColour(wxStockGDI::COLOUR_GREEN));
      if (v < 0) {
        InfoFrame_UpdatePixelInfo();
        return;
      }
      DrawLabeled(dc, v);
    }
    m_paintFailing = false;
  } catch (...) {
    // A paint must never end the program: keep the last picture, say so once per failing spell
    // (every repaint would fail again and flood the log).
    ++m_overlayCounters.paintErrors;
    if (!m_paintFailing) wxLogError("Drawing the %s window failed: %s", v < 0 ? "" : ViewName(v), ExceptionText());
    m_paintFailing = true;
    if (v >= 0 && this->m_views[v].bitmap.IsOk()) dc.DrawBitmap(this->m_views[v].bitmap, 0, 0, false);
  }
}

template <class T, class L, class O>
void pld_LabeledImageBrontelCanvas<T, L, O>::DrawLabeled(wxDC& dc, int v) {
  const std::size_t t = this->GetGeometry().time;
  if (this->m_views[v].sliceDirty && this->DrWins()[v]->IsShown()) {
    this->FillSlice(v);
    m_overlayDirty[v] = true;
    // Both buffers of the view hold one label per picture pixel, in the slice's geometry.
    const qub::Image3d<T>& slice = this->m_views[v].slice;
    for (int k : {v, v + 3}) {
      m_overlayer->Buffer_SetDim(m_bufferIds[k], slice.GetSize(), slice.GetOffset(), this->GetGeometry().scale);
      m_bufferSize[k] = slice.GetSize();
      m_renderedTime[k] = kNotRendered;
    }
    if (this->GetContent(ViewMask(v)) == pld_CONTENT_SLICE) {
      m_overlayer->Buffer_Render(m_bufferIds[v], t);
      m_renderedTime[v] = t;
      ++m_overlayCounters.sliceRenders[v];
    }
  }
  if (this->m_views[v].remap || m_overlayDirty[v]) RebuildLabeledPicture(v);
  if (this->m_views[v].bitmap.IsOk()) dc.DrawBitmap(this->m_views[v].bitmap, 0, 0, false);
  InfoFrame_UpdatePixelInfo();
}

template <class T, class L, class O>
void pld_LabeledImageBrontelCanvas<T, L, O>::RebuildLabeledPicture(int v) {
  using Pixel = qub::RGB_generic<unsigned char>;
  const std::size_t t = this->GetGeometry().time;
  Buffer2d<Pixel>& buffer = this->m_views[v].buffer;
  // An empty window keeps no picture and never divides by its size.
  if (buffer.IsEmpty() || this->m_views[v].slice.GetNumVoxels() !=
                              static_cast<std::size_t>(buffer.width) * static_cast<std::size_t>(buffer.height)) {
    this->m_views[v].remap = false;
    m_overlayDirty[v] = false;
    this->m_views[v].bitmap = wxBitmap();
    return;
  }
  const bool projection = this->GetContent(ViewMask(v)) != pld_CONTENT_SLICE;
  const std::size_t id = m_bufferIds[v + (projection ? 3 : 0)];
  if (projection) {
    m_overlayer->Buffer_Render(id, t);
    m_renderedTime[v + 3] = t;
    ++m_overlayCounters.projRenders[v];
  }
  this->m_mapper->Map(this->m_views[v].slice.GetFirstVoxelAddr(), buffer);
  this->m_views[v].remap = false;
  ++this->m_counters.maps[v];
  // Blended before orientation, so the labels turn with the image.
  m_overlayer->Overlay(id, buffer);
  m_overlayDirty[v] = false;
  ++m_overlayCounters.blends[v];
  PaintOrientedPicture(buffer, v, this->GetGeometry().reversed, this->m_views[v].bitmap);
  if (v == 0) {
    wxUpdateUIEvent notify(pld_CommandIds::ID_REFRESH_ICON);
    notify.SetEventObject(this);
    this->GetEventHandler()->AddPendingEvent(notify);
    ++this->m_counters.iconNotices;
  }
}

// --- Info frame.

template <class T, class L, class O>
void pld_LabeledImageBrontelCanvas<T, L, O>::InfoFrame_BuildContents(wxFrame* frame) {
  OverlayInfoNotebookFunc(frame, true, true);
}

template <class T, class L, class O>
bool pld_LabeledImageBrontelCanvas<T, L, O>::GetLabelInfo(pld_ProjectionType type, int x, int y, wxString& text) const {
  const int v = ViewIndex(type);
  if (v < 0) return false;
  const auto& buffer = this->m_views[v].buffer;
  pld_ViewPixel at;
  if (buffer.IsEmpty() || !pld_ViewPixelAt(v, x, y, buffer.width, buffer.height, this->GetGeometry().reversed, at))
    return false;
  const int k = v + (this->GetContent(ViewMask(v)) != pld_CONTENT_SLICE ? 3 : 0);
  // Only what the last draw rendered at this size for the time point on view.
  if (m_bufferSize[k] != at.sliceSize || m_renderedTime[k] != this->GetGeometry().time) return false;
  text =
      VoxelToStr<unsigned short>(static_cast<unsigned short>(m_overlayer->Buffer_GetValue(m_bufferIds[k], at.voxel)));
  return true;
}

template <class T, class L, class O>
void pld_LabeledImageBrontelCanvas<T, L, O>::InfoFrame_UpdatePixelInfo() {
  if (!this->m_image) return;
  wxString none;
  this->GetNoColourInfo(none);
  wxString label = "---";
  pld_InfoPages_UpdatePixel(
      this->InfoFrame_Get(), this->DrWins(), this->GetGeometry(), this->m_image->GetResolution(), none,
      [&](pld_ProjectionType p, int x, int y, wxString& text, wxColour& colour) {
        if (!this->ReadColourInfo(p, x, y, text, colour)) return false;
        wxString value;
        if (GetLabelInfo(p, x, y, value)) label = value;
        return true;
      },
      "----", &label);
}

// --- Label surfaces.

template <class T, class L, class O>
void pld_LabeledImageBrontelCanvas<T, L, O>::UpdateIsosurface() {
  vol3D_IsosurfaceBuilder builder;
  const qub::LabeledImage3d<L, O>* labels = m_overlayer->GetLabeledImage(false, false, this->GetGeometry().time);
  vol3D_VolVisFrame* view = this->GetVolVisFrame();
  if (!this->m_image || !labels || labels->GetNumVoxels() == 0 || !view || !view->IsReady()) return;
  const qub::Vector3d<std::size_t> n = this->m_image->GetSize();
  // The builder walks the label voxels with the image's strides.
  if (labels->GetSize() != n) return;

  bool failed = false;
  {
    KeyboardOwner::BusySection keys;  // outlives the disabler: a window gets the keys back only once enabled
    wxWindowDisabler disabler;
    BusyMessage busy("Updating isosurface data...");
    try {
      const pld_LabelSurfaceGeometry g = pld_LabelSurfaceGeometryOf(n, UsableResolution(labels->GetResolution()));
      const vol3D_IsosurfaceBuilder::LabelIndex index = pld_LabelIndexOf<L, O>(labels->GetComponents());
      builder.Build(labels->GetFirstVoxelAddr(), index, n.x, n.y, n.z, g.voxel.x, g.voxel.y, g.voxel.z);
      if (builder.IsBuilt()) {
        view->SetIsosurfaceColours(m_overlayer->GetOverlaying(), SurfaceColours(*m_overlayer));
        view->SetIsosurfaces(builder.GetMeshes(), g.translation);
      } else {
        failed = true;
      }
    } catch (...) {
      // Running out of memory included: the view keeps the surfaces it had.
      failed = true;
    }
  }
  // Told once the busy message and the disabler are gone, so that the box can be answered.
  if (failed) ShowMessageBox(Severity::Error, "Error occured during creation of an isosurface!", "Error");
}

}  // namespace pld
