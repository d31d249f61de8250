#include <qub/copy_to_image.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

namespace qub {

namespace {

// Absorbs the rounding of offsets that were panned by whole voxels.
constexpr double kTolerance = 1e-6;

// Source index for every target position along one axis (-1 outside the source). Target voxel i
// lies at its lower corner t.offset + i / t.res; in double, so that equal resolutions give a step
// of exactly 1 even for values such as 0.3 that binary cannot hold.
void AxisTable(std::vector<std::ptrdiff_t>& idx, size_t n, float tOffset, float tRes, float sOffset, float sRes,
               size_t sN) {
  idx.resize(n);
  const double a = (double(tOffset) - double(sOffset)) * double(sRes);
  const double step = double(sRes) / double(tRes);
  for (size_t i = 0; i < n; ++i) {
    const double s = std::floor(a + double(i) * step + kTolerance);
    idx[i] = s >= 0.0 && s < double(sN) ? std::ptrdiff_t(s) : -1;
  }
}

template <class T>
void Copy(const Image3d<T>& source, Image3d<T>& target) {
  static_assert(std::is_trivially_copyable_v<T>);
  T* dst = target.GetFirstVoxelAddr();
  if (!dst) return;
  const T* src = source.GetFirstVoxelAddr();
  const Resolution& sr = source.GetResolution();
  const Resolution& tr = target.GetResolution();
  // An unusable resolution is not an error here: this runs inside paint handlers.
  if (!src || !sr.IsValid() || !tr.IsValid()) {
    std::fill_n(dst, target.GetNumVoxels(), T());
    return;
  }
  const Vector3d<size_t> ts = target.GetSize(), ss = source.GetSize();
  const Vector3d<float> to = target.GetOffset(), so = source.GetOffset();
  const Vector3d<float> tres = tr.GetRes(), sres = sr.GetRes();
  std::vector<std::ptrdiff_t> xi, yi, zi;
  AxisTable(xi, ts.x, to.x, tres.x, so.x, sres.x, ss.x);
  AxisTable(yi, ts.y, to.y, tres.y, so.y, sres.y, ss.y);
  AxisTable(zi, ts.z, to.z, tres.z, so.z, sres.z, ss.z);

  // The table is monotone, so the columns over the source are one range [x0, x1).
  const size_t w = ts.x;
  size_t x0 = 0;
  while (x0 < w && xi[x0] < 0) ++x0;
  size_t x1 = x0;
  while (x1 < w && xi[x1] >= 0) ++x1;
  bool contiguous = true;
  for (size_t i = x0 + 1; i < x1 && contiguous; ++i) contiguous = xi[i] == xi[i - 1] + 1;

  if (w == 1) {  // YZ slices: one voxel per row, so a column of y is the unit instead of a row
    const std::ptrdiff_t x = xi[0];
    for (size_t z = 0; z < ts.z; ++z) {
      T* out = dst + z * ts.y;
      if (x < 0 || zi[z] < 0) {
        std::fill_n(out, ts.y, T());
        continue;
      }
      if (z > 0 && zi[z] == zi[z - 1]) {  // zoomed in along z
        std::memcpy(static_cast<void*>(out), out - ts.y, ts.y * sizeof(T));
        continue;
      }
      const T* plane = src + size_t(zi[z]) * ss.y * ss.x + size_t(x);
      for (size_t y = 0; y < ts.y; ++y) out[y] = yi[y] < 0 ? T() : plane[size_t(yi[y]) * ss.x];
    }
    return;
  }

  const T* lastSrcRow = nullptr;
  const T* lastDstRow = nullptr;
  for (size_t z = 0; z < ts.z; ++z) {
    for (size_t y = 0; y < ts.y; ++y) {
      T* out = dst + (z * ts.y + y) * w;
      if (zi[z] < 0 || yi[y] < 0 || x0 == x1) {
        std::fill_n(out, w, T());
        continue;
      }
      const T* row = src + (size_t(zi[z]) * ss.y + size_t(yi[y])) * ss.x;
      if (row == lastSrcRow) {  // zoomed in: several target rows show one source row
        std::memcpy(static_cast<void*>(out), lastDstRow, w * sizeof(T));
        continue;
      }
      std::fill_n(out, x0, T());
      if (contiguous) {
        std::memcpy(static_cast<void*>(out + x0), row + xi[x0], (x1 - x0) * sizeof(T));
      } else {
        for (size_t i = x0; i < x1; ++i) out[i] = row[xi[i]];
      }
      std::fill_n(out + x1, w - x1, T());
      lastSrcRow = row;
      lastDstRow = out;
    }
  }
}

}  // namespace

template <class T>
void CopyToImage(const Image3d<T>& source, Image3d<T>& target) {
  if (&source == &target) {
    const Image3d<T> copy(source);
    Copy(copy, target);
    return;
  }
  Copy(source, target);
}

#define QUB_INSTANTIATE_COPY(T) template void CopyToImage<T>(const Image3d<T>&, Image3d<T>&);
QUB_FOR_EACH_CANVAS_TYPE(QUB_INSTANTIATE_COPY)
#undef QUB_INSTANTIATE_COPY

}  // namespace qub
