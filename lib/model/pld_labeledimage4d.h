#pragma once
// A time sequence of label frames laid over a 4D image: unsigned 16-bit labels read from files
// of voxel type O (unsigned char, unsigned short or bool), each frame with its table of
// components, checked against the image it overlays.
//
// The program constructs sequences from this header: the first seven fields are those of
// Image4d in the same order, then findComponents where the image keeps its extremes.
#include "model/pld_image4d.h"
#include "model/voxel_types.h"

#include <qub/labeled_image3d.h>
#include <qub/resolution.h>
#include <qub/vector3d.h>
#include <wx/arrstr.h>
#include <wx/string.h>

#include <cstddef>
#include <memory>
#include <valarray>
#include <vector>

namespace hyx {

template <class L, class O>
class LabeledImage4d {
 public:
  using LabelType = L;
  using Frame = qub::LabeledImage3d<L, O>;

  // findComponents true labels the connected foreground of each file; false (what the program
  // uses) takes the voxel values as labels.
  explicit LabeledImage4d(bool findComponents = false, const qub::Vector3d<float>* offset = nullptr,
                          const qub::Resolution* resolution = nullptr, float timeStep = 0)
      : m_offset(0.f, 0.f, 0.f),
        m_resolution(qub::Vector3d<float>(0.f, 0.f, 0.f), false),
        m_size(0, 0, 0),
        m_frameCount(0),
        m_timeStep(timeStep),
        m_findComponents(findComponents) {
    if (offset) m_offset = *offset;
    if (resolution) m_resolution = *resolution;
  }
  LabeledImage4d(const LabeledImage4d& source);
  LabeledImage4d& operator=(const LabeledImage4d& source);
  ~LabeledImage4d();

  // Reading in lock-step with the image: the first label file is compared with reference (when
  // not null), every later one with the first.
  template <class T>
  void ReadSequence(const wxArrayString& Names, const Image4d<T>* const reference);
  template <class T>
  void ReadSequence_First(const wxArrayString& Names, const Image4d<T>* const reference);
  void ReadSequence_Next(const wxArrayString& Names);

  void MakeRoom(size_t x, size_t y, size_t z, size_t t);
  void MakeRoom(const qub::Vector3d<size_t>& size, size_t t) { MakeRoom(size.x, size.y, size.z, t); }
  void RemoveFrame(int t);
  void SaveSequence(const char* prefix, int digits, const char* suffix, int StartIndex, int StopIndex) const;
  int TestConsistency() const;
  void DestroyData();
  void DisposeData();

  bool GetFindComponents() const { return m_findComponents; }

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
  std::valarray<L>& GetVoxelData(size_t t) { return m_frames[t]->GetVoxelData(); }
  const std::valarray<L>& GetVoxelData(size_t t) const { return m_frames[t]->GetVoxelData(); }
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

  // Label access, unchecked.
  L GetVoxel(size_t x, size_t y, size_t z, size_t t) const { return m_frames[t]->GetVoxel(x, y, z); }
  L GetVoxel(const qub::Vector3d<size_t>& p, size_t t) const { return m_frames[t]->GetVoxel(p); }
  L GetVoxel(size_t index, size_t t) const { return m_frames[t]->GetVoxel(index); }
  void SetVoxel(size_t x, size_t y, size_t z, size_t t, const L& value) { m_frames[t]->SetVoxel(x, y, z, value); }
  void SetVoxel(const qub::Vector3d<size_t>& p, size_t t, const L& value) { m_frames[t]->SetVoxel(p, value); }
  void SetVoxel(size_t index, size_t t, const L& value) { m_frames[t]->SetVoxel(index, value); }
  L* GetVoxelAddr(size_t x, size_t y, size_t z, size_t t) { return m_frames[t]->GetVoxelAddr(x, y, z); }
  const L* GetVoxelAddr(size_t x, size_t y, size_t z, size_t t) const {
    return m_frames[t]->GetFirstVoxelAddr() + GetInFrameIndex(x, y, z);
  }
  L* GetVoxelAddr(size_t index, size_t t) { return m_frames[t]->GetVoxelAddr(index); }
  const L* GetVoxelAddr(size_t index, size_t t) const { return m_frames[t]->GetFirstVoxelAddr() + index; }
  L* GetFirstVoxelAddr(size_t t) { return m_frames[t]->GetFirstVoxelAddr(); }
  const L* GetFirstVoxelAddr(size_t t) const { return m_frames[t]->GetFirstVoxelAddr(); }

  // Inside and border tests, as for Image4d.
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

 protected:
  // A new label frame (owned by the caller) from one read frame.
  Frame* CreateRegions(const qub::Image3d<O>& image, const qub::Neighbourhood& neighbourhood);

 private:
  static bool In(int c, size_t extent) { return c >= 0 && static_cast<size_t>(c) < extent; }
  static bool Edge(size_t c, size_t extent) { return extent != 1 && (c == 0 || c == extent - 1); }
  // Reads one label file, lets check refuse its geometry, then builds the label frame.
  template <class Check>
  std::unique_ptr<Frame> ReadLabelFrame(const wxString& name, const Check& check);
  void ClearFrames();

  qub::Vector3d<float> m_offset;
  qub::Resolution m_resolution;
  qub::Vector3d<size_t> m_size;
  size_t m_frameCount;
  float m_timeStep;
  std::vector<Frame*> m_frames;
  wxArrayString m_names;
  bool m_findComponents;
};

#define HYX_EXTERN_LABELED(O) extern template class LabeledImage4d<unsigned short, O>;
HYX_FOR_EACH_LABEL_FILE_TYPE(HYX_EXTERN_LABELED)
#undef HYX_EXTERN_LABELED

}  // namespace hyx
