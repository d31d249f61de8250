// Lossless JPEG: marker segments, Huffman tables, the seven predictors with the point
// transform, restart intervals. Written from the description of the lossless process; every
// count is checked against the segment it comes from and every code against its table.
#include "io/jpeg_lossless.h"

#include "io/io_util.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qub::detail {
namespace {

// Nine bits gives a fast table of 512 entries; a code longer than nine bits leaves its entries at
// 0, and Symbol then searches lengths 10 to 16 through maxCode and offset.
constexpr int kLookBits = 9;  // codes up to this long are found with one table look-up

// One canonical Huffman table of class 0, built by ReadTables; defined is set only once every
// length has passed its checks, and a later table segment with the same number rebuilds it in
// place.
struct HuffmanTable {
  bool defined = false;
  // Each code of l bits fills every entry that starts with it: a 3-bit code 101 fills the 64
  // entries 101000000 to 101111111 (320 to 383).
  std::uint16_t fast[1 << kLookBits];  // length << 8 | symbol; 0 where the code is longer
  std::int32_t maxCode[17];            // the largest code of each length, -1 for none
  // offset[l] is the count of symbols of shorter codes minus the first code of length l, so adding
  // a code of that length gives its place in symbols.
  std::int32_t offset[17];             // symbol index = offset[length] + code
  unsigned char symbols[256];
  unsigned count = 0;
};

// Formats a marker byte for messages: 0xC1 gives "FFC1".
std::string Hex(unsigned marker) {
  static const char digits[] = "0123456789ABCDEF";
  return std::string("FF") + digits[(marker >> 4) & 15] + digits[marker & 15];
}

// Holds references to the caller's name and what, so it must not outlive them; each public
// function below builds one, runs it once and drops it.
class Decoder {
 public:
  // Header: up to the frame header. Check: every segment and scan header, and the length of each
  // scan's entropy-coded data, decoding nothing. Decode: everything, into dst.
  enum class Mode { Header, Check, Decode };

  Decoder(const std::string& name, const std::string& what, const unsigned char* data, size_t size, Mode mode)
      : m_name(name), m_what(what), m_data(data), m_size(size), m_mode(mode) {}

  [[noreturn]] void Bad(const std::string& text) const { Fail(m_name, m_what + ": " + text); }

  // Walks the markers as the mode says; when the mode goes past the frame header, the frame must
  // be as Expect says. Only Decode writes to dst.
  template <class T>
  void Run(T* dst);
  // Must come before Run to take effect; without it, ReadFrameHeader compares nothing and takes
  // the frame as it finds it.
  void Expect(unsigned width, unsigned height, unsigned components, unsigned sampleBits) {
    m_expect = true;
    m_width = width;
    m_height = height;
    m_components = components;
    m_sampleBits = sampleBits;
  }
  // Meaningful only after Run has read a frame header; before that every field is 0.
  LosslessJpegFrame Frame() const { return {m_width, m_height, m_components, m_precision}; }

 private:
  struct ScanComponent {
    unsigned index;  // among the frame's components: its place in each output pixel
    const HuffmanTable* table;
  };

  // The two length bytes count themselves, so a length below 2 is damage, and a length past the
  // end of the data would let the segment's bytes be read outside the stream.
  size_t SegmentLength() const {
    if (m_size - m_pos < 2) Bad("a marker segment is cut short");
    const size_t length = size_t(m_data[m_pos]) << 8 | m_data[m_pos + 1];
    if (length < 2 || length > m_size - m_pos) Bad("a marker segment runs past the end of the data");
    return length;
  }
  void ReadFrameHeader(const unsigned char* s, size_t n);
  void ReadTables(const unsigned char* s, size_t n);
  template <class T>
  void ReadScan(const unsigned char* s, size_t n, T* dst);
  template <class T, int Predictor>
  void DecodeScan(const ScanComponent* comps, unsigned ns, unsigned pointTransform, T* dst);
  // Steps over a scan's entropy-coded data (restart markers included) without decoding them; they
  // must be long enough for its samples, each of which takes a code of at least one bit.
  void SkipScan(unsigned ns);

