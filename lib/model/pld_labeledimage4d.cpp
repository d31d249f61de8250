#include "model/pld_labeledimage4d.h"

#include "model/label_table.h"
#include "model/sequence_io.h"

#include <qub/exceptions.h>

#include <type_traits>
#include <utility>

namespace hyx {

namespace {

const char* const kNoFile = "no file specified";
const char* const kNamesEmpty = "ReadSequence(): array Names cannot be empty!";

bool SameGeometry(const qub::Vector3d<float>& o1, const qub::Resolution& r1, const qub::Vector3d<size_t>& s1,
                  const qub::Vector3d<float>& o2, const qub::Resolution& r2, const qub::Vector3d<size_t>& s2) {
  return o1 == o2 && r1.GetRes() == r2.GetRes() && s1 == s2;
}

}  // namespace

template <class L, class O>
LabeledImage4d<L, O>::LabeledImage4d(const LabeledImage4d& source)
    : LabeledImage4d(source.m_findComponents, &source.m_offset, &source.m_resolution, source.m_timeStep) {
  // Delegation makes this object complete: a failed frame copy is cleaned up by the destructor.
  m_size = source.m_size;
  m_frameCount = source.m_frameCount;
  m_names = source.m_names;
  m_frames.reserve(source.m_frames.size());
  for (const Frame* f : source.m_frames) m_frames.push_back(f ? new Frame(*f) : nullptr);
}

template <class L, class O>
LabeledImage4d<L, O>& LabeledImage4d<L, O>::operator=(const LabeledImage4d& source) {
  if (this == &source) return *this;
  LabeledImage4d copy(source);
  std::swap(m_offset, copy.m_offset);
  std::swap(m_resolution, copy.m_resolution);
  std::swap(m_size, copy.m_size);
  std::swap(m_frameCount, copy.m_frameCount);
  std::swap(m_timeStep, copy.m_timeStep);
  m_frames.swap(copy.m_frames);
  m_names.swap(copy.m_names);
  std::swap(m_findComponents, copy.m_findComponents);
  return *this;
}

template <class L, class O>
LabeledImage4d<L, O>::~LabeledImage4d() {
  DestroyData();
}

template <class L, class O>
void LabeledImage4d<L, O>::ClearFrames() {
  for (Frame* f : m_frames) delete f;
  m_frames.clear();
}

template <class L, class O>
void LabeledImage4d<L, O>::DestroyData() {
  m_size = qub::Vector3d<size_t>(0, 0, 0);
  ClearFrames();
  m_frameCount = 0;
  m_names.Clear();
}

template <class L, class O>
void LabeledImage4d<L, O>::DisposeData() {
  m_size = qub::Vector3d<size_t>(0, 0, 0);
  for (Frame* f : m_frames)
    if (f) f->DisposeData();
}

template <class L, class O>
int LabeledImage4d<L, O>::TestConsistency() const {
  if (m_frameCount != m_frames.size() || m_frameCount != m_names.size()) return 1;
  for (const Frame* f : m_frames) {
    if (!f || f->GetSize() != m_size) return 2;
    if (f->GetOffset() != m_offset) return 3;
    if (f->GetResolution().GetRes() != m_resolution.GetRes()) return 4;
  }
  return 0;
}

template <class L, class O>
void LabeledImage4d<L, O>::SetOffset(const qub::Vector3d<float>& offset) {
  m_offset = offset;
  for (Frame* f : m_frames)
    if (f) f->SetOffset(offset);
}

template <class L, class O>
void LabeledImage4d<L, O>::SetResolution(const qub::Resolution& resolution) {
  m_resolution = resolution;
  for (Frame* f : m_frames)
    if (f) f->SetResolution(resolution);
}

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
      FillLabelsFromValues<L, O>(*frame, *frame);
      return frame;
    }
  }
  qub::Image3d<O> read;
  read.ReadImage(narrow.c_str(), nullptr, false, -1, nullptr, nullptr);
  check(read);
  return std::unique_ptr<Frame>(CreateRegions(read, qub::nb3D_6));
}

template <class L, class O>
template <class T>
void LabeledImage4d<L, O>::ReadSequence(const wxArrayString& Names, const Image4d<T>* const reference) {
  ReadSequence_First(Names, reference);
  while (m_frameCount < Names.size()) ReadSequence_Next(Names);
}

template <class L, class O>
template <class T>
void LabeledImage4d<L, O>::ReadSequence_First(const wxArrayString& Names, const Image4d<T>* const reference) {
  if (Names.empty()) throw qub::InternalException(kNamesEmpty);
  DestroyData();
  LogFileStep("L_Reading: ", Names[0]);
  std::unique_ptr<Frame> frame = ReadLabelFrame(Names[0], [reference](const qub::Image3d<O>& read) {
    if (reference && !SameGeometry(read.GetOffset(), read.GetResolution(), read.GetSize(), reference->GetOffset(),
                                   reference->GetResolution(), reference->GetSize()))
      throw qub::InternalException("ReadSequence(): The frame metadata differs from the reference metadata!");
  });
  m_offset = frame->GetOffset();
  m_resolution = frame->GetResolution();
  m_size = frame->GetSize();
  m_names.Add(Names[0]);
  m_frames.push_back(frame.get());
  frame.release();
  m_frameCount = 1;
}

