// The lossless JPEG decoder against the test encoder: every predictor, precision, component
// layout and restart interval bit-exactly; damaged and unsupported streams refused by message,
// and any cut or changed byte either decoded or refused (never a read outside the stream).
#include "io/jpeg_lossless.h"

#include "io_test_util.h"
#include "lossless_jpeg_encoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

using losslesstest::Bytes;
using losslesstest::Options;
using qubtest::IOError;

// Smooth ramps, noise, and the extremes: 0 as the very first sample (a difference of -2^(P-1)
// from the initial prediction), the maximum beside it.
std::vector<std::uint16_t> Samples(unsigned w, unsigned h, unsigned components, unsigned precision,
                                   unsigned pointTransform, unsigned seed) {
  // A fixed seed per call makes the noise repeatable, so a failure shows the same samples on every
  // run.
  std::mt19937 rng(seed);
  const unsigned max = (1u << precision) - 1;
  std::vector<std::uint16_t> v(size_t(w) * h * components);
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x)
      for (unsigned c = 0; c < components; ++c) {
        // Samples are stored by pixel with components innermost: component c of pixel (x, y) sits
        // at ((y * w + x) * components + c).
        const size_t i = (size_t(y) * w + x) * components + c;
        // A ramp across the frame, with components 1000 apart so they differ. For example, with 8
        // bits and x = 5, y = 2, c = 0 the sample is (185 + 22) % 256 = 207.
        unsigned s = (x * 37 + y * 11 + c * 1000) % (max + 1);
        // Every third diagonal is replaced by noise, which gives the predictors large,
        // unpredictable differences as well as small ones.
        if ((x + y) % 3 == 0) s = rng() & max;
        v[i] = static_cast<std::uint16_t>(s);
      }
  // Sample 0 of component 0 is 0, and the sample right after it in the same row is the maximum.
  // Later, the very last sample is the maximum too.
  v[0] = 0;
  v[components] = static_cast<std::uint16_t>(max);
  v[v.size() - 1] = static_cast<std::uint16_t>(max);
  // Shifting right and then left clears the low pointTransform bits, so the samples are ones a
  // point transform can carry exactly. With a transform of 3, a sample of 13 becomes 8.
  for (std::uint16_t& s : v) s = static_cast<std::uint16_t>(s >> pointTransform << pointTransform);
  return v;
}

// T sets the output sample width through sizeof(T), so one helper covers decoding into bytes and
// into 16-bit words.
template <class T>
std::vector<std::uint16_t> Decode(const Bytes& stream, unsigned w, unsigned h, unsigned components) {
  // The output is prefilled with 0x5a, so any sample the decoder skips stays 0x5a and shows as a
  // mismatch.
  std::vector<T> out(size_t(w) * h * components, T(0x5a));
  qub::detail::DecodeLosslessJpeg("f.dcm", "frame 1", stream.data(), stream.size(), w, h, components, sizeof(T),
                                  out.data());
  // The samples are widened to 16 bits so that both output widths compare against the same
  // expected vector.
  return std::vector<std::uint16_t>(out.begin(), out.end());
}

// The test covers 9 layouts, 3 precisions and predictors 1 to 7, which makes 189 encoded streams.
// Each one is checked through its header and then through its decoded samples.
TEST(LosslessJpeg, EncodedFramesDecodeBitExactly) {
  const unsigned w = 13, h = 7;
  struct Layout {
    const char* what;
    unsigned components, restart;
    bool interleaved, longCodes;
    unsigned pointTransform;
  };
  const Layout layouts[] = {
      {"gray", 1, 0, true, false, 0},
      {"gray, restart every 13 pixels (each line)", 1, 13, true, false, 0},
      {"gray, restart every 5 pixels (inside lines)", 1, 5, true, false, 0},
      {"gray, codes of up to 16 bits", 1, 0, true, true, 0},
      {"gray, point transform 3", 1, 0, true, false, 3},
      {"three interleaved", 3, 0, true, false, 0},
      {"three interleaved, restart every 26 pixels", 3, 26, true, false, 0},
      {"three scans", 3, 0, false, false, 0},
      {"three scans, restart every 4 pixels, point transform 1", 3, 4, false, false, 1},
  };
  for (const Layout& l : layouts)
    for (unsigned precision : {8u, 12u, 16u})
      for (unsigned predictor = 1; predictor <= 7; ++predictor) {
        SCOPED_TRACE(std::string(l.what) + ", " + std::to_string(precision) + " bits, predictor " +
                     std::to_string(predictor));
        Options o;
        o.precision = precision;
        o.predictor = predictor;
        o.pointTransform = l.pointTransform;
        o.restartInterval = l.restart;
        o.interleaved = l.interleaved;
        o.longCodes = l.longCodes;
        // The predictor doubles as the seed, so each predictor gets different noise.
        const std::vector<std::uint16_t> want = Samples(w, h, l.components, precision, l.pointTransform, predictor);
        const Bytes stream = losslesstest::Encode(want, w, h, l.components, o);
        // The frame header is read back on its own, before any decoding, and must report the size,
        // component count and precision the stream was encoded with.
        const qub::detail::LosslessJpegFrame f =
            qub::detail::ReadLosslessJpegFrame("f.dcm", "frame 1", stream.data(), stream.size());
        EXPECT_EQ(f.width, w);
        EXPECT_EQ(f.height, h);
        EXPECT_EQ(f.components, l.components);
        EXPECT_EQ(f.precision, precision);
        ASSERT_EQ(Decode<std::uint16_t>(stream, w, h, l.components), want);
        // Only 8-bit streams are also decoded into bytes. Wider samples do not fit in a byte and
        // are refused; see the "12 bits into 8-bit samples" case below.
        if (precision == 8) {
          ASSERT_EQ(Decode<unsigned char>(stream, w, h, l.components), want);
        }
      }
}

