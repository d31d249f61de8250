/*
 * Draws one voxel type's 4D image (a series of 3D frames) in the three views XY, XZ and YZ,
 * indexed 0, 1 and 2. Change notifications only set per-view flags (sliceDirty, remap,
 * autofocusDirty); Draw then refills a stale slice from the current time point's frame, or from a
 * cached autofocus projection, maps it through the mapper into an RGB buffer and paints an
 * oriented bitmap. The view geometry comes from the image's size, offset and resolution; a
 * resolution the views cannot draw is replaced by one voxel per micrometre, and the value read is
 * written back only while saving. The same data also feeds the volume view, the icons, the title
 * and the info frame.
 */
#include "viewer/pld_imagecanvas3d.h"

#include "base/canvas_types.h"
#include "base/command_ids.h"
#include "controls/voxel_to_str.h"
#include "mapping/mapping_events.h"
#include "viewer/complex_projections.h"
#include "viewer/drwin3d.h"
#include "viewer/export/canvas_saving.h"
#include "viewer/icons.h"
#include "viewer/info_pages.h"
#include "viewer/picture_orientation.h"
#include "base/view_layout.h"
#include "model/report.h"
#include "viewer/volume_handover.h"

#include <qub/autofocus.h>
#include <qub/copy_to_image.h>
#include <qub/number_text.h>

#include <wx/dc.h>
#include <wx/frame.h>
#include <wx/iconbndl.h>
#include <wx/image.h>
#include <wx/log.h>

#include <algorithm>
#include <string>
#include <type_traits>

