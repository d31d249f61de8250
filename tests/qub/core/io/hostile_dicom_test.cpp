// Small DICOM files whose frames claim far more than their bytes hold: each is refused with its
// message, within a bounded amount of memory and time, without touching the voxels it claims.
// Built when tests/qub/fuzz/CMakeLists.txt has given the test program the format libraries.
#ifdef QUB_FORMAT_FIXTURES
#include "baseline_jpeg_encoder.h"
#include "dicom_bytes.h"
#include "format_test_support.h"
#include "lossless_jpeg_encoder.h"
#include "peak_memory.h"
#include "work_meter.h"

#include <gdcmImage.h>
#include <gdcmImageChangeTransferSyntax.h>
#include <gdcmSequenceOfFragments.h>

#include <functional>

#include <sys/mman.h>

namespace {

using dicomtest::Bytes;
using dicomtest::DicomBytes;
using jpegtest::ClaimingSize;
using pld::test::TempDir;

constexpr long long kMiB = 1 << 20;
// A refusal's CPU time on an idle machine: each of these takes at most 0.2 s in the sanitizer
// build, decoding every frame that it claims would take many times that.
constexpr double kCpuSeconds = 2.0;

// A JPEG 2000 code stream whose image and tile sizes (SIZ) claim another size.
Bytes J2kClaimingSize(Bytes stream, std::uint32_t width, std::uint32_t height) {
  auto put = [&](size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) stream[at + size_t(k)] = static_cast<unsigned char>(v >> (24 - 8 * k));
  };
  for (size_t i = 0; i + 30 < stream.size(); ++i)
    if (stream[i] == 0xff && stream[i + 1] == 0x51) {  // Xsiz, Ysiz at 6, XTsiz, YTsiz at 22
      put(i + 6, width);
      put(i + 10, height);
      put(i + 22, width);
      put(i + 26, height);
      return stream;
    }
  ADD_FAILURE() << "no SIZ segment";
  return stream;
}

// One 32 x 32 frame of 8- or 16-bit samples coded by GDCM in the given transfer syntax (its
// JPEG 2000 coder writes past its buffer on smaller frames).
Bytes GdcmFrame(gdcm::TransferSyntax::TSType syntax, unsigned short bits = 8) {
  gdcm::SmartPointer<gdcm::Image> image = new gdcm::Image;
  image->SetNumberOfDimensions(2);
  image->SetDimension(0, 32);
  image->SetDimension(1, 32);
  image->SetPixelFormat(gdcm::PixelFormat(1, bits, bits, static_cast<unsigned short>(bits - 1), 0));
  image->SetPhotometricInterpretation(gdcm::PhotometricInterpretation::MONOCHROME2);
  image->SetTransferSyntax(gdcm::TransferSyntax::ExplicitVRLittleEndian);
  std::vector<char> pixels(32 * 32 * (bits / 8), 3);
  gdcm::DataElement element(gdcm::Tag(0x7fe0, 0x0010));
  element.SetByteValue(pixels.data(), gdcm::VL(std::uint32_t(pixels.size())));
  image->SetDataElement(element);
  gdcm::ImageChangeTransferSyntax change;
  change.SetTransferSyntax(gdcm::TransferSyntax(syntax));
  change.SetInput(*image);
  if (!change.Change()) ADD_FAILURE() << "GDCM cannot code the frame";
  const gdcm::SequenceOfFragments* fragments = change.GetOutput().GetDataElement().GetSequenceOfFragments();
  const gdcm::ByteValue* bv = fragments ? fragments->GetFragment(0).GetByteValue() : nullptr;
  return bv ? Bytes(bv->GetPointer(), bv->GetPointer() + bv->GetLength()) : Bytes();
}