// A marker segment's position in a stream (the FF of its marker).
size_t Find(const Bytes& s, unsigned marker, size_t from = 0) {
  // The search starts at from, which lets a caller step past earlier segments with the same
  // marker. Entropy-coded data can hold no FF followed by a marker code other than a restart, so a
  // plain byte scan finds a segment's marker.
  for (size_t i = from; i + 1 < s.size(); ++i)
    if (s[i] == 0xff && s[i + 1] == marker) return i;
  ADD_FAILURE() << "no marker " << marker;
  return 0;
}
// A segment's 16-bit big-endian length follows its two marker bytes and counts itself but not the
// marker. A length of 18 at at therefore ends the segment at at + 20.
size_t SegmentEnd(const Bytes& s, size_t at) { return at + 2 + (size_t(s[at + 2]) << 8 | s[at + 3]); }
// This copies s without the bytes in the range [from, to).
Bytes Without(const Bytes& s, size_t from, size_t to) {
  Bytes out(s.begin(), s.begin() + std::ptrdiff_t(from));
  out.insert(out.end(), s.begin() + std::ptrdiff_t(to), s.end());
  return out;
}

// What the check before decoding says of a damaged stream: the same as the decoder, or nothing
// where the fault lies inside the entropy-coded data.
constexpr const char* kSame = "";
// kSame and kInData are told apart by pointer: an empty string means "the check reports what the
// decoder says", and null means "the check passes the stream".
constexpr const char* kInData = nullptr;

// The message of CheckLosslessJpeg, "" when it passes the stream.
std::string Checked(const Bytes& s, unsigned w, unsigned h, unsigned components, unsigned sampleBytes) {
  // Only IOException is caught. Any other exception escapes and fails the test.
  try {
    qub::detail::CheckLosslessJpeg("f.dcm", "frame 2", s.data(), s.size(), w, h, components, sampleBytes);
  } catch (const qub::IOException& e) {
    return e.what();
  }
  return "";
}

