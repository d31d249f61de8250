#include "io/dicom_structure.h"

#include "io/io_util.h"

#include <algorithm>
#include <cstring>

namespace qub::detail {

void DicomStructure::Bad(const std::string& what) { Fail(m_name, "DICOM file is damaged (" + what + ")"); }

DicomStructure::DicomStructure(const std::string& name, const Source& src, std::uint64_t size, int fd)
    : m_name(name), m_size(size), m_data(src.data), m_fd(fd) {
  if (!m_data && m_fd < 0) throw InternalException(name + ": the DICOM walk has nothing to read");
}

void DicomStructure::Run() {
  std::uint64_t pos = 0;
  unsigned char magic[4];
  const bool preamble = m_size >= 132 && Read(128, magic, 4) && std::memcmp(magic, "DICM", 4) == 0;
  if (preamble) pos = 132;
  // GDCM reads a file meta group (or what it takes for one) past its end without checking,
  // and guesses the byte order of a bare data set from its first group: the data must start
  // with group 2, or, without a preamble, with group 8 as a bare data set does.
  const unsigned firstGroup = pos + 8 <= m_size ? Group(pos, false) : 0;
  if (firstGroup != 0x0002 && (preamble || firstGroup != 0x0008)) Bad("no file meta information");
  // File meta information: always explicit VR, little endian.
  std::string syntax;
  std::uint64_t metaEnd = 0;
  while (pos + 8 <= m_size && Group(pos, false) == 0x0002) {
    Element e = Header(pos, true, false, m_size);
    if (e.undefined) Bad("a file meta element has an undefined length");
    if (!KnownVr(e.vr)) Bad("a file meta element has an unknown value representation");
    if (e.element == 0x0000) {
      unsigned char g[4];
      if (e.length != 4 || !Read(e.value, g, 4)) Bad("the file meta group length is damaged");
      metaEnd = e.value + 4 + U32(g, false);
      if (metaEnd > m_size) Bad("the file meta group is cut short");
    }
    if (e.element == 0x0000) groupLengthAt = e.value;
    if (e.element == 0x0010) {
      syntaxAt = pos;
      syntaxEnd = e.value + e.length;
    }
    if (e.element == 0x0010 && e.length <= 64) {
      char buf[64];
      if (!Read(e.value, buf, size_t(e.length))) Bad("cannot read the transfer syntax");
      syntax.assign(buf, size_t(e.length));
      while (!syntax.empty() && (syntax.back() == 0 || syntax.back() == ' ')) syntax.pop_back();
    }
    pos = e.value + e.length;
  }
  if (metaEnd && metaEnd != pos) Bad("the file meta group length does not match its elements");
  // GDCM reads on after the meta group without checking for the end of the file.
  if (firstGroup == 0x0002 && pos + 8 > m_size) Bad("nothing follows the file meta information");
  bool explicitVr = true, bigEndian = false;
  if (syntax == "1.2.840.10008.1.2") {
    explicitVr = false;
  } else if (syntax == "1.2.840.10008.1.2.2") {
    bigEndian = true;
  } else if (syntax == "1.2.840.10008.1.2.1.99") {
    deflatedAt = pos;
    return;
  } else if (syntax.empty() && pos + 6 <= m_size) {
    // No meta group: explicit when a value representation follows the first tag.
    unsigned char vr[2];
    explicitVr = Read(pos + 4, vr, 2) && IsVr(vr);
  }
  m_big = bigEndian;
  DataSet(pos, m_size, false, explicitVr, 0);
}

bool DicomStructure::Read(std::uint64_t at, void* out, size_t n) {
  if (at > m_size || n > m_size - at) return false;
  if (m_data) {
    std::memcpy(out, m_data + at, n);
    return true;
  }
  int err = 0;
  return PreadAll(m_fd, out, n, at, err);
}

std::uint64_t DicomStructure::U32(const unsigned char* p, bool big) {
  return big ? std::uint64_t(p[0]) << 24 | std::uint64_t(p[1]) << 16 | std::uint64_t(p[2]) << 8 | p[3]
             : std::uint64_t(p[3]) << 24 | std::uint64_t(p[2]) << 16 | std::uint64_t(p[1]) << 8 | p[0];
}

bool DicomStructure::KnownVr(const char* v) {
  static const char* const kLong[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"};
  for (const char* l : kLong)
    if (v[0] == l[0] && v[1] == l[1]) return true;
  return !LongVr(v);
}

bool DicomStructure::LongVr(const char* v) {
  static const char* const kShort[] = {"AE", "AS", "AT", "CS", "DA", "DS", "DT", "FL", "FD", "IS", "LO",
                                       "LT", "PN", "SH", "SL", "SS", "ST", "TM", "UI", "UL", "US"};
  for (const char* l : kShort)
    if (v[0] == l[0] && v[1] == l[1]) return false;
  return true;
}

unsigned DicomStructure::Group(std::uint64_t at, bool big) {
  unsigned char b[2];
  if (!Read(at, b, 2)) Bad("cut short");
  return U16(b, big);
}

DicomStructure::Element DicomStructure::Header(std::uint64_t pos, bool explicitVr, bool big, std::uint64_t end) {
  unsigned char b[12];
  if (pos + 8 > end || !Read(pos, b, 8)) Bad("an element is cut short");
  Element e{U16(b, big), U16(b + 2, big), {0, 0}, 0, 0, false};
  const bool delimiter = e.group == 0xfffe;
  if (explicitVr && !delimiter) {
    e.vr[0] = char(b[4]);
    e.vr[1] = char(b[5]);
    if (!IsVr(b + 4)) Bad("an element has no value representation");
    if (LongVr(e.vr)) {
      if (pos + 12 > end || !Read(pos + 8, b + 8, 4)) Bad("an element is cut short");
      e.length = U32(b + 8, big);
      e.value = pos + 12;
    } else {
      e.length = U16(b + 6, big);
      e.value = pos + 8;
    }
  } else {
    e.length = U32(b + 4, big);
    e.value = pos + 8;
  }
  e.undefined = e.length == 0xffffffffu;
  if (e.undefined) e.length = 0;
  if (e.value > end || e.length > end - e.value) {
    if (e.group == 0x7fe0 && e.element == 0x0010) {
      const auto [declared, present] = FormatBytesApart(e.length, e.value < end ? end - e.value : 0);
      Fail(m_name, "DICOM pixel data are cut short: " + declared + " declared, " + present + " present");
    }
    Bad("an element runs past the end of its data");
  }
  return e;
}

std::uint64_t DicomStructure::DataSet(std::uint64_t pos, std::uint64_t end, bool untilDelimiter, bool explicitVr,
                                      int depth) {
  if (depth > 16) Bad("sequences nested too deep");
  while (pos < end) {
    const Element e = Header(pos, explicitVr, m_big, end);
    if (e.group == 0xfffe) {
      if (untilDelimiter && e.element == 0xe00d && e.length == 0 && !e.undefined) return e.value;
      Bad("an item delimiter is out of place");
    }
    // The items of a sequence coded as anything but SQ (UN, mostly) are implicit VR, as
    // GDCM reads them.
    const bool sq = explicitVr && e.vr[0] == 'S' && e.vr[1] == 'Q';
    const bool inner = sq ? explicitVr : false;
    const bool pixelData = e.group == 0x7fe0 && e.element == 0x0010;
    // GDCM asserts on an undefined length with any other value representation.
    if (explicitVr && e.undefined && !sq && !(e.vr[0] == 'U' && e.vr[1] == 'N') &&
        !(pixelData && e.vr[0] == 'O' && (e.vr[1] == 'B' || e.vr[1] == 'W')))
      Bad("an element of value representation " + std::string(e.vr, 2) + " has an undefined length");
    // GDCM reads up to the first Pixel Data of the data set itself: that one is the image.
    // Nested ones belong to icon images.
    const bool image = pixelData && depth == 0 && !m_pixelDataSeen;
    if (pixelData && depth == 0) m_pixelDataSeen = true;
    if (image && !e.undefined) {
      pixelAt = e.value;
      pixelLength = e.length;
      pixelVr[0] = e.vr[0];
      pixelVr[1] = e.vr[1];
    }
    if (pixelData && e.undefined) {
      pos = Fragments(e.value, end, image);
    } else if (e.undefined) {
      pos = Sequence(e.value, end, true, inner, depth + 1);
    } else if (sq || ((!explicitVr || (e.vr[0] == 'U' && e.vr[1] == 'N')) && StartsWithItem(e))) {
      Sequence(e.value, e.value + e.length, false, inner, depth + 1);
      pos = e.value + e.length;
    } else {
      pos = e.value + e.length;
    }
  }
  if (untilDelimiter) Bad("an item has no end");
  return pos;
}

bool DicomStructure::StartsWithItem(const Element& e) {
  if (e.length < 8) return false;
  unsigned char b[4];
  return Read(e.value, b, 4) && U16(b, m_big) == 0xfffe && U16(b + 2, m_big) == 0xe000;
}

std::uint64_t DicomStructure::Sequence(std::uint64_t pos, std::uint64_t end, bool untilDelimiter, bool explicitVr,
                                       int depth) {
  if (depth > 16) Bad("sequences nested too deep");
  while (pos < end) {
    const Element item = Header(pos, false, m_big, end);
    if (item.group != 0xfffe) Bad("a sequence holds something other than items");
    if (item.element == 0xe0dd) {
      if (!untilDelimiter || item.undefined || item.length != 0) Bad("a sequence delimiter is out of place");
      return item.value;
    }
    if (item.element != 0xe000) Bad("a sequence holds something other than items");
    if (item.undefined)
      pos = DataSet(item.value, end, true, explicitVr, depth + 1);
    else {
      DataSet(item.value, item.value + item.length, false, explicitVr, depth + 1);
      pos = item.value + item.length;
    }
  }
  if (untilDelimiter) Bad("a sequence has no end");
  return pos;
}

std::uint64_t DicomStructure::Fragments(std::uint64_t pos, std::uint64_t end, bool record) {
  while (true) {
    const Element item = Header(pos, false, m_big, end);
    if (item.group != 0xfffe || item.undefined) Bad("the compressed pixel data are not a list of fragments");
    if (item.element == 0xe0dd) return item.value;
    if (item.element != 0xe000) Bad("the compressed pixel data are not a list of fragments");
    if (record) m_fragments.push_back({item.value, item.length});
    pos = item.value + item.length;
  }
}

void DicomStructure::CheckRunLength(unsigned frames, std::uint64_t planeBytes, unsigned segments) {
  if (m_fragments.size() != std::uint64_t(frames) + 1)
    Bad("run-length data hold " + std::to_string(m_fragments.empty() ? 0 : m_fragments.size() - 1) + " fragments for " +
        std::to_string(frames) + " frames");
  std::vector<unsigned char> buf;
  for (size_t f = 1; f < m_fragments.size(); ++f) {
    const std::uint64_t at = m_fragments[f].first, length = m_fragments[f].second;
    unsigned char header[64];
    if (length < 64 || !Read(at, header, 64)) Bad("a run-length frame has no header");
    if (U32(header, false) != segments)
      Bad("a run-length frame has " + std::to_string(U32(header, false)) + " segments, " + std::to_string(segments) +
          " expected");
    buf.resize(size_t(length));
    if (!Read(at, buf.data(), buf.size())) Bad("cannot read the run-length data");
    for (unsigned s = 0; s < segments; ++s) {
      const std::uint64_t begin = U32(header + 4 + 4 * s, false);
      const std::uint64_t end = s + 1 < segments ? U32(header + 8 + 4 * s, false) : length;
      if (begin < 64 || begin >= end || end > length) Bad("a run-length segment lies outside its frame");
      std::uint64_t produced = 0;
      std::uint64_t i = begin;
      while (produced < planeBytes) {
        if (i >= end) Bad("a run-length segment ends early");
        const int n = static_cast<signed char>(buf[size_t(i++)]);
        std::uint64_t count = 0, consumed = 0;
        if (n >= 0) {
          count = std::uint64_t(n) + 1;
          consumed = count;
        } else if (n != -128) {
          count = std::uint64_t(1 - n);
          consumed = 1;
        }
        if (consumed > end - i || count > planeBytes - produced) Bad("a run-length segment does not match the frame");
        i += consumed;
        produced += count;
      }
    }
  }
}

namespace {

// The most samples one byte of a code stream can give: every sample of a lossless frame takes a
// code of at least one bit, every 8 x 8 block of a sequential one at least two (and even a
// colour frame of the widest sampling stays well under 2048 samples a byte). Other processes
// (progressive, arithmetic, JPEG-LS, JPEG 2000) have no such bound; JPEG-LS has one per row.
std::uint64_t SamplesPerByte(unsigned marker) {
  if (marker == 0xc3) return 8;
  if (marker == 0xc0 || marker == 0xc1) return 2048;
  return 0;
}

std::string MarkerName(unsigned marker) {
  static const char digits[] = "0123456789ABCDEF";
  return std::string("FF") + digits[(marker >> 4) & 15] + digits[marker & 15];
}

}  // namespace

void DicomStructure::CheckCodeStreams(unsigned frames, unsigned rows, unsigned columns, unsigned samples,
                                      unsigned bitsAllocated, bool sequentialOnly) {
  // Which fragments start a code stream (JPEG or JPEG 2000), and which end one: FF D9, perhaps
  // padded with a zero.
  const size_t n = m_fragments.size();
  std::vector<bool> starts(n), ends(n), jpeg(n);
  for (size_t f = 1; f < n; ++f) {
    const std::uint64_t at = m_fragments[f].first, length = m_fragments[f].second;
    unsigned char b[2] = {0, 0}, tail[3] = {0, 0, 0};
    if (length >= 2 && !Read(at, b, 2)) Bad("a compressed frame cannot be read");
    starts[f] = b[0] == 0xff && (b[1] == 0xd8 || b[1] == 0x4f);
    jpeg[f] = b[1] == 0xd8;
    const std::uint64_t t = std::min<std::uint64_t>(3, length);
    if (!Read(at + length - t, tail + 3 - t, size_t(t))) Bad("a compressed frame cannot be read");
    ends[f] = (tail[1] == 0xff && tail[2] == 0xd9) || (tail[0] == 0xff && tail[1] == 0xd9 && tail[2] == 0);
  }
  if (n < 2) Bad("0 compressed frames for " + std::to_string(frames) + " frames");
  if (!starts[1]) Bad("the first fragment does not start a code stream");
  if (!FramesByOffsetTable(frames)) {
    m_frameStarts.clear();
    for (size_t f = 1; f < n; ++f)
      if (f == 1 || (starts[f] && ends[f - 1])) m_frameStarts.push_back(f);
  }
  if (m_frameStarts.size() != frames)
    Bad(std::to_string(m_frameStarts.size()) + " compressed frames for " + std::to_string(frames) + " frames");
  m_frameStarts.push_back(n);
  const std::string of = " of " + std::to_string(frames);
  for (size_t k = 0; k < frames; ++k) {
    const size_t begin = m_frameStarts[k], end = m_frameStarts[k + 1];
    if (!starts[begin]) Bad("frame " + std::to_string(k + 1) + of + " does not start a code stream");
    // The fragment that ends a frame ends its code stream.
    if (!ends[end - 1]) Bad("a compressed frame does not end its code stream");
    std::uint64_t bytes = 0;
    for (size_t g = begin; g < end; ++g) bytes += m_fragments[g].second;
    // The frame header may lie beyond the first fragment of a frame cut into small ones; what
    // comes before it (tables, perhaps a comment) is short.
    constexpr size_t kHead = size_t(1) << 16;
    std::vector<unsigned char> head;
    for (size_t g = begin; g < end && head.size() < kHead; ++g) {
      const size_t len = size_t(std::min<std::uint64_t>(m_fragments[g].second, kHead - head.size()));
      head.resize(head.size() + len);
      if (!Read(m_fragments[g].first, head.data() + head.size() - len, len)) Bad("a compressed frame cannot be read");
    }
    unsigned height = 0, width = 0, components = 0, precision = 0, marker = 0;
    const bool found = jpeg[begin] ? JpegFrame(head, height, width, components, precision, marker)
                                   : J2kFrame(head, bytes, height, width, components, precision);
    if (!found) Bad("a compressed frame has no readable frame header");
    if (height != rows || width != columns || components != samples || precision == 0 || precision > bitsAllocated)
      Bad("a compressed frame is " + std::to_string(width) + " x " + std::to_string(height) + " with " +
          std::to_string(components) + " components of " + std::to_string(precision) + " bits; the data set says " +
          std::to_string(columns) + " x " + std::to_string(rows) + " with " + std::to_string(samples) + " of " +
          std::to_string(bitsAllocated));
    const std::string frame = "frame " + std::to_string(k + 1) + of;
    if (sequentialOnly && SamplesPerByte(marker) != 2048)
      Bad(frame + " is coded as " + (marker ? MarkerName(marker) : std::string("JPEG 2000")) +
          "; its transfer syntax holds sequential Huffman-coded frames (FFC0, FFC1) only");
    // A frame whose bytes cannot give its samples is found here, before any frame is decoded.
    const std::uint64_t ratio = SamplesPerByte(marker);
    const std::string tooFew = frame + " holds " + std::to_string(bytes) + " bytes, too few for " +
                               std::to_string(columns) + " x " + std::to_string(rows) + " pixels";
    if (ratio && std::uint64_t(rows) * columns * samples > bytes * ratio) Bad(tooFew);
    // JPEG-LS has no bound per sample, but one per row. A sample in regular mode takes a code of
    // at least one bit. A run ends at the end of its line at the latest and costs a bit for each
    // full segment (of at most 2^15 samples), plus a bit for a shorter rest at the line's end, or
    // a bit and a coded sample where it is broken off. A component sampled less often has fewer
    // lines, but one component has them all, and interleaved components share their runs; so
    // every row of the frame costs at least a bit per 2^15 columns or part of it.
    const std::uint64_t rowBits = (std::uint64_t(columns) + 32767) / 32768;
    if (marker == 0xf7 && rows * rowBits > bytes * 8)
      Bad(tooFew + "; JPEG-LS codes each row in at least " +
          (rowBits == 1 ? std::string("one bit") : std::to_string(rowBits) + " bits"));
  }
}

bool DicomStructure::JpegFrame(const std::vector<unsigned char>& s, unsigned& h, unsigned& w, unsigned& nf,
                               unsigned& p, unsigned& marker) {
  size_t pos = 2;  // after the start of image
  while (pos + 4 <= s.size()) {
    if (s[pos] != 0xff) return false;
    const unsigned m = s[pos + 1];
    if (m == 0xff) {  // fill byte
      ++pos;
      continue;
    }
    if (m == 0x01 || (m >= 0xd0 && m <= 0xd7)) {  // no length
      pos += 2;
      continue;
    }
    const size_t length = size_t(s[pos + 2]) << 8 | s[pos + 3];
    const bool sof = (m >= 0xc0 && m <= 0xcf && m != 0xc4 && m != 0xc8 && m != 0xcc) || m == 0xf7;
    if (sof) {
      if (length < 8 || pos + 2 + length > s.size()) return false;
      p = s[pos + 4];
      h = unsigned(s[pos + 5]) << 8 | s[pos + 6];
      w = unsigned(s[pos + 7]) << 8 | s[pos + 8];
      nf = s[pos + 9];
      marker = m;
      return true;
    }
    if (m == 0xda || m == 0xd9 || length < 2) return false;  // scan or end before a frame header
    pos += 2 + length;
  }
  return false;
}

bool DicomStructure::FramesByOffsetTable(unsigned frames) {
  // Offsets of the frames' first items, counted from the first item after the table.
  const std::uint64_t length = m_fragments[0].second;
  if (length != 4 * std::uint64_t(frames)) return false;
  std::vector<unsigned char> table(static_cast<size_t>(length));
  if (!Read(m_fragments[0].first, table.data(), table.size())) return false;
  const std::uint64_t base = m_fragments[1].first - 8;
  std::vector<size_t> found;
  size_t f = 1;
  for (unsigned k = 0; k < frames; ++k) {
    const std::uint64_t item = base + U32(table.data() + 4 * k, m_big);
    while (f < m_fragments.size() && m_fragments[f].first - 8 < item) ++f;
    if (f == m_fragments.size() || m_fragments[f].first - 8 != item || (k == 0 && f != 1)) return false;
    found.push_back(f++);
  }
  m_frameStarts = std::move(found);
  return true;
}

bool DicomStructure::J2kFrame(const std::vector<unsigned char>& s, std::uint64_t frameBytes, unsigned& h, unsigned& w,
                              unsigned& nc, unsigned& p) {
  // FF4F, then FF51, Lsiz, Rsiz, Xsiz, Ysiz, XOsiz, YOsiz, ... (32 bits each from byte 6 of
  // SIZ), Csiz at 38 and the components' Ssiz, XRsiz, YRsiz from 40.
  if (s.size() < 2 + 41 || s[2] != 0xff || s[3] != 0x51) return false;
  const unsigned char* siz = s.data() + 2;
  const std::uint64_t x = U32(siz + 6, true), y = U32(siz + 10, true), x0 = U32(siz + 14, true),
                      y0 = U32(siz + 18, true);
  if (x0 > x || y0 > y) return false;
  w = unsigned(std::min<std::uint64_t>(x - x0, 0xffffffffu));
  h = unsigned(std::min<std::uint64_t>(y - y0, 0xffffffffu));
  nc = U16(siz + 38, true);
  p = (siz[40] & 0x7f) + 1u;
  for (unsigned c = 1; c < nc && c < 4; ++c) {  // every component must have the same precision
    if (2 + 40 + 3 * size_t(c) >= s.size() || (siz[40 + 3 * c] & 0x7f) + 1u != p) return false;
  }
  // The main header's marker segments up to the first tile must lie within the frame: GDCM's
  // own walk over them reads on past the end of one that claims more bytes than there are.
  size_t pos = 2;
  while (pos + 4 <= s.size()) {
    if (s[pos] != 0xff) return false;
    const unsigned m = s[pos + 1];
    if (m == 0x90 || m == 0x93) return true;  // start of tile or of data
    if (m >= 0x30 && m <= 0x3f) {             // no segment
      pos += 2;
      continue;
    }
    const size_t length = size_t(s[pos + 2]) << 8 | s[pos + 3];
    if (length < 2 || pos + 2 + length > frameBytes) return false;
    pos += 2 + length;
  }
  return true;
}

}  // namespace qub::detail
