// DICOM, read only, through GDCM.
//
// GDCM accepts a file whose pixel data are cut short and only warns, so a header pass (up to
// the Pixel Data element) checks the sizes first, and any warning during the full read counts
// as damage. GDCM's trace streams are captured for the duration of each call and restored.
#include "io/io_util.h"
#include "io/jpeg_frame.h"

#include <gdcmImage.h>
#include <gdcmSequenceOfItems.h>
#include <gdcmReader.h>
#include <gdcmTrace.h>
#include <gdcmTransferSyntax.h>

#include <zlib.h>

#include <cerrno>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <istream>
#include <limits>
#include <set>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace qub::detail {
namespace {

const gdcm::Tag kPixelData(0x7fe0, 0x0010);

// Routes GDCM's warning, error and debug output into a string for one backend call.
class CapturedTrace {
 public:
  CapturedTrace()
      : m_warning(&gdcm::Trace::GetWarningStream()),
        m_error(&gdcm::Trace::GetErrorStream()),
        m_debug(&gdcm::Trace::GetDebugStream()),
        m_warningOn(gdcm::Trace::GetWarningFlag()),
        m_errorOn(gdcm::Trace::GetErrorFlag()),
        m_debugOn(gdcm::Trace::GetDebugFlag()) {
    gdcm::Trace::SetWarningStream(m_text);
    gdcm::Trace::SetErrorStream(m_text);
    gdcm::Trace::SetDebugStream(m_ignored);
    gdcm::Trace::WarningOn();
    gdcm::Trace::ErrorOn();
    gdcm::Trace::DebugOff();
  }
  ~CapturedTrace() {
    gdcm::Trace::SetWarningStream(*m_warning);
    gdcm::Trace::SetErrorStream(*m_error);
    gdcm::Trace::SetDebugStream(*m_debug);
    gdcm::Trace::SetWarning(m_warningOn);
    gdcm::Trace::SetError(m_errorOn);
    gdcm::Trace::SetDebug(m_debugOn);
  }
  CapturedTrace(const CapturedTrace&) = delete;
  CapturedTrace& operator=(const CapturedTrace&) = delete;

  bool Any() const { return !m_text.str().empty(); }
  // The first message, without GDCM's "Warning: In file, line ..., function" preamble.
  std::string First() const {
    std::string s = m_text.str();
    std::string line;
    std::istringstream in(s);
    while (std::getline(in, line)) {
      const size_t b = line.find_first_not_of(" \t\r");
      if (b == std::string::npos) continue;
      line = line.substr(b);
      if (line.compare(0, 8, "Warning:") == 0 || line.compare(0, 6, "Error:") == 0 ||
          line.compare(0, 7, "Debug: ") == 0)
        continue;
      if (line.size() > 200) line.resize(200);
      return line;
    }
    return s.size() > 200 ? s.substr(0, 200) : s;
  }

 private:
  std::ostringstream m_text, m_ignored;
  std::ostream* m_warning;
  std::ostream* m_error;
  std::ostream* m_debug;
  bool m_warningOn, m_errorOn, m_debugOn;
};

// openjpeg, under GDCM's JPEG 2000 codec, prints its complaints straight to stderr. For one
// decoding call stderr goes to a temporary file instead; whatever lands there is damage.
class StderrCapture {
 public:
  StderrCapture() {
    std::fflush(stderr);
    m_file = std::tmpfile();
    if (!m_file) return;
    m_saved = ::dup(2);
    if (m_saved >= 0 && ::dup2(::fileno(m_file), 2) < 0) {
      ::close(m_saved);
      m_saved = -1;
    }
  }
  ~StderrCapture() {
    Restore();
    if (m_file) std::fclose(m_file);
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Puts stderr back; the first line written meanwhile, or "".
  std::string Restore() {
    if (m_saved < 0) return std::string();
    std::fflush(stderr);
    ::dup2(m_saved, 2);
    ::close(m_saved);
    m_saved = -1;
    char buf[201] = {};
    std::rewind(m_file);
    const size_t n = std::fread(buf, 1, 200, m_file);
    std::string text(buf, n);
    const size_t eol = text.find('\n');
    return eol == std::string::npos ? text : text.substr(0, eol);
  }

 private:
  std::FILE* m_file = nullptr;
  int m_saved = -1;
};

// A read-only, seekable stream over a memory buffer (GDCM seeks while it parses).
class MemoryBuf : public std::streambuf {
 public:
  MemoryBuf(const unsigned char* data, size_t size) {
    char* p = const_cast<char*>(reinterpret_cast<const char*>(data));
    setg(p, p, p + size);
  }

 protected:
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
    const off_type size = egptr() - eback();
    off_type base = dir == std::ios_base::beg ? 0 : dir == std::ios_base::cur ? gptr() - eback() : size;
    if ((off < 0 && -off > base) || (off > 0 && off > size - base)) return pos_type(off_type(-1));
    setg(eback(), eback() + base + off, egptr());
    return pos_type(base + off);
  }
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
    return seekoff(off_type(pos), std::ios_base::beg, which);
  }
};

// One open input: a file stream or a memory stream, fresh for each pass.
class Input {
 public:
  explicit Input(const Source& src) : m_src(src) {}
  bool ReadAt(std::uint64_t at, char* out, size_t n) {
    if (m_src.InMemory()) {
      if (at > m_src.size || n > m_src.size - at) return false;
      std::memcpy(out, m_src.data + at, n);
      return true;
    }
    std::ifstream f(m_src.name, std::ios::binary);
    return f.seekg(std::streamoff(at)) && f.read(out, std::streamsize(n));
  }

  std::istream& Open() {
    m_file.reset();
    m_memory.reset();
    m_buf.reset();
    if (m_src.InMemory()) {
      m_buf = std::make_unique<MemoryBuf>(m_src.data, m_src.size);
      m_memory = std::make_unique<std::istream>(m_buf.get());
      return *m_memory;
    }
    m_file = std::make_unique<std::ifstream>(m_src.name, std::ios::binary);
    if (!*m_file) Fail(m_src.name, "cannot be opened");
    return *m_file;
  }

 private:
  Source m_src;
  std::unique_ptr<std::ifstream> m_file;
  std::unique_ptr<MemoryBuf> m_buf;
  std::unique_ptr<std::istream> m_memory;
};

