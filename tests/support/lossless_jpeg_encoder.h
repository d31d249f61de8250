#pragma once
// A small lossless JPEG encoder for the decoder's tests: fixed Huffman tables, any predictor,
// point transform and restart interval, all components in one scan or one scan each. Written
// straight from the coding rules, apart from the decoder, so that the two check each other.
#include <algorithm>
#include <cstdint>
#include <vector>

namespace losslesstest {

using Bytes = std::vector<unsigned char>;

struct Options {
  unsigned precision = 16;
  unsigned predictor = 1;
  unsigned pointTransform = 0;
  unsigned restartInterval = 0;  // pixels per interval; 0: none
  bool interleaved = true;       // one scan of all components; else one scan per component
  bool longCodes = false;        // a table whose rarest codes take all 16 bits
};

namespace detail {

// Code lengths of the difference categories 0..16 of the two tables.
inline std::vector<unsigned> CodeLengths(bool longCodes) {
  if (longCodes) return {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 16, 16};
  return {2, 3, 3, 3, 3, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
}

struct Code {
  unsigned bits, length;
};

// Canonical codes in symbol order (the lengths above never decrease).
inline std::vector<Code> Codes(const std::vector<unsigned>& lengths) {
  std::vector<Code> codes;
  unsigned code = 0, length = lengths[0];
  for (unsigned len : lengths) {
    code <<= (len - length);
    length = len;
    codes.push_back({code++, len});
  }
  return codes;
}

class BitWriter {
 public:
  explicit BitWriter(Bytes& out) : m_out(out) {}
  void Put(unsigned value, unsigned n) {
    for (unsigned i = n; i-- > 0;) {
      m_byte = m_byte << 1 | ((value >> i) & 1);
      if (++m_count == 8) Emit();
    }
  }
  // Pads the last byte with ones.
  void Flush() {
    while (m_count) {
      m_byte = m_byte << 1 | 1;
      if (++m_count == 8) Emit();
    }
  }

 private:
  void Emit() {
    m_out.push_back(static_cast<unsigned char>(m_byte));
    if ((m_byte & 0xff) == 0xff) m_out.push_back(0);
    m_byte = 0;
    m_count = 0;
  }
  Bytes& m_out;
  unsigned m_byte = 0, m_count = 0;
};

inline void Segment(Bytes& out, unsigned marker, const Bytes& body) {
  out.push_back(0xff);
  out.push_back(static_cast<unsigned char>(marker));
  out.push_back(static_cast<unsigned char>((body.size() + 2) >> 8));
  out.push_back(static_cast<unsigned char>(body.size() + 2));
  out.insert(out.end(), body.begin(), body.end());
}

}  // namespace detail

// samples: width x height pixels of `components` interleaved samples below 2^precision (their
// lowest pointTransform bits are dropped, as the encoder's point transform does).
inline Bytes Encode(const std::vector<std::uint16_t>& samples, unsigned width, unsigned height, unsigned components,
                    const Options& o) {
  using namespace detail;
  const std::vector<unsigned> lengths = CodeLengths(o.longCodes);
  const std::vector<Code> codes = Codes(lengths);
  Bytes out = {0xff, 0xd8};
  // Tables 0 and 1 hold the same codes: the first component uses table 0, the others table 1.
  Bytes dht;
  for (unsigned table = 0; table < 2; ++table) {
    dht.push_back(static_cast<unsigned char>(table));
    for (unsigned len = 1; len <= 16; ++len)
      dht.push_back(static_cast<unsigned char>(std::count(lengths.begin(), lengths.end(), len)));
    for (unsigned s = 0; s <= 16; ++s) dht.push_back(static_cast<unsigned char>(s));
  }
  Segment(out, 0xc4, dht);
  if (o.restartInterval)
    Segment(out, 0xdd,
            {static_cast<unsigned char>(o.restartInterval >> 8), static_cast<unsigned char>(o.restartInterval)});
  Bytes sof = {static_cast<unsigned char>(o.precision), static_cast<unsigned char>(height >> 8),
               static_cast<unsigned char>(height),      static_cast<unsigned char>(width >> 8),
               static_cast<unsigned char>(width),       static_cast<unsigned char>(components)};
  for (unsigned c = 0; c < components; ++c) {
    sof.push_back(static_cast<unsigned char>(c + 1));
    sof.push_back(0x11);
    sof.push_back(0);
  }
  Segment(out, 0xc3, sof);

  const int initial = 1 << (o.precision - o.pointTransform - 1);
  auto value = [&](unsigned x, unsigned y, unsigned c) {
    return int(samples[(size_t(y) * width + x) * components + c] >> o.pointTransform);
  };
  auto predict = [&](int a, int b, int c) {
    switch (o.predictor) {
      case 1:
        return a;
      case 2:
        return b;
      case 3:
        return c;
      case 4:
        return a + b - c;
      case 5:
        return a + ((b - c) >> 1);
      case 6:
        return b + ((a - c) >> 1);
      default:
        return (a + b) >> 1;
    }
  };
  std::vector<std::vector<unsigned>> scans;
  if (o.interleaved) {
    scans.emplace_back();
    for (unsigned c = 0; c < components; ++c) scans.back().push_back(c);
  } else {
    for (unsigned c = 0; c < components; ++c) scans.push_back({c});
  }
  for (const std::vector<unsigned>& scan : scans) {
    Bytes sos = {static_cast<unsigned char>(scan.size())};
    for (unsigned c : scan) {
      sos.push_back(static_cast<unsigned char>(c + 1));
      sos.push_back(c == 0 ? 0x00 : 0x10);
    }
    sos.push_back(static_cast<unsigned char>(o.predictor));
    sos.push_back(0);
    sos.push_back(static_cast<unsigned char>(o.pointTransform));
    Segment(out, 0xda, sos);
    BitWriter bits(out);
    unsigned firstX = 0, firstY = 0, restarts = 0;
    for (unsigned y = 0; y < height; ++y)
      for (unsigned x = 0; x < width; ++x) {
        const size_t n = size_t(y) * width + x;
        if (o.restartInterval && n > 0 && n % o.restartInterval == 0) {
          bits.Flush();
          out.push_back(0xff);
          out.push_back(static_cast<unsigned char>(0xd0 + restarts++ % 8));
          firstX = x;
          firstY = y;
        }
        for (unsigned c : scan) {
          int p;
          if (y == firstY)
            p = x == firstX ? initial : value(x - 1, y, c);
          else if (x == 0)
            p = value(x, y - 1, c);
          else
            p = predict(value(x - 1, y, c), value(x, y - 1, c), value(x - 1, y - 1, c));
          int d = ((value(x, y, c) - p) % 65536 + 65536) % 65536;
          if (d >= 32768) d -= 65536;
          unsigned category = 0;
          if (d == -32768)
            category = 16;
          else
            for (unsigned m = unsigned(d < 0 ? -d : d); m; m >>= 1) ++category;
          bits.Put(codes[category].bits, codes[category].length);
          if (category > 0 && category < 16) bits.Put(unsigned(d > 0 ? d : d + (1 << category) - 1), category);
        }
      }
    bits.Flush();
  }
  out.push_back(0xff);
  out.push_back(0xd9);
  return out;
}

}  // namespace losslesstest
