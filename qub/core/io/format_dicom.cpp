// DICOM, read only, through GDCM.
//
// GDCM accepts a file whose pixel data are cut short and only warns, so a header pass (up to
// the Pixel Data element) checks the sizes first, and any warning during the full read counts
// as damage. GDCM's trace streams are captured for the duration of each call and restored.
// Native pixel data, 8-bit JPEG frames (through libjpeg), lossless JPEG frames (our own
// decoder) and JPEG-LS frames (through CharLS; these two several frames at once) are read here,
// never by GDCM; a deflated data set is inflated here and then read like any other.
#include "io/dicom_stream.h"
#include "io/dicom_structure.h"
#include "io/io_util.h"
#include "io/jpeg_frame.h"
#include "io/jpeg_lossless.h"
#include "io/jpeg_ls.h"
#include "io/parallel_parts.h"
#include "voxel_storage.h"

#include <gdcmImage.h>
#include <gdcmSequenceOfItems.h>
#include <gdcmReader.h>
#include <gdcmTrace.h>
#include <gdcmTransferSyntax.h>

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <istream>
#include <limits>
#include <set>
#include <sstream>
#include <vector>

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

// The input of every pass, a file or a memory buffer. A file is opened once and read through
// that descriptor alone: every pass reads the file that was checked, even when another takes
// its name meanwhile.
class Input {
 public:
  explicit Input(const Source& src) : m_src(src) {
    if (!src.InMemory()) m_file = RegularFile(src.name);
    m_size = src.InMemory() ? src.size : m_file.size();
  }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  std::uint64_t Size() const { return m_size; }
  int Descriptor() const { return m_file.fd(); }

  // Safe from several threads at once.
  bool ReadAt(std::uint64_t at, char* out, size_t n) const {
    if (at > m_size || n > m_size - at) return false;
    if (m_src.InMemory()) {
      std::memcpy(out, m_src.data + at, n);
      return true;
    }
    int err = 0;
    return PreadAll(m_file.fd(), out, n, at, err);
  }

  // A stream from the start, fresh for each pass.
  std::istream& Open() {
    m_stream.reset();
    if (m_src.InMemory())
      m_buf = std::make_unique<MemoryBuf>(m_src.data, m_src.size);
    else
      m_buf = std::make_unique<DescriptorBuf>(m_file.fd(), m_size);
    m_stream = std::make_unique<std::istream>(m_buf.get());
    return *m_stream;
  }