// The code stream grown to `size` bytes with zeros before its end marker.
Bytes Padded(Bytes stream, size_t size) {
  size_t end = stream.size();
  while (end >= 2 && !(stream[end - 2] == 0xff && stream[end - 1] == 0xd9)) --end;
  if (end < 2 || stream.size() > size) {
    ADD_FAILURE() << "no end marker, or a stream of " << stream.size() << " bytes";
    return stream;
  }
  stream.insert(stream.begin() + std::ptrdiff_t(end - 2), size - stream.size(), 0);
  return stream;
}

// n frames of 2048 x 2048 8-bit samples, each the given code stream.
Bytes Frames2048(const char* syntax, unsigned n, const Bytes& frame) {
  return DicomBytes(syntax, false)
      .Image(2048, 2048, n, 1, 8, 8, "MONOCHROME2")
      .Encapsulated(std::vector<Bytes>(n, frame))
      .File();
}

// The code stream with its scan's data replaced by `bytes` bytes of noise (or of zeros), then its
// end marker.
Bytes JunkScan(const Bytes& stream, size_t bytes, bool noise) {
  for (size_t i = 2; i + 4 < stream.size(); ++i)
    if (stream[i] == 0xff && stream[i + 1] == 0xda) {
      Bytes out(stream.begin(), stream.begin() + std::ptrdiff_t(i + 2 + (stream[i + 2] << 8 | stream[i + 3])));
      std::uint32_t r = 12345;
      for (size_t k = 0; k < bytes; ++k)
        out.push_back(noise ? static_cast<unsigned char>((r = r * 1664525u + 1013904223u) >> 24) : 0);
      out.insert(out.end(), {0xff, 0xd9});
      return out;
    }
  ADD_FAILURE() << "no scan";
  return stream;
}

// A refusal's work: memory and CPU time (all the reading threads') bounded, whatever the load;
// the clock only as a backstop.
void ExpectBoundedWork(const pld::test::WorkCost& cost, size_t fileBytes) {
  EXPECT_LT(cost.peakRise, 64 * kMiB) << "a file of " << fileBytes / 1024 << " KiB took " << cost.peakRise / kMiB
                                      << " MiB";
  EXPECT_LT(cost.cpuSeconds, pld::test::CpuBound(kCpuSeconds, cost.cpuSeconds)) << "CPU seconds";
  EXPECT_LT(cost.wallSeconds, pld::test::kWallBackstopSeconds);
}

// Reads through the public call, which refuses these files before it allocates any voxels.
template <class T>
void ReadImage(const std::string& path) {
  qub::Image3d<T> im(path.c_str(), nullptr, false, -1, nullptr, nullptr);
}

// Reads as ReadImage does, but into fresh memory that only the reader can touch: files whose
// damage shows only in decoding get their voxels allocated first, and this test program fills
// every fresh heap block under the address sanitizer.
void ReadIntoMappedMemory(const std::string& path) {
  qub::detail::Source src;
  src.name = path;
  std::unique_ptr<qub::detail::FormatReader> reader = qub::detail::OpenReader(src, qub::FF_AUTO);
  const qub::detail::ImageHeader& h = reader->Header();
  const size_t bytes = size_t(qub::detail::VoxelBytes(path, h.size, qub::VoxelTypeBytes(h.type)));
  void* voxels = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(voxels, MAP_FAILED);
  struct Unmap {
    void* p;
    size_t n;
    ~Unmap() { munmap(p, n); }
  } unmap{voxels, bytes};
  reader->ReadVoxels(voxels, bytes);
}

