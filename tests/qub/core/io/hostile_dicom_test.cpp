// Small DICOM files whose frames claim far more than their bytes hold: each is refused with its
// message, within a bounded amount of memory and time, without touching the voxels it claims.
// Built when tests/qub/fuzz/CMakeLists.txt has given the test program the format libraries.
#ifdef QUB_FORMAT_FIXTURES
#include "baseline_jpeg_encoder.h"
#include "dicom_bytes.h"
#include "format_test_support.h"
#include "lossless_jpeg_encoder.h"
#include "peak_memory.h"

#include <gdcmImage.h>
#include <gdcmImageChangeTransferSyntax.h>
#include <gdcmSequenceOfFragments.h>

#include <chrono>
#include <functional>

#include <sys/mman.h>

namespace {

using dicomtest::Bytes;
using dicomtest::DicomBytes;
using jpegtest::ClaimingSize;
using pld::test::TempDir;

constexpr long long kMiB = 1 << 20;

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

// One 32 x 32 8-bit frame coded by GDCM in the given transfer syntax (its JPEG 2000 coder
// writes past its buffer on smaller frames).
Bytes GdcmFrame(gdcm::TransferSyntax::TSType syntax) {
  gdcm::SmartPointer<gdcm::Image> image = new gdcm::Image;
  image->SetNumberOfDimensions(2);
  image->SetDimension(0, 32);
  image->SetDimension(1, 32);
  image->SetPixelFormat(gdcm::PixelFormat(1, 8, 8, 7, 0));
  image->SetPhotometricInterpretation(gdcm::PhotometricInterpretation::MONOCHROME2);
  image->SetTransferSyntax(gdcm::TransferSyntax::ExplicitVRLittleEndian);
  std::vector<char> pixels(32 * 32, 3);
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

// n frames of 2048 x 2048 8-bit samples, each the given code stream.
Bytes Frames2048(const char* syntax, unsigned n, const Bytes& frame) {
  return DicomBytes(syntax, false)
      .Image(2048, 2048, n, 1, 8, 8, "MONOCHROME2")
      .Encapsulated(std::vector<Bytes>(n, frame))
      .File();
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
      // No byte count bounds what these codes decode to; their damage shows only in decoding.
      {"JPEG-LS: 100 frames of 32 x 32 whose headers claim 2048 x 2048",
       [] {
         const Bytes frame = GdcmFrame(gdcm::TransferSyntax::JPEGLSLossless);
         return Frames2048("1.2.840.10008.1.2.4.80", 100, ClaimingSize(frame, 2048, 2048));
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
    ASSERT_TRUE(pld::test::ResetPeak());
    const long long before = pld::test::StatusBytes("VmHWM");
    const auto start = std::chrono::steady_clock::now();
    std::string message;
    formattest::StderrWatch watch;
    try {
      c.read(path);
    } catch (const qub::IOException& e) {
      message = e.what();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long long grown = pld::test::StatusBytes("VmHWM") - before;
    EXPECT_THAT(message, ::testing::StartsWith(path + ": "));
    EXPECT_THAT(message, ::testing::HasSubstr(c.says));
    EXPECT_LT(grown, 64 * kMiB) << "a file of " << bytes.size() / 1024 << " KiB took " << grown / kMiB << " MiB";
    EXPECT_LT(seconds, 2.0);
    EXPECT_EQ(watch.Text(), "");
  }
}

}  // namespace

#endif  // QUB_FORMAT_FIXTURES