  // Entropy-coded data: bits are taken from the top of m_acc, which holds m_bits real ones.
  // A marker ends the data of an interval; nothing is read past it.
  void Fill() {
    // A new byte goes just below the bits already held, at 56 - m_bits: with m_bits 0 it fills
    // bits 63 to 56. The loop stops above 56 because one more byte would no longer fit in 64 bits.
    while (m_bits <= 56) {
      if (m_in >= m_end) return;
      const unsigned b = *m_in;
      // FF 00 is a stuffed FF that contributes the byte FF and consumes two; FF followed by
      // anything else is a marker, which ends the interval's data. An FF as the very last byte
      // also stops the filling.
      if (b == 0xff) {
        if (m_end - m_in < 2 || m_in[1] != 0) return;
        m_in += 2;
      } else {
        ++m_in;
      }
      m_acc |= std::uint64_t(b) << (56 - m_bits);
      m_bits += 8;
    }
  }
  void Skip(int n) {
    if (n > m_bits) Bad("its entropy-coded data end early");
    m_acc <<= n;
    m_bits -= n;
  }
  unsigned Symbol(const HuffmanTable& t) {
    // Sixteen bits cover the longest code; at the end of the data fewer may be real, and the bits
    // below them are zeros.
    if (m_bits < 16) Fill();
    const unsigned e = t.fast[m_acc >> (64 - kLookBits)];
    if (e) {
      Skip(int(e >> 8));
      return e & 0xff;
    }
    // The top 16 bits; shifting right by 16 - l leaves the first l bits as a candidate code of
    // length l.
    const std::int32_t code = std::int32_t(m_acc >> 48);
    for (int l = kLookBits + 1; l <= 16; ++l) {
      const std::int32_t c = code >> (16 - l);
      // Codes of one length are consecutive, so the first length whose largest code is not below
      // the candidate holds it; a length with no codes has -1 and never matches.
      if (c <= t.maxCode[l]) {
        const std::int32_t i = t.offset[l] + c;
        // A table whose counts describe more codes than the decoded bits can reach sends this
        // index outside the symbols actually stored; such a code counts as missing.
        if (i < 0 || unsigned(i) >= t.count) break;
        Skip(l);
        return t.symbols[i];
      }
    }
    // Past the end of an interval's data the bits are made up: no code there is damage.
    if (m_bits < 16) Bad("its entropy-coded data end early");
    Bad("its entropy-coded data hold a code that is not in its Huffman table");
  }
  // The symbol is the size s of the difference in bits; s extra bits follow, except for 16, which
  // stands for 32768 alone. With s = 3, bits 010 give 2 - 8 + 1 = -5, and bits 101 give 5.
  int Difference(const HuffmanTable& t) {
    const unsigned s = Symbol(t);
    if (s == 0) return 0;
    if (s == 16) return 32768;
    if (s > 16) Bad("its entropy-coded data hold a difference of " + std::to_string(s) + " bits (at most 16)");
    if (m_bits < int(s)) Fill();
    if (m_bits < int(s)) Bad("its entropy-coded data end early");
    const unsigned v = unsigned(m_acc >> (64 - s));
    m_acc <<= s;
    m_bits -= int(s);
    return v < (1u << (s - 1)) ? int(v) - (1 << s) + 1 : int(v);
  }
  // Drops what is left of the current interval and moves to the next marker: its address, or
  // m_end when the data end first.
  const unsigned char* NextMarker() {
    // Leftover bits of the interval are dropped, so the next interval starts on a byte boundary.
    m_acc = 0;
    m_bits = 0;
    while (m_in < m_end) {
      // The first FF followed by a non-zero byte is the marker; stuffed FF 00 pairs are stepped
      // over as two bytes.
      if (*m_in == 0xff && m_end - m_in >= 2 && m_in[1] != 0) return m_in;
      m_in += *m_in == 0xff && m_end - m_in >= 2 ? 2 : 1;
    }
    return m_end;
  }
  // expected runs 0 to 7, and RST0 to RST7 are D0 to D7. NextMarker stops at the first FF of any
  // fill, so the loop below steps over the remaining FFs; m_in is left just past the marker byte.
  void Restart(unsigned expected) {
    const unsigned char* m = NextMarker();
    while (m < m_end && *m == 0xff) ++m;  // fill bytes
    if (m >= m_end || *m != 0xd0 + expected)
      Bad("restart marker RST" + std::to_string(expected) + " is missing where its interval ends");
    m_in = m + 1;
  }

  const std::string& m_name;
  const std::string& m_what;
  const unsigned char* m_data;
  size_t m_size;
  Mode m_mode;
  size_t m_pos = 0;

