#pragma once
// A 3D image: voxels x fastest, then y, then z, with offset (µm), resolution and description.
#include <qub/exceptions.h>
#include <qub/resolution.h>
#include <qub/voi.h>
#include <qub/voxel_type.h>
#include <cassert>
#include <complex>
#include <cstdint>
#include <map>
#include <string>
#include <valarray>

namespace qub {

using Description = std::map<std::string, std::string>;

template <class T>
class QUB_EXPORT Image3d {
 public:
  using VoxelType = T;
  using CropBox = VOI<T_pair<int, size_t>>;

  explicit Image3d(const Vector3d<float>* offset = nullptr, const Resolution* res = nullptr);
  // Constructs empty, then ReadImage with the same arguments.
  Image3d(const char* name, const CropBox* voi, bool reserved, int index = -1, const Vector3d<float>* offset = nullptr,
          const Resolution* res = nullptr);
  // Full copy, or with a box (voxel coordinates of src, offset may be negative) a cropping
  // copy: size = box size, voxels outside src are T(), offset moves by the box offset.
  Image3d(const Image3d& src, const CropBox* voi = nullptr);
  Image3d(Image3d&& o) noexcept;
  Image3d& operator=(const Image3d& o);
  Image3d& operator=(Image3d&& o) noexcept;
  virtual ~Image3d();

  void swap(Image3d& o) noexcept;

  const Vector3d<float>& GetOffset() const { return m_offset; }
  void SetOffset(const Vector3d<float>& o) { m_offset = o; }
  const Resolution& GetResolution() const { return m_res; }
  void SetResolution(const Resolution& r) { m_res = r; }
  const Description& GetDescription() const { return m_desc; }
  void SetDescription(const Description& d) { m_desc = d; }

  Vector3d<size_t> GetSize() const { return m_size; }
  size_t GetSizeX() const { return m_size.x; }
  size_t GetSizeY() const { return m_size.y; }
  size_t GetSizeZ() const { return m_size.z; }
  size_t GetNumVoxels() const { return m_data.size(); }

  // Keeps storage and contents when the voxel count is unchanged; new storage is not
  // initialised: the caller writes every voxel before reading it.
  // Throws InternalException when x*y*z overflows.
  void MakeRoom(size_t x, size_t y, size_t z);
  void MakeRoom(const Vector3d<size_t>& s) { MakeRoom(s.x, s.y, s.z); }
  // Releases the voxels; size becomes (0,0,0), geometry and description stay.
  void DisposeData();
  // In-place cropping copy (src may be *this); voxels outside src get fill.
  void CopyFromVOI(const Image3d& src, const CropBox& box, bool reserved, const T& fill);

  size_t Index(size_t x, size_t y, size_t z) const { return (m_size.y * z + y) * m_size.x + x; }
  const T& GetVoxel(size_t x, size_t y, size_t z) const { return At(Index(x, y, z)); }
  const T& GetVoxel(size_t i) const { return At(i); }
  const T& GetVoxel(const Vector3d<size_t>& p) const { return At(Index(p.x, p.y, p.z)); }
  void SetVoxel(size_t x, size_t y, size_t z, const T& v) { At(Index(x, y, z)) = v; }
  void SetVoxel(size_t i, const T& v) { At(i) = v; }
  void SetVoxel(const Vector3d<size_t>& p, const T& v) { At(Index(p.x, p.y, p.z)) = v; }

  T* GetVoxelAddr(size_t x, size_t y, size_t z) { return &At(Index(x, y, z)); }
  const T* GetVoxelAddr(size_t x, size_t y, size_t z) const { return &At(Index(x, y, z)); }
  T* GetVoxelAddr(size_t i) { return &At(i); }
  const T* GetVoxelAddr(size_t i) const { return &At(i); }
  T* GetFirstVoxelAddr() { return m_data.size() ? &m_data[0] : nullptr; }
  const T* GetFirstVoxelAddr() const { return m_data.size() ? &m_data[0] : nullptr; }
  T* begin() { return GetFirstVoxelAddr(); }
  T* end() { return m_data.size() ? &m_data[0] + m_data.size() : nullptr; }
  const T* begin() const { return GetFirstVoxelAddr(); }
  const T* end() const { return m_data.size() ? &m_data[0] + m_data.size() : nullptr; }

  std::valarray<T>& GetVoxelData() { return m_data; }
  const std::valarray<T>& GetVoxelData() const { return m_data; }

  Vector3d<size_t> GetPos(size_t index) const {
    return {index % m_size.x, (index / m_size.x) % m_size.y, index / (m_size.x * m_size.y)};
  }
  // On coordinate 0 or size-1 of some axis whose extent is > 1.
  bool OnBorder(size_t index) const {
    const Vector3d<size_t> p = GetPos(index);
    return Edge(p.x, m_size.x) || Edge(p.y, m_size.y) || Edge(p.z, m_size.z);
  }

  // Strong guarantee: on failure (IOException; InternalException for misuse) *this is unchanged.
  // reserved must be false; index -1 or 0; offset/res, when given, replace the file's.
  void ReadImage(const char* name, const CropBox* voi = nullptr, bool reserved = false, int index = -1,
                 const Vector3d<float>* offset = nullptr, const Resolution* res = nullptr);
  // Written under a temporary name and renamed when complete; format 0 = by extension.
  void SaveImage(const char* name, FileFormat format = FF_AUTO, bool overwrite = true,
                 const CropBox* voi = nullptr) const;

 private:
  T& At(size_t i) {
    assert(i < m_data.size());
    return m_data[i];
  }
  const T& At(size_t i) const {
    assert(i < m_data.size());
    return m_data[i];
  }
  static bool Edge(size_t c, size_t n) { return n > 1 && (c == 0 || c == n - 1); }

  Vector3d<float> m_offset{0.f, 0.f, 0.f};
  Resolution m_res;
  Vector3d<size_t> m_size{0, 0, 0};
  Description m_desc;
  std::valarray<T> m_data;
};

// Reads a binary file into 8-bit voxels, set ones `set` and clear ones 0, straight into the one
// array: no binary image is held beside it. A file of another voxel type is refused as ReadImage
// refuses one; on failure image is unchanged.
QUB_EXPORT void ReadBinaryImage(Image3d<unsigned char>& image, const char* name, unsigned char set = 255);

#define QUB_EXTERN_IMAGE3D(T) extern template class Image3d<T>;
QUB_FOR_EACH_IMAGE_TYPE(QUB_EXTERN_IMAGE3D)
#undef QUB_EXTERN_IMAGE3D

}  // namespace qub
