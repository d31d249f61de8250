#pragma once
// A time-lapse 3D image: the frames of a FrameSequence, their names and time step, and cached
// voxel extremes after them.
#include "model/export.h"
#include "model/extrema_values.h"
#include "model/frame_sequence.h"
#include "model/voxel_types.h"

#include <qub/image3d.h>
#include <qub/resolution.h>
#include <qub/vector3d.h>
#include <qub/voi.h>
#include <wx/arrstr.h>
#include <wx/string.h>

#include <cstddef>

namespace hyx {

template <class T>
class PLD_EXPORT Image4d : public FrameSequence<qub::Image3d<T>> {
  using Base = FrameSequence<qub::Image3d<T>>;

 public:
  using VoxelType = T;
  using Frame = qub::Image3d<T>;
  using CropBox = qub::VOI<qub::T_pair<int, size_t>>;

  explicit Image4d(const qub::Vector3d<float>* offset = nullptr, const qub::Resolution* resolution = nullptr,
                   float timeStep = 0)
      : Base(offset, resolution, timeStep) {}
  // A copy of source, each frame cropped to voi when one is given. The extremes are computed
  // from the copied voxels. Throws qub::InternalException for an inconsistent source.
  Image4d(const Image4d& source, const CropBox* voi = nullptr);
  Image4d& operator=(const Image4d& source);

  // Frame storage; MakeRoom, DisposeData, DestroyData (extremes stay) and TestConsistency are
  // those of the sequence.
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

 private:
  using Base::m_frameCount;
  using Base::m_frames;
  using Base::m_names;
  using Base::m_offset;
  using Base::m_resolution;
  using Base::m_size;
  using Base::m_timeStep;

  void ReadFrame(Frame& frame, const wxString& name, bool binary) const;

  ExtremaValues<T> m_extremes;
};

#define HYX_EXTERN_IMAGE4D(T) \
  extern template class FrameSequence<qub::Image3d<T>>; \
  extern template class Image4d<T>;
HYX_FOR_EACH_VOXEL_TYPE(HYX_EXTERN_IMAGE4D)
#undef HYX_EXTERN_IMAGE4D

}  // namespace hyx
