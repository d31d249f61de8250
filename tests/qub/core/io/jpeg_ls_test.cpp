// JPEG-LS code streams made by CharLS's encoder decode to their samples in the caller's layout;
// streams of another frame, or damaged, are refused with a reason and write no further.
#include "io/jpeg_ls.h"

#include "jpeg_ls_encoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using charls::interleave_mode;
using jlstest::Bytes;
using qub::detail::DecodeJpegLs;

// Noisy samples below 2^bits, by pixel.
std::vector<std::uint16_t> Samples(size_t n, unsigned bits, unsigned seed) {
  // A linear congruential generator seeded per call, so the samples are the same on every run.
  std::vector<std::uint16_t> v(n);
  std::uint32_t r = seed;
  for (size_t i = 0; i < n; ++i) {
    r = r * 1664525u + 1013904223u;
    // A ramp of step 37 plus noise from 0 to 31, taken from the generator's top 5 bits, then
    // masked to the given bits.
    v[i] = static_cast<std::uint16_t>(((i * 37) + (r >> 27)) & ((1u << bits) - 1));
  }
  return v;
}

// The samples as the encoder takes them: bytes up to 8 bits, else words; by component for
// interleave none.
Bytes Stored(const std::vector<std::uint16_t>& v, unsigned components, unsigned bits, interleave_mode mode) {
  // For interleave none, component c of pixel p goes to plane position c * pixels + p. With 3
  // components and 851 pixels, i = 4 (pixel 1, component 1) lands at 852. Line and sample modes
  // keep the pixel-interleaved order.
  const size_t pixels = v.size() / components;
  // Words are copied in native byte order.
  const size_t width = bits <= 8 ? 1 : 2;
  Bytes out(v.size() * width);
  for (size_t i = 0; i < v.size(); ++i) {
    const size_t at = mode == interleave_mode::none ? (i % components) * pixels + i / components : i;
    if (width == 1)
      out[at] = static_cast<unsigned char>(v[i]);
    else
      std::memcpy(out.data() + 2 * at, &v[i], 2);
  }
  return out;
}

// DecodeJpegLs returns an empty string on success. Otherwise it returns the reason for refusing
// the stream.
TEST(JpegLs, EncodedFramesDecodeIntoInterleavedSamples) {
  struct Case {
    const char* what;
    unsigned components, bits, sampleBytes;
    interleave_mode mode;
    int nearLossless;
  };
  const Case cases[] = {
      {"gray 8-bit", 1, 8, 1, interleave_mode::none, 0},
      {"gray 12-bit", 1, 12, 2, interleave_mode::none, 0},
      {"gray 16-bit", 1, 16, 2, interleave_mode::none, 0},
      {"gray 8-bit into 16-bit samples", 1, 8, 2, interleave_mode::none, 0},
      {"RGB coded by planes", 3, 8, 1, interleave_mode::none, 0},
      {"RGB coded by lines", 3, 8, 1, interleave_mode::line, 0},
      {"RGB coded by pixels", 3, 8, 1, interleave_mode::sample, 0},
      {"RGB coded by planes into 16-bit samples", 3, 8, 2, interleave_mode::none, 0},
      {"gray 16-bit near-lossless", 1, 16, 2, interleave_mode::none, 3},
      {"RGB near-lossless by planes", 3, 8, 1, interleave_mode::none, 2},
  };
  constexpr unsigned kW = 37, kH = 23;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The seed comes from the component count and bit depth, so the cases get different noise.
    const std::vector<std::uint16_t> want = Samples(size_t(kW) * kH * c.components, c.bits, c.components + c.bits);
    const Bytes stream = jlstest::Encode(Stored(want, c.components, c.bits, c.mode), kW, kH, c.components, c.bits,
                                         c.mode, c.nearLossless);
    // The output is prefilled with 0xab, so unwritten samples show as errors.
    std::vector<unsigned char> out(want.size() * c.sampleBytes, 0xab);
    ASSERT_EQ(DecodeJpegLs(stream.data(), stream.size(), kW, kH, c.components, c.sampleBytes, out.data()), "");
    // The largest absolute sample error must stay within the near-lossless bound. A bound of 0
    // demands exact samples.
    int worst = 0;
    for (size_t i = 0; i < want.size(); ++i) {
      // With byte output a sample is the byte itself. With words it is read back in native byte
      // order.
      std::uint16_t got = out[i];
      if (c.sampleBytes == 2) std::memcpy(&got, out.data() + 2 * i, 2);
      worst = std::max(worst, std::abs(int(got) - int(want[i])));
    }
    EXPECT_LE(worst, c.nearLossless);
  }
}