// Reads a file, or bytes in memory, into fresh memory as ReadIntoMappedMemory does; the message
// of the refusal, and how many bytes of the voxel memory were written by then.
std::pair<std::string, size_t> RefusalAndVoxelsWritten(const std::string& path, const Bytes* inMemory = nullptr) {
  try {
    qub::detail::Source src;
    src.name = path;
    if (inMemory) {
      src.data = inMemory->data();
      src.size = inMemory->size();
    }
    std::unique_ptr<qub::detail::FormatReader> reader = qub::detail::OpenReader(src, qub::FF_AUTO);
    const qub::detail::ImageHeader& h = reader->Header();
    const size_t bytes = size_t(qub::detail::VoxelBytes(path, h.size, qub::VoxelTypeBytes(h.type)));
    void* voxels = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (voxels == MAP_FAILED) return {"no memory for the test", 0};
    std::string message = "read";
    try {
      reader->ReadVoxels(voxels, bytes);
    } catch (const qub::IOException& e) {
      message = e.what();
    }
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident((bytes + page - 1) / page);
    size_t written = 0;
    if (mincore(voxels, bytes, resident.data()) == 0)
      for (unsigned char r : resident) written += (r & 1) ? page : 0;
    munmap(voxels, bytes);
    return {message, written};
  } catch (const qub::IOException& e) {
    return {e.what(), 0};
  }
}

// Every frame is checked before the first one is decoded: a file whose last frame is damaged is
// refused before any voxel is written, whether its frame header disagrees with the data set or
// its scan is damaged.
TEST(HostileDicom, NoFrameIsDecodedBeforeEveryFrameIsChecked) {
  constexpr unsigned kFrames = 8, kSide = 256;
  std::vector<std::uint16_t> ramp(kSide * kSide);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::uint16_t>(i * 7);
  const Bytes gray(kSide * kSide, 200);
  struct Case {
    const char* what;
    std::function<Bytes()> file;
    const char* says;
  };
  const Case cases[] = {
      {"lossless: the last frame's scan has predictor 9",
       [&] {
         losslesstest::Options bad;
         bad.predictor = 9;
         std::vector<Bytes> frames(kFrames, losslesstest::Encode(ramp, kSide, kSide, 1, losslesstest::Options()));
         frames.back() = losslesstest::Encode(ramp, kSide, kSide, 1, bad);
         return DicomBytes("1.2.840.10008.1.2.4.70", false)
             .Image(kSide, kSide, kFrames, 1, 16, 16, "MONOCHROME2")
             .Encapsulated(frames)
             .File();
       },
       "JPEG lossless frame 8: has predictor 9"},
      {"baseline: the last frame's header claims twice the rows",
       [&] {
         std::vector<Bytes> frames(kFrames, jpegtest::EncodeJpeg(gray, kSide, kSide, 1, false));
         frames.back() = ClaimingSize(frames.back(), kSide, 2 * kSide);
         return DicomBytes("1.2.840.10008.1.2.4.50", false)
             .Image(kSide, kSide, kFrames, 1, 8, 8, "MONOCHROME2")
             .Encapsulated(frames)
             .File();
       },
       "a compressed frame is 256 x 512"},
  };
  TempDir dir;
  const std::string path = dir.file("last-damaged.dcm");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qubtest::WriteBytes(path, c.file());
    const auto [message, written] = RefusalAndVoxelsWritten(path);
    EXPECT_THAT(message, ::testing::StartsWith(path + ": "));
    EXPECT_THAT(message, ::testing::HasSubstr(c.says));
    EXPECT_EQ(written, 0u) << "bytes of voxels written before the damaged frame was found";
  }
}

