#pragma once
// Shared body of the reader fuzz targets. Each target opens the input with one backend, reads
// the voxels in the type the header claims and runs the geometry code on the result, so that
// sizes and geometry from hostile files reach CopyToImage and the projections as well.
//
// Built as a libFuzzer target, QUB_FUZZ_TARGET(Name) is LLVMFuzzerTestOneInput; built into the
// test program (QUB_FUZZ_REPLAY), it is qub::fuzz::Name so that all targets live side by side.
#include "io/backend.h"
#include "io/io_util.h"

#include <qub/autofocus.h>
#include <qub/copy_to_image.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>

#ifdef QUB_FUZZ_REPLAY
#define QUB_FUZZ_TARGET(NAME) int qub::fuzz::NAME(const std::uint8_t* data, size_t size)
#else
#define QUB_FUZZ_TARGET(NAME)                          \
  extern "C" int LLVMFuzzerInitialize(int*, char***) { \
    qub::fuzz::LimitMemory();                          \
    return 0;                                          \
  }                                                    \
  extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
#endif

namespace qub::fuzz {

// Inputs are small; with this budget any allocation beyond libFuzzer's malloc limit is a hole in
// our size checks, not a large image.
constexpr std::uint64_t kFuzzBudget = 64u << 20;
inline void LimitMemory() { detail::SetMemoryBudgetForTest(kFuzzBudget); }

using OpenFn = std::unique_ptr<detail::FormatReader> (*)(const detail::Source&);

template <class T>
constexpr bool kHasProjections =
    std::is_same_v<T, unsigned char> || std::is_same_v<T, unsigned short> || std::is_same_v<T, int> ||
    std::is_same_v<T, float> || std::is_same_v<T, RGB_generic<unsigned char>> ||
    std::is_same_v<T, RGB_generic<unsigned short>>;
template <class T>
constexpr bool kHasCopy = kHasProjections<T> || std::is_same_v<T, std::complex<float>>;

template <class T>
void ReadAndUse(detail::FormatReader& reader) {
  const detail::ImageHeader& h = reader.Header();
  Image3d<T> img(&h.offset, &h.res);
  // No size check of our own here: the backend must have refused what does not fit.
  img.MakeRoom(h.size.x, h.size.y, h.size.z);
  reader.ReadVoxels(img.GetFirstVoxelAddr(), img.GetNumVoxels() * sizeof(T));
  if constexpr (kHasProjections<T>) {
    Image3d<T> out;
    Get_AF_XY(img, out);
    Get_AF_XZ(img, out);
    Get_AF_YZ(img, out);
  }
  if constexpr (kHasCopy<T>) {
    const Vector3d<float> offset(h.offset.x + 0.5f, h.offset.y - 1.f, h.offset.z);
    const Resolution res(Vector3d<float>(h.res.GetRes().x * 0.7f, h.res.GetRes().y * 1.3f, h.res.GetRes().z));
    Image3d<T> target(&offset, &res);
    target.MakeRoom(23, 17, 1);
    CopyToImage(img, target);
  }
}

inline void Dispatch(detail::FormatReader& reader) {
  switch (reader.Header().type) {
    case VT_BINARY:
      return ReadAndUse<bool>(reader);
    case VT_GRAY8:
      return ReadAndUse<unsigned char>(reader);
    case VT_GRAY16:
      return ReadAndUse<unsigned short>(reader);
    case VT_INT32:
      return ReadAndUse<int>(reader);
    case VT_RGB8:
      return ReadAndUse<RGB_generic<unsigned char>>(reader);
    case VT_RGB16:
      return ReadAndUse<RGB_generic<unsigned short>>(reader);
    case VT_FLOAT:
      return ReadAndUse<float>(reader);
    case VT_DOUBLE:
      return ReadAndUse<double>(reader);
    case VT_COMPLEX_FLOAT:
      return ReadAndUse<std::complex<float>>(reader);
    case VT_COMPLEX_DOUBLE:
      return ReadAndUse<std::complex<double>>(reader);
    case VT_UINT64:
      return ReadAndUse<std::uint64_t>(reader);
    case VT_UNKNOWN:
      return;
  }
}

// What the last input came to, for the replay test: the header of a file read to the end, or
// the message of the exception that refused it.
struct Outcome {
  bool read = false;
  ImgVoxelType type = VT_UNKNOWN;
  Vector3d<size_t> size;
  std::string refusal;
};
inline Outcome& LastOutcome() {
  static Outcome outcome;
  return outcome;
}

// Opens, reads and uses one input; a LibException is a refusal, recorded with its message.
inline void RunOne(OpenFn open, const detail::Source& src) {
  LastOutcome() = Outcome();
  try {
    std::unique_ptr<detail::FormatReader> reader = open(src);
    Dispatch(*reader);
    LastOutcome().read = true;
    LastOutcome().type = reader->Header().type;
    LastOutcome().size = reader->Header().size;
  } catch (const LibException& e) {
    LastOutcome().refusal = *e.what() ? e.what() : "(no message)";
  }
}

// Every failure must be a LibException; anything else escaping a reader is a bug and aborts.
inline int Run(OpenFn open, const std::uint8_t* data, size_t size, const char* name) {
  if (size == 0) return 0;  // an empty buffer means "read the file" to the backends
  detail::Source src;
  src.name = name;
  src.data = data;
  src.size = size;
  try {
    RunOne(open, src);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: unexpected exception: %s\n", name, e.what());
    std::abort();
  }
  return 0;
}

// The targets, under their replay names.
int Qub(const std::uint8_t* data, size_t size);
int Tga(const std::uint8_t* data, size_t size);
int Tiff(const std::uint8_t* data, size_t size);
int Png(const std::uint8_t* data, size_t size);
int Jpeg(const std::uint8_t* data, size_t size);
int JpegLossless(const std::uint8_t* data, size_t size);
int Dicom(const std::uint8_t* data, size_t size);
int Hdf5(const std::uint8_t* data, size_t size);
int Ics(const std::uint8_t* data, size_t size);
int Sniff(const std::uint8_t* data, size_t size);

}  // namespace qub::fuzz