// Options is changed between encodings, so the three streams share 12-bit precision. The scans
// stream is the only one not interleaved, and only the restarts stream restarts, once per 13-pixel
// line.
TEST(LosslessJpeg, DamagedOrUnsupportedStreamsAreRefused) {
  const unsigned w = 13, h = 7;
  Options o;
  o.precision = 12;
  const Bytes gray = losslesstest::Encode(Samples(w, h, 1, 12, 0, 1), w, h, 1, o);
  o.interleaved = false;
  const Bytes scans = losslesstest::Encode(Samples(w, h, 3, 12, 0, 2), w, h, 3, o);
  o.interleaved = true;
  o.restartInterval = 13;
  const Bytes restarts = losslesstest::Encode(Samples(w, h, 1, 12, 0, 3), w, h, 1, o);

  // data is the first byte after the SOS segment, where the entropy-coded data begin. eoi assumes
  // the stream ends with its two-byte end marker.
  const size_t dht = Find(gray, 0xc4), sof = Find(gray, 0xc3), sos = Find(gray, 0xda);
  const size_t data = SegmentEnd(gray, sos), eoi = gray.size() - 2;
  auto patched = [](Bytes s, size_t at, unsigned char v) {
    s[at] = v;
    return s;
  };
  // The stream keeps half of the entropy-coded data and drops everything after, including the end
  // marker.
  Bytes cut(gray.begin(), gray.begin() + std::ptrdiff_t(data + (eoi - data) / 2));
  Bytes cutWithEnd = cut;
  cutWithEnd.insert(cutWithEnd.end(), {0xff, 0xd9});
  Bytes badCode = gray;  // 64 ones: longer than any code of the table, wherever a code starts
  size_t ones = data + 4;
  while (badCode[ones - 1] == 0xff) ++ones;  // not where it would end a stuffed byte
  // Each FF is followed by a 00, which decoding drops, so the 16 written bytes carry 8 bytes of
  // one bits.
  for (size_t i = ones; i < ones + 16; i += 2) badCode[i] = 0xff, badCode[i + 1] = 0;
  // dht + 5 is the first of the table's 16 code counts, the number of 1-bit codes. Only two 1-bit
  // codes exist, so three cannot fit.
  Bytes overfull = patched(gray, dht + 5, 3);  // three codes of one bit
  // Category 12 becomes 17: the first sample (0, predicted as 2048) has a difference of 12 bits.
  Bytes category17 = patched(gray, dht + 5 + 16 + 12, 17);
  // This is the third SOS marker in the stream, found by searching on past the first and then the
  // second.
  const size_t lastScan = Find(scans, 0xda, Find(scans, 0xda, Find(scans, 0xda) + 1) + 1);
  // This is the first restart marker, RST0, which comes where the first 13-pixel interval ends.
  const size_t rst = Find(restarts, 0xd0);
  // Only the first 2 bytes of entropy-coded data are kept, against 13 x 7 = 91 samples.
  Bytes fewBytes = Without(gray, data + 2, eoi);  // 91 samples in 2 bytes
  // sampleBytes defaults to 16-bit output, and checkSays defaults to kSame.
  struct Case {
    const char* what;
    Bytes stream;
    unsigned w, h, components;
    const char* says;
    unsigned sampleBytes = 2;
    const char* checkSays = kSame;
  };
  const Case cases[] = {
      {"empty", {}, w, h, 1, "does not start a JPEG code stream"},
      {"no start of image", Bytes(gray.begin() + 2, gray.end()), w, h, 1, "does not start a JPEG code stream"},
      {"scan cut short", cut, w, h, 1, "its entropy-coded data end early", 2, kInData},
      {"scan cut short, end marker after it", cutWithEnd, w, h, 1, "its entropy-coded data end early", 2, kInData},
      {"scan of fewer bytes than samples need", fewBytes, w, h, 1, "its entropy-coded data end early", 2,
       "has a scan of 91 samples in 2 bytes; each sample takes at least a bit"},
      {"cut inside the frame header", Bytes(gray.begin(), gray.begin() + std::ptrdiff_t(sof + 7)), w, h, 1,
       "a marker segment runs past the end of the data"},
      {"code not in the table", badCode, w, h, 1, "hold a code that is not in its Huffman table", 2, kInData},
      {"difference category 17", category17, w, h, 1, "hold a difference of 17 bits (at most 16)", 2, kInData},
      {"table with more codes than fit", overfull, w, h, 1, "Huffman table 0 has more codes of 1 bits than there are"},
      {"table missing", Without(gray, dht, SegmentEnd(gray, dht)), w, h, 1,
       "uses Huffman table 0, which it does not define"},
      {"table cut short", patched(gray, dht + 3, 20), w, h, 1, "Huffman table 0 is cut short"},
      {"segment length beyond the data", patched(gray, dht + 2, 0xff), w, h, 1,
       "a marker segment runs past the end of the data"},
      {"no frame header", Without(gray, sof, SegmentEnd(gray, sof)), w, h, 1, "has a scan before its frame header"},
      {"baseline frame header", patched(gray, sof + 1, 0xc0), w, h, 1,
       "is coded in another JPEG process (FFC0) than lossless with Huffman coding (FFC3)"},
      {"arithmetic coding", patched(gray, sof + 1, 0xcb), w, h, 1, "is coded in another JPEG process (FFCB)"},
      {"precision 17", patched(gray, sof + 4, 17), w, h, 1, "has samples of 17 bits; lossless JPEG has 2 to 16"},
      {"12 bits into 8-bit samples", gray, w, h, 1, "has samples of 12 bits; at most 8 fit", 1},
      {"other size", gray, w + 1, h, 1, "is 13 x 7 pixels; 14 x 7 expected"},
      {"three components for one", scans, w, h, 1, "has 3 components; 1 expected"},
      {"one component for three", gray, w, h, 3, "has 1 components; 3 expected"},
      {"five components", patched(gray, sof + 9, 5), w, h, 5, "frame header's length does not match"},
      {"scan of a component the frame lacks", patched(gray, sos + 5, 9), w, h, 1,
       "has a scan of component 9, which its frame does not have"},
      {"predictor 0", patched(gray, sos + 7, 0), w, h, 1, "has predictor 0; lossless JPEG has 1 to 7"},
      {"predictor 8", patched(gray, sos + 7, 8), w, h, 1, "has predictor 8"},
      {"point transform of all bits", patched(gray, sos + 9, 12), w, h, 1,
       "has a point transform of 12 bits for samples of 12"},
      {"last component's scan missing", Without(scans, lastScan, scans.size() - 2), w, h, 3,
       "ends before component 3 has been decoded"},
      {"restart marker out of order", patched(restarts, rst + 1, 0xd3), w, h, 1,
       "restart marker RST0 is missing where its interval ends", 2, kInData},
  };
  // Every case must be refused with a message that names the file and the frame. CheckLosslessJpeg
  // must then pass faults that lie inside the entropy-coded data, and must report any other fault
  // with the given text.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The buffer always holds 16-bit samples, so it is large enough for either sample width.
    std::vector<std::uint16_t> out(size_t(c.w) * c.h * c.components);
    const std::string msg = IOError([&] {
      qub::detail::DecodeLosslessJpeg("f.dcm", "frame 2", c.stream.data(), c.stream.size(), c.w, c.h, c.components,
                                      c.sampleBytes, out.data());
    });
    EXPECT_THAT(msg, ::testing::StartsWith("f.dcm: frame 2: "));
    EXPECT_THAT(msg, ::testing::HasSubstr(c.says));
    const std::string checked = Checked(c.stream, c.w, c.h, c.components, c.sampleBytes);
    if (c.checkSays == kInData)
      EXPECT_EQ(checked, "");
    else
      EXPECT_THAT(checked, ::testing::HasSubstr(*c.checkSays ? c.checkSays : c.says));
  }
  // Sound streams of every layout pass the check.
  for (const Bytes* stream : {&gray, &scans, &restarts}) EXPECT_EQ(Checked(*stream, w, h, stream == &scans ? 3 : 1, 2), "");
}

