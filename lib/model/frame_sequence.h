#pragma once
// The frames of a time sequence of 3D images: one owned frame per time point, all of one size,
// offset and resolution, one name per frame, and a time step. Image4d and LabeledImage4d are
// built on it.
//
// The program constructs sequences from their headers, so the field order below and the inline
// constructor are part of the interface between the program and the library: these seven fields
// come first in every sequence. No member checks its indices: Include() answers whether a point
// is valid.
#include "model/export.h"
#include <qub/exceptions.h>
#include <qub/resolution.h>
#include <qub/vector3d.h>
#include <wx/arrstr.h>
#include <wx/string.h>

#include <cstddef>
#include <memory>
#include <valarray>
#include <vector>

namespace hyx {

// Whether two frames or sequences have one offset, resolution and size. Exact on every component,
// so a NaN never matches.
template <class A, class B>
bool SameGeometry(const A& a, const B& b) {
  return a.GetOffset() == b.GetOffset() && a.GetResolution().GetRes() == b.GetResolution().GetRes() &&
         a.GetSize() == b.GetSize();
}

struct Geometry {
  qub::Vector3d<float> offset, resolution;
  qub::Vector3d<size_t> size;
};

template <class A>
Geometry GeometryOf(const A& a) {
  return {a.GetOffset(), a.GetResolution().GetRes(), a.GetSize()};
}

// Refuses file `name` whose geometry differs from that of `whose` ("sequence"): a warning
// record names the file and the first field that differs, with both values, and `text` is thrown
// as InternalException.
[[noreturn]] void RefuseGeometry(const wxString& name, const Geometry& file, const Geometry& expected,
                                 const char* whose, const char* text);

template <class A, class B>
void CheckGeometry(const A& file, const B& expected, const wxString& name, const char* whose, const char* text) {
  if (!SameGeometry(file, expected)) RefuseGeometry(name, GeometryOf(file), GeometryOf(expected), whose, text);
}

template <class F>
class PLD_EXPORT FrameSequence {
 public:
  using Frame = F;
  using Voxel = typename F::VoxelType;

  // Deletes every frame and name; size and frame count 0. Geometry and time step stay.
  void DestroyData();
  // Releases the voxels of every frame; the frames and names stay.
  void DisposeData();
  // 0 consistent, 1 counts differ, 2 a frame's size, 3 its offset, 4 its resolution differs.
  int TestConsistency() const;

  // t frames of x by y by z voxels with the sequence's geometry, named "no file specified";
  // frames already there are reused, the rest deleted.
  void MakeRoom(size_t x, size_t y, size_t z, size_t t);
  void MakeRoom(const qub::Vector3d<size_t>& size, size_t t) { MakeRoom(size.x, size.y, size.z, t); }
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
  std::valarray<Voxel>& GetVoxelData(size_t t) { return m_frames[t]->GetVoxelData(); }
  const std::valarray<Voxel>& GetVoxelData(size_t t) const { return m_frames[t]->GetVoxelData(); }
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
  Voxel GetVoxel(size_t x, size_t y, size_t z, size_t t) const { return m_frames[t]->GetVoxel(x, y, z); }
  Voxel GetVoxel(const qub::Vector3d<size_t>& p, size_t t) const { return m_frames[t]->GetVoxel(p); }
  Voxel GetVoxel(size_t index, size_t t) const { return m_frames[t]->GetVoxel(index); }
  void SetVoxel(size_t x, size_t y, size_t z, size_t t, const Voxel& value) { m_frames[t]->SetVoxel(x, y, z, value); }
  void SetVoxel(const qub::Vector3d<size_t>& p, size_t t, const Voxel& value) { m_frames[t]->SetVoxel(p, value); }
  void SetVoxel(size_t index, size_t t, const Voxel& value) { m_frames[t]->SetVoxel(index, value); }
  Voxel* GetVoxelAddr(size_t x, size_t y, size_t z, size_t t) { return m_frames[t]->GetVoxelAddr(x, y, z); }
  const Voxel* GetVoxelAddr(size_t x, size_t y, size_t z, size_t t) const {
    return m_frames[t]->GetFirstVoxelAddr() + GetInFrameIndex(x, y, z);
  }
  Voxel* GetVoxelAddr(size_t index, size_t t) { return m_frames[t]->GetVoxelAddr(index); }
  const Voxel* GetVoxelAddr(size_t index, size_t t) const { return m_frames[t]->GetFirstVoxelAddr() + index; }
  Voxel* GetFirstVoxelAddr(size_t t) { return m_frames[t]->GetFirstVoxelAddr(); }
  const Voxel* GetFirstVoxelAddr(size_t t) const { return m_frames[t]->GetFirstVoxelAddr(); }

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

 protected:
  FrameSequence(const qub::Vector3d<float>* offset, const qub::Resolution* resolution, float timeStep)
      : m_offset(0.f, 0.f, 0.f),
        m_resolution(qub::Vector3d<float>(0.f, 0.f, 0.f), false),
        m_size(0, 0, 0),
        m_frameCount(0),
        m_timeStep(timeStep) {
    if (offset) m_offset = *offset;
    if (resolution) m_resolution = *resolution;
  }
  // A deep copy; a failed frame copy leaks nothing.
  FrameSequence(const FrameSequence& source);
  // Copies the frames first, so that a failed copy leaves this sequence as it was.
  FrameSequence& operator=(const FrameSequence& source);
  ~FrameSequence() { DestroyData(); }

  // Reading, one file a frame. The first frame read gives the sequence its geometry; every later
  // one must match it to the last bit.
  static void CheckNames(const wxArrayString& names);
  // Index of the next name to read; throws when all have been read.
  size_t NextNameIndex(const wxArrayString& names) const;
  void AdoptFirstFrame(std::unique_ptr<Frame> frame, const wxString& name);
  // A read image (before it becomes a frame) of the file name must have the sequence's geometry.
  template <class Image>
  void CheckNextFrame(const Image& image, const wxString& name) const {
    CheckGeometry(image, *this, name, "sequence",
                  "ReadSequence(): The frame metadata differs from the sequence metadata!");
  }
  void AppendFrame(std::unique_ptr<Frame> frame, const wxString& name);
  // Writes frames first to last (valid indices, first <= last, a consistent sequence) through
  // save(frame, file name), each logged before it is written.
  template <class Save>
  void SaveFrames(const char* prefix, int digits, const char* suffix, int first, int last, const Save& save) const;

  qub::Vector3d<float> m_offset;
  qub::Resolution m_resolution;
  qub::Vector3d<size_t> m_size;
  size_t m_frameCount;
  float m_timeStep;
  std::vector<Frame*> m_frames;
  wxArrayString m_names;

 private:
  static bool In(int c, size_t extent) { return c >= 0 && static_cast<size_t>(c) < extent; }
  // An axis of extent 1 has no border.
  static bool Edge(size_t c, size_t extent) { return extent != 1 && (c == 0 || c == extent - 1); }
  void ClearFrames();
  void CheckSaveRange(int first, int last) const;
  static wxString SaveFileName(const char* prefix, int digits, const char* suffix, int index);
};

template <class F>
template <class Save>
void FrameSequence<F>::SaveFrames(const char* prefix, int digits, const char* suffix, int first, int last,
                                  const Save& save) const {
  CheckSaveRange(first, last);
  for (int i = first;; ++i) {
    save(*m_frames[static_cast<size_t>(i)], SaveFileName(prefix, digits, suffix, i));
    if (i == last) break;
  }
}

}  // namespace hyx