  bool m_expect = false;
  // Only compared when m_expect is set; the callers pass 8 for byte samples and 16 for words.
  unsigned m_sampleBits = 16;
  bool m_frame = false;
  unsigned m_width = 0, m_height = 0, m_components = 0, m_precision = 0;
  // The frame's component identifiers in header order; a position here is the place of that sample
  // inside each output pixel.
  unsigned m_ids[4] = {0, 0, 0, 0};
  // Sampling factors of the first component; ReadFrameHeader refuses any component with other
  // ones.
  unsigned m_h = 1, m_v = 1;
  // Set when a scan codes a component; a second scan of it is refused, and Run refuses a stream
  // that leaves one uncoded.
  bool m_decoded[4] = {false, false, false, false};
  // The restart interval in pixels, 0 for none; a DRI segment applies to every scan after it.
  unsigned m_restart = 0;
  HuffmanTable m_tables[4];

  const unsigned char* m_in = nullptr;
  const unsigned char* m_end = nullptr;
  std::uint64_t m_acc = 0;
  int m_bits = 0;
};

template <class T>
void Decoder::Run(T* dst) {
  // Every stream must start with SOI, FF D8.
  if (m_size < 2 || m_data[0] != 0xff || m_data[1] != 0xd8) Bad("does not start a JPEG code stream");
  m_pos = 2;
  for (;;) {
    if (m_pos >= m_size) break;
    if (m_data[m_pos] != 0xff) Bad("holds stray bytes between its marker segments");
    while (m_pos < m_size && m_data[m_pos] == 0xff) ++m_pos;
    if (m_pos >= m_size) break;
    const unsigned marker = m_data[m_pos++];
    // Bytes after EOI are never looked at.
    if (marker == 0xd9) break;                                           // end of image
    // TEM and RST0 to RST7 have no length; a restart marker outside a scan's data is passed over.
    if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) continue;  // no segment
    if (marker == 0x00) Bad("holds stray bytes between its marker segments");
    if (marker == 0xd8) Bad("starts a second image inside the first");
    const size_t length = SegmentLength();
    const unsigned char* s = m_data + m_pos + 2;
    const size_t n = length - 2;
    // m_pos is moved past the segment first, so that for a scan it marks where the entropy-coded
    // data begin.
    m_pos += length;
    if (marker == 0xc3) {
      ReadFrameHeader(s, n);
      // Header mode ends here, so tables and scans after the frame header go unchecked.
      if (m_mode == Mode::Header) return;
    } else if (marker == 0xc4) {
      ReadTables(s, n);
    } else if (marker == 0xdd) {
      if (n != 2) Bad("its restart interval segment has the wrong length");
      m_restart = unsigned(s[0]) << 8 | s[1];
    } else if (marker == 0xda) {
      if (!m_frame) Bad("has a scan before its frame header");
      ReadScan(s, n, dst);
    } else if (marker == 0xcc) {
      Bad("uses arithmetic coding, which is not supported");
    } else if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc8) {
      Bad("is coded in another JPEG process (" + Hex(marker) + ") than lossless with Huffman coding (FFC3)");
    } else if (marker == 0xde || marker == 0xdf) {
      Bad("is hierarchical, which is not supported");
    }
    // Anything else (application data, comments, quantisation tables, DNL) is skipped.
  }
  if (!m_frame) Bad("has no frame header");
  if (m_mode == Mode::Header) return;
  // Each frame component must have been coded by some scan.
  for (unsigned c = 0; c < m_components; ++c)
    if (!m_decoded[c]) Bad("ends before component " + std::to_string(m_ids[c]) + " has been decoded");
}

