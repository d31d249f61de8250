#include "viewer/pld_imagecanvas3d.h"

#include "base/command_ids.h"
#include "base/canvas_types.h"
#include "controls/voxel_to_str.h"
#include "mapping/mapping_events.h"
#include "viewer/drwin3d.h"
#include "viewer/icons.h"
#include "volume/vol3D_view_state.h"
#include "wdr/info_wdr.h"

#include <qub/autofocus.h>
#include <qub/copy_to_image.h>

#include <wx/busyinfo.h>
#include <wx/dc.h>
#include <wx/frame.h>
#include <wx/iconbndl.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include <unistd.h>

namespace pld {

namespace {

using Pixel = qub::RGB_generic<unsigned char>;
static_assert(sizeof(Pixel) == 3, "view buffers must be packed 24-bit RGB for wxImage");

// Voxels per micrometre for the view geometry. An axis without a usable resolution (0, negative
// or not finite, as in images built by hand) counts as one voxel per micrometre, so that no
// scale or box becomes 0 or infinite.
qub::Vector3d<float> UsableResolution(const qub::Resolution& r) {
  const qub::Vector3d<float> v = r.GetRes();
  auto ok = [](float f) { return std::isfinite(f) && f > 0.f; };
  return {ok(v.x) ? v.x : 1.f, ok(v.y) ? v.y : 1.f, ok(v.z) ? v.z : 1.f};
}

// Opacity of a volume texel from its colour's luminance: black transparent, white opaque.
unsigned char VolumeAlpha(unsigned char r, unsigned char g, unsigned char b) {
  const double l = 0.587 * g + 0.2989 * r + 0.1141 * b;
  return static_cast<unsigned char>(std::trunc(255.0 * std::sin(l / 255.0 * M_PI * 0.5)));
}

// The bordered RGBA volume of a frame of n voxels whose colours rgb holds x fastest: texel
// (x + 1, ny - y, z + 1) takes voxel (x, y, z), so each slice's rows are stored bottom-up;
// every border texel is 0. Written in one pass in memory order.
void FillVolume(const Pixel* rgb, const qub::Vector3d<std::size_t>& n, unsigned char* out) {
  // Gray colours are the common case: their opacity comes from a table built by the same formula.
  unsigned char grayAlpha[256];
  for (int v = 0; v < 256; ++v) grayAlpha[v] = VolumeAlpha(v, v, v);
  const std::size_t row = 4 * (n.x + 2), slice = row * (n.y + 2);
  unsigned char* p = out;
  std::memset(p, 0, slice);
  p += slice;
  for (std::size_t z = 0; z < n.z; ++z) {
    std::memset(p, 0, row);
    p += row;
    for (std::size_t j = 1; j <= n.y; ++j) {
      const Pixel* src = rgb + (z * n.y + (n.y - j)) * n.x;
      std::memset(p, 0, 4);
      p += 4;
      for (std::size_t x = 0; x < n.x; ++x, p += 4) {
        const Pixel c = src[x];
        p[0] = c.red;
        p[1] = c.green;
        p[2] = c.blue;
        p[3] = (c.red == c.green && c.green == c.blue) ? grayAlpha[c.red] : VolumeAlpha(c.red, c.green, c.blue);
      }
      std::memset(p, 0, 4);
      p += 4;
    }
    std::memset(p, 0, row);
    p += row;
  }
  std::memset(p, 0, slice);
}

std::uint64_t PhysicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return std::uint64_t(1) << 32;  // unknown: a modest 4 GiB
  return std::uint64_t(pages) * std::uint64_t(pageSize);
}

// Truncation toward zero that stays defined for values beyond the long range.
long TruncToLong(float f) {
  if (std::isnan(f)) return 0;
  if (f >= 9.2e18f) return 9223372036854775807L;
  if (f <= -9.2e18f) return -9223372036854775807L;
  return static_cast<long>(f);
}

// Autofocus projection of a whole frame for one view; false when this build cannot compute it.
template <class T>
bool ComputeAutofocus(int view, const qub::Image3d<T>& frame, qub::Image3d<T>& entry,
                      const pld_Mapper<T>&) {
  switch (view) {
    case 0: qub::Get_AF_XY(frame, entry); break;
    case 1: qub::Get_AF_XZ(frame, entry); break;
    default: qub::Get_AF_YZ(frame, entry); break;
  }
  return true;
}

// Complex projections pick voxels by the part the complex mapping module shows; until that
// module exists the views show a placeholder.
template <>
bool ComputeAutofocus<std::complex<float>>(int, const qub::Image3d<std::complex<float>>&,
                                           qub::Image3d<std::complex<float>>&,
                                           const pld_Mapper<std::complex<float>>&) {
  return false;
}

template <class T>
wxString VoxelText(const T& v, const pld_Mapper<T>&) {
  return VoxelToStr<T>(v);
}

// The shown complex part comes from the complex mapping module; until it exists the real part
// (mode 0) is assumed.
wxString VoxelText(const std::complex<float>& v, const pld_Mapper<std::complex<float>>&) {
  return VoxelToStr<float>(v, 0);
}

template <class T>
const char* TypeName() {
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

// The picture a window shows, built from its unmirrored view buffer in one pass. The same
// result as the steps "XY/XZ: mirror left-right if the horizontal axis is reversed, then
// top-bottom if the vertical one is; YZ: rotate clockwise, mirror top-bottom if y is reversed,
// then left-right unless z is reversed".
wxImage OrientedPicture(Buffer2d<Pixel>& buf, int view, const bool reversed[3]) {
  const int bw = buf.width, bh = buf.height;
  unsigned char* src = reinterpret_cast<unsigned char*>(buf.pixels);
  if (view != 2) {
    const bool flipH = reversed[0];
    const bool flipV = view == 0 ? reversed[1] : reversed[2];
    if (!flipH && !flipV) return wxImage(bw, bh, src, true);
    wxImage img(bw, bh, false);
    unsigned char* dst = img.GetData();
    const std::size_t rowBytes = static_cast<std::size_t>(bw) * 3;
    for (int r = 0; r < bh; ++r) {
      const unsigned char* in = src + static_cast<std::size_t>(flipV ? bh - 1 - r : r) * rowBytes;
      unsigned char* out = dst + static_cast<std::size_t>(r) * rowBytes;
      if (!flipH) {
        std::memcpy(out, in, rowBytes);
      } else {
        for (int c = 0; c < bw; ++c) std::memcpy(out + 3 * c, in + 3 * (bw - 1 - c), 3);
      }
    }
    return img;
  }
  // YZ: the buffer runs along y in its width and z in its height; the picture is its
  // transpose, z to the right and y downwards, each mirrored by its flag.
  const int pw = bh, ph = bw;
  const bool flipZ = reversed[2], flipY = reversed[1];
  wxImage img(pw, ph, false);
  unsigned char* dst = img.GetData();
  const int kTile = 32;  // transposes in tiles that stay in the cache
  for (int r0 = 0; r0 < ph; r0 += kTile) {
    const int r1 = std::min(ph, r0 + kTile);
    for (int c0 = 0; c0 < pw; c0 += kTile) {
      const int c1 = std::min(pw, c0 + kTile);
      for (int r = r0; r < r1; ++r) {
        const int y = flipY ? ph - 1 - r : r;
        unsigned char* out = dst + (static_cast<std::size_t>(r) * pw + c0) * 3;
        for (int c = c0; c < c1; ++c, out += 3) {
          const int z = flipZ ? pw - 1 - c : c;
          std::memcpy(out, src + (static_cast<std::size_t>(z) * bw + y) * 3, 3);
        }
      }
    }
  }
  return img;
}

wxBitmap MirroredBitmap(const wxBitmap& bitmap, bool horizontally) {
  return wxBitmap(bitmap.ConvertToImage().Mirror(horizontally), -1);
}

void SetInfoText(wxWindow* notebook, int id, const wxString& text) {
  if (wxStaticText* t = dynamic_cast<wxStaticText*>(notebook->FindWindow(id))) t->SetLabel(text);
}

void SetSwatch(wxWindow* notebook, const wxColour& colour) {
  if (wxWindow* w = notebook->FindWindow(ID_INFO_COLOUR_SWATCH)) {
    w->SetBackgroundColour(colour);
    w->ClearBackground();
    w->Refresh();
  }
}

}  // namespace

pld_VolVisSize pld_CheckVolVisSize(const qub::Vector3d<std::size_t>& n, std::uint64_t memoryBytes) {
  if (n.x == 0 || n.y == 0 || n.z == 0) return pld_VolVisSize::Empty;
  std::uint64_t voxels = 0;
  if (__builtin_mul_overflow(std::uint64_t(n.x), std::uint64_t(n.y), &voxels) ||
      __builtin_mul_overflow(voxels, std::uint64_t(n.z), &voxels) || voxels > std::uint64_t(INT_MAX))
    return pld_VolVisSize::TooBig;
  // Below 2^31 voxels every side is below 2^31 too, so nothing here overflows 64 bits.
  const std::uint64_t texels = std::uint64_t(n.x + 2) * std::uint64_t(n.y + 2) * std::uint64_t(n.z + 2);
  const std::uint64_t bytes = 3 * voxels + 2 * 4 * texels;
  return bytes > memoryBytes ? pld_VolVisSize::TooBig : pld_VolVisSize::Fits;
}

template <class T>
pld_ImageBrontelCanvas<T>::pld_ImageBrontelCanvas(wxWindow* parent, const pld_Mapper<T>& mapper,
                                                  hyx::Image4d<T>* image, bool ownImage, int id,
                                                  const wxPoint& pos, const wxSize& size)
    : pld_BrontelCanvas(parent, id, pos, size),
      m_mapper(&mapper),
      m_image(image),
      m_ownImage(ownImage) {
  if (!m_image) return;
  // An image without time points makes SetAvailableRange throw: the partly built window goes
  // away and the caller, which still owns the image, deletes it.
  const int n = static_cast<int>(m_image->GetNumFrames());
  TakeGeometryFromImage(false, true);
  m_geom.time = 0;
  m_iterator.SetAvailableRange(0, n - 1);
  m_iterator.SetLast(n - 1);
  for (int v = 0; v < 3; ++v) {
    m_autofocus[v].resize(static_cast<std::size_t>(n));
    m_autofocusDirty[v].assign(static_cast<std::size_t>(n), true);
  }
  RecomputeVisible();
  CenterViewIfOut();
}

template <class T>
pld_ImageBrontelCanvas<T>::~pld_ImageBrontelCanvas() {
  if (m_ownImage) delete m_image;
  m_image = nullptr;
}

template <class T>
void pld_ImageBrontelCanvas<T>::TakeGeometryFromImage(bool isotropicScale, bool setCut) {
  const qub::Resolution& given = m_image->GetResolution();
  const qub::Vector3d<float> res = UsableResolution(given);
  // Slices are copied by physical position, which needs a resolution on every axis. Images
  // built in code may have none; they get one voxel per micrometre, as files without one do.
  if (!given.IsValid()) m_image->SetResolution(qub::Resolution(res, given.IsDefined()));
  const qub::Vector3d<std::size_t> n = m_image->GetSize();
  const qub::Vector3d<float> offset = m_image->GetOffset();
  m_geom.imageBox.offset = offset;
  m_geom.imageBox.size = qub::PixelsToMicrons(n, qub::Resolution(res));
  m_geom.baseScale = isotropicScale ? qub::Vector3d<float>(res.x, res.x, res.x) : res;
  const std::size_t counts[3] = {n.x, n.y, n.z};
  for (int a = 0; a < 3; ++a) {
    const float voxel = counts[a] ? Axis(m_geom.imageBox.size, a) / static_cast<float>(counts[a])
                                  : 1.f / Axis(res, a);
    Axis(m_geom.depthStep, a) = voxel;
    if (setCut) {
      // The centre of the middle voxel, computed in double as the program always has.
      const double c = (static_cast<double>(static_cast<float>(counts[a] >> 1)) + 0.5) *
                           static_cast<double>(voxel) +
                       static_cast<double>(Axis(offset, a));
      Axis(m_geom.cut, a) = static_cast<float>(c);
    }
  }
}

template <class T>
qub::Vector3d<std::size_t> pld_ImageBrontelCanvas<T>::GetImageSize() const {
  return m_image ? m_image->GetSize() : qub::Vector3d<std::size_t>(0, 0, 0);
}

template <class T>
int pld_ImageBrontelCanvas<T>::GetTime() const {
  return static_cast<int>(m_geom.time);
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
void pld_ImageBrontelCanvas<T>::Save3dData(const wxString&) {
  wxLogWarning("Saving the 3D data is not available yet.");
}

template <class T>
void pld_ImageBrontelCanvas<T>::SaveActualView(const char*, int, pld_ProjectionType) {
  wxLogWarning("Saving the view is not available yet.");
}

template <class T>
void pld_ImageBrontelCanvas<T>::SaveGalleryView(const char*, int, int, int, bool, int, int) {
  wxLogWarning("Saving a gallery is not available yet.");
}

template <class T>
void pld_ImageBrontelCanvas<T>::GetSettings(pld_ImageCanvasSettings& settings) const {
  pld_BrontelCanvas::GetSettings(settings);
}

template <class T>
void pld_ImageBrontelCanvas<T>::SetSettings(const pld_ImageCanvasSettings& settings) {
  pld_BrontelCanvas::SetSettings(settings);
}

// --- Change notifications: they only mark what is stale; Draw recomputes it.

template <class T>
void pld_ImageBrontelCanvas<T>::MakeDirtyAndRefresh(pld_ProjectionType mask) {
  for (int v = 0; v < 3; ++v)
    if (mask & ViewMask(v)) m_sliceDirty[v] = true;
  Refresh(false);
}

template <class T>
void pld_ImageBrontelCanvas<T>::OnContentChange(pld_ProjectionType mask) {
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
  for (bool& r : m_remap) r = true;
  Refresh(false);
  if (event.IsFinal()) UpdateVolVis();
}

template <class T>
void pld_ImageBrontelCanvas<T>::OnTimeChange() {
  m_iterator.ClampCurrent();
  m_geom.time = static_cast<std::size_t>(m_iterator.GetCurrent());
  MakeDirtyAndRefresh(pld_PROJECTION_ALL);
  UpdateVolVis();
  if (wxWindow* parent = GetParent()) parent->SetLabel(CreateTitle());
}

template <class T>
void pld_ImageBrontelCanvas<T>::OnDataChange() {
  if (m_image) TakeGeometryFromImage(true, false);
  RecomputeVisible();
  CenterViewIfOut();
  MakeDirtyAndRefresh(pld_PROJECTION_ALL);
  UpdateVolVis();
  InfoFrame_Move();
  InfoFrame_UpdateImageInfo();
  InfoFrame_UpdateCutAndVisBoxInfo();
}

template <class T>
void pld_ImageBrontelCanvas<T>::ReverseAxis(int axis) {
  // Per axis: the views that mirror (XY, XZ, YZ) and whether left-right (else top-bottom).
  static const struct {
    bool mirror[3];
    bool horizontally[3];
  } kTable[3] = {{{true, true, false}, {true, true, false}},
                 {{true, false, true}, {false, false, false}},
                 {{false, true, true}, {false, false, true}}};
  if (axis < 0 || axis > 2) return;
  for (int v = 0; v < 3; ++v) {
    if (!kTable[axis].mirror[v] || !m_drWin[v]->IsShown() || !m_bitmap[v].IsOk()) continue;
    m_bitmap[v] = MirroredBitmap(m_bitmap[v], kTable[axis].horizontally[v]);
  }
}

// --- Drawing.

template <class T>
void pld_ImageBrontelCanvas<T>::Draw(wxDC& dc, pld_ProjectionType view) {
  if (!m_image) return;
  const int v = ViewIndex(view);
  if (v < 0) {
    InfoFrame_UpdatePixelInfo();
    return;
  }
  if (m_sliceDirty[v] && m_drWin[v]->IsShown()) FillSlice(v);
  if (m_remap[v]) RebuildPicture(v);
  if (m_bitmap[v].IsOk()) dc.DrawBitmap(m_bitmap[v], 0, 0, false);
  if (m_placeholder[v]) {
    dc.SetTextForeground(wxColour(255, 255, 255));
    dc.DrawText("Autofocus projection not available yet", 10, 10);
  }
  InfoFrame_UpdatePixelInfo();
}

template <class T>
const typename pld_ImageBrontelCanvas<T>::Frame* pld_ImageBrontelCanvas<T>::AutofocusSource(
    int view, const Frame& frame, Frame& scratch) {
  const std::size_t t = m_geom.time;
  // The caches keep the frame count of construction; a later, longer image is projected
  // without caching rather than indexed past them.
  Frame& entry = t < m_autofocus[view].size() ? m_autofocus[view][t] : scratch;
  const bool cached = &entry != &scratch;
  if (!cached || m_autofocusDirty[view][t]) {
    if (!ComputeAutofocus<T>(view, frame, entry, *m_mapper)) return nullptr;
    if (cached) m_autofocusDirty[view][t] = false;
    ++m_counters.autofocus[view];
  }
  return &entry;
}

template <class T>
void pld_ImageBrontelCanvas<T>::FillSlice(int v) {
  m_sliceDirty[v] = false;
  m_remap[v] = true;
  m_placeholder[v] = false;
  const wxSize client = m_drWin[v]->GetClientSize();
  const int w = std::max(0, client.x), h = std::max(0, client.y);
  const std::size_t sw = static_cast<std::size_t>(w), sh = static_cast<std::size_t>(h);

  Frame& slice = m_slice[v];
  Buffer2d<Pixel>& buffer = m_buffer[v];
  const int bw = v == 2 ? h : w, bh = v == 2 ? w : h;
  if (buffer.width != bw || buffer.height != bh) {
    switch (v) {
      case 0: slice.MakeRoom(sw, sh, 1); break;
      case 1: slice.MakeRoom(sw, 1, sh); break;
      default: slice.MakeRoom(1, sh, sw); break;
    }
    buffer.Resize(bw, bh);
  }

  const bool autofocus = GetContent(ViewMask(v)) != pld_CONTENT_SLICE;
  const qub::Vector3d<float>& vis = m_geom.visibleBox.offset;
  qub::Vector3d<float> offset = vis;
  Axis(offset, 2 - v) = autofocus ? 0.f : Axis(m_geom.cut, 2 - v);  // the view's depth axis
  slice.SetOffset(offset);
  slice.SetResolution(qub::Resolution(m_geom.scale));

  const std::size_t t = m_geom.time;
  if (t >= m_image->GetNumFrames() || !m_image->GetImage(t)) {
    qub::CopyToImage(Frame(), slice);  // zeros: nothing to show at this time point
    ++m_counters.sliceFills[v];
    return;
  }
  const Frame& frame = *m_image->GetImage(t);
  const Frame* source = &frame;
  Frame scratch;
  if (autofocus) {
    source = AutofocusSource(v, frame, scratch);
    if (!source) {
      m_placeholder[v] = true;
      qub::CopyToImage(Frame(), slice);
      ++m_counters.sliceFills[v];
      return;
    }
  }
  qub::CopyToImage(*source, slice);
  ++m_counters.sliceFills[v];
}

template <class T>
void pld_ImageBrontelCanvas<T>::RebuildPicture(int v) {
  m_remap[v] = false;
  Buffer2d<Pixel>& buffer = m_buffer[v];
  // C8: an empty window keeps no picture and never divides by its size.
  if (buffer.IsEmpty() || m_slice[v].GetNumVoxels() != static_cast<std::size_t>(buffer.width) *
                                                           static_cast<std::size_t>(buffer.height)) {
    m_bitmap[v] = wxBitmap();
    return;
  }
  if (m_placeholder[v])
    std::memset(static_cast<void*>(buffer.pixels), 0,
                static_cast<std::size_t>(buffer.width) * buffer.height * sizeof(Pixel));
  else
    m_mapper->Map(m_slice[v].GetFirstVoxelAddr(), buffer);
  ++m_counters.maps[v];
  m_bitmap[v] = wxBitmap(OrientedPicture(buffer, v, m_geom.reversed), -1);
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
  vol3D_VolVisFrame* view = GetVolVisFrame();
  if (!m_image || !view || !view->IsShown()) return;
  if (m_geom.time >= m_image->GetNumFrames() || !m_image->GetImage(m_geom.time)) return;
  const Frame& frame = *m_image->GetImage(m_geom.time);
  const qub::Vector3d<std::size_t> n = m_image->GetSize();
  // An empty frame hands nothing over; one too big for the RGB row or for memory is refused
  // before anything is allocated.
  const pld_VolVisSize fit = pld_CheckVolVisSize(n, PhysicalMemory());
  if (fit == pld_VolVisSize::Empty || frame.GetNumVoxels() != n.x * n.y * n.z) return;
  bool outOfMemory = fit == pld_VolVisSize::TooBig;
  if (!outOfMemory) {
    wxWindowDisabler disabler;
    wxBusyInfo busy(wxBusyInfoFlags().Parent(view).Text("Updating 3D data..."));
    try {
      Buffer2d<Pixel> colours(0, 0);
      colours.Resize(static_cast<int>(n.x * n.y * n.z), 1);
      m_mapper->Map(frame.GetFirstVoxelAddr(), colours);
      const qub::Vector3d<std::size_t> size(n.x + 2, n.y + 2, n.z + 2);
      std::unique_ptr<unsigned char[]> volume(new unsigned char[4 * size.x * size.y * size.z]);
      FillVolume(colours.pixels, n, volume.get());
      view->SetVolumeData(volume.get(), size,
                        vol3D_VolumeAspect(n, m_image->GetResolution().GetRes()));
    } catch (const std::bad_alloc&) {
      outOfMemory = true;
    }
  }
  // Told after the busy message and the disabler are gone, so that the box can be answered.
  if (outOfMemory) {
    wxMessageDialog box(this, "Not enough memory to create the 3D texture!", "Error", wxOK);
    box.ShowModal();
  }
}

// --- Icons and title.

template <class T>
void pld_ImageBrontelCanvas<T>::GetIcons(wxIconBundle& icons) {
  // Before the first XY picture (e.g. an axis reversed before any paint) there is nothing to show.
  if (m_buffer[0].IsEmpty()) return;
  wxIcon small, large;
  CreateIcon(small, 16, 16, m_buffer[0]);
  CreateIcon(large, 32, 32, m_buffer[0]);
  icons.AddIcon(small);
  icons.AddIcon(large);
}

template <class T>
void pld_ImageBrontelCanvas<T>::CreateIcon(wxIcon& icon, int width, int height,
                                           const Buffer2d<Pixel>& buffer) {
  MakeViewIcon(icon, width, height, buffer, m_geom.reversed[0], m_geom.reversed[1]);
}

template <class T>
wxString pld_ImageBrontelCanvas<T>::CreateTitle() {
  if (!m_image || m_geom.time >= m_image->GetNumFrames()) return wxString();
  return TitleFromFileName(m_image->GetImageName(m_geom.time));
}

// --- Info frame.

template <class T>
wxString pld_ImageBrontelCanvas<T>::GetImageTypeName() const {
  return TypeName<T>();
}

template <class T>
void pld_ImageBrontelCanvas<T>::GetNoColourInfo(wxString& text) const {
  text = std::is_same<T, std::complex<float>>::value ? "---\n " : "---";
}

template <class T>
pld_DrWin3d* pld_ImageBrontelCanvas<T>::MouseInProjection(const wxPoint& screen,
                                                          pld_DrWin3d* window,
                                                          pld_DrWin3d* otherwise) {
  if (!window || !window->IsShown()) return otherwise;
  const wxPoint c = window->ScreenToClient(screen);
  const wxSize s = window->GetClientSize();
  return c.x >= 0 && c.x < s.x && c.y >= 0 && c.y < s.y ? window : otherwise;
}

template <class T>
bool pld_ImageBrontelCanvas<T>::ReadColourInfo(pld_ProjectionType projection, int x, int y,
                                               wxString& text, wxColour& colour) const {
  const int v = ViewIndex(projection);
  if (v < 0) return false;
  const Buffer2d<Pixel>& buffer = m_buffer[v];
  const Frame& slice = m_slice[v];
  const int W = buffer.width, H = buffer.height;
  const bool* rev = m_geom.reversed;
  int col, row;  // buffer pixel
  qub::Vector3d<std::size_t> voxel, expected;
  if (v == 0 || v == 1) {
    if (rev[0]) x = W - 1 - x;
    if (rev[v == 0 ? 1 : 2]) y = H - 1 - y;
    col = x;
    row = y;
  } else {
    if (rev[2]) x = H - 1 - x;
    if (rev[1]) y = W - 1 - y;
    col = y;
    row = x;
  }
  // The window may have been resized since the view was drawn: never read past what was drawn.
  if (buffer.IsEmpty() || col < 0 || col >= W || row < 0 || row >= H) return false;
  const std::size_t c = static_cast<std::size_t>(col), r = static_cast<std::size_t>(row);
  switch (v) {
    case 0: voxel = {c, r, 0}; expected = {std::size_t(W), std::size_t(H), 1}; break;
    case 1: voxel = {c, 0, r}; expected = {std::size_t(W), 1, std::size_t(H)}; break;
    default: voxel = {0, c, r}; expected = {1, std::size_t(W), std::size_t(H)}; break;
  }
  if (slice.GetSize() != expected) return false;
  text = VoxelText(slice.GetVoxel(voxel), *m_mapper);
  const Pixel& p = buffer.At(col, row);
  colour = wxColour(p.red, p.green, p.blue, 255);
  return true;
}

template <class T>
void pld_ImageBrontelCanvas<T>::GetColourInfo(pld_ProjectionType projection, int x, int y,
                                              wxString& text, wxColour& colour) const {
  ReadColourInfo(projection, x, y, text, colour);
}

template <class T>
void pld_ImageBrontelCanvas<T>::InfoFrame_UpdatePixelInfo() {
  if (!InfoFrame_IsShown() || !m_image) return;
  wxNotebook* notebook = dynamic_cast<wxNotebook*>(m_infoFrame->FindWindow(ID_INFO_NOTEBOOK));
  if (!notebook || notebook->GetSelection() != 0) return;

  const wxPoint screen = wxGetMousePosition();
  pld_DrWin3d* win = MouseInProjection(screen, m_drWin[0], nullptr);
  win = MouseInProjection(screen, m_drWin[1], win);
  win = MouseInProjection(screen, m_drWin[2], win);

  bool shown = false;
  if (win) {
    const wxPoint c = win->ScreenToClient(screen);
    const qub::Vector3d<float> inWindow(win->WindowToImageX(c.x), win->WindowToImageY(c.y),
                                        Axis(m_geom.cut, win->DepthAxis()));
    const qub::Vector3d<float> pos = win->PermuteAxes(inWindow);
    wxString text;
    wxColour colour;
    if (m_geom.imageBox.Contains(pos) &&
        ReadColourInfo(win->GetProjectionType(), c.x, c.y, text, colour)) {
      const qub::Vector3d<float> res = UsableResolution(m_image->GetResolution());
      const qub::Vector3d<float>& o = m_geom.imageBox.offset;
      SetInfoText(notebook, ID_INFO_POSITION_UM,
                  wxString::Format("[%.3f, %.3f, %.3f]", pos.x, pos.y, pos.z));
      SetInfoText(notebook, ID_INFO_POSITION_PIX,
                  wxString::Format("[%d, %d, %d, %d]", static_cast<int>((pos.x - o.x) * res.x),
                                   static_cast<int>((pos.y - o.y) * res.y),
                                   static_cast<int>((pos.z - o.z) * res.z),
                                   static_cast<int>(m_geom.time)));
      SetInfoText(notebook, ID_INFO_ORIGINAL_VALUE, text);
      SetInfoText(notebook, ID_INFO_MAPPED_COLOUR,
                  wxString::Format("%3d %3d %3d", colour.Red(), colour.Green(), colour.Blue()));
      SetSwatch(notebook, colour);
      shown = true;
    }
  }
  if (!shown) {
    wxString none;
    GetNoColourInfo(none);
    SetInfoText(notebook, ID_INFO_POSITION_UM, "---");
    SetInfoText(notebook, ID_INFO_POSITION_PIX, "---");
    SetInfoText(notebook, ID_INFO_ORIGINAL_VALUE, none);
    SetInfoText(notebook, ID_INFO_MAPPED_COLOUR, "---");
    SetSwatch(notebook, wxColour(255, 255, 255, 0));
  }
  m_infoFrame->Fit();
}

template <class T>
void pld_ImageBrontelCanvas<T>::InfoFrame_UpdateImageInfo() {
  if (!InfoFrame_IsShown() || !m_image) return;
  wxWindow* notebook = m_infoFrame->FindWindow(ID_INFO_NOTEBOOK);
  if (!notebook) return;
  const qub::Vector3d<std::size_t> n = m_image->GetSize();
  SetInfoText(notebook, ID_INFO_TYPE, GetImageTypeName());
  SetInfoText(notebook, ID_INFO_IMAGE_SIZE_PIX,
              wxString::Format("%3lu x %3lu x %3lu x %3lu", static_cast<unsigned long>(n.x),
                               static_cast<unsigned long>(n.y), static_cast<unsigned long>(n.z),
                               static_cast<unsigned long>(m_image->GetNumFrames())));
  const qub::Resolution& resolution = m_image->GetResolution();
  if (resolution.IsDefined()) {
    const qub::Vector3d<float> r = resolution.GetRes();
    SetInfoText(notebook, ID_INFO_IMAGE_SIZE_UM,
                wxString::Format("%.3f x %.3f x %.3f", static_cast<float>(n.x) / r.x,
                                 static_cast<float>(n.y) / r.y, static_cast<float>(n.z) / r.z));
    SetInfoText(notebook, ID_INFO_PIXEL_SIZE_NM,
                wxString::Format("%3ld x %3ld x %3ld", TruncToLong(1000.f / r.x),
                                 TruncToLong(1000.f / r.y), TruncToLong(1000.f / r.z)));
  } else {
    SetInfoText(notebook, ID_INFO_IMAGE_SIZE_UM, "undef");
    SetInfoText(notebook, ID_INFO_PIXEL_SIZE_NM, "undef");
  }
  const pld_Box& box = m_geom.imageBox;
  SetInfoText(notebook, ID_INFO_BBOX_OFFSET,
              wxString::Format("[%.3f, %.3f, %.3f]", box.offset.x, box.offset.y, box.offset.z));
  SetInfoText(notebook, ID_INFO_BBOX_SIZE,
              wxString::Format("%.3f x %.3f x %.3f", box.size.x, box.size.y, box.size.z));
  m_infoFrame->Fit();
}

template <class T>
void pld_ImageBrontelCanvas<T>::InfoFrame_UpdateCutAndVisBoxInfo() {
  if (!InfoFrame_IsShown()) return;
  wxWindow* notebook = m_infoFrame->FindWindow(ID_INFO_NOTEBOOK);
  if (!notebook) return;
  const pld_Box& vis = m_geom.visibleBox;
  const qub::Vector3d<float>& cut = m_geom.cut;
  SetInfoText(notebook, ID_INFO_VISIBLE_OFFSET,
              wxString::Format("[%.3f, %.3f, %.3f]", vis.offset.x, vis.offset.y, vis.offset.z));
  SetInfoText(notebook, ID_INFO_VISIBLE_SIZE,
              wxString::Format("%.3f x %.3f x %.3f", vis.size.x, vis.size.y, vis.size.z));
  SetInfoText(notebook, ID_INFO_CUT_POSITION,
              wxString::Format("[%.3f, %.3f, %.3f]", cut.x, cut.y, cut.z));
  m_infoFrame->Fit();
}

#define PLD_INSTANTIATE_CANVAS(T) template class pld_ImageBrontelCanvas<T>;
PLD_FOR_EACH_CANVAS_TYPE(PLD_INSTANTIATE_CANVAS)
#undef PLD_INSTANTIATE_CANVAS

}  // namespace pld
