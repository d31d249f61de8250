// Small DICOM files that claim far more than their bytes hold: each is refused with its message,
// within a bounded amount of memory and time, before the voxels it claims are touched.
// Built when tests/qub/fuzz/CMakeLists.txt has given the test program the format libraries.
#ifdef QUB_FORMAT_FIXTURES
#include "baseline_jpeg_encoder.h"
#include "dicom_bytes.h"
#include "format_test_support.h"
#include "lossless_jpeg_encoder.h"
#include "peak_memory.h"

#include <chrono>
#include <functional>

namespace {

using dicomtest::Bytes;
using dicomtest::DicomBytes;
using pld::test::TempDir;

constexpr long long kMiB = 1 << 20;

// The stream with its frame header (the first SOFn) claiming another size.
Bytes ClaimingSize(Bytes stream, unsigned width, unsigned height) {
  for (size_t i = 2; i + 8 < stream.size(); ++i)
    if (stream[i] == 0xff && stream[i + 1] >= 0xc0 && stream[i + 1] <= 0xc3) {
      stream[i + 5] = static_cast<unsigned char>(height >> 8);
      stream[i + 6] = static_cast<unsigned char>(height);
      stream[i + 7] = static_cast<unsigned char>(width >> 8);
      stream[i + 8] = static_cast<unsigned char>(width);
      return stream;
    }
  ADD_FAILURE() << "no frame header";
  return stream;
}

struct Case {
  const char* what;
  std::function<Bytes()> file;
  std::function<void(const std::string&)> read;
  const char* says;
};

template <class T>
std::function<void(const std::string&)> Read() {
  return [](const std::string& path) { qub::Image3d<T> im(path.c_str(), nullptr, false, -1, nullptr, nullptr); };
}

TEST(HostileDicom, RefusedInBoundedMemoryAndTime) {
  if (!pld::test::ResetPeak() || pld::test::StatusBytes("VmHWM") < 0)
    GTEST_SKIP() << "the peak resident memory cannot be reset here";
  const char* const kLossless = "1.2.840.10008.1.2.4.70";
  const char* const kBaseline = "1.2.840.10008.1.2.4.50";
  const Case cases[] = {
      {"lossless: 1,000 frames of 1024 x 1024 whose scans hold 2 samples",
       [&] {
         losslesstest::Options o;
         const Bytes two = ClaimingSize(losslesstest::Encode({1000, 1001}, 2, 1, 1, o), 1024, 1024);
         return DicomBytes(kLossless, false)
             .Image(1024, 1024, 1000, 1, 16, 16, "MONOCHROME2")
             .Encapsulated(std::vector<Bytes>(1000, two))
             .File();
       },
       Read<unsigned short>(), "frame 1 of 1000 holds"},
      {"baseline: 100 frames whose headers claim 2048 x 2048",
       [&] {
         const Bytes small = ClaimingSize(jpegtest::EncodeJpeg(Bytes(64, 128), 8, 8, 1, false), 2048, 2048);
         return DicomBytes(kBaseline, false)
             .Image(2048, 2048, 100, 1, 8, 8, "MONOCHROME2")
             .Encapsulated(std::vector<Bytes>(100, small))
             .File();
       },
       Read<unsigned char>(), "frame 1 of 100 holds"},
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
  }
}

}  // namespace

#endif  // QUB_FORMAT_FIXTURES