void Decoder::ReadFrameHeader(const unsigned char* s, size_t n) {
  if (m_frame) Bad("has two frame headers");
  if (n < 6) Bad("its frame header is cut short");
  // Height and width are big-endian 16-bit values.
  const unsigned precision = s[0], height = unsigned(s[1]) << 8 | s[2], width = unsigned(s[3]) << 8 | s[4];
  const unsigned components = s[5];
  if (n != 6 + 3 * size_t(components)) Bad("its frame header's length does not match its component count");
  if (precision < 2 || precision > 16)
    Bad("has samples of " + std::to_string(precision) + " bits; lossless JPEG has 2 to 16");
  // A height of 0 means the height comes later in a DNL segment.
  if (height == 0) Bad("gives its height only after the scan, which is not supported");
  if (width == 0) Bad("is 0 pixels wide");
  if (components == 0 || components > 4) Bad("has " + std::to_string(components) + " components; 1 to 4 are supported");
  for (unsigned c = 0; c < components; ++c) {
    const unsigned char* p = s + 6 + 3 * c;
    m_ids[c] = p[0];
    for (unsigned d = 0; d < c; ++d)
      if (m_ids[d] == p[0]) Bad("names component " + std::to_string(p[0]) + " twice");
    const unsigned h = p[1] >> 4, v = p[1] & 15;
    if (h < 1 || h > 4 || v < 1 || v > 4) Bad("has a component with sampling factors out of range");
    if (c == 0) {
      m_h = h;
      m_v = v;
    } else if (h != m_h || v != m_v) {
      Bad("has subsampled components, which are not supported");
    }
  }
  if (m_expect) {
    if (width != m_width || height != m_height)
      Bad("is " + std::to_string(width) + " x " + std::to_string(height) + " pixels; " + std::to_string(m_width) +
          " x " + std::to_string(m_height) + " expected");
    if (components != m_components)
      Bad("has " + std::to_string(components) + " components; " + std::to_string(m_components) + " expected");
    // A 12-bit frame is refused for 8-bit samples, because its values would not fit.
    if (precision > m_sampleBits)
      Bad("has samples of " + std::to_string(precision) + " bits; at most " + std::to_string(m_sampleBits) + " fit");
  }
  m_width = width;
  m_height = height;
  m_components = components;
  m_precision = precision;
  m_frame = true;
}

void Decoder::ReadTables(const unsigned char* s, size_t n) {
  size_t i = 0;
  // One segment may define several tables one after another.
  while (i < n) {
    // Each table starts with 17 bytes: its class and number, then 16 counts of codes of each
    // length.
    if (n - i < 17) Bad("a Huffman table segment is cut short");
    const unsigned tableClass = s[i] >> 4, number = s[i] & 15;
    if (tableClass > 1 || number > 3)
      Bad("defines Huffman table " + std::to_string(number) + " of class " + std::to_string(tableClass) +
          ", which does not exist");
    const unsigned char* counts = s + i + 1;
    unsigned total = 0;
    for (int l = 0; l < 16; ++l) total += counts[l];
    // More than 256 symbols would overflow symbols, and the symbols must lie inside the segment.
    if (total > 256 || total > n - i - 17) Bad("Huffman table " + std::to_string(number) + " is cut short");
    const unsigned char* symbols = s + i + 17;
    i += 17 + total;
    // The symbols are still stepped over so that the next table in the segment is found.
    if (tableClass != 0) continue;  // AC-class tables play no part in lossless coding
    HuffmanTable& t = m_tables[number];
    t.defined = false;
    std::fill(std::begin(t.fast), std::end(t.fast), std::uint16_t(0));
    std::memcpy(t.symbols, symbols, total);
    t.count = total;
    // Canonical codes: those of one length are numbered consecutively from code, and the next
    // length starts at twice the code after the last one.
    std::int32_t code = 0, k = 0;
    for (int l = 1; l <= 16; ++l) {
      const std::int32_t c = counts[l - 1];
      t.offset[l] = k - code;
      // For example three 1-bit codes cannot exist, since 1 bit has only 2 values; this check also
      // keeps every fast-table range below 512.
      if (code + c > (std::int32_t(1) << l))
        Bad("Huffman table " + std::to_string(number) + " has more codes of " + std::to_string(l) +
            " bits than there are");
      if (l <= kLookBits)
        for (std::int32_t j = 0; j < c; ++j) {
          const std::uint16_t entry = std::uint16_t(l << 8 | symbols[k + j]);
          const std::int32_t first = (code + j) << (kLookBits - l), span = std::int32_t(1) << (kLookBits - l);
          std::fill(t.fast + first, t.fast + first + span, entry);
        }
      t.maxCode[l] = c ? code + c - 1 : -1;
      code = (code + c) << 1;
      k += c;
    }
    t.defined = true;
  }
}

