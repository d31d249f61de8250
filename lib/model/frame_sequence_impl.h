/*
 * Defines the template members of FrameSequence, a time series of frames held as owned raw
 * pointers in m_frames, with a parallel name array m_names and a count m_frameCount.
 * TestConsistency checks that these three agree and that every frame shares the sequence's size,
 * offset and resolution. The geometry setters push the sequence's offset and resolution into each
 * frame. MakeRoom and RemoveFrame reshape the series, and the read and save helpers check names
 * and index ranges, then hand back indices and file names.
 */
#pragma once
// Member definitions of FrameSequence, included by the units that hold the explicit instances of
// the sequences built on it (each instantiates its own frame type beside them).
#include "model/frame_sequence.h"
#include "model/sequence_io.h"

#include <utility>

namespace hyx {

namespace frame_sequence_detail {

// Placeholder name MakeRoom gives each frame it sizes, since such a frame comes from no file.
inline const char* const kNoFile = "no file specified";
inline const char* const kNamesEmpty = "ReadSequence(): array Names cannot be empty!";

}  // namespace frame_sequence_detail

template <class F>
FrameSequence<F>::FrameSequence(const FrameSequence& source)
    : FrameSequence(&source.m_offset, &source.m_resolution, source.m_timeStep) {
  // Delegation makes this object complete: a failed frame copy is cleaned up by the destructor.
  m_size = source.m_size;
  m_frameCount = source.m_frameCount;
  m_names = source.m_names;
  m_frames.reserve(source.m_frames.size());
  // Null slots stay null rather than being allocated, so the copy mirrors the source slot by slot.
  for (const Frame* f : source.m_frames) m_frames.push_back(f ? new Frame(*f) : nullptr);
}

template <class F>
FrameSequence<F>& FrameSequence<F>::operator=(const FrameSequence& source) {
  if (this == &source) return *this;
  // Copy-and-swap: every frame and the names are copied before anything of this object is touched,
  // so a throwing copy leaves it as it was.
  std::vector<Frame*> frames;
  frames.reserve(source.m_frames.size());
  try {
    for (const Frame* f : source.m_frames) frames.push_back(f ? new Frame(*f) : nullptr);
  } catch (...) {
    for (Frame* f : frames) delete f;
    throw;
  }
  wxArrayString names = source.m_names;
  // Only now are the old frames deleted; the swaps and plain assignments below do not allocate.
  ClearFrames();
  m_frames.swap(frames);
  m_names.swap(names);
  m_offset = source.m_offset;
  m_resolution = source.m_resolution;
  m_size = source.m_size;
  m_frameCount = source.m_frameCount;
  m_timeStep = source.m_timeStep;
  return *this;
}

template <class F>
void FrameSequence<F>::ClearFrames() {
  for (Frame* f : m_frames) delete f;
  m_frames.clear();
}

template <class F>
void FrameSequence<F>::DestroyData() {
  // Deletes every frame and name; with all three counts at zero, TestConsistency then returns 0.
  m_size = qub::Vector3d<size_t>(0, 0, 0);
  ClearFrames();
  m_frameCount = 0;
  m_names.Clear();
}

template <class F>
void FrameSequence<F>::DisposeData() {
  // Unlike DestroyData, this keeps the frames, names and count; each frame only releases its own
  // data, and the sequence size becomes zero.
  m_size = qub::Vector3d<size_t>(0, 0, 0);
  for (Frame* f : m_frames)
    if (f) f->DisposeData();
}

template <class F>
int FrameSequence<F>::TestConsistency() const {
  // Codes: 0 consistent, 1 when the count, frame and name numbers differ (3 frames and 2 names
  // give 1), 2 for a null frame or a size unlike m_size, 3 for an offset, 4 for a resolution; the
  // first failing frame decides.
  if (m_frameCount != m_frames.size() || m_frameCount != m_names.size()) return 1;
  for (const Frame* f : m_frames) {
    if (!f || f->GetSize() != m_size) return 2;
    if (f->GetOffset() != m_offset) return 3;
    // Only GetRes() of the two resolutions is compared.
    if (f->GetResolution().GetRes() != m_resolution.GetRes()) return 4;
  }
  return 0;
}

template <class F>
void FrameSequence<F>::SetOffset(const qub::Vector3d<float>& offset) {
  m_offset = offset;
  for (Frame* f : m_frames)
    if (f) f->SetOffset(offset);
}

template <class F>
void FrameSequence<F>::SetResolution(const qub::Resolution& resolution) {
  m_resolution = resolution;
  for (Frame* f : m_frames)
    if (f) f->SetResolution(resolution);
}

template <class F>
void FrameSequence<F>::MakeRoom(size_t x, size_t y, size_t z, size_t t) {
  // The names are rebuilt to one per frame: one for each reused frame in this loop, one for each
  // appended frame below.
  m_names.Clear();
  // Reuses the first min(size, t) slots and allocates a frame for a null one; e.g. 5 frames and t
  // = 3 resize frames 0..2 and delete 3 and 4, while 2 frames and t = 4 resize both and append
  // two.
  for (size_t i = 0; i < m_frames.size() && i < t; ++i) {
    if (!m_frames[i]) m_frames[i] = new Frame();
    m_frames[i]->MakeRoom(x, y, z);
    m_frames[i]->SetOffset(m_offset);
    m_frames[i]->SetResolution(m_resolution);
    m_names.Add(frame_sequence_detail::kNoFile);
  }
  if (m_frames.size() > t) {
    for (size_t i = t; i < m_frames.size(); ++i) delete m_frames[i];
    m_frames.resize(t);
  }
  while (m_frames.size() < t) {
    // The unique_ptr owns the new frame until push_back has stored it, so a throw from MakeRoom,
    // the setters or push_back frees it.
    auto f = std::make_unique<Frame>();
    f->MakeRoom(x, y, z);
    f->SetOffset(m_offset);
    f->SetResolution(m_resolution);
    m_frames.push_back(f.get());
    f.release();
    m_names.Add(frame_sequence_detail::kNoFile);
  }
  m_size = qub::Vector3d<size_t>(x, y, z);
  m_frameCount = t;
}

template <class F>
void FrameSequence<F>::RemoveFrame(int t) {
  // Refuses a sequence whose three counts disagree first, then an index outside [0, count).
  if (m_frameCount != m_frames.size() || m_frameCount != m_names.size())
    throw qub::InternalException("InsertFrame(): Image4d metadata is not consistent.");
  if (t < 0 || static_cast<size_t>(t) >= m_frameCount)
    throw qub::InternalException("InsertFrame(): Incorrect value of the time parameter.");
  delete m_frames[static_cast<size_t>(t)];
  m_frames.erase(m_frames.begin() + t);
  m_names.RemoveAt(static_cast<size_t>(t));
  --m_frameCount;
}

template <class F>
void FrameSequence<F>::CheckNames(const wxArrayString& names) {
  if (names.empty()) throw qub::InternalException(frame_sequence_detail::kNamesEmpty);
}

template <class F>
size_t FrameSequence<F>::NextNameIndex(const wxArrayString& names) const {
  CheckNames(names);
  // The next name to read is the one after the frames already held: with 3 names and 3 frames, all
  // are read and the call throws.
  if (m_frameCount >= names.size()) throw qub::InternalException("ReadSequence(): all names have been read.");
  return m_frameCount;
}

template <class F>
void FrameSequence<F>::AdoptFirstFrame(std::unique_ptr<Frame> frame, const wxString& name) {
  // Reserving first means the push_back below does not reallocate on an empty sequence. The
  // frame's offset, resolution and size become the sequence's own.
  m_frames.reserve(1);
  m_names.Add(name);
  m_offset = frame->GetOffset();
  m_resolution = frame->GetResolution();
  m_size = frame->GetSize();
  m_frames.push_back(frame.release());
  // Set to 1, not incremented.
  m_frameCount = 1;
}

template <class F>
void FrameSequence<F>::AppendFrame(std::unique_ptr<Frame> frame, const wxString& name) {
  // Room is reserved before the name is added, so the push_back, which takes the frame from
  // release(), does not reallocate.
  m_frames.reserve(m_frames.size() + 1);
  m_names.Add(name);
  m_frames.push_back(frame.release());
  ++m_frameCount;
}

template <class F>
void FrameSequence<F>::CheckSaveRange(int first, int last) const {
  // Checks in order: range order, consistency, then bounds; with 10 frames, (2, 9) passes and (2,
  // 10) throws.
  if (last < first) throw qub::InternalException("SaveSequence(): StopIndex cannot be smaller than StartIndex!");
  if (TestConsistency() != 0) throw qub::InternalException("SaveSequence(): The image is not consistent!");
  if (first < 0 || static_cast<size_t>(last) >= m_frameCount)
    throw qub::InternalException("SaveSequence(): StartIndex and StopIndex must lie within the frames!");
}

template <class F>
wxString FrameSequence<F>::SaveFileName(const char* prefix, int digits, const char* suffix, int index) {
  // Builds the name from prefix, digit count, suffix and index, then logs it after "Saving: " and
  // returns it.
  const wxString name = SequenceFileName(prefix, digits, suffix, index);
  LogFileStep("Saving: ", name);
  return name;
}

}  // namespace hyx
