#pragma once
// One 8-bit JPEG code stream held in memory (a compressed DICOM frame), decoded through libjpeg
// with the same error handling as JPEG files; never installed.
#include <cstddef>
#include <string>

namespace qub::detail {

// Decodes into dst (width x height x components bytes, interleaved). components is 1 or 3; with
// 3, ycc says the stream holds YCbCr (converted to RGB) rather than RGB as is. Any damage, a
// different size or precision, or a warning of libjpeg is an IOException naming the file.
void DecodeJpegFrame(const std::string& name, const unsigned char* data, size_t size, unsigned width, unsigned height,
                     int components, bool ycc, unsigned char* dst);

}  // namespace qub::detail
