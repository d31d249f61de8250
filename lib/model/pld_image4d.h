#pragma once
// A time-lapse 3D image: one owned 3D frame per time point, all of one size, offset and
// resolution, one name per frame, a time step and cached voxel extremes.
//
// The program constructs images from this header, so the field order and the inline
// constructor are part of the interface between the program and the library. No member checks
// its indices: Include() answers whether a point is valid.
#include "model/extrema_values.h"

#include <qub/image3d.h>
#include <qub/resolution.h>
#include <qub/vector3d.h>
#include <qub/voi.h>
#include <wx/arrstr.h>
#include <wx/string.h>

#include <cstddef>
#include <valarray>
#include <vector>

namespace hyx {

template <class T>
class Image4d {
 public:
  using VoxelType = T;
  using Frame = qub::Image3d<T>;
  using CropBox = qub::VOI<qub::T_pair<int, size_t>>;

  explicit Image4d(const qub::Vector3d<float>* offset = nullptr, const qub::Resolution* resolution = nullptr,
                   float timeStep = 0)
      : m_offset(0.f, 0.f, 0.f),
        m_resolution(qub::Vector3d<float>(0.f, 0.f, 0.f), false),
        m_size(0, 0, 0),
        m_frameCount(0),
        m_timeStep(timeStep) {
    if (offset) m_offset = *offset;
    if (resolution) m_resolution = *resolution;
  }
  // A copy of source, each frame cropped to voi when one is given. The extremes are computed
  // from the copied voxels. Throws qub::InternalException for an inconsistent source.
  Image4d(const Image4d& source, const CropBox* voi = nullptr);
  Image4d& operator=(const Image4d& source);
  ~Image4d();

  // Deletes every frame and name; size and frame count 0. Geometry, time step, extremes stay.
  void DestroyData();
  // 0 consistent, 1 counts differ, 2 a frame's size, 3 its offset, 4 its resolution differs.
  int TestConsistency() const;

  // Frame storage.
  void MakeRoom(size_t x, size_t y, size_t z, size_t t);
  void MakeRoom(const qub::Vector3d<size_t>& size, size_t t) { MakeRoom(size.x, size.y, size.z, t); }
  void DisposeData();
  void CopyFromVOI(const Image4d& source, const CropBox& voi);

  // Extremes.
  void UpdateMinMaxValues();
  const ExtremaValues<T>& GetExtremes() const { return m_extremes; }
  T GetCachedMinValue() const { return m_extremes.min; }
  T GetCachedMaxValue() const { return m_extremes.max; }
  T GetUpdatedMinValue() {
    UpdateMinMaxValues();
    return m_extremes.min;
  }
  T GetUpdatedMaxValue() {
    UpdateMinMaxValues();
    return m_extremes.max;
  }

  // Reading (one file per time point), saving, editing.
  void ReadSequence(const wxArrayString& Names, bool binary = false);
  void ReadSequence_First(const wxArrayString& Names, bool binary = false);
  void ReadSequence_Next(const wxArrayString& Names, bool binary = false);
  void SaveSequence(const char* prefix, int digits, const char* suffix, int StartIndex, int StopIndex) const;
  void InsertFrame(Frame* const frame, const wxString& name, int t);
  void InsertFrame(const Frame& frame, const wxString& name, int t);
  void InsertFrame(const wxString& fileName, int t);
  void RemoveFrame(int t);

  // Geometry.
  qub::Vector3d<float>& GetOffset() { return m_offset; }
  const qub::Vector3d<float>& GetOffset() const { return m_offset; }
  void SetOffset(const qub::Vector3d<float>& offset);
  qub::Resolution& GetResolution() { return m_resolution; }
  const qub::Resolution& GetResolution() const { return m_resolution; }
  void SetResolution(const qub::Resolution& resolution);
  float GetTimeStep() const { return m_timeStep; }
  void SetTimeStep(float timeStep) { m_timeStep = timeStep; }
  qub::Vector3d<size_t> GetSize() const { return m_size; }
  size_t GetSizeX() const { return m_size.x; }
  size_t GetSizeY() const { return m_size.y; }
  size_t GetSizeZ() const { return m_size.z; }
  size_t GetSizeT() const { return m_frameCount; }
  size_t GetWidth() const { return m_size.x; }
  size_t GetHeight() const { return m_size.y; }
  size_t GetNumSlices() const { return m_size.z; }
  size_t GetNumFrames() const { return m_frameCount; }
  size_t GetFrameSize() const { return m_size.x * m_size.y * m_size.z; }
  size_t GetSliceSize() const { return m_size.x * m_size.y; }
  bool IsEmpty() const { return m_frameCount == 0 || m_size.x == 0 || m_size.y == 0 || m_size.z == 0; }

  // Frames and names.
  Frame* GetImage(size_t t) { return m_frames[t]; }
  const Frame* GetImage(size_t t) const { return m_frames[t]; }
  Frame* operator[](size_t t) { return m_frames[t]; }
  const Frame* operator[](size_t t) const { return m_frames[t]; }
  std::vector<Frame*>& GetVoxelData() { return m_frames; }
  const std::vector<Frame*>& GetVoxelData() const { return m_frames; }
  std::valarray<T>& GetVoxelData(size_t t) { return m_frames[t]->GetVoxelData(); }
  const std::valarray<T>& GetVoxelData(size_t t) const { return m_frames[t]->GetVoxelData(); }
  const wxString& GetImageName(size_t t) const { return m_names[t]; }
  void SetImageName(size_t t, const wxString& name) { m_names[t] = name; }