template <class T>
void Decoder::ReadScan(const unsigned char* s, size_t n, T* dst) {
  if (n < 1) Bad("its scan header is cut short");
  const unsigned ns = s[0];
  if (ns < 1 || ns > 4) Bad("has a scan of " + std::to_string(ns) + " components; 1 to 4 are allowed");
  // One count byte, two bytes per component, then Ss, Se and the Ah/Al byte: 4 + 2 * ns.
  if (n != 4 + 2 * size_t(ns)) Bad("its scan header's length does not match its component count");
  ScanComponent comps[4];
  for (unsigned j = 0; j < ns; ++j) {
    // The high nibble picks the DC table; the AC half is not used.
    const unsigned id = s[1 + 2 * j], table = s[2 + 2 * j] >> 4;
    unsigned k = 0;
    while (k < m_components && m_ids[k] != id) ++k;
    if (k == m_components) Bad("has a scan of component " + std::to_string(id) + ", which its frame does not have");
    if (m_decoded[k]) Bad("codes component " + std::to_string(id) + " twice");
    m_decoded[k] = true;
    if (table > 3 || !m_tables[table].defined)
      Bad("uses Huffman table " + std::to_string(table) + ", which it does not define");
    comps[j] = {k, &m_tables[table]};
  }
  // In lossless coding Ss holds the predictor and the low nibble of Ah/Al the point transform.
  const unsigned predictor = s[1 + 2 * ns], pointTransform = s[3 + 2 * ns] & 15;
  if (predictor < 1 || predictor > 7) Bad("has predictor " + std::to_string(predictor) + "; lossless JPEG has 1 to 7");
  // Keeps precision - pointTransform - 1 at 0 or more, since DecodeScan shifts 1 by it.
  if (pointTransform >= m_precision)
    Bad("has a point transform of " + std::to_string(pointTransform) + " bits for samples of " +
        std::to_string(m_precision));
  // Components sampled above 1 would need blocks of several samples per component when
  // interleaved, which DecodeScan does not handle.
  if (ns > 1 && (m_h != 1 || m_v != 1)) Bad("interleaves components with sampling factors above 1");
  if (m_mode == Mode::Check) {
    SkipScan(ns);
    return;
  }
  m_in = m_data + m_pos;
  m_end = m_data + m_size;
  m_acc = 0;
  m_bits = 0;
  switch (predictor) {
    case 1:
      DecodeScan<T, 1>(comps, ns, pointTransform, dst);
      break;
    case 2:
      DecodeScan<T, 2>(comps, ns, pointTransform, dst);
      break;
    case 3:
      DecodeScan<T, 3>(comps, ns, pointTransform, dst);
      break;
    case 4:
      DecodeScan<T, 4>(comps, ns, pointTransform, dst);
      break;
    case 5:
      DecodeScan<T, 5>(comps, ns, pointTransform, dst);
      break;
    case 6:
      DecodeScan<T, 6>(comps, ns, pointTransform, dst);
      break;
    default:
      DecodeScan<T, 7>(comps, ns, pointTransform, dst);
      break;
  }
  // Run continues at the marker that ends the scan; partial bytes and unused bits are dropped.
  m_pos = size_t(NextMarker() - m_data);
}

void Decoder::SkipScan(unsigned ns) {
  const unsigned char* const begin = m_data + m_pos;
  const unsigned char* const end = m_data + m_size;
  const unsigned char* p = begin;
  for (;;) {
    // Finds the next FF; a stuffed FF 00 or a restart marker stays inside the scan, while any
    // other marker ends it.
    p = static_cast<const unsigned char*>(std::memchr(p, 0xff, size_t(end - p)));
    // With no marker left, or an FF as the last byte, the scan runs to the end of the data.
    if (!p || end - p < 2) {
      p = end;
      break;
    }
    const unsigned m = p[1];
    if (m == 0 || (m >= 0xd0 && m <= 0xd7))  // a stuffed byte, a restart marker
      p += 2;
    else if (m == 0xff)  // fill
      ++p;
    else
      break;
  }
  const std::uint64_t samples = std::uint64_t(m_width) * m_height * ns;
  const std::uint64_t bytes = std::uint64_t(p - begin);
  // Only a lower bound, since stuffed bytes and restart markers are counted too: 512 x 512 samples
  // of one component need at least 32768 bytes.
  if (bytes < (samples + 7) / 8)
    Bad("has a scan of " + std::to_string(samples) + " samples in " + std::to_string(bytes) +
        " bytes; each sample takes at least a bit");
  m_pos = size_t(p - m_data);
}

