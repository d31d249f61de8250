#pragma once
// Lossless JPEG (Huffman-coded, predictive: frame header SOF3) held in memory, decoded by our own
// code; never installed. The DICOM reader's compressed 16-bit frames are mostly of this kind, and
// the system's libjpeg does not decode it. Every length, count and table is checked against the
// bytes that are there before it is used: damage is an IOException, never a read outside the
// stream or a write outside the frame.
#include <cstddef>
#include <string>

namespace qub::detail {

// What a code stream's frame header says.
struct LosslessJpegFrame {
  unsigned width = 0, height = 0, components = 0, precision = 0;
};

// The frame header of a lossless code stream. IOException "<name>: <what> ..." when the stream
// has none before its first scan, or codes its frame in another JPEG process.
LosslessJpegFrame ReadLosslessJpegFrame(const std::string& name, const std::string& what, const unsigned char* data,
                                        size_t size);

// Walks one code stream as DecodeLosslessJpeg would and refuses it for the same faults of its
// frame, tables and scan headers, without decoding: also when a scan's entropy-coded data are too
// short for its samples. Fast next to decoding, so that all frames of a file can be checked
// before the first one is decoded.
void CheckLosslessJpeg(const std::string& name, const std::string& what, const unsigned char* data, size_t size,
                       unsigned width, unsigned height, unsigned components, unsigned sampleBytes);

// Decodes one code stream into dst: width x height pixels of `components` interleaved samples,
// each a byte (sampleBytes 1) or a 16-bit word in host order (sampleBytes 2). The frame must be
// exactly that large, with that many components and a precision that fits the sample. `what`
// names the stream in messages ("JPEG lossless frame 3"). Safe to run on several streams at once.
void DecodeLosslessJpeg(const std::string& name, const std::string& what, const unsigned char* data, size_t size,
                        unsigned width, unsigned height, unsigned components, unsigned sampleBytes, void* dst);

}  // namespace qub::detail
