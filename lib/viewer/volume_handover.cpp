#include "viewer/volume_handover.h"

#include "controls/focus_keeper.h"
#include "volume/vol3D_frame.h"
#include "volume/vol3D_view_state.h"

#include <wx/app.h>
#include <wx/busyinfo.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include <unistd.h>

namespace pld {

namespace {

using Pixel = qub::RGB_generic<unsigned char>;

// Opacity of a volume texel from its colour's luminance: black transparent, white opaque.
unsigned char VolumeAlpha(unsigned char r, unsigned char g, unsigned char b) {
  const double l = 0.587 * g + 0.2989 * r + 0.1141 * b;
  return static_cast<unsigned char>(std::trunc(255.0 * std::sin(l / 255.0 * M_PI * 0.5)));
}

// The busy message over the view. wxBusyInfo closes its window when it ends, and a closed frame is
// deleted only once the event loop runs idle; playback hands a frame over on every timer tick and
// can keep the loop busy for good, so those windows would pile up, each one slowing down the next
// window disabler. The window is deleted here as soon as the message ends.
class BusyOverView {
 public:
  explicit BusyOverView(wxWindow* view) {
    const size_t before = wxTopLevelWindows.size();
    busy.emplace(wxBusyInfoFlags().Parent(view).Text("Updating 3D data..."));
    if (wxTopLevelWindows.size() > before && wxTopLevelWindows.back()->GetParent() == view)
      window = wxTopLevelWindows.back();
  }
  ~BusyOverView() {
    busy.reset();
    // Only a window still waiting in the toolkit's list is alive and ours to delete.
    if (window && wxPendingDelete.Member(window)) {
      wxPendingDelete.DeleteObject(window);
      delete window;
    }
  }
  BusyOverView(const BusyOverView&) = delete;
  BusyOverView& operator=(const BusyOverView&) = delete;

 private:
  std::optional<wxBusyInfo> busy;
  wxWindow* window = nullptr;
};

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

std::uint64_t pld_PhysicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return std::uint64_t(1) << 32;  // unknown: a modest 4 GiB
  return std::uint64_t(pages) * std::uint64_t(pageSize);
}

namespace {

// Opacities of the colours met so far, keyed by colour: a palette has few colours, and even a
// colour image repeats most of them, so the sine is rarely evaluated.
class AlphaCache {
 public:
  AlphaCache() : entries(kSize, kEmpty) {
    for (int v = 0; v < 256; ++v) gray[v] = VolumeAlpha(v, v, v);
  }
  unsigned char operator()(const Pixel& c) {
    if (c.red == c.green && c.green == c.blue) return gray[c.red];
    const std::uint32_t key = std::uint32_t(c.red) << 16 | std::uint32_t(c.green) << 8 | c.blue;
    std::uint32_t& e = entries[(key * 2654435761u) >> (32 - kBits)];
    if ((e >> 8) != key) e = key << 8 | VolumeAlpha(c.red, c.green, c.blue);
    return static_cast<unsigned char>(e);
  }

 private:
  static constexpr int kBits = 14;
  static constexpr std::size_t kSize = std::size_t(1) << kBits;
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;  // no colour has this key
  unsigned char gray[256];
  std::vector<std::uint32_t> entries;
};

void FillSlice(const Pixel* rgb, std::size_t nx, std::size_t ny, unsigned char* out, AlphaCache& alpha) {
  const std::size_t row = 4 * (nx + 2);
  unsigned char* p = out;
  std::memset(p, 0, row);
  p += row;
  for (std::size_t j = 1; j <= ny; ++j) {
    const Pixel* src = rgb + (ny - j) * nx;
    std::memset(p, 0, 4);
    p += 4;
    for (std::size_t x = 0; x < nx; ++x, p += 4) {
      const Pixel c = src[x];
      p[0] = c.red;
      p[1] = c.green;
      p[2] = c.blue;
      p[3] = alpha(c);
    }
    std::memset(p, 0, 4);
    p += 4;
  }
  std::memset(p, 0, row);
}

}  // namespace

void pld_FillVolume(const Pixel* rgb, const qub::Vector3d<std::size_t>& n, unsigned char* out) {
  AlphaCache alpha;
  const std::size_t slice = 4 * (n.x + 2) * (n.y + 2);
  std::memset(out, 0, slice);
  for (std::size_t z = 0; z < n.z; ++z) FillSlice(rgb + z * n.x * n.y, n.x, n.y, out + (z + 1) * slice, alpha);
  std::memset(out + (n.z + 1) * slice, 0, slice);
}

pld_VolVisResult pld_HandOverVolume(vol3D_VolVisFrame& view, const qub::Vector3d<std::size_t>& n,
                                    const qub::Vector3d<float>& res,
                                    const std::function<void(std::size_t, Buffer2d<Pixel>&)>& mapSlice,
                                    std::uint64_t memoryBytes) {
  // An empty frame hands nothing over; one too big for the RGB row or for memory is refused
  // before anything is allocated.
  const pld_VolVisSize fit = pld_CheckVolVisSize(n, memoryBytes);
  if (fit == pld_VolVisSize::Empty) return pld_VolVisResult::Nothing;
  if (fit == pld_VolVisSize::TooBig) return pld_VolVisResult::OutOfMemory;
  FocusKeeper focus;  // outlives the disabler and the busy window
  wxWindowDisabler disabler;
  BusyOverView busy(&view);
  try {
    // One slice at a time, mapped, bordered and uploaded while it is still in the cache: no
    // buffer of the whole frame is built, and the memory touched stays the same from frame to frame.
    Buffer2d<Pixel> colours(static_cast<int>(n.x), static_cast<int>(n.y));
    AlphaCache alpha;
    const qub::Vector3d<std::size_t> size(n.x + 2, n.y + 2, n.z + 2);
    view.SetVolumeSlices(size, vol3D_VolumeAspect(n, res), [&](std::size_t k, unsigned char* out) {
      if (k == 0 || k == n.z + 1) {
        std::memset(out, 0, 4 * size.x * size.y);
        return;
      }
      mapSlice(k - 1, colours);
      FillSlice(colours.pixels, n.x, n.y, out, alpha);
    });
  } catch (const std::bad_alloc&) {
    return pld_VolVisResult::OutOfMemory;
  }
  return view.HasVolume() ? pld_VolVisResult::Done : pld_VolVisResult::Refused;
}

}  // namespace pld
