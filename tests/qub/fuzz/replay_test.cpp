// Every committed fuzz input (seeds and the reproducers of past findings) through the same
// target bodies the fuzzers run, so a fixed crash stays fixed without running a fuzzer.
// Built when tests/qub/fuzz/CMakeLists.txt has given the test program the format libraries.
#ifdef QUB_FORMAT_FIXTURES
#include "fuzz_common.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A corpus subdirectory under QUB_FUZZ_CORPUS_DIR and the target body that every file in it is fed
// to.
struct Target {
  const char* dir;
  int (*run)(const std::uint8_t*, size_t);
};
// The dir strings are also the prefixes of the kExpected keys, so renaming a directory means
// renaming its keys too.
const Target kTargets[] = {
    {"qub", qub::fuzz::Qub},     {"tga", qub::fuzz::Tga},
    {"tiff", qub::fuzz::Tiff},   {"png", qub::fuzz::Png},
    {"jpeg", qub::fuzz::Jpeg},   {"dicom", qub::fuzz::Dicom},
    {"hdf5", qub::fuzz::Hdf5},   {"ics", qub::fuzz::Ics},
    {"sniff", qub::fuzz::Sniff}, {"jpeg-lossless", qub::fuzz::JpegLossless},
};

// Holds the fuzzers' memory budget for the span of a test; the destructor runs on any exit from
// the test body, including a fatal assertion's early return.
class FuzzBudget {
 public:
  FuzzBudget() { qub::fuzz::LimitMemory(); }
  ~FuzzBudget() { qub::detail::SetMemoryBudgetForTest(0); }
};

// Only checks that every input gets through without a crash or an abort; outcomes are compared in
// the next test.
TEST(FuzzReplay, EveryCommittedInputIsReadOrRefusedCleanly) {
  FuzzBudget budget;
  for (const Target& t : kTargets) {
    // A missing directory makes directory_iterator throw, which fails this test.
    const fs::path dir = fs::path(QUB_FUZZ_CORPUS_DIR) / t.dir;
    size_t files = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
      if (!e.is_regular_file()) continue;
      SCOPED_TRACE(e.path().string());
      std::ifstream in(e.path(), std::ios::binary);
      // Reads the whole file as bytes; an empty file gives size 0, which most targets return on
      // before opening anything.
      const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      t.run(bytes.data(), bytes.size());  // a crash or an unexpected exception type aborts
      ++files;
    }
    // An empty directory would make the loop above pass without testing anything.
    EXPECT_GT(files, 0u) << "no inputs for " << t.dir;
  }
}

// "<type> <x>x<y>x<z>" for an input read to the end, "refused" for one refused by exception.
std::string Describe(const qub::fuzz::Outcome& o) {
  // A read input gives, for example, "16-bit gray 6x4x1".
  if (o.read)
    return std::string(qub::VoxelTypeName(o.type)) + " " + std::to_string(o.size.x) + "x" + std::to_string(o.size.y) +
           "x" + std::to_string(o.size.z);
  // "nothing" means the target returned before any reader ran, such as on an empty input; a
  // refusal with an empty message still counts as refused because RunOne stores "(no message)".
  return o.refusal.empty() ? "nothing" : "refused";
}