TEST(HostileDicom, RefusedInBoundedMemoryAndTime) {
  if (!pld::test::ResetPeak() || pld::test::StatusBytes("VmHWM") < 0)
    GTEST_SKIP() << "the peak resident memory cannot be reset here";
  struct Case {
    const char* what;
    std::function<Bytes()> file;
    void (*read)(const std::string&);
    const char* says;
  };
  const Case cases[] = {
      {"lossless: 1,000 frames of 1024 x 1024 16-bit whose scans hold 2 samples",
       [] {
         const Bytes two = ClaimingSize(losslesstest::Encode({1000, 1001}, 2, 1, 1, losslesstest::Options()), 1024, 1024);
         return DicomBytes("1.2.840.10008.1.2.4.70", false)
             .Image(1024, 1024, 1000, 1, 16, 16, "MONOCHROME2")
             .Encapsulated(std::vector<Bytes>(1000, two))
             .File();
       },
       ReadImage<unsigned short>, "frame 1 of 1000 holds 104 bytes, too few for 1024 x 1024 pixels"},
      {"baseline: 100 frames of 8 x 8 whose headers claim 2048 x 2048",
       [] {
         const Bytes frame = jpegtest::EncodeJpeg(Bytes(64, 128), 8, 8, 1, false);
         return Frames2048("1.2.840.10008.1.2.4.50", 100, ClaimingSize(frame, 2048, 2048));
       },
       ReadImage<unsigned char>, "frame 1 of 100 holds"},
      // JPEG-LS codes every row in at least one bit.
      {"JPEG-LS: 100 frames of 32 x 32 whose headers claim 2048 x 2048",
       [] {
         const Bytes frame = GdcmFrame(gdcm::TransferSyntax::JPEGLSLossless);
         return Frames2048("1.2.840.10008.1.2.4.80", 100, ClaimingSize(frame, 2048, 2048));
       },
       ReadImage<unsigned char>, "x 2048 pixels; JPEG-LS codes each row in at least one bit"},
      {"JPEG-LS: one 30000 x 30000 16-bit frame in a file of 1.7 KB",
       [] {
         const Bytes frame =
             Padded(ClaimingSize(GdcmFrame(gdcm::TransferSyntax::JPEGLSLossless, 16), 30000, 30000), 1500);
         return DicomBytes("1.2.840.10008.1.2.4.80", false)
             .Image(30000, 30000, 1, 1, 16, 16, "MONOCHROME2")
             .Encapsulated({frame})
             .File();
       },
       ReadImage<unsigned short>,
       "frame 1 of 1 holds 1500 bytes, too few for 30000 x 30000 pixels; JPEG-LS codes each row in at least one bit"},
      {"JPEG-LS near-lossless: four 16384 x 16384 16-bit frames in a file of 4.9 KB",
       [] {
         const Bytes frame =
             Padded(ClaimingSize(GdcmFrame(gdcm::TransferSyntax::JPEGLSLossless, 16), 16384, 16384), 1150);
         return DicomBytes("1.2.840.10008.1.2.4.81", false)
             .Image(16384, 16384, 4, 1, 16, 16, "MONOCHROME2")
             .Encapsulated(std::vector<Bytes>(4, frame))
             .File();
       },
       ReadImage<unsigned short>, "frame 1 of 4 holds 1150 bytes, too few for 16384 x 16384 pixels; JPEG-LS"},
      {"JPEG-LS: one 65535 x 4912 16-bit frame in 1.2 bits a row",
       [] {
         const Bytes frame = JunkScan(ClaimingSize(GdcmFrame(gdcm::TransferSyntax::JPEGLSLossless, 16), 65535, 4912),
                                      4912 * 12 / 80, true);
         return DicomBytes("1.2.840.10008.1.2.4.80", false)
             .Image(4912, 65535, 1, 1, 16, 16, "MONOCHROME2")
             .Encapsulated({frame})
             .File();
       },
       ReadImage<unsigned short>, "too few for 65535 x 4912 pixels; JPEG-LS codes each row in at least 2 bits"},
      // No byte count bounds what these codes decode to within JPEG-LS's bound, nor at all in
      // JPEG 2000; their damage shows only in decoding.
      {"JPEG-LS: 100 frames of 32 x 32 whose headers claim 65535 x 32",
       [] {
         const Bytes frame = ClaimingSize(GdcmFrame(gdcm::TransferSyntax::JPEGLSLossless), 65535, 32);
         return DicomBytes("1.2.840.10008.1.2.4.80", false)
             .Image(32, 65535, 100, 1, 8, 8, "MONOCHROME2")
             .Encapsulated(std::vector<Bytes>(100, frame))
             .File();
       },
       ReadIntoMappedMemory, "cannot decode the DICOM pixel data"},
      {"JPEG 2000: 100 frames of 32 x 32 whose headers claim 2048 x 2048",
       [] {
         const Bytes frame = GdcmFrame(gdcm::TransferSyntax::JPEG2000Lossless);
         return Frames2048("1.2.840.10008.1.2.4.90", 100, J2kClaimingSize(frame, 2048, 2048));
       },
       ReadIntoMappedMemory, "cannot decode the DICOM pixel data"},
  };
  TempDir dir;
  const std::string path = dir.file("hostile.dcm");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes bytes = c.file();
    qubtest::WriteBytes(path, bytes);
    std::string message;
    formattest::StderrWatch watch;
    const pld::test::WorkCost cost = pld::test::MeasureWork([&] {
      try {
        c.read(path);
      } catch (const qub::IOException& e) {
        message = e.what();
      }
    });
    EXPECT_THAT(message, ::testing::StartsWith(path + ": "));
    EXPECT_THAT(message, ::testing::HasSubstr(c.says));
    ExpectBoundedWork(cost, bytes.size());
    EXPECT_EQ(watch.Text(), "");
  }
}