// One 64 x 48 stream of 12-bit gray is decoded with other frame parameters, or after being cut or
// overwritten with an end marker.
TEST(JpegLs, OtherFramesAndDamagedStreamsAreRefusedWithAReason) {
  constexpr unsigned kW = 64, kH = 48;
  const std::vector<std::uint16_t> samples = Samples(size_t(kW) * kH, 12, 5);
  const Bytes stream = jlstest::Encode(samples, kW, kH, 1, 12);
  Bytes cut(stream.begin(), stream.begin() + std::ptrdiff_t(stream.size() / 2));
  Bytes cutEnded = cut;
  cutEnded.insert(cutEnded.end(), {0xff, 0xd9});
  Bytes marker = stream;
  // An end marker is written into the middle of the coded data.
  marker[marker.size() / 2] = 0xff;
  marker[marker.size() / 2 + 1] = 0xd9;
  struct Case {
    const char* what;
    Bytes stream;
    unsigned width, height, components, sampleBytes;
    const char* says;
  };
  const Case cases[] = {
      {"another width", stream, kW + 1, kH, 1, 2, "the frame is 64 x 48 pixels; 65 x 48 expected"},
      {"another height", stream, kW, kH - 1, 1, 2, "the frame is 64 x 48 pixels; 64 x 47 expected"},
      {"another component count", stream, kW, kH, 3, 2, "the frame has 1 components; 3 expected"},
      {"12-bit samples into bytes", stream, kW, kH, 1, 1, "the frame has samples of 12 bits; at most 8 fit"},
      {"cut in half", cut, kW, kH, 1, 2, "the code stream has no end marker (FFD9)"},
      {"cut in half, then an end marker", cutEnded, kW, kH, 1, 2, ""},
      {"an end marker halfway", marker, kW, kH, 1, 2, ""},
      {"no code stream", Bytes(100, 0x42), kW, kH, 1, 2, "no end marker"},
      {"nothing", Bytes(), kW, kH, 1, 2, "the code stream has no end marker"},
      {"an end marker alone", {0xff, 0xd9}, kW, kH, 1, 2, ""},
  };
  // An empty "says" matches any message, so those cases only require that the stream be refused.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<unsigned char> out(size_t(c.width) * c.height * c.components * c.sampleBytes);
    const std::string why =
        DecodeJpegLs(c.stream.data(), c.stream.size(), c.width, c.height, c.components, c.sampleBytes, out.data());
    EXPECT_NE(why, "");  // CharLS's own words where the frame agrees
    EXPECT_THAT(why, ::testing::HasSubstr(c.says));
  }
}

// Flat frames exactly one and two run segments (2^15 samples) wide, the wider one more than a
// frame header's 16 bits hold (its width comes in a segment of its own), in the few bytes their
// rows take.
TEST(JpegLs, FlatFramesOfWholeRunSegmentsDecode) {
  // Every sample is 0, so after the first row each row is coded as runs alone.
  constexpr unsigned kH = 256;
  for (const unsigned width : {32768u, 65536u}) {
    SCOPED_TRACE(width);
    const std::vector<unsigned char> flat(size_t(width) * kH, 0);  // the first row's too
    const Bytes stream = jlstest::Encode(flat, width, kH, 1, 8);
    // The bound allows roughly one bit per whole run segment per row, plus a sixteenth, plus 64
    // bytes. For width 32768 that is 256 / 8 * 17 / 16 + 64 = 98 bytes. For 65536 it is 132 bytes.
    EXPECT_LT(stream.size(), kH * (width / 32768) / 8 * 17 / 16 + 64);
    std::vector<unsigned char> out(flat.size(), 0xab);
    ASSERT_EQ(DecodeJpegLs(stream.data(), stream.size(), width, kH, 1, 1, out.data()), "");
    EXPECT_TRUE(out == flat);
  }
}

// Rows are written as they are decoded: a stream cut short has not touched the rows past its end.
TEST(JpegLs, ADamagedStreamWritesNoRowPastItsDamage) {
  // Random bytes do not compress much, so a quarter of the stream reaches well short of the
  // frame's last rows.
  constexpr unsigned kW = 128, kH = 128;
  std::vector<unsigned char> samples(size_t(kW) * kH);
  std::uint32_t r = 9;
  for (unsigned char& s : samples) s = static_cast<unsigned char>((r = r * 1664525u + 1013904223u) >> 24);
  const Bytes stream = jlstest::Encode(samples, kW, kH, 1, 8);
  // The stream is cut to a quarter, with an end marker after it, so the decoder fails inside the
  // data rather than finding no end marker.
  Bytes cut(stream.begin(), stream.begin() + std::ptrdiff_t(stream.size() / 4));
  cut.insert(cut.end(), {0xff, 0xd9});
  std::vector<unsigned char> out(samples.size(), 0xab);
  EXPECT_NE(DecodeJpegLs(cut.data(), cut.size(), kW, kH, 1, 1, out.data()), "");
  // This counts the bytes from the end that still hold the 0xab fill. A decoded sample that
  // happens to equal 0xab can only shorten the count.
  const size_t untouched =
      size_t(std::find_if(out.rbegin(), out.rend(), [](unsigned char b) { return b != 0xab; }) - out.rbegin());
  EXPECT_GT(untouched, out.size() / 2) << "bytes at the end still as they were";
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + kW, samples.begin())) << "the first row is decoded";
}

}  // namespace