// What the inputs come to. The seeds are sound files of the sizes and types other tools report
// for them; the inputs the fuzzers found may be either. A reproducer of a crash or of memory
// exhaustion (crash-*, oom-*) must be refused unless it is listed here.
const std::map<std::string, std::string> kExpected = {
    {"dicom/big-endian.dcm", "16-bit gray 6x4x2"},
    {"dicom/deflated.dcm", "16-bit gray 6x4x2"},
    {"dicom/found-2d72af57.dcm", "8-bit gray 32x32x1"},
    {"dicom/found-374151ea.dcm", "32-bit float 8x6x2"},
    {"dicom/implicit.dcm", "16-bit gray 6x5x1"},
    {"dicom/j2k-lossless.dcm", "8-bit gray 32x32x1"},
    {"dicom/jpeg-baseline.dcm", "8-bit gray 17x9x2"},
    {"dicom/jpeg-lossless.dcm", "16-bit gray 8x6x2"},
    {"dicom/jpeg-lossless-fragments.dcm", "16-bit gray 8x6x3"},
    {"dicom/jpeg-ls.dcm", "16-bit gray 8x6x2"},
    {"dicom/jpeg-ls-8-bit.dcm", "8-bit gray 32x24x2"},
    {"dicom/jpeg-ls-flat-tall.dcm", "16-bit gray 16x2048x1"},
    {"dicom/jpeg-ls-rgb8.dcm", "8-bit RGB 16x12x1"},
    {"dicom/jpeg-ls-fragments-8-bit.dcm", "8-bit gray 32x24x2"},
    {"dicom/jpeg-ls-fragments-offset-table.dcm", "16-bit gray 8x6x2"},
    {"dicom/jpeg-ls-near-lossless-fragments.dcm", "16-bit gray 6x5x3"},
    {"dicom/jpeg-ls-near-lossless-rgb-fragments.dcm", "8-bit RGB 6x5x1"},
    {"dicom/rgb8.dcm", "8-bit RGB 6x5x1"},
    {"dicom/rle.dcm", "16-bit gray 6x5x2"},
    {"dicom/u16.dcm", "16-bit gray 6x5x3"},
    {"dicom/u8.dcm", "8-bit gray 6x5x1"},
    {"hdf5/c32.h5", "complex float 3x2x2"},
    {"hdf5/dense-links.h5", "8-bit gray 3x2x1"},
    {"hdf5/leak-at-exit-chunk-element-size-differs-from-the-datatype.h5", "refused"},
    {"hdf5/leak-at-exit-committed-datatype-failing-its-checksum.h5", "refused"},
    {"hdf5/leak-at-exit-compound-member-outside-the-compound.h5", "refused"},
    {"hdf5/leak-at-exit-compound-members-overlap.h5", "refused"},
    {"hdf5/leak-at-exit-enumeration-of-no-values.h5", "refused"},
    {"hdf5/leak-at-shutdown-after-failed-object-open.h5", "refused"},
    {"hdf5/rgb8.h5", "8-bit RGB 3x2x1"},
    {"hdf5/soft-and-external-links.h5", "16-bit gray 4x3x1"},
    {"hdf5/timeout-chunks-never-written-far-beyond-the-file.h5", "refused"},
    {"hdf5/timeout-enum-base-type-far-wider-than-the-enumeration.h5", "refused"},
    {"hdf5/u16.h5", "16-bit gray 4x3x2"},
    {"hdf5/zero-slices-huge-plane.h5", "refused"},
    {"ics/bin.ics", "binary 5x3x2"},
    {"ics/f64.ics", "64-bit float 3x2x2"},
    {"ics/found-183e1c19.ics", "8-bit gray 5x3x2"},
    {"ics/found-d0d19f5a.ics", "8-bit RGB 4x3x2"},
    {"ics/rgb8.ics", "8-bit RGB 4x3x2"},
    {"ics/stride-product-wraps.ics", "refused"},
    {"ics/u16.ics", "16-bit gray 5x4x3"},
    {"ics/zero-slices-huge-plane.ics", "refused"},
    {"jpeg-lossless/rgb16-interleaved.jpg", "16-bit gray 5x4x3"},
    {"jpeg-lossless/rgb8-scans.jpg", "8-bit gray 6x4x3"},
    {"jpeg-lossless/u12-restarts.jpg", "16-bit gray 9x5x1"},
    {"jpeg-lossless/u16-first-order.jpg", "16-bit gray 9x5x1"},
    {"jpeg/found-26b19b8a.jpg", "8-bit gray 17x11x1"},
    {"jpeg/found-82c95385.jpg", "8-bit RGB 16x8x1"},
    {"jpeg/progressive.jpg", "8-bit RGB 24x16x1"},
    {"jpeg/rgb8.jpg", "8-bit RGB 16x8x1"},
    {"jpeg/u8.jpg", "8-bit gray 17x9x1"},
    {"png/bin.png", "binary 9x3x1"},
    {"png/found-441607f6.png", "16-bit RGB 4x3x1"},
    {"png/found-45e5a4d8.png", "16-bit RGB 4x3x1"},
    {"png/rgb16.png", "16-bit RGB 4x3x1"},
    {"png/rgb8.png", "8-bit RGB 4x3x1"},
    {"png/u16.png", "16-bit gray 5x4x1"},
    {"png/u8.png", "8-bit gray 6x4x1"},
    {"qub/bin.qub", "binary 7x3x2"},
    {"qub/c64.qub", "complex double 3x2x2"},
    {"qub/found-763e1aae.qub", "16-bit RGB 3x3x2"},
    {"qub/found-7ed726a7.qub", "16-bit RGB 3x3x2"},
    {"qub/rgb16.qub", "16-bit RGB 3x3x2"},
    {"qub/u8.qub", "8-bit gray 5x4x3"},
    {"sniff/dcm.bin", "8-bit gray 6x5x1"},
    {"sniff/found-0a8b14b5.bin", "refused"},
    {"sniff/found-21709e53.bin", "refused"},
    {"sniff/h5.bin", "16-bit gray 4x3x2"},
    {"sniff/jpg.bin", "8-bit gray 17x9x1"},
    {"sniff/png.bin", "8-bit gray 6x4x1"},
    {"sniff/qub.bin", "8-bit gray 5x4x3"},
    {"sniff/tga.bin", "8-bit gray 6x4x1"},
    {"sniff/tif.bin", "16-bit gray 5x4x3"},
    {"tga/cmap.tga", "8-bit RGB 3x2x1"},
    {"tga/found-22c6de7a.tga", "8-bit RGB 77x10x1"},
    {"tga/found-395cbef8.tga", "8-bit RGB 27x34x1"},
    {"tga/rgb16.tga", "8-bit RGB 2x2x1"},
    {"tga/rgb8.tga", "8-bit RGB 5x3x1"},
    {"tga/rle24.tga", "8-bit RGB 4x2x1"},
    {"tga/u8.tga", "8-bit gray 6x4x1"},
    {"tiff/bin.tif", "binary 9x3x2"},
    {"tiff/c32.tif", "complex float 3x2x2"},
    {"tiff/f32.tif", "32-bit float 4x3x2"},
    {"tiff/jbig-bin.tif", "binary 21x13x2"},
    {"tiff/jpeg-u8.tif", "8-bit gray 24x16x2"},
    {"tiff/found-47b2c43d.tif", "32-bit float 4x3x2"},
    {"tiff/found-fe5f88d6.tif", "32-bit float 4x3x2"},
    {"tiff/lerc-u16.tif", "16-bit gray 16x16x2"},
    {"tiff/mixed-lerc-zstd-u8.tif", "8-bit gray 16x16x3"},
    {"tiff/ojpeg-u8.tif", "8-bit gray 17x9x2"},
    {"tiff/page-list-looping-back.tif", "8-bit gray 2x2x4"},
    {"tiff/pages-sharing-one-strip-table.tif", "refused"},
    {"tiff/rgb8.tif", "8-bit RGB 4x3x2"},
    {"tiff/u16.tif", "16-bit gray 5x4x3"},
    {"tiff/webp-rgb8.tif", "8-bit RGB 16x16x2"},
    // Sound files that once crashed a library helper which is no longer used.
    {"dicom/crash-assert-in-spacing-helper.dcm", "16-bit gray 6x5x2"},
    {"dicom/crash-rgb-with-one-bit-stored.dcm", "8-bit RGB 6x1x1"},
    // A sound file, but the ICS library reads files only, never the memory the target hands over.
    {"sniff/ics.bin", "refused"},
};