// JPEG-LS codes a row of up to 2^15 equal samples in a bit, so frames of hundreds of megabytes
// fit in a kilobyte or two and pass every size check. Junk in their place fails where its damage
// shows, having written only the rows before it, from a file and from memory alike.
TEST(HostileDicom, WideJpegLsJunkFramesAtTheRowBoundFailEarly) {
  if (!pld::test::ResetPeak() || pld::test::StatusBytes("VmHWM") < 0)
    GTEST_SKIP() << "the peak resident memory cannot be reset here";
  struct Case {
    const char* what;
    unsigned columns, rows, frames, bits;
    bool noise;
  };
  const Case cases[] = {
      {"one 65535 x 4912 16-bit frame of noise", 65535, 4912, 1, 16, true},
      {"one 65535 x 4912 16-bit frame of zeros", 65535, 4912, 1, 16, false},
      {"one 65535 x 65535 8-bit frame of noise", 65535, 65535, 1, 8, true},
      {"eight 40000 x 8192 8-bit frames of noise", 40000, 8192, 8, 8, true},
  };
  TempDir dir;
  const std::string path = dir.file("junk.dcm");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const unsigned rowBits = (c.columns + 32767) / 32768;
    const Bytes frame =
        JunkScan(ClaimingSize(GdcmFrame(gdcm::TransferSyntax::JPEGLSLossless, c.bits), c.columns, c.rows),
                 (size_t(c.rows) * rowBits + 7) / 8, c.noise);
    const Bytes bytes = DicomBytes("1.2.840.10008.1.2.4.80", false)
                            .Image(c.rows, c.columns, c.frames, 1, c.bits, c.bits, "MONOCHROME2")
                            .Encapsulated(std::vector<Bytes>(c.frames, frame))
                            .File();
    qubtest::WriteBytes(path, bytes);
    for (const Bytes* inMemory : {static_cast<const Bytes*>(nullptr), &bytes}) {
      SCOPED_TRACE(inMemory ? "from memory" : "from the file");
      std::pair<std::string, size_t> refusal;
      const pld::test::WorkCost cost =
          pld::test::MeasureWork([&] { refusal = RefusalAndVoxelsWritten(path, inMemory); });
      const auto& [message, written] = refusal;
      EXPECT_THAT(message, ::testing::StartsWith(path + ": cannot decode the DICOM pixel data (JPEG-LS frame "));
      EXPECT_LT(written, size_t(64 * kMiB));
      ExpectBoundedWork(cost, bytes.size());
    }
  }
}

}  // namespace

#endif  // QUB_FORMAT_FIXTURES
