#pragma once
// A time sequence of label frames laid over a 4D image: unsigned 16-bit labels read from files
// of voxel type O (unsigned char, unsigned short or bool), each frame with its table of
// components, checked against the image it overlays. The frames are a FrameSequence;
// findComponents follows them where the image keeps its extremes.
#include "model/export.h"
#include "model/frame_sequence.h"
#include "model/pld_image4d.h"
#include "model/voxel_types.h"

#include <qub/labeled_image3d.h>
#include <qub/resolution.h>
#include <qub/vector3d.h>
#include <wx/arrstr.h>
#include <wx/string.h>

#include <cstddef>
#include <memory>

namespace hyx {

template <class L, class O>
class PLD_EXPORT LabeledImage4d : public FrameSequence<qub::LabeledImage3d<L, O>> {
  using Base = FrameSequence<qub::LabeledImage3d<L, O>>;

 public:
  using LabelType = L;
  using Frame = qub::LabeledImage3d<L, O>;

  // findComponents true labels the connected foreground of each file; false (what the program
  // uses) takes the voxel values as labels.
  explicit LabeledImage4d(bool findComponents = false, const qub::Vector3d<float>* offset = nullptr,
                          const qub::Resolution* resolution = nullptr, float timeStep = 0)
      : Base(offset, resolution, timeStep), m_findComponents(findComponents) {}

  // Reading in lock-step with the image: the first label file is compared with reference (when
  // not null), every later one with the first.
  template <class T>
  void ReadSequence(const wxArrayString& Names, const Image4d<T>* const reference);
  template <class T>
  void ReadSequence_First(const wxArrayString& Names, const Image4d<T>* const reference);
  void ReadSequence_Next(const wxArrayString& Names);

  // As for the sequence, and the component tables are cleared: they describe labels that are gone.
  void MakeRoom(size_t x, size_t y, size_t z, size_t t);
  void MakeRoom(const qub::Vector3d<size_t>& size, size_t t) { MakeRoom(size.x, size.y, size.z, t); }
  void SaveSequence(const char* prefix, int digits, const char* suffix, int StartIndex, int StopIndex) const;

 protected:
  // A new label frame (owned by the caller) from one read frame.
  Frame* CreateRegions(const qub::Image3d<O>& image, const qub::Neighbourhood& neighbourhood);

 private:
  using Base::m_frames;

  // Reads one label file, lets check refuse its geometry, then builds the label frame.
  template <class Check>
  std::unique_ptr<Frame> ReadLabelFrame(const wxString& name, const Check& check);

  bool m_findComponents;
};

#define HYX_EXTERN_LABELED(O)                                              \
  extern template class FrameSequence<qub::LabeledImage3d<unsigned short, O>>; \
  extern template class LabeledImage4d<unsigned short, O>;
HYX_FOR_EACH_LABEL_FILE_TYPE(HYX_EXTERN_LABELED)
#undef HYX_EXTERN_LABELED

}  // namespace hyx