// Every cut and many changed bytes of small streams: each is decoded or refused, and ASan sees
// no read outside the stream's own buffer (each copy has its exact size).
TEST(LosslessJpeg, AnyCutOrChangedByteIsDecodedOrRefused) {
  // The frames are small, so every cut and change can be tried. A restart interval of 4 puts
  // restart markers inside the 6-pixel lines.
  const unsigned w = 6, h = 5;
  Options o;
  o.restartInterval = 4;
  o.predictor = 7;
  Options three = o;
  three.interleaved = false;
  const std::pair<Bytes, unsigned> streams[] = {
      {losslesstest::Encode(Samples(w, h, 1, 16, 0, 5), w, h, 1, o), 1},
      {losslesstest::Encode(Samples(w, h, 3, 16, 0, 4), w, h, 3, three), 3},
  };
  for (const auto& [stream, count] : streams) {
    const unsigned components = count;  // C++17 lambdas capture no structured binding
    std::vector<std::uint16_t> out(size_t(w) * h * components);
    auto attempt = [&](const Bytes& s) {  // a vector built from a range holds exactly its bytes
      try {
        qub::detail::DecodeLosslessJpeg("f", "frame", s.data(), s.size(), w, h, components, 2, out.data());
      } catch (const qub::IOException&) {
      }
    };
    // Every prefix of the stream is tried, from empty to one byte short.
    for (size_t n = 0; n < stream.size(); ++n) attempt(Bytes(stream.begin(), stream.begin() + std::ptrdiff_t(n)));
    for (size_t i = 0; i < stream.size(); ++i)
      for (unsigned v : {0x00u, 0xffu, 0xd0u, stream[i] ^ 0x10u}) {
        Bytes s = stream;
        s[i] = static_cast<unsigned char>(v);
        // out is shared by all tries. The test asserts nothing about the samples, only that each
        // try returns or throws IOException.
        attempt(s);
      }
  }
}

}  // namespace
