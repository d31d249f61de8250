// Format detection and dispatch over every reader. The first byte picks the name's extension,
// which decides for contents without a signature (TGA, DICOM without preamble, HDF5).
#include "fuzz_common.h"

namespace {
std::unique_ptr<qub::detail::FormatReader> OpenAny(const qub::detail::Source& src) {
  return qub::detail::OpenReader(src, qub::FF_AUTO);
}
}  // namespace

QUB_FUZZ_TARGET(Sniff) {
  static const char* const kNames[] = {"fuzz.tga", "fuzz.dcm", "fuzz.h5", "fuzz.bin", "fuzz.png", "fuzz.tif"};
  if (size < 2) return 0;
  return qub::fuzz::Run(OpenAny, data + 1, size - 1, kNames[data[0] % 6]);
}