 private:
  Source m_src;
  RegularFile m_file;  // not open for a source in memory
  std::uint64_t m_size = 0;
  std::unique_ptr<std::streambuf> m_buf;
  std::unique_ptr<std::istream> m_stream;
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

void PutU32(unsigned char* p, std::uint64_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// A deflated data set becomes the same file in explicit VR little endian: the meta group with
// that transfer syntax (and its group length adjusted), then the inflated data set. The inflated
// size is bounded by the memory budget, so a small bomb cannot take the machine.
std::vector<unsigned char> InflateDataSet(const std::string& name, DicomStructure& s, std::uint64_t fileBytes) {
  const std::uint64_t budget = MemoryBudget();
  if (fileBytes > budget)
    Fail(name, "deflated DICOM file of " + FormatBytes(fileBytes) + " is larger than the " + FormatBytes(budget) +
                   " one image may take in memory");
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
    const std::uint64_t length =
        std::uint64_t(g[0]) | std::uint64_t(g[1]) << 8 | std::uint64_t(g[2]) << 16 | std::uint64_t(g[3]) << 24;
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
      Fail(name, "deflated DICOM data set inflates to more than the " + FormatBytes(budget) +
                     " one image may take in memory");
    const size_t grow =
        static_cast<size_t>(std::min<std::uint64_t>(std::max<size_t>(out.size(), 1 << 16), limit - out.size()));
    const size_t before = out.size();
    out.resize(before + grow);
    z.next_out = out.data() + before;
    z.avail_out = static_cast<uInt>(std::min<size_t>(grow, std::numeric_limits<uInt>::max()));
    const int r = inflate(&z, Z_NO_FLUSH);
    out.resize(out.size() - z.avail_out);
    if (r == Z_STREAM_END) break;
    if (r == Z_BUF_ERROR || (r == Z_OK && z.avail_in == 0 && fed == size && z.avail_out != 0))
      Fail(name, "deflated DICOM data set is cut short");
    if (r != Z_OK)
      Fail(name, std::string("deflated DICOM data set is damaged (") + (z.msg ? z.msg : "zlib error") + ")");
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
  explicit DicomReader(const Source& src) : m_name(src.name), m_input(std::make_unique<Input>(src)) {
    CapturedTrace trace;
    std::uint64_t fileBytes = m_input->Size();
    auto check = std::make_unique<DicomStructure>(m_name, src, fileBytes, m_input->Descriptor());
    check->Run();
    if (check->deflatedAt) {
      m_inflated = InflateDataSet(m_name, *check, fileBytes);
      Source inflated = src;
      inflated.data = m_inflated.data();
      inflated.size = m_inflated.size();
      fileBytes = m_inflated.size();
      check = std::make_unique<DicomStructure>(m_name, inflated, fileBytes);
      m_input = std::make_unique<Input>(inflated);
      check->Run();
    }
    DicomStructure& structure = *check;
    gdcm::Reader reader;
    reader.SetStream(m_input->Open());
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
    if (!ReadUS(ds, gdcm::Tag(0x0028, 0x0010), l.rows) || !ReadUS(ds, gdcm::Tag(0x0028, 0x0011), l.columns) ||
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
      if (structure.pixelAt != valueAt || structure.pixelLength < stored) {
        const auto [expected, present] =
            FormatBytesApart(stored, structure.pixelAt == valueAt ? structure.pixelLength : 0);
        Fail(m_name, "DICOM pixel data are cut short: " + expected + " expected, " + present + " present");
      }
      m_pixelAt = valueAt;
      m_bigEndian = bigEndian;
      m_words = structure.pixelVr[0] == 'O' && structure.pixelVr[1] == 'W';
      m_pixelLength = structure.pixelLength;
    }
    const gdcm::TransferSyntax::TSType t = ts;
    m_lossless = t == gdcm::TransferSyntax::JPEGLosslessProcess14 || t == gdcm::TransferSyntax::JPEGLosslessProcess14_1;
    m_jpegLs = t == gdcm::TransferSyntax::JPEGLSLossless || t == gdcm::TransferSyntax::JPEGLSNearLossless;
    if (m_layout.encapsulated && !m_lossless && !m_jpegLs && (l.samples == 3 || l.bitsAllocated == 8) &&
        l.bitsStored != l.bitsAllocated) {
      // GDCM's decoders assert on these.
      Fail(m_name, "compressed DICOM with " + std::to_string(l.bitsStored) + " of " + std::to_string(l.bitsAllocated) +
                       " bits stored is not supported");
    }
    if (m_layout.encapsulated) {
      const bool rle = t == gdcm::TransferSyntax::RLELossless;
      // Never GDCM's own JPEG decoders: they stop the program with an assertion on damaged
      // entropy-coded data (one in 40 single-byte errors did), which no check of ours ahead of
      // them can rule out. 8-bit baseline and extended frames go through libjpeg here instead,
      // lossless frames through our own decoder, JPEG-LS frames through CharLS; this libjpeg
      // does not decode 12-bit frames.
      const bool jpegFamily =
          m_jpegLs || t == gdcm::TransferSyntax::JPEG2000Lossless || t == gdcm::TransferSyntax::JPEG2000;
      m_jpeg = t == gdcm::TransferSyntax::JPEGBaselineProcess1 || t == gdcm::TransferSyntax::JPEGExtendedProcess2_4;
      const char* uid = gdcm::TransferSyntax::GetTSString(t);
      const std::string syntax = std::string(" (") + (uid ? uid : "?") + ")";
      // Lossless and JPEG-LS frames hold the samples as stored, never YCbCr.
      if ((m_lossless || m_jpegLs) && l.samples == 3 && l.photometric != "RGB")
        Fail(m_name, "DICOM colour space " + l.photometric + " is not supported for " +
                         (m_lossless ? "JPEG lossless" : "JPEG-LS") + " frames; RGB is");
      if (m_jpeg && (l.bitsAllocated != 8 || l.bitsStored != 8))
        Fail(m_name,
             "JPEG " + std::to_string(l.bitsStored) + "-bit compression" + syntax + " is not supported; 8-bit is");
      if (!rle && !jpegFamily && !m_jpeg && !m_lossless)
        Fail(m_name, "DICOM compressed with transfer syntax" + syntax +
                         " is not supported; run-length, JPEG baseline, JPEG-LS and JPEG 2000 are");
      if (l.bitsAllocated < 8) Fail(m_name, "compressed DICOM with 1-bit samples is not supported");
      if (!src.typeOnly) {
        if (rle)
          structure.CheckRunLength(l.frames, std::uint64_t(l.rows) * l.columns, l.samples * (l.bitsAllocated / 8));
        else
          structure.CheckCodeStreams(l.frames, l.rows, l.columns, l.samples, l.bitsAllocated, m_jpeg);
      }
      m_fragments = structure.FragmentList();
      m_frameStarts = structure.FrameStarts();
    }
    ReadDescription(file, src);
  }

  const ImageHeader& Header() const override { return m_header; }

  void ReadVoxels(void* dst, size_t bytes) override {
    if (m_header.type == VT_UNKNOWN)
      Fail(m_name, "holds " + m_header.storedType + " voxels, a type this program does not read");
    if (bytes != VoxelBytes(m_name, m_header.size, VoxelTypeBytes(m_header.type)))
      throw InternalException(m_name + ": voxel buffer has the wrong size");
    if (m_lossless) {
      DecodeLosslessFrames(static_cast<unsigned char*>(dst));
      return;
    }
    if (m_jpegLs) {
      DecodeJpegLsFrames(static_cast<unsigned char*>(dst));
      return;
    }
    if (m_jpeg) {
      DecodeJpegFrames(static_cast<unsigned char*>(dst));
      return;
    }
    if (!m_layout.encapsulated) {
      // Native data are read here, straight from the checked position: GDCM's raw path
      // asserts on layouts such as 8-bit samples with fewer stored bits.
      // An odd count of bytes in words: the last one sits in the pad byte's place.
      const bool wordPad = m_bigEndian && m_words && m_storedBytes % 2 && m_pixelLength > m_storedBytes;
      const size_t stored = static_cast<size_t>(m_storedBytes) + (wordPad ? 1 : 0);
      std::unique_ptr<unsigned char[]> staging;
      unsigned char* raw = SampleBuffer(dst, bytes, stored, staging);
      if (!m_input->ReadAt(m_pixelAt, reinterpret_cast<char*>(raw), stored))
        Fail(m_name, "DICOM pixel data cannot be read");
      // Big endian: 16-bit samples are swapped, and so are 8- or 1-bit samples packed in
      // 16-bit words (OW), which the file holds high byte first.
      if (m_bigEndian && (m_layout.bitsAllocated == 16 || m_words))
        for (size_t i = 0; i + 1 < stored; i += 2) std::swap(raw[i], raw[i + 1]);
      Convert(raw, static_cast<unsigned char*>(dst), m_layout.planar == 1);
      return;
    }
    // Parse with the plain reader and build the image from what the header pass validated:
    // GDCM's image reader also warns about missing spacing and the like, but every warning
    // while parsing or decoding is damage here (cut fragments, short data).
    CapturedTrace trace;
    gdcm::Reader reader;
    reader.SetStream(m_input->Open());
    std::unique_ptr<unsigned char[]> staging;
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
      image.SetPixelFormat(
          gdcm::PixelFormat(static_cast<unsigned short>(l.samples), static_cast<unsigned short>(l.bitsAllocated),
                            static_cast<unsigned short>(l.bitsStored), static_cast<unsigned short>(l.highBit),
                            static_cast<unsigned short>(l.pixelRepresentation)));
      image.SetPhotometricInterpretation(gdcm::PhotometricInterpretation::GetPIType(l.photometric.c_str()));
      image.SetPlanarConfiguration(l.planar);
      image.SetTransferSyntax(reader.GetFile().GetHeader().GetDataSetTransferSyntax());
      image.SetDataElement(pixels);
      const unsigned long length = image.GetBufferLength();
      if (length < m_storedBytes) Fail(m_name, "DICOM pixel data decode to fewer bytes than the header says");
      unsigned char* samples = SampleBuffer(dst, bytes, length, staging);
      StderrCapture printed;
      const bool decoded = image.GetBuffer(reinterpret_cast<char*>(samples));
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
      Convert(samples, static_cast<unsigned char*>(dst), image.GetPlanarConfiguration() == 1);
    } catch (const LibException&) {
      throw;
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& e) {
      Fail(m_name, std::string("cannot read the DICOM image (") + e.what() + ")");
    }
  }

 private:
  // The bytes of fragments [begin, end) in one piece. They follow one another in the file: one
  // read brings them all, and closing the gaps of their item headers joins them. at, when given,
  // receives where each fragment starts in the result.
  std::vector<unsigned char> JoinFragments(size_t begin, size_t end, std::vector<size_t>* at = nullptr) {
    const std::uint64_t first = m_fragments[begin].first;
    const std::uint64_t last = m_fragments[end - 1].first + m_fragments[end - 1].second;
    std::vector<unsigned char> data(static_cast<size_t>(last - first));
    if (!m_input->ReadAt(first, reinterpret_cast<char*>(data.data()), data.size()))
      Fail(m_name, "DICOM pixel data cannot be read");
    size_t joined = 0;
    for (size_t f = begin; f < end; ++f) {
      const size_t from = size_t(m_fragments[f].first - first), length = size_t(m_fragments[f].second);
      if (at) at->push_back(joined);
      std::memmove(data.data() + joined, data.data() + from, length);
      joined += length;
    }
    data.resize(joined);
    return data;
  }

  // A frame is one code stream, perhaps split over several fragments; the header pass has found
  // each frame's fragments and matched every frame header and size against the data set. Each
  // frame is decoded straight into its place in dst and there made voxels.
  void DecodeJpegFrames(unsigned char* dst) {
    const Layout& l = m_layout;
    const size_t samples = size_t(l.rows) * l.columns * l.samples;
    const size_t frameBytes = size_t(l.rows) * l.columns * VoxelTypeBytes(m_header.type);
    const bool ycc = l.photometric.compare(0, 3, "YBR") == 0;
    for (size_t f = 0; f < l.frames; ++f) {
      const std::vector<unsigned char> stream = JoinFragments(m_frameStarts[f], m_frameStarts[f + 1]);
      unsigned char* out = dst + f * frameBytes;
      StartWriting(out);
      DecodeJpegFrame(m_name, stream.data(), stream.size(), l.columns, l.rows, int(l.samples), ycc, out);
      FinishFrame(out, samples);
    }
  }

  // All frames are read at once. Every frame is checked before any is decoded; the frames then
  // decode side by side, each straight into its place in dst, and none starts once one has
  // failed.
  void DecodeLosslessFrames(unsigned char* dst) {
    const Layout& l = m_layout;
    std::vector<size_t> at;
    const std::vector<unsigned char> data = JoinFragments(1, m_fragments.size(), &at);
    at.push_back(data.size());
    auto stream = [&](size_t f) { return std::make_pair(at[m_frameStarts[f] - 1], at[m_frameStarts[f + 1] - 1]); };
    const unsigned sampleBytes = l.bitsAllocated / 8;
    const size_t pixels = size_t(l.rows) * l.columns;
    const size_t frameBytes = pixels * VoxelTypeBytes(m_header.type);
    auto what = [](size_t f) { return "JPEG lossless frame " + std::to_string(f + 1); };
    RunPartsRethrow(l.frames, [&](size_t f) {
      const auto [begin, end] = stream(f);
      CheckLosslessJpeg(m_name, what(f), data.data() + begin, end - begin, l.columns, l.rows, l.samples, sampleBytes);
    });
    StartWriting(dst);  // before the frames run, which it would stall
    RunPartsRethrow(l.frames, [&](size_t f) {
      const auto [begin, end] = stream(f);
      unsigned char* out = dst + f * frameBytes;
      DecodeLosslessJpeg(m_name, what(f), data.data() + begin, end - begin, l.columns, l.rows, l.samples, sampleBytes,
                         out);
      FinishFrame(out, pixels * l.samples);
    });
  }

  // JPEG-LS has no check short of decoding. The frames decode side by side, each read on its own
  // and decoded straight into its place in dst, so the memory taken beyond the voxels is a few
  // frames' code streams; none starts once one has failed, and a damaged frame has written only
  // the rows before its damage.
  void DecodeJpegLsFrames(unsigned char* dst) {
    const Layout& l = m_layout;
    const size_t pixels = size_t(l.rows) * l.columns;
    const size_t frameBytes = pixels * VoxelTypeBytes(m_header.type);
    StartWriting(dst);
    RunPartsRethrow(l.frames, [&](size_t f) {
      const std::vector<unsigned char> stream = JoinFragments(m_frameStarts[f], m_frameStarts[f + 1]);
      unsigned char* out = dst + f * frameBytes;
      const std::string why =
          DecodeJpegLs(stream.data(), stream.size(), l.columns, l.rows, l.samples, l.bitsAllocated / 8, out);
      if (!why.empty())
        Fail(m_name, "cannot decode the DICOM pixel data (JPEG-LS frame " + std::to_string(f + 1) + " of " +
                         std::to_string(l.frames) + ": " + why + ")");
      FinishFrame(out, pixels * l.samples);
    });
  }

  // A frame decoded as stored samples becomes voxels in place: bits above the stored ones are
  // dropped, and float voxels are widened from the end backwards so no sample is overwritten
  // before it is read.
  void FinishFrame(unsigned char* frame, size_t samples) const {
    const Layout& l = m_layout;
    if (m_header.type == VT_FLOAT) {
      auto* o = reinterpret_cast<float*>(frame);
      if (l.bitsAllocated == 8)
        for (size_t i = samples; i-- > 0;) o[i] = FloatSample(frame[i]);
      else
        for (size_t i = samples; i-- > 0;) o[i] = FloatSample(reinterpret_cast<const std::uint16_t*>(frame)[i]);
      return;
    }
    if (l.bitsStored >= l.bitsAllocated) return;
    const unsigned mask = (1u << l.bitsStored) - 1;
    if (l.bitsAllocated == 8)
      for (size_t i = 0; i < samples; ++i) frame[i] &= mask;
    else
      for (size_t i = 0; i < samples; ++i) reinterpret_cast<std::uint16_t*>(frame)[i] &= mask;
  }

  // A stored sample as a float voxel: the bits above the stored ones dropped, the sign taken
  // from the highest stored bit of signed data, then rescaled.
  float FloatSample(unsigned raw) const {
    const Layout& l = m_layout;
    if (l.bitsStored < 32) raw &= (1u << l.bitsStored) - 1;
    long v = long(raw);
    if (l.pixelRepresentation == 1 && (raw >> (l.bitsStored - 1)) & 1) v -= long(1) << l.bitsStored;
    return l.rescaled() ? float(double(v) * l.slope + l.intercept) : float(v);
  }

  static std::string Detail(const CapturedTrace& t) { return t.Any() ? " (" + t.First() + ")" : std::string(); }

  void ClassifyType() {
    Layout& l = m_layout;
    const std::string bits = std::to_string(l.bitsAllocated) + "-bit";
    const bool mono = l.photometric == "MONOCHROME1" || l.photometric == "MONOCHROME2";
    if (l.bitsStored == 0 || l.bitsStored > l.bitsAllocated || l.highBit != l.bitsStored - 1)
      Fail(m_name, "DICOM bits stored " + std::to_string(l.bitsStored) + " with high bit " + std::to_string(l.highBit) +
                       " and " + bits + " samples is not supported");
    if (l.pixelRepresentation > 1)
      Fail(m_name, "DICOM pixel representation " + std::to_string(l.pixelRepresentation) + " is not valid");
    if (l.samples == 1) {
      if (!mono) Fail(m_name, "DICOM photometric interpretation '" + l.photometric + "' is not supported");
      if (l.bitsAllocated == 1)
        m_header.type = VT_BINARY;
      else if (l.bitsAllocated == 8 || l.bitsAllocated == 16) {
        // Signed data and rescaled values (CT numbers) open as float, exactly.
        if (l.pixelRepresentation == 1 || l.rescaled())
          m_header.type = VT_FLOAT;
        else
          m_header.type = l.bitsAllocated == 8 ? VT_GRAY8 : VT_GRAY16;
      } else {
        m_header.storedType = bits + " DICOM";
      }
    } else if (l.samples == 3) {
      const bool colour = l.photometric == "RGB" || (m_layout.encapsulated && l.photometric.compare(0, 4, "YBR_") == 0);
      if (!colour) Fail(m_name, "DICOM photometric interpretation '" + l.photometric + "' is not supported");
      if (l.bitsAllocated == 8 && l.pixelRepresentation == 0)
        m_header.type = VT_RGB8;
      else
        m_header.storedType = bits + " RGB DICOM";
    } else {
      Fail(m_name, "DICOM images with " + std::to_string(l.samples) + " samples per pixel are not supported");
    }
    if (l.planar > 1) Fail(m_name, "DICOM planar configuration " + std::to_string(l.planar) + " is not valid");
  }

  void ReadDescription(const gdcm::File& file, const Source& src) {
    const gdcm::DataSet& ds = file.GetDataSet();
    // Non-identifying attributes only.
    const std::string modality = ReadString(ds, gdcm::Tag(0x0008, 0x0060));
    if (!modality.empty()) m_header.desc["Modality"] = modality;
    m_header.desc["PhotometricInterpretation"] = m_layout.photometric;
    if (m_layout.photometric == "MONOCHROME1")
      m_header.desc["note"] = "MONOCHROME1 values are kept as stored (high is dark)";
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
    float res[3] = {1.f, 1.f, 1.f};
    bool known[3] = {false, false, false};
    UnusableCalibration unusable;
    auto take = [&](int axis, double mm) {
      if (UsableVoxelSize(mm * 1000.0)) {
        res[axis] = float(1.0 / (mm * 1000.0));
        known[axis] = true;
      } else {
        unusable.Note(std::string(1, "xyz"[axis]) + " voxel size", mm, "mm");
      }
    };
    std::vector<double> inPlane = first(gdcm::Tag(0x0028, 0x0030), 2);  // row spacing (y) \ column spacing (x)
    if (inPlane.empty()) inPlane = first(gdcm::Tag(0x0018, 0x1164), 2);
    if (inPlane.size() >= 2) {
      take(0, inPlane[1]);
      take(1, inPlane[0]);
    }
    const std::vector<double> between = first(gdcm::Tag(0x0018, 0x0088), 1);
    const std::vector<double> p1 = frame1 ? position(frame1) : std::vector<double>();
    const std::vector<double> p2 = frame2 ? position(frame2) : std::vector<double>();
    const std::vector<double> thickness = first(gdcm::Tag(0x0018, 0x0050), 1);
    if (!between.empty()) {
      take(2, std::fabs(between[0]));
    } else if (p1.size() >= 3 && p2.size() >= 3) {
      take(2, std::sqrt((p2[0] - p1[0]) * (p2[0] - p1[0]) + (p2[1] - p1[1]) * (p2[1] - p1[1]) +
                        (p2[2] - p1[2]) * (p2[2] - p1[2])));
    } else if (!thickness.empty()) {
      take(2, thickness[0]);
    }
    if (unusable.Any()) std::fill(known, known + 3, false);
    m_header.res = CompleteResolution(res, known);
    unusable.Report(src);
    std::vector<double> origin = position(nullptr);
    if (origin.size() < 3) origin = p1;
    if (origin.size() < 3 && shared)
      origin = ReadNumbers(*Or(Item(shared, kPlanePosition, 1)), gdcm::Tag(0x0020, 0x0032));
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

  // Where `need` bytes of stored samples go: the voxels themselves when they fit there (Convert
  // then makes them voxels in place), else a buffer that nothing fills before the samples do.
  static unsigned char* SampleBuffer(void* dst, size_t bytes, size_t need, std::unique_ptr<unsigned char[]>& staging) {
    if (need <= bytes) {
      StartWriting(dst);
      return static_cast<unsigned char*>(dst);
    }
    staging.reset(new unsigned char[need]);
    return staging.get();
  }

  // Stored samples (little endian, in the stored layout) to our voxels. in may be out itself:
  // voxels wider than their samples are then made from the end backwards, so that no sample is
  // overwritten before it is read.
  void Convert(const unsigned char* in, unsigned char* out, bool planar) const {
    const Layout& l = m_layout;
    const size_t plane = size_t(l.rows) * l.columns;
    const size_t n = plane * l.frames;
    switch (m_header.type) {
      case VT_BINARY:  // bits packed from the least significant one, across frame boundaries
        for (size_t i = n; i-- > 0;) out[i] = (in[i >> 3] >> (i & 7)) & 1;
        return;
      case VT_GRAY8:
        if (in != out) std::memcpy(out, in, n);
        if (l.bitsStored < 8)
          for (size_t i = 0; i < n; ++i) out[i] &= (1u << l.bitsStored) - 1;
        return;
      case VT_GRAY16: {
        auto* o = reinterpret_cast<unsigned short*>(out);
        const unsigned mask = l.bitsStored >= 16 ? 0xffffu : (1u << l.bitsStored) - 1;
        for (size_t i = 0; i < n; ++i) o[i] = (in[2 * i] | in[2 * i + 1] << 8) & mask;
        return;
      }
      case VT_FLOAT: {
        auto* o = reinterpret_cast<float*>(out);
        for (size_t i = n; i-- > 0;)
          o[i] = FloatSample(l.bitsAllocated == 8 ? in[i] : unsigned(in[2 * i] | in[2 * i + 1] << 8));
        return;
      }
      case VT_RGB8: {
        if (!planar) {
          if (in != out) std::memcpy(out, in, n * 3);
          return;
        }
        std::vector<unsigned char> frame(plane * 3);
        for (size_t f = 0; f < l.frames; ++f) {  // RRR..GGG..BBB per frame
          std::memcpy(frame.data(), in + f * plane * 3, frame.size());
          unsigned char* dst = out + f * plane * 3;
          for (size_t i = 0; i < plane; ++i) {
            dst[3 * i] = frame[i];
            dst[3 * i + 1] = frame[plane + i];
            dst[3 * i + 2] = frame[2 * plane + i];
          }
        }
        return;
      }
      default:
        throw InternalException(m_name + ": unexpected DICOM voxel type");
    }
  }

  std::string m_name;
  std::vector<unsigned char> m_inflated;  // a deflated file, inflated; m_input reads it
  std::unique_ptr<Input> m_input;
  ImageHeader m_header;
  Layout m_layout;
  std::uint64_t m_storedBytes = 0;
  std::uint64_t m_pixelAt = 0;  // native data: where the value starts
  bool m_bigEndian = false;
  std::uint64_t m_pixelLength = 0;
  bool m_words = false;  // native data coded as OW
  bool m_jpeg = false;   // frames decoded through libjpeg
  bool m_lossless = false;  // lossless JPEG frames, decoded by our own code
  bool m_jpegLs = false;    // JPEG-LS frames, decoded through CharLS
  std::vector<std::pair<std::uint64_t, std::uint64_t>> m_fragments;
  std::vector<size_t> m_frameStarts;  // each frame's first fragment, then the end of the list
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

}  // namespace qub::detail
