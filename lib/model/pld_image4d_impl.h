/*
 * Defines Image4d's members on top of FrameSequence, which keeps the frames, names, geometry and
 * count; Image4d adds cached voxel extremes and keeps them current as frames change. Reading,
 * saving and removal hand frame storage, name checks and the index range to Base helpers, while
 * the crop copy, insertion and the per-file reader are done here. Every path that adds frames
 * seeds the extremes from the first frame and widens them with each later one; assignment copies
 * them as they stand and removal rescans.
 */
#pragma once
// Member definitions of Image4d, included only by the units that hold its explicit instances
// (split over several units so that they compile side by side).
#include "model/frame_conversion.h"
#include "model/frame_sequence_impl.h"
#include "model/pld_image4d.h"
#include "model/sequence_io.h"

#include <qub/exceptions.h>

#include <memory>
#include <type_traits>
#include <utility>

namespace hyx {

namespace image4d_detail {

// Inline, so every unit that includes this header shares one definition of each string.
inline const char* const kInsertInconsistent = "InsertFrame(): Image4d metadata is not consistent.";
inline const char* const kInsertBadTime = "InsertFrame(): Incorrect value of the time parameter.";

// Selects the voxel types for which ReadFrame calls ReplaceInvalidFloats after reading.
template <class T>
constexpr bool kHasInvalidFloats =
    std::is_same_v<T, float> || std::is_same_v<T, std::complex<float>> || std::is_same_v<T, std::complex<double>>;

}  // namespace image4d_detail

template <class T>
Image4d<T>::Image4d(const Image4d& source, const CropBox* voi) : Image4d() {
  // Delegation makes this object complete: should a copy fail below, the destructor releases
  // the frames copied so far.
  if (source.TestConsistency() != 0)
    throw qub::InternalException("Image4d, copy constructor: Source image is not consistent!");
  m_offset = source.m_offset;
  m_resolution = source.m_resolution;
  m_timeStep = source.m_timeStep;
  // With a crop, the size is the crop's and the offset moves by the crop origin converted through
  // PixelsToMicrons with the source resolution.
  if (voi) {
    m_size = voi->size;
    m_offset = m_offset + qub::PixelsToMicrons(voi->offset, m_resolution);
  } else {
    m_size = source.m_size;
  }
  // After reserve, push_back cannot reallocate, so a newly allocated frame is never dropped.
  m_frames.reserve(source.m_frames.size());
  for (size_t t = 0; t < source.m_frames.size(); ++t) {
    m_frames.push_back(new Frame(*source.m_frames[t], voi));
    m_names.Add(source.m_names[t]);
    ++m_frameCount;
    // The first copied frame seeds the extremes; each later one only widens them.
    if (m_frameCount == 1)
      SetExtremesFromFrame(m_extremes, *m_frames[0]);
    else
      UpdateExtremesWithFrame(m_extremes, *m_frames[t]);
  }
}

template <class T>
Image4d<T>& Image4d<T>::operator=(const Image4d& source) {
  if (this == &source) return *this;
  // The frames and metadata are copied by the base; the extremes are taken as they stand, not
  // recomputed.
  Base::operator=(source);
  m_extremes = source.m_extremes;
  return *this;
}

template <class T>
void Image4d<T>::CopyFromVOI(const Image4d& source, const CropBox& voi) {
  if (source.TestConsistency() != 0)
    throw qub::InternalException("Image4d, copy from VOI: Source image is not consistent!");
  // Everything read from the source is taken before anything is written: source may be this
  // image, and then each frame is cropped in place.
  const size_t n = source.m_frames.size();
  const qub::Vector3d<float> offset = source.m_offset + qub::PixelsToMicrons(voi.offset, source.m_resolution);
  m_resolution = source.m_resolution;
  m_timeStep = source.m_timeStep;
  m_offset = offset;
  m_size = voi.size;
  m_frameCount = 0;
  const T zero = T();
  // Counts frame i and updates the extremes; since m_frameCount restarts at zero, the first call
  // seeds them.
  auto account = [this](size_t i) {
    ++m_frameCount;
    if (m_frameCount == 1)
      SetExtremesFromFrame(m_extremes, *m_frames[i]);
    else
      UpdateExtremesWithFrame(m_extremes, *m_frames[i]);
  };
  size_t i = 0;
  // Frames already held are cropped in place (null ones are recreated first); the rest are built
  // new in the next loop.
  for (; i < n && i < m_frames.size(); ++i) {
    if (!m_frames[i]) m_frames[i] = new Frame();
    m_frames[i]->CopyFromVOI(*source.m_frames[i], voi, false, zero);
    if (i < m_names.size())
      m_names[i] = source.m_names[i];
    else
      m_names.Add(source.m_names[i]);
    account(i);
  }
  for (; i < n; ++i) {
    auto f = std::make_unique<Frame>(*source.m_frames[i], &voi);
    m_frames.push_back(f.get());
    f.release();
    m_names.Add(source.m_names[i]);
    account(i);
  }
  // m_frameCount now equals the source frame count, so older frames and names past it are dropped;
  // for example, 6 old frames and a 4-frame source delete frames 4 and 5.
  for (size_t j = m_frameCount; j < m_frames.size(); ++j) delete m_frames[j];
  m_frames.resize(m_frameCount);
  if (m_names.size() > m_frameCount) m_names.RemoveAt(m_frameCount, m_names.size() - m_frameCount);
}

// Rescans all frames; with none, the extremes return to their default-constructed value.
template <class T>
void Image4d<T>::UpdateMinMaxValues() {
  if (m_frames.empty()) {
    m_extremes = ExtremaValues<T>();
    return;
  }
  SetExtremesFromFrame(m_extremes, *m_frames[0]);
  for (size_t t = 1; t < m_frames.size(); ++t) UpdateExtremesWithFrame(m_extremes, *m_frames[t]);
}

template <class T>
void Image4d<T>::ReadFrame(Frame& frame, const wxString& name, bool binary) const {
  const std::string narrow = FileNameArg(name);
  if (binary) {
    // unsigned char frames read the binary file directly; other types go through a bool image and
    // ConvertBinaryImage.
    if constexpr (std::is_same<T, unsigned char>::value) {
      qub::ReadBinaryImage(frame, narrow.c_str(), 255);
      return;
    }
    const qub::Image3d<bool> bits(narrow.c_str(), nullptr, false, -1, nullptr, nullptr);
    ConvertBinaryImage(bits, frame);
    return;
  }
  frame.ReadImage(narrow.c_str(), nullptr, false, -1, nullptr, nullptr);
  if constexpr (image4d_detail::kHasInvalidFloats<T>) ReplaceInvalidFloats(frame);
}

// ReadSequence_Next reads one more name per call, so the loop stops once the frame count reaches
// Names.size().
template <class T>
void Image4d<T>::ReadSequence(const wxArrayString& Names, bool binary) {
  ReadSequence_First(Names, binary);
  while (m_frameCount < Names.size()) ReadSequence_Next(Names, binary);
}

template <class T>
void Image4d<T>::ReadSequence_First(const wxArrayString& Names, bool binary) {
  // Names are checked before the current data is destroyed.
  Base::CheckNames(Names);
  Base::DestroyData();
  LogFileStep("I_Reading: ", Names[0]);
  auto frame = std::make_unique<Frame>();
  ReadFrame(*frame, Names[0], binary);
  Base::AdoptFirstFrame(std::move(frame), Names[0]);
  SetExtremesFromFrame(m_extremes, *m_frames[0]);
}

template <class T>
void Image4d<T>::ReadSequence_Next(const wxArrayString& Names, bool binary) {
  const size_t k = Base::NextNameIndex(Names);
  LogFileStep("I_Reading: ", Names[k]);
  auto frame = std::make_unique<Frame>();
  ReadFrame(*frame, Names[k], binary);
  // The check comes before AppendFrame, so a refused frame is never adopted and, if a throw
  // follows, the unique_ptr frees it.
  Base::CheckNextFrame(*frame, Names[k]);
  Base::AppendFrame(std::move(frame), Names[k]);
  UpdateExtremesWithFrame(m_extremes, *m_frames.back());
}

// SaveFrames checks the index range and builds each file name; the lambda only writes one frame.
template <class T>
void Image4d<T>::SaveSequence(const char* prefix, int digits, const char* suffix, int StartIndex, int StopIndex) const {
  Base::SaveFrames(prefix, digits, suffix, StartIndex, StopIndex, [](const Frame& frame, const wxString& name) {
    frame.SaveImage(FileNameArg(name).c_str(), 0, true, nullptr);
  });
}

// Ownership passes only on success; t = -1 appends, and any other t from 0 up to the count minus
// one inserts before that frame.
template <class T>
void Image4d<T>::InsertFrame(Frame* const frame, const wxString& name, int t) {
  if (m_frameCount != m_frames.size() || m_frameCount != m_names.size())
    throw qub::InternalException(image4d_detail::kInsertInconsistent);
  if (!frame) throw qub::InternalException("InsertFrame(): NULL image pointer given.");
  // Widened so the signed t and the unsigned count compare as values; with 3 frames, only -1, 0, 1
  // and 2 pass.
  if (t < -1 || static_cast<long long>(t) >= static_cast<long long>(m_frameCount))
    throw qub::InternalException(image4d_detail::kInsertBadTime);
  if (!SameGeometry(*frame, *this))
    throw qub::InternalException("InsertFrame(): Inserted image is not consistent with the sequence!");
  // The name goes in first: once the frame pointer is stored nothing can fail.
  m_frames.reserve(m_frames.size() + 1);
  if (t == -1) {
    m_names.Add(name);
    m_frames.push_back(frame);
  } else {
    m_names.Insert(name, static_cast<size_t>(t));
    m_frames.insert(m_frames.begin() + t, frame);
  }
  ++m_frameCount;
  // The first inserted frame seeds the extremes; later ones widen them.
  if (m_frameCount == 1)
    SetExtremesFromFrame(m_extremes, *frame);
  else
    UpdateExtremesWithFrame(m_extremes, *frame);
}

template <class T>
void Image4d<T>::InsertFrame(const Frame& frame, const wxString& name, int t) {
  // Released only after InsertFrame returns, so a throw frees the copy.
  auto copy = std::make_unique<Frame>(frame);
  InsertFrame(copy.get(), name, t);
  copy.release();
}

template <class T>
void Image4d<T>::InsertFrame(const wxString& fileName, int t) {
  if (fileName.empty()) throw qub::InternalException("InsertFrame(): Empty image name given!");
  auto frame = std::make_unique<Frame>(FileNameArg(fileName).c_str(), nullptr, false, -1, nullptr, nullptr);
  InsertFrame(frame.get(), fileName, t);
  frame.release();
}

template <class T>
void Image4d<T>::RemoveFrame(int t) {
  // Extremes are rescanned, since the removed frame may have held the smallest or largest voxel.
  Base::RemoveFrame(t);
  UpdateMinMaxValues();
}

}  // namespace hyx
