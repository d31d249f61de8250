#include "io/jpeg_ls.h"

#include <charls/charls.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace qub::detail {
namespace {

struct DestroyDecoder {
  void operator()(charls_jpegls_decoder* d) const { charls_jpegls_decoder_destroy(d); }
};

std::string Reason(charls::jpegls_errc e) {
  const char* text = charls_get_error_message(e);
  return text && *text ? text : "JPEG-LS error " + std::to_string(int(e));
}

}  // namespace

std::string DecodeJpegLs(const unsigned char* data, size_t size, unsigned width, unsigned height, unsigned components,
                         unsigned sampleBytes, void* dst) {
  using charls::jpegls_errc;
  // This CharLS, run out of data inside a scan, counts bits up to 2^32 before it gives up (many
  // seconds); a marker where the data end stops it at once.
  size_t end = size;
  while (end > 0 && data[end - 1] == 0) --end;
  if (end < 2 || data[end - 2] != 0xff || data[end - 1] != 0xd9) return "the code stream has no end marker (FFD9)";
  const std::unique_ptr<charls_jpegls_decoder, DestroyDecoder> decoder(charls_jpegls_decoder_create());
  if (!decoder) return "no memory for a JPEG-LS decoder";
  charls_jpegls_decoder* d = decoder.get();
  jpegls_errc e = charls_jpegls_decoder_set_source_buffer(d, data, size);
  if (e == jpegls_errc::success) e = charls_jpegls_decoder_read_header(d);
  charls_frame_info frame{};
  if (e == jpegls_errc::success) e = charls_jpegls_decoder_get_frame_info(d, &frame);
  charls::interleave_mode interleave = charls::interleave_mode::none;
  if (e == jpegls_errc::success) e = charls_jpegls_decoder_get_interleave_mode(d, &interleave);
  if (e != jpegls_errc::success) return Reason(e);
  if (frame.width != width || frame.height != height)
    return "the frame is " + std::to_string(frame.width) + " x " + std::to_string(frame.height) + " pixels; " +
           std::to_string(width) + " x " + std::to_string(height) + " expected";
  if (frame.component_count != std::int32_t(components))
    return "the frame has " + std::to_string(frame.component_count) + " components; " + std::to_string(components) +
           " expected";
  if (frame.bits_per_sample < 2 || frame.bits_per_sample > std::int32_t(8 * sampleBytes))
    return "the frame has samples of " + std::to_string(frame.bits_per_sample) + " bits; at most " +
           std::to_string(8 * sampleBytes) + " fit";

  // CharLS writes samples of up to 8 bits as bytes, and the components of a frame coded one
  // after another as planes: those land in the frame's place first and are then spread out.
  const size_t pixels = size_t(width) * height, samples = pixels * components;
  const bool narrow = frame.bits_per_sample <= 8 && sampleBytes == 2;
  const bool planar = components > 1 && interleave == charls::interleave_mode::none;
  const size_t decodedBytes = samples * (frame.bits_per_sample <= 8 ? 1 : 2);
  std::unique_ptr<unsigned char[]> planes;
  unsigned char* out = static_cast<unsigned char*>(dst);
  if (planar) {
    planes.reset(new (std::nothrow) unsigned char[decodedBytes]);
    if (!planes) return "no memory for the frame's planes";
    out = planes.get();
  }
  e = charls_jpegls_decoder_decode_to_buffer(d, out, decodedBytes, 0);
  if (e != jpegls_errc::success) return Reason(e);
  if (planar) {
    const unsigned char* p = planes.get();
    if (decodedBytes == samples) {
      auto* o = static_cast<unsigned char*>(dst);
      for (size_t i = 0; i < pixels; ++i)
        for (unsigned c = 0; c < components; ++c) o[i * components + c] = p[c * pixels + i];
    } else {
      auto* o = static_cast<std::uint16_t*>(dst);
      const auto* w = reinterpret_cast<const std::uint16_t*>(p);
      for (size_t i = 0; i < pixels; ++i)
        for (unsigned c = 0; c < components; ++c) o[i * components + c] = w[c * pixels + i];
    }
  }
  if (narrow) {  // from the end backwards, so that no byte is overwritten before it is read
    auto* o = static_cast<std::uint16_t*>(dst);
    const auto* b = static_cast<const unsigned char*>(dst);
    for (size_t i = samples; i-- > 0;) o[i] = b[i];
  }
  return std::string();
}

}  // namespace qub::detail
