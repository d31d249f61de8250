/*
 * Implements Image4d, a time series of 3D frames held as owned pointers in m_frames, kept in step
 * with their file names in m_names and counted by m_frameCount. m_extremes caches the smallest and
 * largest voxel over all frames. Each path that adds frames (copying, CopyFromVOI, the
 * ReadSequence family, InsertFrame) seeds the extremes from its first frame and widens them with
 * every later one, while RemoveFrame rescans them all. TestConsistency checks that the counts
 * agree and that every frame shares the sequence size, offset and resolution; copying and saving
 * refuse to run when it fails. Reading can be stepped: ReadSequence_First resets the image and
 * takes its geometry from the first file, and each ReadSequence_Next reads the file at index
 * m_frameCount, which must match that geometry.
 */
#include "model/pld_image4d.h"

#include "model/frame_conversion.h"
#include "model/sequence_io.h"

#include <qub/exceptions.h>

#include <memory>
#include <type_traits>
#include <utility>

namespace hyx {

namespace {

// Name that MakeRoom gives to the frames it allocates, since they come from no file.
const char* const kNoFile = "no file specified";
const char* const kInsertInconsistent = "InsertFrame(): Image4d metadata is not consistent.";
const char* const kInsertBadTime = "InsertFrame(): Incorrect value of the time parameter.";

// Exact on every component, so a NaN never matches.
bool SameGeometry(const qub::Vector3d<float>& o1, const qub::Resolution& r1, const qub::Vector3d<size_t>& s1,
                  const qub::Vector3d<float>& o2, const qub::Resolution& r2, const qub::Vector3d<size_t>& s2) {
  return o1 == o2 && r1.GetRes() == r2.GetRes() && s1 == s2;
}

// Selects the voxel types (float and the two complex types) for which ReadFrame calls
// ReplaceInvalidFloats after reading.
template <class T>
constexpr bool kHasInvalidFloats =
    std::is_same_v<T, float> || std::is_same_v<T, std::complex<float>> || std::is_same_v<T, std::complex<double>>;

}  // namespace

template <class T>
Image4d<T>::Image4d(const Image4d& source, const CropBox* voi) : Image4d() {
  // Delegation makes this object complete: should a copy fail below, the destructor releases
  // the frames copied so far.
  if (source.TestConsistency() != 0)
    throw qub::InternalException("Image4d, copy constructor: Source image is not consistent!");
  m_offset = source.m_offset;
  m_resolution = source.m_resolution;
  m_timeStep = source.m_timeStep;
  // A crop moves the offset by the crop origin converted through PixelsToMicrons with the source
  // resolution, so the copy stays at the same place in space as the source voxels.
  if (voi) {
    m_size = voi->size;
    m_offset = m_offset + qub::PixelsToMicrons(voi->offset, m_resolution);
  } else {
    m_size = source.m_size;
  }
  // After reserve, push_back never reallocates, so a freshly allocated frame cannot be lost to a
  // failed push_back.
  m_frames.reserve(source.m_frames.size());
  for (size_t t = 0; t < source.m_frames.size(); ++t) {
    m_frames.push_back(new Frame(*source.m_frames[t], voi));
    m_names.Add(source.m_names[t]);
    ++m_frameCount;
    // The first frame seeds the extremes and each later one widens them, so after the loop they
    // span every copied voxel.
    if (m_frameCount == 1)
      SetExtremesFromFrame(m_extremes, *m_frames[0]);
    else
      UpdateExtremesWithFrame(m_extremes, *m_frames[t]);
  }
}

template <class T>
Image4d<T>& Image4d<T>::operator=(const Image4d& source) {
  // Self-assignment returns at once, so no frame is copied for nothing.
  if (this == &source) return *this;
  // Copy first, so that a failed copy leaves the target as it was.
  std::vector<Frame*> frames;
  frames.reserve(source.m_frames.size());
  try {
    // A null frame pointer in source stays null in the copy.
    for (const Frame* f : source.m_frames) frames.push_back(f ? new Frame(*f) : nullptr);
  } catch (...) {
    for (Frame* f : frames) delete f;
    throw;
  }
  // The old frames are freed only once the copy has fully succeeded; the swap then leaves the
  // emptied old vector in frames.
  ClearFrames();
  m_frames.swap(frames);
  m_offset = source.m_offset;
  m_resolution = source.m_resolution;
  m_size = source.m_size;
  m_frameCount = source.m_frameCount;
  m_timeStep = source.m_timeStep;
  m_names = source.m_names;
  m_extremes = source.m_extremes;
  return *this;
}

template <class T>
Image4d<T>::~Image4d() {
  DestroyData();
}

template <class T>
void Image4d<T>::ClearFrames() {
  for (Frame* f : m_frames) delete f;
  m_frames.clear();
}

template <class T>
void Image4d<T>::DestroyData() {
  // Offset, resolution, time step and extremes are kept; only the size, frames, count and names
  // are reset.
  m_size = qub::Vector3d<size_t>(0, 0, 0);
  ClearFrames();
  m_frameCount = 0;
  m_names.Clear();
}

// Returns 0 when consistent. Returns 1 when the count, frame vector and names differ in length, 2
// for a null frame or one of another size, 3 for another offset and 4 for another resolution. The
// first failing frame decides the code.
template <class T>
int Image4d<T>::TestConsistency() const {
  if (m_frameCount != m_frames.size() || m_frameCount != m_names.size()) return 1;
  for (const Frame* f : m_frames) {
    if (!f || f->GetSize() != m_size) return 2;
    if (f->GetOffset() != m_offset) return 3;
    if (f->GetResolution().GetRes() != m_resolution.GetRes()) return 4;
  }
  return 0;
}

// Sets the offset on the sequence and on every non-null frame, so TestConsistency still passes
// afterwards.
template <class T>
void Image4d<T>::SetOffset(const qub::Vector3d<float>& offset) {
  m_offset = offset;
  for (Frame* f : m_frames)
    if (f) f->SetOffset(offset);
}

template <class T>
void Image4d<T>::SetResolution(const qub::Resolution& resolution) {
  m_resolution = resolution;
  for (Frame* f : m_frames)
    if (f) f->SetResolution(resolution);
}

// Resizes to t frames of x by y by z voxels. Existing frames are reallocated in place (null ones
// are recreated), surplus ones are deleted and missing ones appended. For example, with 5 frames
// and t = 3, frames 0 to 2 are reallocated and frames 3 and 4 are deleted. The extremes are not
// recomputed.
template <class T>
void Image4d<T>::MakeRoom(size_t x, size_t y, size_t z, size_t t) {
  // Names are cleared and re-added one per kept or new frame, so they end up t long, all kNoFile.
  m_names.Clear();
  for (size_t i = 0; i < m_frames.size() && i < t; ++i) {
    if (!m_frames[i]) m_frames[i] = new Frame();
    m_frames[i]->MakeRoom(x, y, z);
    m_frames[i]->SetOffset(m_offset);
    m_frames[i]->SetResolution(m_resolution);
    m_names.Add(kNoFile);
  }
  if (m_frames.size() > t) {
    for (size_t i = t; i < m_frames.size(); ++i) delete m_frames[i];
    m_frames.resize(t);
  }
  while (m_frames.size() < t) {
    // The unique_ptr frees the frame should push_back throw; ownership passes to m_frames only
    // after the push succeeds.
    auto f = std::make_unique<Frame>();
    f->MakeRoom(x, y, z);
    f->SetOffset(m_offset);
    f->SetResolution(m_resolution);
    m_frames.push_back(f.get());
    f.release();
    m_names.Add(kNoFile);
  }
  m_size = qub::Vector3d<size_t>(x, y, z);
  m_frameCount = t;
}

template <class T>
void Image4d<T>::DisposeData() {
  m_size = qub::Vector3d<size_t>(0, 0, 0);
  for (Frame* f : m_frames)
    if (f) f->DisposeData();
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
  // account counts frame i and folds it into the extremes; m_frameCount was reset to zero above,
  // so its first call seeds them.
  auto account = [this](size_t i) {
    ++m_frameCount;
    if (m_frameCount == 1)
      SetExtremesFromFrame(m_extremes, *m_frames[i]);
    else
      UpdateExtremesWithFrame(m_extremes, *m_frames[i]);
  };
  size_t i = 0;
  // Frames this image already holds are reused and cropped in place, and their names are
  // overwritten, or appended where names run short.
  for (; i < n && i < m_frames.size(); ++i) {
    if (!m_frames[i]) m_frames[i] = new Frame();
    m_frames[i]->CopyFromVOI(*source.m_frames[i], voi, false, zero);
    if (i < m_names.size())
      m_names[i] = source.m_names[i];
    else
      m_names.Add(source.m_names[i]);
    account(i);
  }
  // Source frames beyond this image's count become new cropped frames.
  for (; i < n; ++i) {
    auto f = std::make_unique<Frame>(*source.m_frames[i], &voi);
    m_frames.push_back(f.get());
    f.release();
    m_names.Add(source.m_names[i]);
    account(i);
  }
  // After both loops m_frameCount equals n, so frames and names left from before beyond n go. For
  // example, with 6 old frames and a 4-frame source, frames 4 and 5 are deleted and names are
  // trimmed to 4.
  for (size_t j = m_frameCount; j < m_frames.size(); ++j) delete m_frames[j];
  m_frames.resize(m_frameCount);
  if (m_names.size() > m_frameCount) m_names.RemoveAt(m_frameCount, m_names.size() - m_frameCount);
}

// Rescans every frame; an empty image gets default-constructed extremes.
template <class T>
void Image4d<T>::UpdateMinMaxValues() {
  if (m_frames.empty()) {
    m_extremes = ExtremaValues<T>();
    return;
  }
  SetExtremesFromFrame(m_extremes, *m_frames[0]);
  for (size_t t = 1; t < m_frames.size(); ++t) UpdateExtremesWithFrame(m_extremes, *m_frames[t]);
}

// Binary files are read as a bool image and converted into frame; other files are read straight
// into frame.
template <class T>
void Image4d<T>::ReadFrame(Frame& frame, const wxString& name, bool binary) const {
  const std::string narrow = FileNameArg(name);
  if (binary) {
    const qub::Image3d<bool> bits(narrow.c_str(), nullptr, false, -1, nullptr, nullptr);
    ConvertBinaryImage(bits, frame);
    return;
  }
  frame.ReadImage(narrow.c_str(), nullptr, false, -1, nullptr, nullptr);
  if constexpr (kHasInvalidFloats<T>) ReplaceInvalidFloats(frame);
}

template <class T>
void Image4d<T>::ReadSequence(const wxArrayString& Names, bool binary) {
  ReadSequence_First(Names, binary);
  while (m_frameCount < Names.size()) ReadSequence_Next(Names, binary);
}

template <class T>
void Image4d<T>::ReadSequence_First(const wxArrayString& Names, bool binary) {
  // Checked before DestroyData, so an empty list leaves the current data as it is.
  if (Names.empty()) throw qub::InternalException("ReadSequence(): array Names cannot be empty!");
  DestroyData();
  LogFileStep("I_Reading: ", Names[0]);
  auto frame = std::make_unique<Frame>();
  ReadFrame(*frame, Names[0], binary);
  m_frames.push_back(frame.get());
  frame.release();
  m_names.Add(Names[0]);
  // The sequence geometry comes from the first file, and every later file must match it.
  m_offset = m_frames[0]->GetOffset();
  m_resolution = m_frames[0]->GetResolution();
  m_size = m_frames[0]->GetSize();
  m_frameCount = 1;
  SetExtremesFromFrame(m_extremes, *m_frames[0]);
}

template <class T>
void Image4d<T>::ReadSequence_Next(const wxArrayString& Names, bool binary) {
  if (Names.empty()) throw qub::InternalException("ReadSequence(): array Names cannot be empty!");
  // The next file is picked by the number of frames already read.
  const size_t k = m_frameCount;
  if (k >= Names.size()) throw qub::InternalException("ReadSequence(): all names have been read.");
  LogFileStep("I_Reading: ", Names[k]);
  auto frame = std::make_unique<Frame>();
  ReadFrame(*frame, Names[k], binary);
  // A mismatch throws before the frame is stored, and the unique_ptr frees it.
  if (!SameGeometry(frame->GetOffset(), frame->GetResolution(), frame->GetSize(), m_offset, m_resolution, m_size))
    throw qub::InternalException("ReadSequence(): The frame metadata differs from the sequence metadata!");
  m_names.Add(Names[k]);
  m_frames.push_back(frame.get());
  frame.release();
  ++m_frameCount;
  UpdateExtremesWithFrame(m_extremes, *m_frames.back());
}

// Saves frames StartIndex through StopIndex inclusive, one file each, named by SequenceFileName
// from prefix, digits, suffix and index; for example, 2 and 4 write frames 2, 3 and 4.
template <class T>
void Image4d<T>::SaveSequence(const char* prefix, int digits, const char* suffix, int StartIndex, int StopIndex) const {
  if (StopIndex < StartIndex)
    throw qub::InternalException("SaveSequence(): StopIndex cannot be smaller than StartIndex!");
  if (TestConsistency() != 0) throw qub::InternalException("SaveSequence(): The image is not consistent!");
  // Together with the check that StopIndex is not below StartIndex, this keeps every saved index
  // within the frames.
  if (StartIndex < 0 || static_cast<size_t>(StopIndex) >= m_frameCount)
    throw qub::InternalException("SaveSequence(): StartIndex and StopIndex must lie within the frames!");
  // The loop ends through the break after StopIndex, so i never steps past it.
  for (int i = StartIndex;; ++i) {
    const wxString name = SequenceFileName(prefix, digits, suffix, i);
    LogFileStep("Saving: ", name);
    m_frames[static_cast<size_t>(i)]->SaveImage(FileNameArg(name).c_str(), 0, true, nullptr);
    if (i == StopIndex) break;
  }
}

// Takes ownership of frame only on success; on any throw the caller keeps it. A t of -1 appends; 0
// up to the count minus one inserts before that frame, so an empty sequence accepts only -1.
template <class T>
void Image4d<T>::InsertFrame(Frame* const frame, const wxString& name, int t) {
  if (m_frameCount != m_frames.size() || m_frameCount != m_names.size())
    throw qub::InternalException(kInsertInconsistent);
  if (!frame) throw qub::InternalException("InsertFrame(): NULL image pointer given.");
  // Widened to long long so the signed t and the unsigned count compare as numbers; for example,
  // with 3 frames t may be -1, 0, 1 or 2, and 3 throws.
  if (t < -1 || static_cast<long long>(t) >= static_cast<long long>(m_frameCount))
    throw qub::InternalException(kInsertBadTime);
  if (!SameGeometry(frame->GetOffset(), frame->GetResolution(), frame->GetSize(), m_offset, m_resolution, m_size))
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
  if (m_frameCount == 1)
    SetExtremesFromFrame(m_extremes, *frame);
  else
    UpdateExtremesWithFrame(m_extremes, *frame);
}

template <class T>
void Image4d<T>::InsertFrame(const Frame& frame, const wxString& name, int t) {
  // The copy is released only after InsertFrame returns, so if it throws, the unique_ptr frees the
  // copy.
  auto copy = std::make_unique<Frame>(frame);
  InsertFrame(copy.get(), name, t);
  copy.release();
}

template <class T>
void Image4d<T>::InsertFrame(const wxString& fileName, int t) {
  if (fileName.empty()) throw qub::InternalException("InsertFrame(): Empty image name given!");
  // The frame is read by its constructor, and the file name also becomes the frame name.
  auto frame = std::make_unique<Frame>(FileNameArg(fileName).c_str(), nullptr, false, -1, nullptr, nullptr);
  InsertFrame(frame.get(), fileName, t);
  frame.release();
}

// Deletes frame t and its name, then rescans all frames, since the removed voxels may have held an
// extreme.
template <class T>
void Image4d<T>::RemoveFrame(int t) {
  if (m_frameCount != m_frames.size() || m_frameCount != m_names.size())
    throw qub::InternalException(kInsertInconsistent);
  if (t < 0 || static_cast<size_t>(t) >= m_frameCount) throw qub::InternalException(kInsertBadTime);
  delete m_frames[static_cast<size_t>(t)];
  m_frames.erase(m_frames.begin() + t);
  m_names.RemoveAt(static_cast<size_t>(t));
  --m_frameCount;
  UpdateMinMaxValues();
}

#define HYX_INSTANTIATE_IMAGE4D(T) template class Image4d<T>;
// Instantiates Image4d for each voxel type listed by HYX_FOR_EACH_VOXEL_TYPE.
HYX_FOR_EACH_VOXEL_TYPE(HYX_INSTANTIATE_IMAGE4D)
#undef HYX_INSTANTIATE_IMAGE4D

}  // namespace hyx