// Compares each file's outcome with kExpected. Unlisted crash- and oom- files must be refused; any
// other unlisted file fails with a line ready to paste into the table, and every listed file must
// still exist.
TEST(FuzzReplay, SeedsAreReadAndReproducersRefused) {
  FuzzBudget budget;
  std::set<std::string> seen;
  for (const Target& t : kTargets) {
    const fs::path dir = fs::path(QUB_FUZZ_CORPUS_DIR) / t.dir;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
      if (!e.is_regular_file()) continue;
      const std::string name = std::string(t.dir) + "/" + e.path().filename().string();
      SCOPED_TRACE(name);
      std::ifstream in(e.path(), std::ios::binary);
      const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // Reset so that a target returning before it touches the outcome (Sniff below 2 bytes, Run
      // on 0 bytes) does not inherit the previous file's result.
      qub::fuzz::LastOutcome() = qub::fuzz::Outcome();
      t.run(bytes.data(), bytes.size());
      const std::string got = Describe(qub::fuzz::LastOutcome());
      const std::string file = e.path().filename().string();
      const auto it = kExpected.find(name);
      // rfind(prefix, 0) == 0 tests for a prefix; listed crash- files, such as the two DICOM ones,
      // skip this branch and are checked against their listed outcome.
      if (it == kExpected.end() && (file.rfind("crash-", 0) == 0 || file.rfind("oom-", 0) == 0)) {
        EXPECT_EQ(got, "refused");
        continue;
      }
      // Recorded before the comparison, so a listed file with a wrong outcome is not also reported
      // as gone.
      seen.insert(name);
      if (it == kExpected.end())
        ADD_FAILURE() << "no expectation for {\"" << name << "\", \"" << got << "\"},";
      else
        EXPECT_EQ(got, it->second);
    }
  }
  // Catches entries whose file was deleted or renamed.
  for (const auto& kv : kExpected) EXPECT_TRUE(seen.count(kv.first)) << kv.first << " is gone from the corpus";
}

}  // namespace

#endif  // QUB_FORMAT_FIXTURES