template <class L, class O>
void LabeledImage4d<L, O>::ReadSequence_Next(const wxArrayString& Names) {
  if (Names.empty()) throw qub::InternalException(kNamesEmpty);
  const size_t k = m_frameCount;
  if (k >= Names.size()) throw qub::InternalException("ReadSequence(): all names have been read.");
  LogFileStep("L_Reading: ", Names[k]);
  std::unique_ptr<Frame> frame = ReadLabelFrame(Names[k], [this](const qub::Image3d<O>& read) {
    if (!SameGeometry(read.GetOffset(), read.GetResolution(), read.GetSize(), m_offset, m_resolution, m_size))
      throw qub::InternalException("ReadSequence(): The frame metadata differs from the sequence metadata!");
  });
  m_names.Add(Names[k]);
  m_frames.push_back(frame.get());
  frame.release();
  ++m_frameCount;
}

template <class L, class O>
void LabeledImage4d<L, O>::MakeRoom(size_t x, size_t y, size_t z, size_t t) {
  m_names.Clear();
  for (size_t i = 0; i < m_frames.size() && i < t; ++i) {
    if (!m_frames[i]) m_frames[i] = new Frame();
    m_frames[i]->MakeRoom(x, y, z);
    // The old table describes labels that are gone.
    m_frames[i]->GetComponents().clear();
    m_frames[i]->SetOffset(m_offset);
    m_frames[i]->SetResolution(m_resolution);
    m_names.Add(kNoFile);
  }
  while (m_frames.size() < t) {
    auto f = std::make_unique<Frame>();
    f->MakeRoom(x, y, z);
    f->SetOffset(m_offset);
    f->SetResolution(m_resolution);
    m_frames.push_back(f.get());
    f.release();
    m_names.Add(kNoFile);
  }
  if (m_frames.size() > t) {
    for (size_t i = t; i < m_frames.size(); ++i) delete m_frames[i];
    m_frames.resize(t);
  }
  m_size = qub::Vector3d<size_t>(x, y, z);
  m_frameCount = t;
}

template <class L, class O>
void LabeledImage4d<L, O>::RemoveFrame(int t) {
  if (m_frameCount != m_frames.size() || m_frameCount != m_names.size())
    throw qub::InternalException("InsertFrame(): Image4d metadata is not consistent.");
  if (t < 0 || static_cast<size_t>(t) >= m_frameCount)
    throw qub::InternalException("InsertFrame(): Incorrect value of the time parameter.");
  delete m_frames[static_cast<size_t>(t)];
  m_frames.erase(m_frames.begin() + t);
  m_names.RemoveAt(static_cast<size_t>(t));
  --m_frameCount;
}

template <class L, class O>
void LabeledImage4d<L, O>::SaveSequence(const char* prefix, int digits, const char* suffix, int StartIndex,
                                        int StopIndex) const {
  if (StopIndex < StartIndex)
    throw qub::InternalException("SaveSequence(): StopIndex cannot be smaller than StartIndex!");
  if (TestConsistency() != 0) throw qub::InternalException("SaveSequence(): The image is not consistent!");
  if (StartIndex < 0 || static_cast<size_t>(StopIndex) >= m_frameCount)
    throw qub::InternalException("SaveSequence(): StartIndex and StopIndex must lie within the frames!");
  for (int i = StartIndex;; ++i) {
    const wxString name = SequenceFileName(prefix, digits, suffix, i);
    LogFileStep("Saving: ", name);
    m_frames[static_cast<size_t>(i)]->SaveImage(FileNameArg(name).c_str(), qub::FF_QUB);
    if (i == StopIndex) break;
  }
}

#define HYX_INSTANTIATE_READ(T, O)                                                                                 \
  template void LabeledImage4d<unsigned short, O>::ReadSequence<T>(const wxArrayString&, const Image4d<T>* const); \
  template void LabeledImage4d<unsigned short, O>::ReadSequence_First<T>(const wxArrayString&, const Image4d<T>* const);
#define HYX_INSTANTIATE_LABELED(O)                  \
  template class LabeledImage4d<unsigned short, O>; \
  HYX_FOR_EACH_REFERENCE_TYPE(HYX_INSTANTIATE_READ, O)
HYX_FOR_EACH_LABEL_FILE_TYPE(HYX_INSTANTIATE_LABELED)
#undef HYX_INSTANTIATE_LABELED
#undef HYX_INSTANTIATE_READ

}  // namespace hyx
