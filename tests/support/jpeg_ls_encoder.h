#pragma once
// JPEG-LS code streams made with CharLS's encoder, for tests and benchmarks.
#include <charls/charls.h>

#include <cstdint>
#include <vector>

namespace jlstest {

using Bytes = std::vector<unsigned char>;

// Codes width x height pixels of `components` samples of `bits` bits each, held as bytes or (above
// 8 bits) 16-bit words in host order: by pixel, or component after component where mode is none.
inline Bytes Encode(const void* samples, size_t bytes, unsigned width, unsigned height, unsigned components,
                    unsigned bits, charls::interleave_mode mode = charls::interleave_mode::none, int nearLossless = 0) {
  charls::jpegls_encoder encoder;
  encoder.frame_info({width, height, std::int32_t(bits), std::int32_t(components)})
      .interleave_mode(components > 1 ? mode : charls::interleave_mode::none)
      .near_lossless(nearLossless);
  Bytes out(encoder.estimated_destination_size() + bytes);  // the estimate is short for noise
  encoder.destination(out);
  out.resize(encoder.encode(samples, bytes));
  return out;
}

template <class T>
Bytes Encode(const std::vector<T>& samples, unsigned width, unsigned height, unsigned components, unsigned bits,
             charls::interleave_mode mode = charls::interleave_mode::none, int nearLossless = 0) {
  return Encode(samples.data(), samples.size() * sizeof(T), width, height, components, bits, mode, nearLossless);
}

}  // namespace jlstest