// GDCM has already brought the values of a big-endian data set into host order (little
// endian here), so they are never swapped again.
bool ReadUS(const gdcm::DataSet& ds, const gdcm::Tag& t, unsigned& out) {
  if (!ds.FindDataElement(t)) return false;
  const gdcm::ByteValue* bv = ds.GetDataElement(t).GetByteValue();
  if (!bv || bv->GetLength() < 2 || !bv->GetPointer()) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(bv->GetPointer());
  out = unsigned(p[1]) << 8 | p[0];
  return true;
}

std::string ReadString(const gdcm::DataSet& ds, const gdcm::Tag& t) {
  if (!ds.FindDataElement(t)) return std::string();
  const gdcm::ByteValue* bv = ds.GetDataElement(t).GetByteValue();
  if (!bv || !bv->GetPointer()) return std::string();
  std::string s(bv->GetPointer(), std::min<size_t>(bv->GetLength(), 1024));
  const size_t e = s.find_last_not_of(std::string(" \0", 2));
  s.resize(e == std::string::npos ? 0 : e + 1);
  const size_t b = s.find_first_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b);
}

// The numbers of a DS or IS value ("0.4\0.4").
std::vector<double> ReadNumbers(const gdcm::DataSet& ds, const gdcm::Tag& t) {
  std::vector<double> out;
  const std::string s = ReadString(ds, t);
  const char* p = s.data();
  const char* const e = p + s.size();
  while (p < e) {
    while (p < e && (*p == ' ' || *p == '\\' || *p == '+')) ++p;
    double v = 0;
    const auto r = std::from_chars(p, e, v);
    if (r.ec != std::errc()) break;
    out.push_back(v);
    p = r.ptr;
  }
  return out;
}

// Our own walk over the element structure before GDCM sees the file. This build of GDCM stops
// the process with an assertion on some damaged files (a file meta group cut short, for one),
// so every element, item and fragment must lie within the file and within its parent first.
class StructureCheck {
 public:
  StructureCheck(const std::string& name, const Source& src, std::uint64_t size) : m_name(name), m_size(size) {
    if (src.InMemory()) {
      m_data = src.data;
    } else {
      m_fd = ::open(src.name.c_str(), O_RDONLY | O_CLOEXEC);
      if (m_fd < 0) Fail(name, std::string("cannot be opened: ") + std::strerror(errno));
    }
  }
  ~StructureCheck() {
    if (m_fd >= 0) ::close(m_fd);
  }
  StructureCheck(const StructureCheck&) = delete;
  StructureCheck& operator=(const StructureCheck&) = delete;

  // Native pixel data of the top-level data set: where the value starts, its length and VR.
  std::uint64_t pixelAt = 0, pixelLength = 0;
  char pixelVr[2] = {0, 0};
  // A deflated data set is not walked: where it starts, and where the meta group keeps its
  // length value and the transfer syntax element (header to end of value), so that the
  // inflated copy can say what it holds.
  std::uint64_t deflatedAt = 0, groupLengthAt = 0, syntaxAt = 0, syntaxEnd = 0;
  // The fragments of encapsulated pixel data: offset table first.
  const std::vector<std::pair<std::uint64_t, std::uint64_t>>& FragmentList() const { return m_fragments; }