template <int Predictor>
inline int Predict(int a, int b, int c) {
  // a is the sample to the left, b the one above, c the one above and to the left.
  if constexpr (Predictor == 1) return a;
  if constexpr (Predictor == 2) return b;
  if constexpr (Predictor == 3) return c;
  if constexpr (Predictor == 4) return a + b - c;
  if constexpr (Predictor == 5) return a + ((b - c) >> 1);
  if constexpr (Predictor == 6) return b + ((a - c) >> 1);
  return (a + b) >> 1;
}

// Samples are reconstructed modulo 2^16. The first sample of the scan and of every restart
// interval is predicted from half the sample range; the rest of that line from its left
// neighbour; the first sample of every later line from the one above it.
template <class T, int Predictor>
void Decoder::DecodeScan(const ScanComponent* comps, unsigned ns, unsigned pointTransform, T* dst) {
  // stride is every component of the frame, so a scan of fewer components writes only its own
  // places in each pixel.
  const size_t w = m_width, stride = m_components;
  // With precision 16 and point transform 0 this is 32768; with precision 12 and point transform 2
  // it is 512.
  const int initial = 1 << (m_precision - pointTransform - 1);
  // Two lines of reconstructed, unshifted samples, the previous line and the current one, which
  // swap roles after each row.
  std::vector<int> lines(2 * w * ns);
  int* above = lines.data();
  int* line = above + w * ns;
  // left counts the pixels still to come in the current interval; next is the number of the RST
  // marker expected, counting 0 to 7 and starting again.
  unsigned left = m_restart, next = 0;
  size_t firstY = 0, firstX = 0;  // where the current interval began
  for (size_t y = 0; y < m_height; ++y) {
    T* out = dst + y * w * stride;
    for (size_t x = 0; x < w; ++x) {
      if (m_restart) {
        if (left == 0) {
          Restart(next);
          next = (next + 1) & 7;
          left = m_restart;
          firstY = y;
          firstX = x;
        }
        --left;
      }
      for (unsigned j = 0; j < ns; ++j) {
        const int diff = Difference(*comps[j].table);
        const size_t i = x * ns + j;
        int predicted;
        // Within the interval's first line only the left neighbour is known; a later line may use
        // samples from the interval before.
        if (y == firstY)
          predicted = x == firstX ? initial : line[i - ns];
        else if (x == 0)
          predicted = above[i];
        else
          predicted = Predict<Predictor>(line[i - ns], above[i], above[i - ns]);
        // The sum is kept to 16 bits, so a difference of 32768 wraps around.
        const int v = (predicted + diff) & 0xffff;
        line[i] = v;
        // Shifting by the point transform restores the scale of the samples.
        out[x * stride + comps[j].index] = static_cast<T>(v << pointTransform);
      }
    }
    // The line just decoded becomes the line above for the next row.
    std::swap(above, line);
  }
}

}  // namespace

LosslessJpegFrame ReadLosslessJpegFrame(const std::string& name, const std::string& what, const unsigned char* data,
                                        size_t size) {
  Decoder d(name, what, data, size, Decoder::Mode::Header);
  // Header mode returns before any scan, so no destination is needed; the template argument only
  // picks an instantiation.
  d.Run<unsigned char>(nullptr);
  return d.Frame();
}

void CheckLosslessJpeg(const std::string& name, const std::string& what, const unsigned char* data, size_t size,
                       unsigned width, unsigned height, unsigned components, unsigned sampleBytes) {
  Decoder d(name, what, data, size, Decoder::Mode::Check);
  // One byte per sample allows at most 8 bits of precision, otherwise 16.
  d.Expect(width, height, components, sampleBytes == 1 ? 8 : 16);
  d.Run<unsigned char>(nullptr);
}

void DecodeLosslessJpeg(const std::string& name, const std::string& what, const unsigned char* data, size_t size,
                        unsigned width, unsigned height, unsigned components, unsigned sampleBytes, void* dst) {
  Decoder d(name, what, data, size, Decoder::Mode::Decode);
  d.Expect(width, height, components, sampleBytes == 1 ? 8 : 16);
  // The sample type chosen here sets the type written by DecodeScan.
  if (sampleBytes == 1)
    d.Run(static_cast<unsigned char*>(dst));
  else
    d.Run(static_cast<std::uint16_t*>(dst));
}

}  // namespace qub::detail
