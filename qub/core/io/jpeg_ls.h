#pragma once
// One JPEG-LS code stream held in memory (a compressed DICOM frame), decoded through CharLS
// straight into the caller's memory; never installed. CharLS keeps no global state, so several
// streams may be decoded at once.
#include <cstddef>
#include <string>

namespace qub::detail {

// Decodes one code stream into dst: width x height pixels of `components` interleaved samples,
// each a byte (sampleBytes 1) or a 16-bit word in host order (sampleBytes 2). The frame must be
// exactly that large, with that many components and a precision that fits the sample. Rows are
// written as they are decoded, so a damaged stream has touched only the rows before its damage.
// Returns "" once every sample is written, else why the stream cannot be decoded (CharLS's
// reason, or how its frame disagrees).
std::string DecodeJpegLs(const unsigned char* data, size_t size, unsigned width, unsigned height, unsigned components,
                         unsigned sampleBytes, void* dst);

}  // namespace qub::detail
