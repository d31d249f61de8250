/*
 * Implements Image3d, which keeps its voxels in a valarray (x fastest, then y, then z) with a
 * size, an offset in microns, a resolution and a description. Copy, move and assignment go through
 * swap. Reading, reading binary files and cropping build a temporary and swap it in, so a failure
 * leaves the target as it was. Reads pass through detail::OpenReader inside Guarded, which reports
 * failures with the file name. Saving hands an ImageView to detail::WriteImage, after cropping
 * when a box is given.
 */
#include <qub/image3d.h>

#include "io/io_util.h"
#include "voxel_storage.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

namespace qub {

namespace {

size_t CountOf(const Vector3d<size_t>& s, const char* who) {
  size_t n = 0;
  // The product is checked at each step, so a size whose voxel count cannot fit in size_t throws
  // instead of wrapping.
  if (__builtin_mul_overflow(s.x, s.y, &n) || __builtin_mul_overflow(n, s.z, &n))
    throw InternalException(std::string(who) + ": " + std::to_string(s.x) + " x " + std::to_string(s.y) + " x " +
                            std::to_string(s.z) + " voxels cannot be addressed");
  return n;
}

// Writes the box of src (voxel coordinates; may reach outside src) into dst, row by row;
// dst holds exactly box.size voxels and must not alias src.
template <class T>
void CropInto(const T* src, const Vector3d<size_t>& ss, const VOI<T_pair<int, size_t>>& box, const T& fill, T* dst) {
  const std::int64_t bx = std::int64_t(box.size.x);
  const std::int64_t ox = box.offset.x;
  // Columns of the box that lie over src: [x0, x1).
  const std::int64_t x0 = std::clamp<std::int64_t>(-ox, 0, bx);
  // Example: box offset x = -2 and size 5 over a source 4 wide give x0 = 2 and x1 = 5, so box
  // columns 2..4 take source columns 0..2 and columns 0..1 are filled.
  const std::int64_t x1 = std::clamp<std::int64_t>(std::int64_t(ss.x) - ox, x0, bx);
  for (size_t k = 0; k < box.size.z; ++k) {
    const std::int64_t sz = std::int64_t(box.offset.z) + std::int64_t(k);
    for (size_t j = 0; j < box.size.y; ++j, dst += bx) {
      const std::int64_t sy = std::int64_t(box.offset.y) + std::int64_t(j);
      // Rows outside the source, and boxes that miss it in x (x0 == x1), are fill only.
      if (sz < 0 || sz >= std::int64_t(ss.z) || sy < 0 || sy >= std::int64_t(ss.y) || x0 == x1) {
        std::fill(dst, dst + bx, fill);
        continue;
      }
      const T* row = src + (size_t(sz) * ss.y + size_t(sy)) * ss.x;
      std::fill(dst, dst + x0, fill);
      std::copy(row + (x0 + ox), row + (x1 + ox), dst + x0);
      std::fill(dst + x1, dst + bx, fill);
    }
  }
}

template <class T>
std::valarray<T> CopyOfVoxels(const std::valarray<T>& src) {
  std::valarray<T> copy = detail::UninitializedVoxels<T>(src.size());
  // An empty source is skipped because &src[0] is not valid on an empty valarray.
  if (src.size()) {
    detail::StartWriting(&copy[0]);
    std::copy(&src[0], &src[0] + src.size(), &copy[0]);
  }
  return copy;
}

}  // namespace

template <class T>
Image3d<T>::Image3d(const Vector3d<float>* offset, const Resolution* res) {
  if (offset) m_offset = *offset;
  if (res) m_res = *res;
}

template <class T>
Image3d<T>::Image3d(const char* name, const CropBox* voi, bool reserved, int index, const Vector3d<float>* offset,
                    const Resolution* res) {
  ReadImage(name, voi, reserved, index, offset, res);
}

template <class T>
Image3d<T>::Image3d(const Image3d& src, const CropBox* voi)
    : m_offset(src.m_offset),
      m_res(src.m_res),
      m_size(voi ? Vector3d<size_t>(0, 0, 0) : src.m_size),
      m_desc(src.m_desc),
      m_data(voi ? std::valarray<T>() : CopyOfVoxels(src.m_data)) {
  // With a box, the members start empty and CopyFromVOI sets size, data, offset and description
  // from src.
  if (voi) CopyFromVOI(src, *voi, false, T());
}

template <class T>
Image3d<T>::Image3d(Image3d&& o) noexcept {
  // The new object starts default-constructed, so o receives those defaults.
  swap(o);
}

template <class T>
Image3d<T>& Image3d<T>::operator=(const Image3d& o) {
  if (this != &o) {
    // If the copy throws, *this is untouched.
    Image3d tmp(o);
    swap(tmp);
  }
  return *this;
}

template <class T>
Image3d<T>& Image3d<T>::operator=(Image3d&& o) noexcept {
  if (this != &o) {
    // o is left with the temporary's default members, and *this's old data is freed when tmp is
    // destroyed.
    Image3d tmp(std::move(o));
    swap(tmp);
  }
  return *this;
}

template <class T>
Image3d<T>::~Image3d() = default;

template <class T>
void Image3d<T>::swap(Image3d& o) noexcept {
  std::swap(m_offset, o.m_offset);
  std::swap(m_res, o.m_res);
  std::swap(m_size, o.m_size);
  m_desc.swap(o.m_desc);
  m_data.swap(o.m_data);
}

template <class T>
void Image3d<T>::MakeRoom(size_t x, size_t y, size_t z) {
  const size_t n = CountOf({x, y, z}, "MakeRoom");
  // Storage is kept whenever the voxel count matches, e.g. 4x4x2 becoming 8x2x2. The old or fresh
  // contents are left for the caller to overwrite.
  if (n != m_data.size()) {
    std::valarray<T> fresh = detail::UninitializedVoxels<T>(n);
    m_data.swap(fresh);
  }
  m_size = {x, y, z};
}

template <class T>
void Image3d<T>::DisposeData() {
  // Swapping with an empty valarray releases the storage; resizing would not.
  std::valarray<T>().swap(m_data);
  m_size = {0, 0, 0};
}

template <class T>
void Image3d<T>::CopyFromVOI(const Image3d& src, const CropBox& box, bool reserved, const T& fill) {
  if (reserved) throw InternalException("CopyFromVOI: option not supported");
  const size_t n = CountOf(box.size, "CopyFromVOI");
  // Everything that can throw happens before *this changes.
  Description desc;
  // When cropping itself, the image keeps its own description.
  if (&src != this) desc = src.m_desc;
  // The box offset is in voxels of src, so it is converted with src's resolution before it is
  // added.
  const Vector3d<float> offset = src.m_offset + PixelsToMicrons(box.offset, src.m_res);
  const Resolution res = src.m_res;
  const T* from = src.m_data.size() ? &src.m_data[0] : nullptr;
  // Storage is reused only when src is another image, because CropInto must not write over its
  // source.
  if (&src != this && n == m_data.size()) {
    if (n) CropInto(from, src.m_size, box, fill, &m_data[0]);
  } else {
    std::valarray<T> fresh = detail::UninitializedVoxels<T>(n);  // CropInto writes every voxel
    if (n) {
      detail::StartWriting(&fresh[0]);
      CropInto(from, src.m_size, box, fill, &fresh[0]);
    }
    m_data.swap(fresh);
  }
  if (&src != this) m_desc.swap(desc);
  m_size = box.size;
  m_offset = offset;
  m_res = res;
}

namespace {

// Runs read, turning every failure but misuse into an IOException that names the file.
template <class F>
void Guarded(const std::string& name, F read) {
  // An empty name is refused before any reader is opened.
  if (name.empty()) detail::Fail("(no name)", "cannot be read: the file name is empty");
  try {
    read();
  } catch (const LibException&) {
    // Library exceptions pass through unchanged; misuse stays an InternalException.
    throw;
  } catch (const std::bad_alloc&) {
    detail::Fail(name, "not enough memory to read this file");
  } catch (const std::exception& e) {
    detail::Fail(name, e.what());
  }
}

// Reads a file whose voxels are of type `want` into a new array of T, which has the size of the
// voxels as the reader delivers them. The header is copied to h.
template <class T>
std::valarray<T> ReadVoxelsOf(const std::string& name, ImgVoxelType want, detail::ImageHeader& h) {
  detail::Source src;
  src.name = name;
  std::unique_ptr<detail::FormatReader> reader = detail::OpenReader(src, FF_AUTO);
  h = reader->TakeHeader();
  // A type mismatch fails before any voxel memory is allocated.
  if (h.type != want) {
    if (h.type == VT_UNKNOWN)
      detail::Fail(name, h.storedType.empty() ? std::string("holds voxels of a type this program does not read")
                                              : "holds " + h.storedType + " voxels, a type this program does not read");
    detail::Fail(name, std::string("holds ") + VoxelTypeName(h.type) + " voxels, not " + VoxelTypeName(want));
  }
  const std::uint64_t bytes = detail::VoxelBytes(name, h.size, sizeof(T));
  detail::CheckSize(name, h.size, sizeof(T), UINT64_MAX);
  std::valarray<T> data;
  try {
    data = detail::UninitializedVoxels<T>(size_t(bytes / sizeof(T)));  // the reader writes every byte
  } catch (const std::bad_alloc&) {
    detail::Fail(name, "not enough memory for " + detail::FormatBytes(bytes) + " of voxels");
  }
  // An image with no voxels passes a null destination and 0 bytes.
  reader->ReadVoxels(data.size() ? &data[0] : nullptr, size_t(bytes));
  return data;
}

}  // namespace

template <class T>
void Image3d<T>::ReadImage(const char* cname, const CropBox* voi, bool reserved, int index,
                           const Vector3d<float>* offset, const Resolution* res) {
  if (reserved) throw InternalException("ReadImage: option not supported");
  // Only the first image of a file, index 0 or -1, can be read.
  if (index != -1 && index != 0)
    throw InternalException("ReadImage: image index " + std::to_string(index) + " not supported");
  const std::string name = cname ? cname : "";
  Guarded(name, [&] {
    detail::ImageHeader h;
    std::valarray<T> data = ReadVoxelsOf<T>(name, VoxelTraits<T>::code, h);
    Image3d tmp(&h.offset, &h.res);
    tmp.m_size = h.size;
    tmp.m_desc.swap(h.desc);
    tmp.m_data.swap(data);
    // Cropping in place allocates new storage, so the read data are the crop's source until it
    // finishes.
    if (voi) tmp.CopyFromVOI(tmp, *voi, false, T());
    // These overrides come after the crop, so they replace the offset the crop computed.
    if (offset) tmp.m_offset = *offset;
    if (res) tmp.m_res = *res;
    // *this changes only here, after the read and crop have succeeded.
    swap(tmp);
  });
}

void ReadBinaryImage(Image3d<unsigned char>& image, const char* cname, unsigned char set) {
  const std::string name = cname ? cname : "";
  Guarded(name, [&] {
    detail::ImageHeader h;
    // The readers deliver a binary voxel as one byte, 0 or 1: the 8-bit array takes them as they
    // are, and no binary copy is ever held beside it.
    std::valarray<unsigned char> data = ReadVoxelsOf<unsigned char>(name, VT_BINARY, h);
    if (data.size()) {
      unsigned char* p = &data[0];
      // Every non-zero voxel becomes set: with set = 255, a stored 1 reads as 255.
      for (size_t i = 0, n = data.size(); i < n; ++i) p[i] = p[i] ? set : 0;
    }
    Image3d<unsigned char> tmp(&h.offset, &h.res);
    tmp.GetVoxelData().swap(data);
    tmp.MakeRoom(h.size);  // the voxel count matches: the storage stays
    tmp.SetDescription(h.desc);
    image.swap(tmp);
  });
}

template <class T>
void Image3d<T>::SaveImage(const char* name, FileFormat format, bool overwrite, const CropBox* voi) const {
  if (voi) {
    const Image3d crop(*this, voi);
    // The crop is saved with no box, so the recursion ends at once.
    crop.SaveImage(name, format, overwrite, nullptr);
    return;
  }
  detail::ImageView v;
  v.type = VoxelTraits<T>::code;
  v.size = m_size;
  v.offset = m_offset;
  v.res = m_res;
  v.desc = &m_desc;
  v.voxels = GetFirstVoxelAddr();
  detail::WriteImage(name, format, v, overwrite);
}

#define QUB_INSTANTIATE_IMAGE3D(T) template class Image3d<T>;
QUB_FOR_EACH_IMAGE_TYPE(QUB_INSTANTIATE_IMAGE3D)
#undef QUB_INSTANTIATE_IMAGE3D

}  // namespace qub