  void Run() {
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

 private:
  struct Element {
    unsigned group, element;
    char vr[2];
    std::uint64_t value, length;
    bool undefined;
  };

  [[noreturn]] void Bad(const std::string& what) { Fail(m_name, "DICOM file is damaged (" + what + ")"); }

public:
  bool Read(std::uint64_t at, void* out, size_t n) {
    if (at > m_size || n > m_size - at) return false;
    if (m_data) {
      std::memcpy(out, m_data + at, n);
      return true;
    }
    size_t got = 0;
    while (got < n) {
      const ssize_t r = ::pread(m_fd, static_cast<char*>(out) + got, n - got, off_t(at + got));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      got += size_t(r);
    }
    return true;
  }

private:
  unsigned U16(const unsigned char* p, bool big) const { return big ? unsigned(p[0]) << 8 | p[1] : unsigned(p[1]) << 8 | p[0]; }
  std::uint64_t U32(const unsigned char* p, bool big) const {
    return big ? std::uint64_t(p[0]) << 24 | std::uint64_t(p[1]) << 16 | std::uint64_t(p[2]) << 8 | p[3]
               : std::uint64_t(p[3]) << 24 | std::uint64_t(p[2]) << 16 | std::uint64_t(p[1]) << 8 | p[0];
  }
  static bool IsVr(const unsigned char* v) { return v[0] >= 'A' && v[0] <= 'Z' && v[1] >= 'A' && v[1] <= 'Z'; }
  static bool KnownVr(const char* v) {
    static const char* const kLong[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"};
    for (const char* l : kLong)
      if (v[0] == l[0] && v[1] == l[1]) return true;
    return !LongVr(v);
  }
  // The value representations with a 16-bit length; GDCM reads any other (an unknown one too)
  // with a 32-bit length after two reserved bytes, and so must this walk.
  static bool LongVr(const char* v) {
    static const char* const kShort[] = {"AE", "AS", "AT", "CS", "DA", "DS", "DT", "FL", "FD", "IS", "LO",
                                         "LT", "PN", "SH", "SL", "SS", "ST", "TM", "UI", "UL", "US"};
    for (const char* l : kShort)
      if (v[0] == l[0] && v[1] == l[1]) return false;
    return true;
  }

  unsigned Group(std::uint64_t at, bool big) {
    unsigned char b[2];
    if (!Read(at, b, 2)) Bad("cut short");
    return U16(b, big);
  }

  // The element header at pos; its value must end within end (unless of undefined length).
  Element Header(std::uint64_t pos, bool explicitVr, bool big, std::uint64_t end) {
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
      if (e.group == 0x7fe0 && e.element == 0x0010)
        Fail(m_name, "DICOM pixel data are cut short: " + FormatBytes(e.length) + " declared, " +
                         FormatBytes(e.value < end ? end - e.value : 0) + " present");
      Bad("an element runs past the end of its data");
    }
    return e;
  }

  // Elements from pos up to end; within an item of undefined length, up to its delimiter.
  // Returns where it stopped (after the delimiter when there was one).
  std::uint64_t DataSet(std::uint64_t pos, std::uint64_t end, bool untilDelimiter, bool explicitVr, int depth) {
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
      if (e.group == 0x7fe0 && e.element == 0x0010 && depth == 0 && !e.undefined) {
        pixelAt = e.value;
        pixelLength = e.length;
        pixelVr[0] = e.vr[0];
        pixelVr[1] = e.vr[1];
      }
      if (e.group == 0x7fe0 && e.element == 0x0010 && e.undefined) {
        pos = Fragments(e.value, end, depth == 0);  // nested ones belong to icon images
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

  // A value that opens with an item tag is read as a sequence (implicit VR, or UN).
  bool StartsWithItem(const Element& e) {
    if (e.length < 8) return false;
    unsigned char b[4];
    return Read(e.value, b, 4) && U16(b, m_big) == 0xfffe && U16(b + 2, m_big) == 0xe000;
  }

  std::uint64_t Sequence(std::uint64_t pos, std::uint64_t end, bool untilDelimiter, bool explicitVr, int depth) {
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

  // Encapsulated pixel data: items of defined length, then a sequence delimiter.
  std::uint64_t Fragments(std::uint64_t pos, std::uint64_t end, bool record) {
    while (true) {
      const Element item = Header(pos, false, m_big, end);
      if (item.group != 0xfffe || item.undefined) Bad("the compressed pixel data are not a list of fragments");
      if (item.element == 0xe0dd) return item.value;
      if (item.element != 0xe000) Bad("the compressed pixel data are not a list of fragments");
      if (record) m_fragments.push_back({item.value, item.length});
      pos = item.value + item.length;
    }
  }

 public:
  // GDCM's run-length decoder writes and reads out of bounds on inconsistent data (found by
  // fuzzing), so the frames are decoded here first, counting only: one fragment per frame (after
  // the offset table), a 64-byte header, one segment per sample byte, each yielding exactly
  // the plane's bytes.
  void CheckRunLength(unsigned frames, std::uint64_t planeBytes, unsigned segments) {
    if (m_fragments.size() != std::uint64_t(frames) + 1)
      Bad("run-length data hold " + std::to_string(m_fragments.empty() ? 0 : m_fragments.size() - 1) +
          " fragments for " + std::to_string(frames) + " frames");
    std::vector<unsigned char> buf;
    for (size_t f = 1; f < m_fragments.size(); ++f) {
      const std::uint64_t at = m_fragments[f].first, length = m_fragments[f].second;
      unsigned char header[64];
      if (length < 64 || !Read(at, header, 64)) Bad("a run-length frame has no header");
      if (U32(header, false) != segments)
        Bad("a run-length frame has " + std::to_string(U32(header, false)) + " segments, " +
            std::to_string(segments) + " expected");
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

  // GDCM's JPEG, JPEG-LS and JPEG 2000 paths assert (or worse) when a code stream's frame
  // header disagrees with the data set, so each frame's header is compared first: one code
  // stream start per frame, its size, components and precision as the data set says.
  void CheckCodeStreams(unsigned frames, unsigned rows, unsigned columns, unsigned samples, unsigned bitsAllocated) {
    unsigned starts = 0;
    for (size_t f = 1; f < m_fragments.size(); ++f) {
      const std::uint64_t at = m_fragments[f].first, end = at + m_fragments[f].second;
      unsigned char b[2];
      if (!Read(at, b, 2)) Bad("a compressed frame is empty");
      const bool jpeg = b[0] == 0xff && b[1] == 0xd8, j2k = b[0] == 0xff && b[1] == 0x4f;
      if (f == 1 && !jpeg && !j2k) Bad("the first fragment does not start a code stream");
      // The fragment that ends a frame ends its code stream: FF D9, perhaps padded with a zero.
      if (f + 1 == m_fragments.size() || StartsCodeStream(m_fragments[f + 1].first)) {
        unsigned char tail[3] = {0, 0, 0};
        const std::uint64_t n = std::min<std::uint64_t>(3, m_fragments[f].second);
        if (!Read(end - n, tail + 3 - n, size_t(n)) ||
            !((tail[1] == 0xff && tail[2] == 0xd9) || (tail[0] == 0xff && tail[1] == 0xd9 && tail[2] == 0)))
          Bad("a compressed frame does not end its code stream");
      }
      if (!jpeg && !j2k) continue;
      ++starts;
      unsigned height = 0, width = 0, components = 0, precision = 0;
      if (jpeg ? !JpegFrame(at + 2, end, height, width, components, precision)
               : !J2kFrame(at + 2, end, height, width, components, precision))
        Bad("a compressed frame has no readable frame header");
      if (height != rows || width != columns || components != samples || precision == 0 || precision > bitsAllocated)
        Bad("a compressed frame is " + std::to_string(width) + " x " + std::to_string(height) + " with " +
            std::to_string(components) + " components of " + std::to_string(precision) + " bits; the data set says " +
            std::to_string(columns) + " x " + std::to_string(rows) + " with " + std::to_string(samples) + " of " +
            std::to_string(bitsAllocated));
    }
    if (starts != frames)
      Bad(std::to_string(starts) + " compressed frames for " + std::to_string(frames) + " frames");
  }

 private:
  bool StartsCodeStream(std::uint64_t at) {
    unsigned char b[2];
    return Read(at, b, 2) && b[0] == 0xff && (b[1] == 0xd8 || b[1] == 0x4f);
  }

  // Markers up to the first frame header (SOFn, or SOF55 of JPEG-LS).
  bool JpegFrame(std::uint64_t pos, std::uint64_t end, unsigned& h, unsigned& w, unsigned& nf, unsigned& p) {
    unsigned char m[2];
    while (pos + 4 <= end && Read(pos, m, 2)) {
      if (m[0] != 0xff) return false;
      if (m[1] == 0xff) {  // fill byte
        ++pos;
        continue;
      }
      if (m[1] == 0x01 || (m[1] >= 0xd0 && m[1] <= 0xd7)) {  // no length
        pos += 2;
        continue;
      }
      unsigned char len[2];
      if (!Read(pos + 2, len, 2)) return false;
      const unsigned length = unsigned(len[0]) << 8 | len[1];
      const bool sof = (m[1] >= 0xc0 && m[1] <= 0xcf && m[1] != 0xc4 && m[1] != 0xc8 && m[1] != 0xcc) || m[1] == 0xf7;
      if (sof) {
        unsigned char f[6];
        if (length < 8 || pos + 2 + length > end || !Read(pos + 4, f, 6)) return false;
        p = f[0];
        h = unsigned(f[1]) << 8 | f[2];
        w = unsigned(f[3]) << 8 | f[4];
        nf = f[5];
        return true;
      }
      if (m[1] == 0xda || m[1] == 0xd9 || length < 2) return false;  // scan or end before a frame header
      pos += 2 + length;
    }
    return false;
  }

  // The SIZ segment that must follow the start of a JPEG 2000 code stream.
  bool J2kFrame(std::uint64_t pos, std::uint64_t end, unsigned& h, unsigned& w, unsigned& nc, unsigned& p) {
    unsigned char siz[41];
    if (pos + sizeof siz > end || !Read(pos, siz, sizeof siz) || siz[0] != 0xff || siz[1] != 0x51) return false;
    // FF51, Lsiz, Rsiz, then Xsiz, Ysiz, XOsiz, YOsiz (32 bits each) from byte 6.
    const std::uint64_t x = U32(siz + 6, true), y = U32(siz + 10, true), x0 = U32(siz + 14, true),
                        y0 = U32(siz + 18, true);
    if (x0 > x || y0 > y) return false;
    w = unsigned(std::min<std::uint64_t>(x - x0, 0xffffffffu));
    h = unsigned(std::min<std::uint64_t>(y - y0, 0xffffffffu));
    nc = U16(siz + 38, true);
    p = (siz[40] & 0x7f) + 1u;
    for (unsigned c = 1; c < nc && c < 4; ++c) {  // every component must have the same precision
      unsigned char ss[3];
      if (!Read(pos + 40 + 3 * c, ss, 3) || (ss[0] & 0x7f) + 1u != p) return false;
    }
    return true;
  }

  std::string m_name;
  std::uint64_t m_size;
  const unsigned char* m_data = nullptr;
  int m_fd = -1;
  bool m_big = false;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> m_fragments;  // encapsulated pixel data items
};

void PutU32(unsigned char* p, std::uint64_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// A deflated data set becomes the same file in explicit VR little endian: the meta group with
// that transfer syntax (and its group length adjusted), then the inflated data set. The inflated
// size is bounded by the memory budget, so a small bomb cannot take the machine.
std::vector<unsigned char> InflateDataSet(const std::string& name, StructureCheck& s, std::uint64_t fileBytes) {
  const std::uint64_t budget = MemoryBudget();
  if (fileBytes > budget) Fail(name, "deflated DICOM file of " + FormatBytes(fileBytes) + " is larger than the " + FormatBytes(budget) + " one image may take in memory");
  std::vector<unsigned char> in(static_cast<size_t>(fileBytes));
  if (!s.Read(0, in.data(), in.size())) Fail(name, "DICOM file cannot be read");
  static const char kExplicit[] = "1.2.840.10008.1.2.1";  // 19 characters, padded to 20
  const std::uint64_t syntaxBytes = s.syntaxEnd - s.syntaxAt, newBytes = 8 + 20;
  std::vector<unsigned char> out(in.begin(), in.begin() + std::ptrdiff_t(s.syntaxAt));
  const unsigned char element[8] = {0x02, 0x00, 0x10, 0x00, 'U', 'I', 20, 0};
  out.insert(out.end(), element, element + 8);
  out.insert(out.end(), kExplicit, kExplicit + 20);  // the terminating zero pads the value
  out.insert(out.end(), in.begin() + std::ptrdiff_t(s.syntaxEnd), in.begin() + std::ptrdiff_t(s.deflatedAt));
  if (s.groupLengthAt) {
    const unsigned char* g = in.data() + s.groupLengthAt;
    const std::uint64_t length = std::uint64_t(g[0]) | std::uint64_t(g[1]) << 8 | std::uint64_t(g[2]) << 16 | std::uint64_t(g[3]) << 24;
    PutU32(out.data() + s.groupLengthAt, length + newBytes - syntaxBytes);
  }
  const size_t head = out.size();

  z_stream z{};
  const unsigned char* data = in.data() + s.deflatedAt;
  const size_t size = in.size() - size_t(s.deflatedAt);
  // Raw deflate, as the standard says; some writers add a zlib header anyway.
  const bool zlibHeader = size >= 2 && (data[0] & 0x0f) == 8 && (unsigned(data[0]) << 8 | data[1]) % 31 == 0;
  if (inflateInit2(&z, zlibHeader ? 15 : -15) != Z_OK) Fail(name, "cannot start inflating the DICOM data set");
  struct End {
    z_stream* z;
    ~End() { inflateEnd(z); }
  } end{&z};
  size_t fed = 0;
  const std::uint64_t limit = budget + head;
  for (;;) {
    if (z.avail_in == 0 && fed < size) {
      const size_t n = std::min<size_t>(size - fed, std::numeric_limits<uInt>::max());
      z.next_in = const_cast<unsigned char*>(data + fed);
      z.avail_in = static_cast<uInt>(n);
      fed += n;
    }
    if (out.size() - head >= budget)
      Fail(name, "deflated DICOM data set inflates to more than the " + FormatBytes(budget) + " one image may take in memory");
    const size_t grow = static_cast<size_t>(std::min<std::uint64_t>(std::max<size_t>(out.size(), 1 << 16), limit - out.size()));
    const size_t before = out.size();
    out.resize(before + grow);
    z.next_out = out.data() + before;
    z.avail_out = static_cast<uInt>(std::min<size_t>(grow, std::numeric_limits<uInt>::max()));
    const int r = inflate(&z, Z_NO_FLUSH);
    out.resize(out.size() - z.avail_out);
    if (r == Z_STREAM_END) break;
    if (r == Z_BUF_ERROR || (r == Z_OK && z.avail_in == 0 && fed == size && z.avail_out != 0))
      Fail(name, "deflated DICOM data set is cut short");
    if (r != Z_OK) Fail(name, std::string("deflated DICOM data set is damaged (") + (z.msg ? z.msg : "zlib error") + ")");
  }
  out.shrink_to_fit();
  return out;
}

struct Layout {
  unsigned rows = 0, columns = 0, frames = 1, samples = 1, bitsAllocated = 0, bitsStored = 0, highBit = 0;
  unsigned pixelRepresentation = 0, planar = 0;
  std::string photometric;
  double slope = 1, intercept = 0;
  bool encapsulated = false;
  bool rescaled() const { return slope != 1 || intercept != 0; }
};

class DicomReader final : public FormatReader {
 public:
  explicit DicomReader(const Source& src) : m_name(src.name), m_input(src) {
    CapturedTrace trace;
    std::uint64_t fileBytes = SourceSize(src);
    auto check = std::make_unique<StructureCheck>(m_name, src, fileBytes);
    check->Run();
    if (check->deflatedAt) {
      m_inflated = InflateDataSet(m_name, *check, fileBytes);
      Source inflated = src;
      inflated.data = m_inflated.data();
      inflated.size = m_inflated.size();
      fileBytes = m_inflated.size();
      m_input = Input(inflated);
      check = std::make_unique<StructureCheck>(m_name, inflated, fileBytes);
      check->Run();
    }
    StructureCheck& structure = *check;
    gdcm::Reader reader;
    reader.SetStream(m_input.Open());
    bool ok = false;
    try {
      // With Pixel Data among the skipped tags the stream stops at the start of its value.
      ok = reader.ReadUpToTag(kPixelData, std::set<gdcm::Tag>{kPixelData});
    } catch (const std::exception& e) {
      Fail(m_name, std::string("not a readable DICOM file (") + e.what() + ")");
    }
    if (!ok) Fail(m_name, "not a readable DICOM file" + Detail(trace));
    const gdcm::File& file = reader.GetFile();
    const gdcm::DataSet& ds = file.GetDataSet();
    const gdcm::TransferSyntax& ts = file.GetHeader().GetDataSetTransferSyntax();
    const bool bigEndian = ts == gdcm::TransferSyntax::ExplicitVRBigEndian;
    m_layout.encapsulated = ts.IsEncapsulated() || ts.IsEncoded();
    Layout& l = m_layout;
    const std::uint64_t valueAt = reader.GetStreamCurrentPosition();
    if (valueAt >= fileBytes) Fail(m_name, "DICOM file holds no pixel data");
    if (!ReadUS(ds, gdcm::Tag(0x0028, 0x0010), l.rows) ||
        !ReadUS(ds, gdcm::Tag(0x0028, 0x0011), l.columns) ||
        !ReadUS(ds, gdcm::Tag(0x0028, 0x0100), l.bitsAllocated))
      Fail(m_name, "DICOM file has no image (Rows, Columns or Bits Allocated missing)");
    if (!ReadUS(ds, gdcm::Tag(0x0028, 0x0101), l.bitsStored)) l.bitsStored = l.bitsAllocated;
    if (!ReadUS(ds, gdcm::Tag(0x0028, 0x0102), l.highBit)) l.highBit = l.bitsStored - 1;
    ReadUS(ds, gdcm::Tag(0x0028, 0x0002), l.samples);
    ReadUS(ds, gdcm::Tag(0x0028, 0x0103), l.pixelRepresentation);
    ReadUS(ds, gdcm::Tag(0x0028, 0x0006), l.planar);
    const std::vector<double> frames = ReadNumbers(ds, gdcm::Tag(0x0028, 0x0008));
    if (!frames.empty()) {
      if (!(frames[0] >= 1 && frames[0] <= 1e9) || frames[0] != std::floor(frames[0]))
        Fail(m_name, "DICOM Number of Frames is not a positive whole number");
      l.frames = unsigned(frames[0]);
    }
    l.photometric = ReadString(ds, gdcm::Tag(0x0028, 0x0004));
    const std::vector<double> slope = ReadNumbers(ds, gdcm::Tag(0x0028, 0x1053));
    const std::vector<double> intercept = ReadNumbers(ds, gdcm::Tag(0x0028, 0x1052));
    if (!slope.empty() && std::isfinite(slope[0])) l.slope = slope[0];
    if (!intercept.empty() && std::isfinite(intercept[0])) l.intercept = intercept[0];

    if (l.rows == 0 || l.columns == 0)
      Fail(m_name, "DICOM image is " + std::to_string(l.columns) + " x " + std::to_string(l.rows) + " pixels");
    ClassifyType();
    m_header.size = {l.columns, l.rows, l.frames};
    if (m_header.type == VT_UNKNOWN) return;

    // Native pixel data must be present in full: position of the element + its header + data.
    const std::uint64_t pixels = std::uint64_t(l.rows) * l.columns * l.frames;
    const std::uint64_t stored = l.bitsAllocated == 1 ? (pixels + 7) / 8 : pixels * l.samples * (l.bitsAllocated / 8);
    m_storedBytes = stored;
    CheckSize(m_name, m_header.size, VoxelTypeBytes(m_header.type), std::numeric_limits<std::uint64_t>::max());
    if (!m_layout.encapsulated) {
      if (structure.pixelAt != valueAt || structure.pixelLength < stored)
        Fail(m_name, "DICOM pixel data are cut short: " + FormatBytes(stored) + " expected, " +
                         FormatBytes(structure.pixelAt == valueAt ? structure.pixelLength : 0) + " present");
      m_pixelAt = valueAt;
      m_bigEndian = bigEndian;
      m_words = structure.pixelVr[0] == 'O' && structure.pixelVr[1] == 'W';
      m_pixelLength = structure.pixelLength;
    } else if ((l.samples == 3 || l.bitsAllocated == 8) && l.bitsStored != l.bitsAllocated) {
      // GDCM's decoders assert on these.
      Fail(m_name, "compressed DICOM with " + std::to_string(l.bitsStored) + " of " + std::to_string(l.bitsAllocated) +
                       " bits stored is not supported");
    }
    if (m_layout.encapsulated) {
      const gdcm::TransferSyntax::TSType t = ts;
      const bool rle = t == gdcm::TransferSyntax::RLELossless;
      // Never GDCM's own JPEG decoders: they stop the program with an assertion on damaged
      // entropy-coded data (one in 40 single-byte errors did), which no check of ours ahead of
      // them can rule out. 8-bit baseline and extended frames go through libjpeg here instead;
      // this libjpeg decodes neither 12-bit nor lossless frames.
      const bool jpegFamily = t == gdcm::TransferSyntax::JPEGLSLossless || t == gdcm::TransferSyntax::JPEGLSNearLossless ||
                              t == gdcm::TransferSyntax::JPEG2000Lossless || t == gdcm::TransferSyntax::JPEG2000;
      m_jpeg = t == gdcm::TransferSyntax::JPEGBaselineProcess1 || t == gdcm::TransferSyntax::JPEGExtendedProcess2_4;
      const char* uid = gdcm::TransferSyntax::GetTSString(t);
      const std::string syntax = std::string(" (") + (uid ? uid : "?") + ")";
      if (t == gdcm::TransferSyntax::JPEGLosslessProcess14 || t == gdcm::TransferSyntax::JPEGLosslessProcess14_1)
        Fail(m_name, "JPEG lossless compression" + syntax + " is not supported");
      if (m_jpeg && (l.bitsAllocated != 8 || l.bitsStored != 8))
        Fail(m_name, "JPEG " + std::to_string(l.bitsStored) + "-bit compression" + syntax + " is not supported; 8-bit is");
      if (!rle && !jpegFamily && !m_jpeg)
        Fail(m_name, "DICOM compressed with transfer syntax" + syntax +
                         " is not supported; run-length, JPEG baseline, JPEG-LS and JPEG 2000 are");
      if (l.bitsAllocated < 8) Fail(m_name, "compressed DICOM with 1-bit samples is not supported");
      if (!src.typeOnly) {
        if (rle)
          structure.CheckRunLength(l.frames, std::uint64_t(l.rows) * l.columns, l.samples * (l.bitsAllocated / 8));
        else
          structure.CheckCodeStreams(l.frames, l.rows, l.columns, l.samples, l.bitsAllocated);
      }
      m_fragments = structure.FragmentList();
    }
    ReadDescription(file);
  }

  const ImageHeader& Header() const override { return m_header; }

  void ReadVoxels(void* dst, size_t bytes) override {
    if (m_header.type == VT_UNKNOWN)
      Fail(m_name, "holds " + m_header.storedType + " voxels, a type this program does not read");
    if (bytes != VoxelBytes(m_name, m_header.size, VoxelTypeBytes(m_header.type)))
      throw InternalException(m_name + ": voxel buffer has the wrong size");
    if (m_jpeg) {
      std::vector<char> buffer(static_cast<size_t>(m_storedBytes));
      DecodeJpegFrames(reinterpret_cast<unsigned char*>(buffer.data()));
      Convert(buffer.data(), static_cast<unsigned char*>(dst), false);
      return;
    }
    if (!m_layout.encapsulated) {
      // Native data are read here, straight from the checked position: GDCM's raw path
      // asserts on layouts such as 8-bit samples with fewer stored bits.
      // An odd count of bytes in words: the last one sits in the pad byte's place.
      const bool wordPad = m_bigEndian && m_words && m_storedBytes % 2 && m_pixelLength > m_storedBytes;
      std::vector<char> raw(static_cast<size_t>(m_storedBytes) + (wordPad ? 1 : 0));
      if (!m_input.ReadAt(m_pixelAt, raw.data(), raw.size())) Fail(m_name, "DICOM pixel data cannot be read");
      // Big endian: 16-bit samples are swapped, and so are 8- or 1-bit samples packed in
      // 16-bit words (OW), which the file holds high byte first.
      if (m_bigEndian && (m_layout.bitsAllocated == 16 || m_words))
        for (size_t i = 0; i + 1 < raw.size(); i += 2) std::swap(raw[i], raw[i + 1]);
      Convert(raw.data(), static_cast<unsigned char*>(dst), m_layout.planar == 1);
      return;
    }
    // Parse with the plain reader and build the image from what the header pass validated:
    // GDCM's image reader also warns about missing spacing and the like, but every warning
    // while parsing or decoding is damage here (cut fragments, short data).
    CapturedTrace trace;
    gdcm::Reader reader;
    reader.SetStream(m_input.Open());
    std::vector<char> buffer;
    try {
      if (!reader.Read()) Fail(m_name, "cannot read the DICOM image" + Detail(trace));
      if (trace.Any()) Fail(m_name, "DICOM file is damaged" + Detail(trace));
      const gdcm::DataSet& ds = reader.GetFile().GetDataSet();
      if (!ds.FindDataElement(kPixelData)) Fail(m_name, "DICOM file holds no pixel data");
      const gdcm::DataElement& pixels = ds.GetDataElement(kPixelData);
      const Layout& l = m_layout;
      if (!m_layout.encapsulated) {
        const gdcm::ByteValue* bv = pixels.GetByteValue();
        if (!bv || bv->GetLength() < m_storedBytes) Fail(m_name, "DICOM pixel data are cut short");
      }
      gdcm::Image image;
      image.SetNumberOfDimensions(3);
      image.SetDimension(0, l.columns);
      image.SetDimension(1, l.rows);
      image.SetDimension(2, l.frames);
      image.SetPixelFormat(gdcm::PixelFormat(static_cast<unsigned short>(l.samples),
                                             static_cast<unsigned short>(l.bitsAllocated),
                                             static_cast<unsigned short>(l.bitsStored),
                                             static_cast<unsigned short>(l.highBit),
                                             static_cast<unsigned short>(l.pixelRepresentation)));
      image.SetPhotometricInterpretation(gdcm::PhotometricInterpretation::GetPIType(l.photometric.c_str()));
      image.SetPlanarConfiguration(l.planar);
      image.SetTransferSyntax(reader.GetFile().GetHeader().GetDataSetTransferSyntax());
      image.SetDataElement(pixels);
      const unsigned long length = image.GetBufferLength();
      if (length < m_storedBytes) Fail(m_name, "DICOM pixel data decode to fewer bytes than the header says");
      buffer.resize(length);
      StderrCapture printed;
      const bool decoded = image.GetBuffer(buffer.data());
      const std::string text = printed.Restore();
      if (!decoded) Fail(m_name, "cannot decode the DICOM pixel data" + Detail(trace));
      if (!text.empty()) Fail(m_name, "DICOM file is damaged (" + text + ")");
      // Includes a JPEG whose colour space disagrees with the data set: GDCM then hands out
      // the YCbCr samples as if they were RGB.
      if (trace.Any()) Fail(m_name, "DICOM file is damaged" + Detail(trace));
      // Decoders of YBR data deliver RGB and say so.
      const char* pi = image.GetPhotometricInterpretation().GetString();
      if (l.samples == 3 && (!pi || std::strncmp(pi, "RGB", 3) != 0))
        Fail(m_name, std::string("DICOM colour space ") + (pi ? pi : "?") + " is not supported");
      Convert(buffer.data(), static_cast<unsigned char*>(dst), image.GetPlanarConfiguration() == 1);
    } catch (const LibException&) {
      throw;
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& e) {
      Fail(m_name, std::string("cannot read the DICOM image (") + e.what() + ")");
    }
  }

 private:
  // A frame is one code stream, perhaps split over several fragments (each new one starts with
  // FF D8); the header pass has matched every frame header against the data set.
  void DecodeJpegFrames(unsigned char* out) {
    const Layout& l = m_layout;
    const size_t frameBytes = size_t(l.rows) * l.columns * l.samples;
    const bool ycc = l.photometric.compare(0, 3, "YBR") == 0;
    std::vector<unsigned char> stream;
    unsigned frame = 0;
    auto decode = [&] {
      if (stream.empty()) return;
      if (frame >= l.frames) Fail(m_name, "DICOM file holds more JPEG frames than its " + std::to_string(l.frames));
      DecodeJpegFrame(m_name, stream.data(), stream.size(), l.columns, l.rows, int(l.samples), ycc, out + frame * frameBytes);
      ++frame;
      stream.clear();
    };
    for (size_t f = 1; f < m_fragments.size(); ++f) {
      const std::uint64_t at = m_fragments[f].first, length = m_fragments[f].second;
      const size_t old = stream.size();
      stream.resize(old + size_t(length));
      if (!m_input.ReadAt(at, reinterpret_cast<char*>(stream.data() + old), size_t(length)))
        Fail(m_name, "DICOM pixel data cannot be read");
      if (length >= 2 && stream[old] == 0xff && stream[old + 1] == 0xd8 && old > 0) {
        std::vector<unsigned char> next(stream.begin() + std::ptrdiff_t(old), stream.end());
        stream.resize(old);
        decode();
        stream = std::move(next);
      }
    }
    decode();
    if (frame != l.frames)
      Fail(m_name, "DICOM file holds " + std::to_string(frame) + " JPEG frames for " + std::to_string(l.frames));
  }

  static std::string Detail(const CapturedTrace& t) { return t.Any() ? " (" + t.First() + ")" : std::string(); }

  void ClassifyType() {
    Layout& l = m_layout;
    const std::string bits = std::to_string(l.bitsAllocated) + "-bit";
    const bool mono = l.photometric == "MONOCHROME1" || l.photometric == "MONOCHROME2";
    if (l.bitsStored == 0 || l.bitsStored > l.bitsAllocated || l.highBit != l.bitsStored - 1)
      Fail(m_name, "DICOM bits stored " + std::to_string(l.bitsStored) + " with high bit " +
                       std::to_string(l.highBit) + " and " + bits + " samples is not supported");
    if (l.pixelRepresentation > 1)
      Fail(m_name, "DICOM pixel representation " + std::to_string(l.pixelRepresentation) + " is not valid");
    if (l.samples == 1) {
      if (!mono) Fail(m_name, "DICOM photometric interpretation '" + l.photometric + "' is not supported");
      if (l.bitsAllocated == 1) m_header.type = VT_BINARY;
      else if (l.bitsAllocated == 8 || l.bitsAllocated == 16) {
        // Signed data and rescaled values (CT numbers) open as float, exactly.
        if (l.pixelRepresentation == 1 || l.rescaled()) m_header.type = VT_FLOAT;
        else m_header.type = l.bitsAllocated == 8 ? VT_GRAY8 : VT_GRAY16;
      } else {
        m_header.storedType = bits + " DICOM";
      }
    } else if (l.samples == 3) {
      const bool colour = l.photometric == "RGB" ||
                          (m_layout.encapsulated && l.photometric.compare(0, 4, "YBR_") == 0);
      if (!colour) Fail(m_name, "DICOM photometric interpretation '" + l.photometric + "' is not supported");
      if (l.bitsAllocated == 8 && l.pixelRepresentation == 0) m_header.type = VT_RGB8;
      else m_header.storedType = bits + " RGB DICOM";
    } else {
      Fail(m_name, "DICOM images with " + std::to_string(l.samples) + " samples per pixel are not supported");
    }
    if (l.planar > 1) Fail(m_name, "DICOM planar configuration " + std::to_string(l.planar) + " is not valid");
  }

  void ReadDescription(const gdcm::File& file) {
    const gdcm::DataSet& ds = file.GetDataSet();
    // Non-identifying attributes only.
    const std::string modality = ReadString(ds, gdcm::Tag(0x0008, 0x0060));
    if (!modality.empty()) m_header.desc["Modality"] = modality;
    m_header.desc["PhotometricInterpretation"] = m_layout.photometric;
    if (m_layout.photometric == "MONOCHROME1") m_header.desc["note"] = "MONOCHROME1 values are kept as stored (high is dark)";
    if (m_layout.rescaled()) {
      m_header.desc["RescaleSlope"] = ReadString(ds, gdcm::Tag(0x0028, 0x1053));
      m_header.desc["RescaleIntercept"] = ReadString(ds, gdcm::Tag(0x0028, 0x1052));
    }

    // Spacing and origin in mm, from the top level or from the functional groups of multi-frame
    // objects. Read here rather than through GDCM's image helper, which stops the process with
    // an assertion on a malformed orientation.
    const gdcm::DataSet* shared = Item(ds, gdcm::Tag(0x5200, 0x9229), 1);
    const gdcm::DataSet* frame1 = Item(ds, gdcm::Tag(0x5200, 0x9230), 1);
    const gdcm::DataSet* frame2 = Item(ds, gdcm::Tag(0x5200, 0x9230), 2);
    const gdcm::Tag kMeasures(0x0028, 0x9110), kPlanePosition(0x0020, 0x9113);
    const gdcm::DataSet* measures[] = {&ds, Item(shared, kMeasures, 1), Item(frame1, kMeasures, 1)};
    auto first = [&](const gdcm::Tag& t, size_t count) {
      for (const gdcm::DataSet* d : measures) {
        if (!d) continue;
        std::vector<double> v = ReadNumbers(*d, t);
        if (v.size() >= count) return v;
      }
      return std::vector<double>();
    };
    auto position = [&](const gdcm::DataSet* frame) {
      std::vector<double> p = ReadNumbers(*(frame ? frame : &ds), gdcm::Tag(0x0020, 0x0032));
      if (p.size() < 3 && frame) p = ReadNumbers(*Or(Item(frame, kPlanePosition, 1)), gdcm::Tag(0x0020, 0x0032));
      return p;
    };
    auto usable = [](double mm) { return std::isfinite(mm) && mm > 1e-30 && mm < 1e30; };
    auto perMicron = [](double mm) { return float(1.0 / (mm * 1000.0)); };
    float res[3] = {1.f, 1.f, 1.f};
    bool known[3] = {false, false, false};
    std::vector<double> inPlane = first(gdcm::Tag(0x0028, 0x0030), 2);  // row spacing (y) \ column spacing (x)
    if (inPlane.empty()) inPlane = first(gdcm::Tag(0x0018, 0x1164), 2);
    if (inPlane.size() >= 2 && usable(inPlane[0]) && usable(inPlane[1])) {
      res[0] = perMicron(inPlane[1]);
      res[1] = perMicron(inPlane[0]);
      known[0] = known[1] = true;
    }
    double z = 0;
    const std::vector<double> between = first(gdcm::Tag(0x0018, 0x0088), 1);
    const std::vector<double> p1 = frame1 ? position(frame1) : std::vector<double>();
    const std::vector<double> p2 = frame2 ? position(frame2) : std::vector<double>();
    if (!between.empty()) {
      z = std::fabs(between[0]);
    } else if (p1.size() >= 3 && p2.size() >= 3) {
      z = std::sqrt((p2[0] - p1[0]) * (p2[0] - p1[0]) + (p2[1] - p1[1]) * (p2[1] - p1[1]) +
                    (p2[2] - p1[2]) * (p2[2] - p1[2]));
    } else {
      const std::vector<double> thickness = first(gdcm::Tag(0x0018, 0x0050), 1);
      if (!thickness.empty()) z = thickness[0];
    }
    if (usable(z)) {
      res[2] = perMicron(z);
      known[2] = true;
    }
    m_header.res = CompleteResolution(res, known);
    std::vector<double> origin = position(nullptr);
    if (origin.size() < 3) origin = p1;
    if (origin.size() < 3 && shared) origin = ReadNumbers(*Or(Item(shared, kPlanePosition, 1)), gdcm::Tag(0x0020, 0x0032));
    if (origin.size() >= 3 && std::isfinite(origin[0]) && std::isfinite(origin[1]) && std::isfinite(origin[2]) &&
        std::fabs(origin[0]) < 1e30 && std::fabs(origin[1]) < 1e30 && std::fabs(origin[2]) < 1e30)
      m_header.offset = {float(origin[0] * 1000), float(origin[1] * 1000), float(origin[2] * 1000)};
  }

  // Item `index` (from 1) of a sequence element, or null.
  static const gdcm::DataSet* Item(const gdcm::DataSet* ds, const gdcm::Tag& t, size_t index) {
    if (!ds || !ds->FindDataElement(t)) return nullptr;
    const gdcm::DataElement& de = ds->GetDataElement(t);
    if (de.IsEmpty()) return nullptr;
    const auto* sq = dynamic_cast<const gdcm::SequenceOfItems*>(&de.GetValue());
    if (!sq || sq->GetNumberOfItems() < index) return nullptr;
    return &sq->GetItem(index).GetNestedDataSet();
  }
  static const gdcm::DataSet* Item(const gdcm::DataSet& ds, const gdcm::Tag& t, size_t index) {
    return Item(&ds, t, index);
  }
  static const gdcm::DataSet* Or(const gdcm::DataSet* ds) {
    static const gdcm::DataSet kEmpty;
    return ds ? ds : &kEmpty;
  }

  // GDCM's buffer (stored layout, little-endian samples) to our voxels.
  void Convert(const char* in, unsigned char* out, bool planar) const {
    const Layout& l = m_layout;
    const size_t plane = size_t(l.rows) * l.columns;
    const size_t n = plane * l.frames;
    const auto* u8 = reinterpret_cast<const unsigned char*>(in);
    switch (m_header.type) {
      case VT_BINARY:  // bits packed from the least significant one, across frame boundaries
        for (size_t i = 0; i < n; ++i) out[i] = (u8[i >> 3] >> (i & 7)) & 1;
        return;
      case VT_GRAY8:
        std::memcpy(out, in, n);
        if (l.bitsStored < 8)
          for (size_t i = 0; i < n; ++i) out[i] &= (1u << l.bitsStored) - 1;
        return;
      case VT_GRAY16: {
        auto* o = reinterpret_cast<unsigned short*>(out);
        const unsigned mask = l.bitsStored >= 16 ? 0xffffu : (1u << l.bitsStored) - 1;
        for (size_t i = 0; i < n; ++i) o[i] = (u8[2 * i] | u8[2 * i + 1] << 8) & mask;
        return;
      }
      case VT_FLOAT: {
        auto* o = reinterpret_cast<float*>(out);
        const bool sign = l.pixelRepresentation == 1;
        const unsigned bitsStored = l.bitsStored;
        const double slope = l.slope, intercept = l.intercept;
        const bool identity = !l.rescaled();
        for (size_t i = 0; i < n; ++i) {
          unsigned raw = l.bitsAllocated == 8 ? u8[i] : unsigned(u8[2 * i] | u8[2 * i + 1] << 8);
          if (bitsStored < 32) raw &= (1u << bitsStored) - 1;  // drop bits above the stored ones
          long v = long(raw);
          if (sign && (raw >> (bitsStored - 1)) & 1) v -= long(1) << bitsStored;
          o[i] = identity ? float(v) : float(double(v) * slope + intercept);
        }
        return;
      }
      case VT_RGB8:
        if (!planar) {
          std::memcpy(out, in, n * 3);
          return;
        }
        for (size_t f = 0; f < l.frames; ++f) {  // RRR..GGG..BBB per frame
          const unsigned char* src = u8 + f * plane * 3;
          unsigned char* dst = out + f * plane * 3;
          for (size_t i = 0; i < plane; ++i) {
            dst[3 * i] = src[i];
            dst[3 * i + 1] = src[plane + i];
            dst[3 * i + 2] = src[2 * plane + i];
          }
        }
        return;
      default:
        throw InternalException(m_name + ": unexpected DICOM voxel type");
    }
  }

  std::string m_name;
  std::vector<unsigned char> m_inflated;  // a deflated file, inflated; m_input reads it
  Input m_input;
  ImageHeader m_header;
  Layout m_layout;
  std::uint64_t m_storedBytes = 0;
  std::uint64_t m_pixelAt = 0;  // native data: where the value starts
  bool m_bigEndian = false;
  std::uint64_t m_pixelLength = 0;
  bool m_words = false;  // native data coded as OW
  bool m_jpeg = false;   // frames decoded through libjpeg
  std::vector<std::pair<std::uint64_t, std::uint64_t>> m_fragments;
};

}  // namespace

std::unique_ptr<FormatReader> OpenDicom(const Source& src) {
  try {
    return std::make_unique<DicomReader>(src);
  } catch (const LibException&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    Fail(src.name, std::string("not a readable DICOM file (") + e.what() + ")");
  }
}

void CheckDicomWritable(const std::string& name, const ImageView&) { Fail(name, "writing DICOM is not supported"); }

void WriteDicom(const std::string&, const std::string& name, const ImageView&) {
  Fail(name, "writing DICOM is not supported");
}

}  // namespace qub::detail
