#include <qub/copy_to_image.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

namespace qub {

namespace {

// Absorbs the rounding of offsets that were panned by whole voxels.
constexpr double kTolerance = 1e-6;

// The voxels of one source column: voxel (y, z) at at[z * zStride + y * yStride].
template <class T>
struct Column {
  const T* at;
  size_t yStride, zStride;
};

// A YZ slice (target one voxel wide) from the column the target shows.
template <class T>
void CopyColumn(const Column<T>& column, const std::vector<std::ptrdiff_t>& yi, const std::vector<std::ptrdiff_t>& zi,
                const Vector3d<size_t>& ts, T* dst) {
  for (size_t z = 0; z < ts.z; ++z) {
    T* out = dst + z * ts.y;
    if (zi[z] < 0) {
      std::fill_n(out, ts.y, T());
      continue;
    }
    if (z > 0 && zi[z] == zi[z - 1]) {  // zoomed in along z
      std::memcpy(static_cast<void*>(out), out - ts.y, ts.y * sizeof(T));
      continue;
    }
    const T* plane = column.at + size_t(zi[z]) * column.zStride;
    if (column.yStride == 1) {
      for (size_t y = 0; y < ts.y; ++y) out[y] = yi[y] < 0 ? T() : plane[size_t(yi[y])];
    } else {
      for (size_t y = 0; y < ts.y; ++y) out[y] = yi[y] < 0 ? T() : plane[size_t(yi[y]) * column.yStride];
    }
  }
}

// columnOf(x) gives the voxels of source column x for YZ slices.
template <class T, class ColumnOf>
void Copy(const Image3d<T>& source, Image3d<T>& target, ColumnOf&& columnOf) {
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
  ResampleAxis(xi, ts.x, to.x, tres.x, so.x, sres.x, ss.x);
  ResampleAxis(yi, ts.y, to.y, tres.y, so.y, sres.y, ss.y);
  ResampleAxis(zi, ts.z, to.z, tres.z, so.z, sres.z, ss.z);

  // The table is monotone, so the columns over the source are one range [x0, x1).
  const size_t w = ts.x;
  size_t x0 = 0;
  while (x0 < w && xi[x0] < 0) ++x0;
  size_t x1 = x0;
  while (x1 < w && xi[x1] >= 0) ++x1;
  bool contiguous = true;
  for (size_t i = x0 + 1; i < x1 && contiguous; ++i) contiguous = xi[i] == xi[i - 1] + 1;

  if (w == 1) {  // YZ slices: one voxel per row, so a column of y is the unit instead of a row
    if (xi[0] < 0)
      std::fill_n(dst, target.GetNumVoxels(), T());
    else
      CopyColumn(columnOf(size_t(xi[0])), yi, zi, ts, dst);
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

// Column x of the frame itself: one voxel per source row.
template <class T>
Column<T> FrameColumn(const Image3d<T>& source, size_t x) {
  const Vector3d<size_t> ss = source.GetSize();
  return {source.GetFirstVoxelAddr() + x, ss.x, ss.x * ss.y};
}

template <class T>
void Copy(const Image3d<T>& source, Image3d<T>& target) {
  Copy(source, target, [&source](size_t x) { return FrameColumn(source, x); });
}

// Voxels (x, y, z) for every y and z, y fastest.
template <class T>
void GatherPlane(const Image3d<T>& source, size_t x, T* plane) {
  const Vector3d<size_t> ss = source.GetSize();
  const T* src = source.GetFirstVoxelAddr() + x;
  for (size_t z = 0; z < ss.z; ++z) {
    const T* in = src + z * ss.y * ss.x;
    T* out = plane + z * ss.y;
    for (size_t y = 0; y < ss.y; ++y) out[y] = in[y * ss.x];
  }
}

}  // namespace

// Source index for every target position along one axis (-1 outside the source). Target voxel i
// lies at its lower corner t.offset + i / t.res; in double, so that equal resolutions give a step
// of exactly 1 even for values such as 0.3 that binary cannot hold.
void ResampleAxis(std::vector<std::ptrdiff_t>& idx, size_t n, float tOffset, float tRes, float sOffset, float sRes,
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
void CopyToImage(const Image3d<T>& source, Image3d<T>& target) {
  if (&source == &target) {
    const Image3d<T> copy(source);
    Copy(copy, target);
    return;
  }
  Copy(source, target);
}

template <class T>
void YzPlaneCache<T>::CopyToImage(const Image3d<T>& source, Image3d<T>& target) {
  // A frame one voxel wide is its own contiguous plane; a self copy reads a snapshot anyway.
  if (&source == &target || target.GetSizeX() != 1 || source.GetSizeX() < 2 ||
      source.GetSizeX() * sizeof(T) < m_minRowBytes) {
    qub::CopyToImage(source, target);
    return;
  }
  Copy(source, target, [this, &source](size_t x) {
    const Vector3d<size_t> ss = source.GetSize();
    const Key key{source.GetFirstVoxelAddr(), ss, x};
    if (key == m_kept) return Column<T>{m_plane.get(), 1, ss.y};
    if (!(key == m_asked)) {
      m_asked = key;
      return FrameColumn(source, x);
    }
    m_kept = Key();
    const size_t n = ss.y * ss.z;
    if (n > m_capacity) {
      m_plane.reset();
      m_capacity = 0;
      // Without room for the plane the slice is cut from the frame as it stands.
      T* fresh = new (std::nothrow) T[n];
      if (!fresh) return FrameColumn(source, x);
      m_plane.reset(fresh);
      m_capacity = n;
    }
    GatherPlane(source, x, m_plane.get());
    ++m_fills;
    m_kept = key;
    return Column<T>{m_plane.get(), 1, ss.y};
  });
}

#define QUB_INSTANTIATE_COPY(T) template void CopyToImage<T>(const Image3d<T>&, Image3d<T>&);
QUB_FOR_EACH_IMAGE_TYPE(QUB_INSTANTIATE_COPY)
#undef QUB_INSTANTIATE_COPY
#define QUB_INSTANTIATE_PLANE(T) template class YzPlaneCache<T>;
QUB_FOR_EACH_IMAGE_TYPE(QUB_INSTANTIATE_PLANE)
#undef QUB_INSTANTIATE_PLANE

}  // namespace qub