namespace pld {

namespace {

using Pixel = qub::RGB_generic<unsigned char>;

// Autofocus projection of a whole frame for one view.
template <class T>
void ComputeAutofocus(int view, const qub::Image3d<T>& frame, qub::Image3d<T>& entry, int) {
  // Index 0 takes the XY projection, 1 the XZ, and any other value the YZ; the trailing int is
  // ignored, since only complex voxels have a part to choose.
  switch (view) {
    case 0:
      qub::Get_AF_XY(frame, entry);
      break;
    case 1:
      qub::Get_AF_XZ(frame, entry);
      break;
    default:
      qub::Get_AF_YZ(frame, entry);
      break;
  }
}

// Complex projections pick voxels by the part the mapping module shows.
void ComputeAutofocus(int view, const qub::Image3d<std::complex<float>>& frame,
                      qub::Image3d<std::complex<float>>& entry, int part) {
  // As a non-template exact match, this overload wins over the template for complex frames.
  ProjectComplex(frame, entry, view, part);
}

template <class T>
wxString VoxelText(const T& v, const pld_Mapper<T>&) {
  // Non-complex text ignores the mapper; only the complex overload below reads its shown part.
  return VoxelToStr<T>(v);
}

// The complex text follows the part the mapping module shows.
wxString VoxelText(const std::complex<float>& v, const pld_Mapper<std::complex<float>>& mapper) {
  return VoxelToStr<float>(v, mapper.ShownComplexPart());
}

template <class T>
const char* TypeName() {
  // Checked in order and the first match wins; any type not listed is named "Unknown".
  if (std::is_same<T, unsigned char>::value) return "GRAY8";
  if (std::is_same<T, unsigned short>::value) return "GRAY16";
  if (std::is_same<T, float>::value) return "float";
  if (std::is_same<T, double>::value) return "double";
  if (std::is_same<T, bool>::value) return "BINARY";
  if (std::is_same<T, qub::RGB_generic<unsigned char>>::value) return "RGB";
  if (std::is_same<T, qub::RGB_generic<unsigned short>>::value) return "RGB16";
  if (std::is_same<T, std::complex<float>>::value) return "complex";
  return "Unknown";
}

// What the views show an image in whose resolution they cannot draw: one pixel per voxel.
const qub::Resolution kOnePerVoxel(qub::Vector3d<float>(1.f, 1.f, 1.f), false);

}  // namespace

template <class T>
pld_ImageBrontelCanvas<T>::pld_ImageBrontelCanvas(wxWindow* parent, const pld_Mapper<T>& mapper, hyx::Image4d<T>* image,
                                                  bool ownImage, int id, const wxPoint& pos, const wxSize& size)
    : pld_BrontelCanvas(parent, id, pos, size),
      m_mapper(&mapper),
      m_image(image),
      m_ownImage(ownImage),
      m_autofocusPart(mapper.ShownComplexPart()) {
  // A null image leaves an empty canvas, and every method below tests m_image before using it.
  if (!m_image) return;
  // An image without time points makes SetAvailableRange throw: the partly built window goes
  // away and the caller, which still owns the image, deletes it.
  const int n = static_cast<int>(m_image->GetNumFrames());
  // Geometry comes first, with an anisotropic scale and the cut put at the image's centre; the
  // caches below are then sized to the frame count read here.
  TakeGeometryFromImage(false, true);
  SetTimePointCount(n);
  for (View& view : m_views) {
    // One autofocus cache entry per time point, all marked stale so that each is computed on first
    // use.
    view.autofocus.resize(static_cast<std::size_t>(n));
    view.autofocusDirty.assign(static_cast<std::size_t>(n), true);
  }
  // The visible box is recomputed before the view is re-centred, which depends on it.
  RecomputeVisible();
  CenterViewIfOut();
}

template <class T>
pld_ImageBrontelCanvas<T>::~pld_ImageBrontelCanvas() {
  // A borrowed image is left to its owner.
  if (m_ownImage) delete m_image;
  m_image = nullptr;
}

template <class T>
void pld_ImageBrontelCanvas<T>::TakeGeometryFromImage(bool isotropicScale, bool setCut) {
  const qub::Resolution given = m_image->GetResolution();
  qub::Vector3d<float> res = UsableResolution(given);
  // The read resolution stays set aside while the image still has the one put in its place.
  if (m_readResolution && (given.GetRes() != kOnePerVoxel.GetRes() || given.IsDefined())) m_readResolution.reset();
  // Three cases: a valid resolution the views can draw is used as it is; a valid one they cannot
  // draw is swapped for one per voxel; an invalid one is replaced by the usable value computed
  // above.
  if (given.IsValid() && !ViewsCanDraw(res)) {
    // A file's resolution too small, too large or too uneven for the views' arithmetic: they
    // draw the image one pixel per voxel, as a file without resolution, and a save writes the
    // read value back.
    const wxString name = m_image->GetNumFrames() ? m_image->GetImageName(0) : wxString();
    Report(Severity::Warning, std::string(name.utf8_str()) + ": its resolution of " + qub::ShortestText(res.x) + " x " +
                                  qub::ShortestText(res.y) + " x " + qub::ShortestText(res.z) +
                                  " voxels per micrometre cannot be drawn: the views show one pixel per voxel, as "
                                  "for an image of unknown resolution");
    // Kept so that Save3dData can write the file's own resolution back.
    m_readResolution = given;
    m_image->SetResolution(kOnePerVoxel);
    res = kOnePerVoxel.GetRes();
  } else if (!given.IsValid()) {
    // Slices are copied by physical position, which needs a resolution on every axis. Images
    // built in code may have none; they get one voxel per micrometre, as files without one do.
    m_image->SetResolution(qub::Resolution(res, given.IsDefined()));
  }
  const qub::Vector3d<std::size_t> n = m_image->GetSize();
  const qub::Vector3d<float> offset = m_image->GetOffset();
  // The box is in micrometres: its size is the voxel counts converted through the usable
  // resolution.
  const pld_Box box{offset, qub::PixelsToMicrons(n, qub::Resolution(res))};
  qub::Vector3d<float> depthStep;
  qub::Vector3d<float> cut;
  const std::size_t counts[3] = {n.x, n.y, n.z};
  for (int a = 0; a < 3; ++a) {
    // Voxel edge per axis: 100 voxels at 2 voxels per micrometre make a 50 µm box and a 0.5 µm
    // step; an axis with no voxels falls back to 1 / resolution.
    const float voxel = counts[a] ? Axis(box.size, a) / static_cast<float>(counts[a]) : 1.f / Axis(res, a);
    Axis(depthStep, a) = voxel;
    // The centre of the middle voxel, computed in double as the program always has.
    const double c = (static_cast<double>(static_cast<float>(counts[a] >> 1)) + 0.5) * static_cast<double>(voxel) +
                     static_cast<double>(Axis(offset, a));
    // Worked case: 5 voxels of 0.5 µm at offset 10 give middle index 2, so the cut is (2 + 0.5) ×
    // 0.5 + 10 = 11.25.
    Axis(cut, a) = static_cast<float>(c);
  }
  // An isotropic scale repeats the X resolution on all three axes.
  SetImageBox(box, isotropicScale ? qub::Vector3d<float>(res.x, res.x, res.x) : res, depthStep);
  if (setCut) SetCut(cut);
}

template <class T>
qub::Vector3d<std::size_t> pld_ImageBrontelCanvas<T>::GetImageSize() const {
  // Without an image the size is 0 × 0 × 0 and the image count below is 0.
  return m_image ? m_image->GetSize() : qub::Vector3d<std::size_t>(0, 0, 0);
}

template <class T>
int pld_ImageBrontelCanvas<T>::GetTime() const {
  return static_cast<int>(GetGeometry().time);
}

template <class T>
int pld_ImageBrontelCanvas<T>::GetImageCount() const {
  return m_image ? static_cast<int>(m_image->GetNumFrames()) : 0;
}

template <class T>
qub::Resolution pld_ImageBrontelCanvas<T>::GetResolution() const {
  return m_image ? m_image->GetResolution() : qub::Resolution();
}

template <class T>
void pld_ImageBrontelCanvas<T>::Save3dData(const wxString& name) {
  if (!m_image) return;
  // Saves the frame of the current time point only.
  Frame& frame = *m_image->GetImage(static_cast<std::size_t>(GetTime()));
  // Without a substituted resolution, the frame is saved with the one it carries.
  if (!m_readResolution) {
    SaveFrame(frame, name);
    return;
  }
  const qub::Resolution shown = frame.GetResolution();
  // The read resolution is in place only while saving; both the normal path and the rethrow
  // restore the drawable one, so the views never see the undrawable value.
  frame.SetResolution(*m_readResolution);
  try {
    SaveFrame(frame, name);
  } catch (...) {
    frame.SetResolution(shown);
    throw;
  }
  frame.SetResolution(shown);
}

template <class T>
void pld_ImageBrontelCanvas<T>::SaveActualView(const char* name, int gap, pld_ProjectionType mask) {
  // The view and gallery saves are delegated, passing the canvas itself.
  SaveCanvasView(*this, name, gap, mask);
}

template <class T>
void pld_ImageBrontelCanvas<T>::SaveGalleryView(const char* name, int first, int last, int step, bool fixedRows,
                                                int count, int gap) {
  SaveCanvasGallery(*this, name, first, last, step, fixedRows, count, gap);
}

template <class T>
void pld_ImageBrontelCanvas<T>::GetSettings(pld_ImageCanvasSettings& settings) const {
  // Image canvases add nothing to the base settings; both calls pass straight through.
  pld_BrontelCanvas::GetSettings(settings);
}

template <class T>
void pld_ImageBrontelCanvas<T>::SetSettings(const pld_ImageCanvasSettings& settings) {
  pld_BrontelCanvas::SetSettings(settings);
}

// --- Change notifications: they only mark what is stale; Draw recomputes it.

template <class T>
void pld_ImageBrontelCanvas<T>::MakeDirtyAndRefresh(pld_ProjectionType mask) {
  // ViewMask(v) is the projection bit of view v; only views in mask are marked, and Refresh(false)
  // repaints without erasing the background.
  for (int v = 0; v < 3; ++v)
    if (mask & ViewMask(v)) m_views[v].sliceDirty = true;
  Refresh(false);
}

template <class T>
void pld_ImageBrontelCanvas<T>::MarkAutofocusDirty() {
  // Every time point of every view becomes stale, and the cache sizes are kept.
  for (View& view : m_views) view.autofocusDirty.assign(view.autofocusDirty.size(), true);
}

template <class T>
void pld_ImageBrontelCanvas<T>::OnContentChange(pld_ProjectionType mask) {
  // Projections of the shown views are taken here, within the command, rather than when they
  // are painted: one that does not fit in memory fails the command before anything changed.
  const std::size_t t = GetGeometry().time;
  // Only shown views with autofocus content and a cache slot for t are projected here; the result
  // lands in the cache, and the scratch frame is then dropped.
  if (m_image && t < m_image->GetNumFrames() && m_image->GetImage(t)) {
    for (int v = 0; v < 3; ++v) {
      if (!(mask & ViewMask(v)) || GetContent(ViewMask(v)) == pld_CONTENT_SLICE || !DrWins()[v]->IsShown() ||
          t >= m_views[v].autofocus.size())
        continue;
      Frame unused;
      AutofocusSource(v, *m_image->GetImage(t), unused);
    }
  }
  MakeDirtyAndRefresh(mask);
}

template <class T>
void pld_ImageBrontelCanvas<T>::OnCutChange(pld_ProjectionType mask) {
  MakeDirtyAndRefresh(mask);
  InfoFrame_UpdateCutAndVisBoxInfo();
}

template <class T>
void pld_ImageBrontelCanvas<T>::OnVis3dChange(pld_ProjectionType mask) {
  MakeDirtyAndRefresh(mask);
  InfoFrame_UpdateCutAndVisBoxInfo();
}

template <class T>
void pld_ImageBrontelCanvas<T>::MappingChanged(pld_MappingEvent& event) {
  // Every view is remapped, since its colours come from the mapper.
  for (View& view : m_views) view.remap = true;
  const int part = m_mapper->ShownComplexPart();
  if (part != m_autofocusPart) {
    // The cached projections picked their voxels by the part shown before.
    m_autofocusPart = part;
    MarkAutofocusDirty();
    // Only autofocus views refill their slice, because the projection itself depended on the part;
    // plain slices need only the remap.
    for (int v = 0; v < 3; ++v)
      if (GetContent(ViewMask(v)) != pld_CONTENT_SLICE) m_views[v].sliceDirty = true;
  }
  Refresh(false);
  // The volume view follows only the final event of a change.
  if (event.IsFinal()) UpdateVolVis();
}

template <class T>
void pld_ImageBrontelCanvas<T>::OnTimeChange() {
  // The time is taken from playback before anything that reads GetGeometry().time runs, including
  // the YZ plane reset and the new title.
  TakeTimeFromPlayback();
  ++m_counters.timeChanges;
  m_yzPlane.Invalidate();
  MakeDirtyAndRefresh(pld_PROJECTION_ALL);
  UpdateVolVis();
  if (wxWindow* parent = GetParent()) parent->SetLabel(CreateTitle());
}

template <class T>
void pld_ImageBrontelCanvas<T>::OnDataChange() {
  // After a data change the scale is isotropic and the existing cut is kept.
  if (m_image) TakeGeometryFromImage(true, false);
  RecomputeVisible();
  CenterViewIfOut();
  MarkAutofocusDirty();  // the projections were taken from the old data
  m_yzPlane.Invalidate();
  MakeDirtyAndRefresh(pld_PROJECTION_ALL);
  UpdateVolVis();
  InfoFrame_Move();
  InfoFrame_UpdateImageInfo();
  InfoFrame_UpdateCutAndVisBoxInfo();
}

template <class T>
void pld_ImageBrontelCanvas<T>::ReverseAxis(int axis) {
  // Each shown view mirrors its current bitmap in place for the reversed axis.
  for (int v = 0; v < 3; ++v)
    if (DrWins()[v]->IsShown()) MirrorForReversedAxis(m_views[v].bitmap, v, axis);
}

// --- Drawing.

template <class T>
void pld_ImageBrontelCanvas<T>::Draw(wxDC& dc, pld_ProjectionType view) {
  if (!m_image) return;
  // A negative index means the projection is not a single view: only the pixel info is updated.
  const int v = ViewIndex(view);
  if (v < 0) {
    InfoFrame_UpdatePixelInfo();
    return;
  }
  // A hidden view keeps its stale slice until it is shown; the remap follows because FillSlice
  // sets the flag.
  if (m_views[v].sliceDirty && DrWins()[v]->IsShown()) FillSlice(v);
  if (m_views[v].remap) RebuildPicture(v);
  if (m_views[v].bitmap.IsOk()) dc.DrawBitmap(m_views[v].bitmap, 0, 0, false);
  InfoFrame_UpdatePixelInfo();
}

template <class T>
const typename pld_ImageBrontelCanvas<T>::Frame* pld_ImageBrontelCanvas<T>::AutofocusSource(int view,
                                                                                            const Frame& frame,
                                                                                            Frame& scratch) {
  const std::size_t t = GetGeometry().time;
  // The caches keep the frame count of construction; a later, longer image is projected
  // without caching rather than indexed past them.
  Frame& entry = t < m_views[view].autofocus.size() ? m_views[view].autofocus[t] : scratch;
  const bool cached = &entry != &scratch;
  if (!cached || m_views[view].autofocusDirty[t]) {
    ComputeAutofocus(view, frame, entry, m_autofocusPart);
    if (cached) m_views[view].autofocusDirty[t] = false;
    ++m_counters.autofocus[view];
  }
  return &entry;
}

template <class T>
void pld_ImageBrontelCanvas<T>::FillSlice(int v) {
  // Flags are cleared first, and remap is forced so the next step rebuilds the picture from the
  // new slice.
  m_views[v].sliceDirty = false;
  m_views[v].remap = true;
  const wxSize client = DrWins()[v]->PictureSize();
  // Negative picture sizes are clamped to zero, which leaves an empty buffer.
  const int w = std::max(0, client.x), h = std::max(0, client.y);
  const std::size_t sw = static_cast<std::size_t>(w), sh = static_cast<std::size_t>(h);

  Frame& slice = m_views[v].slice;
  Buffer2d<Pixel>& buffer = m_views[v].buffer;
  // The YZ buffer is transposed: a 300 × 200 picture gives a 200 × 300 buffer and a 1 × 200 × 300
  // slice, while XY gets 300 × 200 × 1 and XZ 300 × 1 × 200.
  const int bw = v == 2 ? h : w, bh = v == 2 ? w : h;
  // Slice and buffer are reallocated only when the buffer's size changes.
  if (buffer.width != bw || buffer.height != bh) {
    switch (v) {
      case 0:
        slice.MakeRoom(sw, sh, 1);
        break;
      case 1:
        slice.MakeRoom(sw, 1, sh);
        break;
      default:
        slice.MakeRoom(1, sh, sw);
        break;
    }
    buffer.Resize(bw, bh);
  }

  const bool autofocus = GetContent(ViewMask(v)) != pld_CONTENT_SLICE;
  const qub::Vector3d<float>& vis = GetGeometry().visibleBox.offset;
  qub::Vector3d<float> offset = vis;
  // The depth axis is 2 - v: z for XY, y for XZ, x for YZ. A projection has no depth, so it takes
  // 0 there.
  Axis(offset, 2 - v) = autofocus ? 0.f : Axis(GetGeometry().cut, 2 - v);  // the view's depth axis
  slice.SetOffset(offset);
  // The display scale serves as the slice's resolution, so CopyToImage samples the frame by
  // physical position.
  slice.SetResolution(qub::Resolution(GetGeometry().scale));

  const std::size_t t = GetGeometry().time;
  if (t >= m_image->GetNumFrames() || !m_image->GetImage(t)) {
    qub::CopyToImage(Frame(), slice);  // zeros: nothing to show at this time point
    // The fill counter counts these zero fills too.
    ++m_counters.sliceFills[v];
    return;
  }
  const Frame& frame = *m_image->GetImage(t);
  if (autofocus) {
    Frame scratch;
    // The scratch frame is used only when t has no cache slot.
    qub::CopyToImage(*AutofocusSource(v, frame, scratch), slice);
  } else if (v == 2) {
    // YZ slices go through m_yzPlane, which time and data changes invalidate.
    m_yzPlane.CopyToImage(frame, slice);
  } else {
    qub::CopyToImage(frame, slice);
  }
  ++m_counters.sliceFills[v];
}

template <class T>
void pld_ImageBrontelCanvas<T>::RebuildPicture(int v) {
  m_views[v].remap = false;
  Buffer2d<Pixel>& buffer = m_views[v].buffer;
  // C8: an empty window keeps no picture and never divides by its size.
  if (buffer.IsEmpty() || m_views[v].slice.GetNumVoxels() !=
                              static_cast<std::size_t>(buffer.width) * static_cast<std::size_t>(buffer.height)) {
    // With an empty bitmap, Draw skips drawing the view.
    m_views[v].bitmap = wxBitmap();
    return;
  }
  // The mapper writes one colour per slice voxel into the buffer, whose voxel count the check
  // above has matched.
  m_mapper->Map(m_views[v].slice.GetFirstVoxelAddr(), buffer);
  ++m_counters.maps[v];
  PaintOrientedPicture(buffer, v, GetGeometry().reversed, m_views[v].bitmap);
  // Only the XY picture feeds the icons. The notice is queued rather than handled now, so the
  // icons are rebuilt after this paint.
  if (v == 0) {
    wxUpdateUIEvent notify(pld_CommandIds::ID_REFRESH_ICON);
    notify.SetEventObject(this);
    GetEventHandler()->AddPendingEvent(notify);
    ++m_counters.iconNotices;
  }
}

// --- Volume view.

template <class T>
void pld_ImageBrontelCanvas<T>::UpdateVolVis() {
  // Starting as Superseded makes the loop run at least once.
  pld_VolVisResult result = pld_VolVisResult::Superseded;
  // A hand-over superseded while it let the windows paint starts again with what is current now.
  while (result == pld_VolVisResult::Superseded) {
    vol3D_VolVisFrame* view = GetVolVisFrame();
    // Each pass re-reads the view, the time and the frame, so a retry uses the current state or
    // returns.
    if (!m_image || !view || !view->IsShown() || !view->IsReady()) return;
    if (GetGeometry().time >= m_image->GetNumFrames() || !m_image->GetImage(GetGeometry().time)) return;
    const Frame& frame = *m_image->GetImage(GetGeometry().time);
    const qub::Vector3d<std::size_t> n = m_image->GetSize();
    // Only a frame holding all n.x × n.y × n.z voxels is handed over.
    if (frame.GetNumVoxels() != n.x * n.y * n.z) return;
    result = pld_HandOverVolume(
        *view, n, m_image->GetResolution().GetRes(),
        [&](std::size_t z, Buffer2d<Pixel>& colours) {
          // Plane z starts z × n.x × n.y voxels in: with 64 × 64 × 10 voxels, plane 3 starts at
          // voxel 12288.
          m_mapper->Map(frame.GetFirstVoxelAddr() + z * n.x * n.y, colours);
        },
        pld_PhysicalMemory());
  }
  // A queued hand-over is reported later; any other result is reported now.
  if (result != pld_VolVisResult::Queued) VolVisHandedOver(result);
}

// --- Icons and title.

template <class T>
void pld_ImageBrontelCanvas<T>::GetIcons(wxIconBundle& icons) {
  // Before the first XY picture (e.g. an axis reversed before any paint) there is nothing to show.
  if (m_views[0].buffer.IsEmpty()) return;
  // Both icon sizes are made from the XY buffer.
  wxIcon small, large;
  CreateIcon(small, 16, 16, m_views[0].buffer);
  CreateIcon(large, 32, 32, m_views[0].buffer);
  icons.AddIcon(small);
  icons.AddIcon(large);
}

template <class T>
void pld_ImageBrontelCanvas<T>::CreateIcon(wxIcon& icon, int width, int height, const Buffer2d<Pixel>& buffer) {
  // The icon follows the reversal of the x and y axes, as the XY picture does.
  MakeViewIcon(icon, width, height, buffer, GetGeometry().reversed[0], GetGeometry().reversed[1]);
}

template <class T>
wxString pld_ImageBrontelCanvas<T>::CreateTitle() {
  // An empty title is returned when there is no image or the time lies past its frames.
  if (!m_image || GetGeometry().time >= m_image->GetNumFrames()) return wxString();
  return TitleFromFileName(m_image->GetImageName(GetGeometry().time));
}

// --- Info frame.

template <class T>
wxString pld_ImageBrontelCanvas<T>::GetImageTypeName() const {
  return TypeName<T>();
}

template <class T>
void pld_ImageBrontelCanvas<T>::GetNoColourInfo(wxString& text) const {
  // Complex voxels get a two-line placeholder; all other types get one line.
  text = std::is_same<T, std::complex<float>>::value ? "---\n " : "---";
}

template <class T>
pld_DrWin3d* pld_ImageBrontelCanvas<T>::MouseInProjection(const wxPoint& screen, pld_DrWin3d* window,
                                                          pld_DrWin3d* otherwise) {
  return pld_ProjectionUnderPoint(screen, window, otherwise);
}

template <class T>
bool pld_ImageBrontelCanvas<T>::ReadColourInfo(pld_ProjectionType projection, int x, int y, wxString& text,
                                               wxColour& colour) const {
  // False when the projection is not a single view, the buffer is empty, the point lies outside
  // the picture, or the slice size differs from the one the point was computed for.
  const int v = ViewIndex(projection);
  if (v < 0) return false;
  const Buffer2d<Pixel>& buffer = m_views[v].buffer;
  pld_ViewPixel at;
  if (buffer.IsEmpty() || !pld_ViewPixelAt(v, x, y, buffer.width, buffer.height, GetGeometry().reversed, at) ||
      m_views[v].slice.GetSize() != at.sliceSize)
    return false;
  text = VoxelText(m_views[v].slice.GetVoxel(at.voxel), *m_mapper);
  const Pixel& p = buffer.At(at.column, at.row);
  // The colour is read from the mapped buffer, so it is the colour shown, made fully opaque.
  colour = wxColour(p.red, p.green, p.blue, 255);
  return true;
}

template <class T>
void pld_ImageBrontelCanvas<T>::GetColourInfo(pld_ProjectionType projection, int x, int y, wxString& text,
                                              wxColour& colour) const {
  // The result is dropped; on failure text and colour are left as the caller passed them.
  ReadColourInfo(projection, x, y, text, colour);
}

template <class T>
void pld_ImageBrontelCanvas<T>::InfoFrame_UpdatePixelInfo() {
  if (!m_image) return;
  wxString none;
  GetNoColourInfo(none);
  // The callback reads each view's pixel through ReadColourInfo, so the pixel info agrees with
  // GetColourInfo.
  pld_InfoPages_UpdatePixel(InfoFrame_Get(), DrWins(), GetGeometry(), m_image->GetResolution(), none,
                            [this](pld_ProjectionType p, int x, int y, wxString& text, wxColour& colour) {
                              return ReadColourInfo(p, x, y, text, colour);
                            });
}

template <class T>
void pld_ImageBrontelCanvas<T>::InfoFrame_UpdateImageInfo() {
  if (!m_image) return;
  pld_InfoPages_UpdateImage(InfoFrame_Get(), GetImageTypeName(), m_image->GetSize(), m_image->GetNumFrames(),
                            m_image->GetResolution(), GetGeometry().imageBox);
}

template <class T>
void pld_ImageBrontelCanvas<T>::InfoFrame_UpdateCutAndVisBoxInfo() {
  pld_InfoPages_UpdateView(InfoFrame_Get(), GetGeometry());
}

// Instantiates the canvas once for each type the listing macro names.
#define PLD_INSTANTIATE_CANVAS(T) template class pld_ImageBrontelCanvas<T>;
PLD_FOR_EACH_CANVAS_TYPE(PLD_INSTANTIATE_CANVAS)
#undef PLD_INSTANTIATE_CANVAS

}  // namespace pld
