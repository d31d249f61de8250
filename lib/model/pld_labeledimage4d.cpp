/*
 * Implements LabeledImage4d: each label file is read, its geometry is tested by a caller-supplied
 * check, and it becomes a label frame with a component table. The labels come either from
 * connected foreground components or straight from the voxel values. Reading follows the stepwise
 * pattern of Image4d: ReadSequence_First, checked against an optional reference image, then
 * ReadSequence_Next until the frame count reaches the number of names. Frame storage and the
 * checks against the sequence are left to FrameSequence.
 */
#include "model/pld_labeledimage4d.h"

#include "model/frame_sequence_impl.h"
#include "model/label_table.h"
#include "model/sequence_io.h"

#include <qub/exceptions.h>

#include <type_traits>
#include <utility>

namespace hyx {

// Labelling components uses neighbourhood; the value path instead copies resolution, offset,
// description and size first, because FillLabelsFromValues needs the frame already at the source
// size.
template <class L, class O>
typename LabeledImage4d<L, O>::Frame* LabeledImage4d<L, O>::CreateRegions(const qub::Image3d<O>& image,
                                                                          const qub::Neighbourhood& neighbourhood) {
  auto frame = std::make_unique<Frame>();
  if (m_findComponents) {
    frame->CreateForegroundRegionsFF(image, neighbourhood);
    return frame.release();
  }
  frame->SetResolution(image.GetResolution());
  frame->SetOffset(image.GetOffset());
  frame->SetDescription(image.GetDescription());
  frame->MakeRoom(image.GetSize());
  FillLabelsFromValues(image, *frame);
  return frame.release();
}

template <class L, class O>
template <class Check>
std::unique_ptr<typename LabeledImage4d<L, O>::Frame> LabeledImage4d<L, O>::ReadLabelFrame(const wxString& name,
                                                                                           const Check& check) {
  const std::string narrow = FileNameArg(name);
  if constexpr (std::is_same_v<O, L>) {
    // 16-bit label files are read straight into the label frame: no second copy of the voxels.
    if (!m_findComponents) {
      auto frame = std::make_unique<Frame>();
      frame->ReadImage(narrow.c_str(), nullptr, false, -1, nullptr, nullptr);
      check(*frame);
      // Source and target are the same frame here, which FillLabelsFromValues allows when O is L.
      FillLabelsFromValues<L, O>(*frame, *frame);
      return frame;
    }
  }
  // check runs before labelling, so a refused file is never labelled; 6-neighbourhood connectivity
  // is used when components are found.
  qub::Image3d<O> read;
  read.ReadImage(narrow.c_str(), nullptr, false, -1, nullptr, nullptr);
  check(read);
  return std::unique_ptr<Frame>(CreateRegions(read, qub::nb3D_6));
}

template <class L, class O>
template <class T>
void LabeledImage4d<L, O>::ReadSequence(const wxArrayString& Names, const Image4d<T>* const reference) {
  // Each ReadSequence_Next adds one frame, so the loop ends when the frame count reaches
  // Names.size().
  ReadSequence_First(Names, reference);
  while (this->GetSizeT() < Names.size()) ReadSequence_Next(Names);
}

template <class L, class O>
template <class T>
void LabeledImage4d<L, O>::ReadSequence_First(const wxArrayString& Names, const Image4d<T>* const reference) {
  Base::CheckNames(Names);
  Base::DestroyData();
  LogFileStep("L_Reading: ", Names[0]);
  // With a null reference the first file is accepted without a geometry check.
  std::unique_ptr<Frame> frame = ReadLabelFrame(Names[0], [reference, &Names](const qub::Image3d<O>& read) {
    if (reference)
      CheckGeometry(read, *reference, Names[0], "image",
                    "ReadSequence(): The frame metadata differs from the reference metadata!");
  });
  Base::AdoptFirstFrame(std::move(frame), Names[0]);
}

template <class L, class O>
void LabeledImage4d<L, O>::ReadSequence_Next(const wxArrayString& Names) {
  const size_t k = Base::NextNameIndex(Names);
  LogFileStep("L_Reading: ", Names[k]);
  // Later files are checked against the sequence through CheckNextFrame.
  std::unique_ptr<Frame> frame = ReadLabelFrame(
      Names[k], [this, &Names, k](const qub::Image3d<O>& read) { Base::CheckNextFrame(read, Names[k]); });
  Base::AppendFrame(std::move(frame), Names[k]);
}

template <class L, class O>
void LabeledImage4d<L, O>::MakeRoom(size_t x, size_t y, size_t z, size_t t) {
  Base::MakeRoom(x, y, z, t);
  for (Frame* f : m_frames) f->GetComponents().clear();
}

template <class L, class O>
void LabeledImage4d<L, O>::SaveSequence(const char* prefix, int digits, const char* suffix, int StartIndex,
                                        int StopIndex) const {
  // Label frames are saved in qub::FF_QUB format.
  Base::SaveFrames(prefix, digits, suffix, StartIndex, StopIndex, [](const Frame& frame, const wxString& name) {
    frame.SaveImage(FileNameArg(name).c_str(), qub::FF_QUB);
  });
}

#define HYX_INSTANTIATE_READ(T, O)                                                                                 \
  template void LabeledImage4d<unsigned short, O>::ReadSequence<T>(const wxArrayString&, const Image4d<T>* const); \
  template void LabeledImage4d<unsigned short, O>::ReadSequence_First<T>(const wxArrayString&, const Image4d<T>* const);
#define HYX_INSTANTIATE_LABELED(O)                                      \
  template class FrameSequence<qub::LabeledImage3d<unsigned short, O>>; \
  template class LabeledImage4d<unsigned short, O>;                     \
  HYX_FOR_EACH_REFERENCE_TYPE(HYX_INSTANTIATE_READ, O)
// Instantiates the sequence and label classes for each label file type, and the templated readers
// for each reference image type.
HYX_FOR_EACH_LABEL_FILE_TYPE(HYX_INSTANTIATE_LABELED)
#undef HYX_INSTANTIATE_LABELED
#undef HYX_INSTANTIATE_READ

}  // namespace hyx