  // Index arithmetic; GetX/GetY/GetZ need non-zero x and y sizes.
  size_t GetInFrameIndex(size_t x, size_t y, size_t z) const { return (m_size.y * z + y) * m_size.x + x; }
  size_t GetInFrameIndex(const qub::Vector3d<size_t>& p) const { return GetInFrameIndex(p.x, p.y, p.z); }
  size_t GetX(size_t index) const { return index % m_size.x; }
  size_t GetY(size_t index) const { return (index / m_size.x) % m_size.y; }
  size_t GetZ(size_t index) const { return (index / m_size.x) / m_size.y; }
  qub::Vector3d<size_t> GetFramePos(size_t index) const { return {GetX(index), GetY(index), GetZ(index)}; }
  qub::Vector3d<int> GetInFrameCoords(size_t index) const {
    return {static_cast<int>(GetX(index)), static_cast<int>(GetY(index)), static_cast<int>(GetZ(index))};
  }

  // Voxel access, unchecked.
  T GetVoxel(size_t x, size_t y, size_t z, size_t t) const { return m_frames[t]->GetVoxel(x, y, z); }
  T GetVoxel(const qub::Vector3d<size_t>& p, size_t t) const { return m_frames[t]->GetVoxel(p); }
  T GetVoxel(size_t index, size_t t) const { return m_frames[t]->GetVoxel(index); }
  void SetVoxel(size_t x, size_t y, size_t z, size_t t, const T& value) { m_frames[t]->SetVoxel(x, y, z, value); }
  void SetVoxel(const qub::Vector3d<size_t>& p, size_t t, const T& value) { m_frames[t]->SetVoxel(p, value); }
  void SetVoxel(size_t index, size_t t, const T& value) { m_frames[t]->SetVoxel(index, value); }
  T* GetVoxelAddr(size_t x, size_t y, size_t z, size_t t) { return m_frames[t]->GetVoxelAddr(x, y, z); }
  const T* GetVoxelAddr(size_t x, size_t y, size_t z, size_t t) const {
    return m_frames[t]->GetFirstVoxelAddr() + GetInFrameIndex(x, y, z);
  }
  T* GetVoxelAddr(size_t index, size_t t) { return m_frames[t]->GetVoxelAddr(index); }
  const T* GetVoxelAddr(size_t index, size_t t) const { return m_frames[t]->GetFirstVoxelAddr() + index; }
  T* GetFirstVoxelAddr(size_t t) { return m_frames[t]->GetFirstVoxelAddr(); }
  const T* GetFirstVoxelAddr(size_t t) const { return m_frames[t]->GetFirstVoxelAddr(); }

  // Inside and border tests.
  bool Include(int x, int y, int z) const { return In(x, m_size.x) && In(y, m_size.y) && In(z, m_size.z); }
  bool Include(const qub::Vector3d<int>& p) const { return Include(p.x, p.y, p.z); }
  bool Include(int x, int y, int z, int t) const { return Include(x, y, z) && In(t, m_frameCount); }
  bool Include(const qub::Vector3d<int>& p, int t) const { return Include(p.x, p.y, p.z, t); }
  bool OnBorder(size_t x, size_t y, size_t z, size_t t) const {
    return OnFrameBorder(x, y, z) || Edge(t, m_frameCount);
  }
  bool OnBorder(qub::Vector3d<size_t> p, size_t t) const { return OnBorder(p.x, p.y, p.z, t); }
  bool OnFrameBorder(size_t x, size_t y, size_t z) const {
    return Edge(x, m_size.x) || Edge(y, m_size.y) || Edge(z, m_size.z);
  }
  bool OnFrameBorder(qub::Vector3d<size_t> p) const { return OnFrameBorder(p.x, p.y, p.z); }
  bool OnSequenceBorder(size_t t) const { return t == 0 || t == m_frameCount - 1; }

 private:
  static bool In(int c, size_t extent) { return c >= 0 && static_cast<size_t>(c) < extent; }
  // An axis of extent 1 has no border.
  static bool Edge(size_t c, size_t extent) { return extent != 1 && (c == 0 || c == extent - 1); }
  void ReadFrame(Frame& frame, const wxString& name, bool binary) const;
  void ClearFrames();

  qub::Vector3d<float> m_offset;
  qub::Resolution m_resolution;
  qub::Vector3d<size_t> m_size;
  size_t m_frameCount;
  float m_timeStep;
  std::vector<Frame*> m_frames;
  wxArrayString m_names;
  ExtremaValues<T> m_extremes;
};

#define HYX_EXTERN_IMAGE4D(T) extern template class Image4d<T>;
HYX_FOR_EACH_VOXEL_TYPE(HYX_EXTERN_IMAGE4D)
#undef HYX_EXTERN_IMAGE4D

}  // namespace hyx
