// Reading and saving sequences through real files written by the image layer.
#include "model/pld_image4d.h"

#include "damaged_jpeg_tiff.h"
#include "model_test_support.h"

#include <gtest/gtest.h>
#include <qub/exceptions.h>

#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <vector>

namespace {

using model_test::ExpectInternal;
using model_test::Fill;
using model_test::Frame;
using model_test::kOffset;
using model_test::kRes;
using model_test::Names;
using model_test::ReportRecorder;
using model_test::TempDir;
using pld::Severity;
using U16 = unsigned short;
using CF = std::complex<float>;
// Written into float and complex frames to exercise the replacement of invalid values by zeros.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// A 16-bit frame of 4 x 3 x 2 voxels whose values run from lo upwards, saved under path.
std::string Save16(const std::string& path, U16 lo, qub::Vector3d<size_t> size = {4, 3, 2},
                   const qub::Vector3d<float>& offset = kOffset, const qub::Resolution& res = kRes) {
  // Voxel i holds lo + i % 11, so the 24 voxels of the default frame run from lo to lo + 10. For
  // example, lo = 10 gives 10..20. The path is returned so a call can sit inside a name list.
  Frame<U16>(
      size.x, size.y, size.z, [lo](size_t i) { return static_cast<U16>(lo + i % 11); }, offset, res)
      .SaveImage(path.c_str());
  return path;
}

// Checks that a three-file series becomes three frames with the files' geometry, names as given,
// cached extremes and one message per file.
TEST(Image4dReading, SeriesOfThreeFiles) {
  TempDir dir;
  // The frame names are the list's entries exactly as given, "./" included.
  const std::vector<std::string> files = {Save16(dir.file("a.tif"), 10), dir.file("./b.tif"), dir.file("c.tif")};
  Save16(dir.file("b.tif"), 5);
  Save16(dir.file("c.tif"), 9);
  hyx::Image4d<U16> img;
  // A 7 x 7 x 7 x 5 image of 60000 makes any leftover frame, size or cached maximum from before
  // the reading show up in the checks.
  Fill<U16>(img, 7, 7, 7, 5, [](size_t, size_t) { return 60000; });  // discarded by the reading
  // Set before reading and expected unchanged afterwards: reading a sequence leaves the time step
  // alone.
  img.SetTimeStep(1.5f);
  ReportRecorder log;
  img.ReadSequence(Names(files));

  EXPECT_EQ(img.GetNumFrames(), 3u);
  EXPECT_EQ(img.TestConsistency(), 0);
  for (size_t t = 0; t < 3; ++t) EXPECT_EQ(img.GetImageName(t).utf8_string(), files[t]);
  EXPECT_EQ(img.GetSize(), qub::Vector3d<size_t>(4, 3, 2));
  EXPECT_EQ(img.GetOffset(), kOffset);
  EXPECT_EQ(img.GetResolution().GetRes(), kRes.GetRes());
  EXPECT_EQ(img.GetTimeStep(), 1.5f);
  // Frame 1 comes from b.tif with lo = 5, and voxel 12 holds 5 + 12 % 11 = 6.
  EXPECT_EQ(img.GetVoxel(12, 1), 5 + 1);
  // Frames 10..20, 5..15 and 9..19: widened as they arrive, no recomputation.
  EXPECT_EQ(img.GetCachedMinValue(), 5);
  EXPECT_EQ(img.GetCachedMaxValue(), 20);
  // One message per file, in list order, each carrying the name exactly as listed.
  EXPECT_EQ(log.Logged(Severity::Message),
            (std::vector<std::string>{"I_Reading: " + files[0], "I_Reading: " + files[1], "I_Reading: " + files[2]}));
  EXPECT_EQ(log.MessageBoxes(), 0u);
}

// A one-name list yields one frame. Asking for a next frame afterwards is refused and adds
// nothing.
TEST(Image4dReading, OneNameReadsOneFrame) {
  TempDir dir;
  hyx::Image4d<U16> img;
  ReportRecorder log;
  img.ReadSequence(Names({Save16(dir.file("only.qub"), 3)}));
  EXPECT_EQ(img.GetNumFrames(), 1u);
  EXPECT_EQ(log.Logged(Severity::Message).size(), 1u);
  // The list is exhausted after one frame, so ReadSequence_Next raises the internal error and the
  // frame count stays 1.
  ExpectInternal([&] { img.ReadSequence_Next(Names({dir.file("only.qub")})); },
                 "ReadSequence(): all names have been read.");
  EXPECT_EQ(img.GetNumFrames(), 1u);
}

// A file whose damaged strip still decodes opens, and the log says which file and page.
TEST(Image4dReading, DecoderWarningsReachTheLogNamingFileAndPage) {
  TempDir dir;
  const std::string path = dir.file("damaged.tif");
  // Writes a TIFF with a damaged JPEG strip, built with the help of small.jpg, at the given path.
  pld::test::WriteTiffWithDamagedJpegStrip(path, dir.file("small.jpg"), 2, 2);
  hyx::Image4d<unsigned char> img;
  ReportRecorder log;
  img.ReadSequence(Names({path}));
  EXPECT_EQ(img.GetNumFrames(), 1u);
  // The frame keeps the page geometry written by the helper, even though one strip came out wrong.
  EXPECT_EQ(img.GetSize(), qub::Vector3d<size_t>(2048, 334, 2));
  // Exactly one warning, naming the path, the strip and the page, with the decoder's own text in
  // parentheses. No message box is raised.
  EXPECT_EQ(log.Logged(Severity::Warning),
            std::vector<std::string>{path + ": strip 1 of page 2 was decoded with a warning (JPEGPreDecode: "
                                            "Improper JPEG strip/tile size, expected 2048x334, got 16x16)"});
  EXPECT_EQ(log.MessageBoxes(), 0u);
}

// A later file of other geometry stops the reading; the frames before it stay.
TEST(Image4dReading, MismatchedFileKeepsTheFramesReadBefore) {
  // Each case writes a.tif and c.tif with the standard size and offset and resolution first, and
  // b.tif with the case's size, offset and resolution.
  struct Case {
    const char* what;
    qub::Vector3d<size_t> size;
    qub::Vector3d<float> offset;
    qub::Resolution res;
    const char* warning;  // after the file name
    qub::Resolution first = kRes;  // of the files before and after it
  };
  // The texts show resolution in voxels per micrometre, printed as its reciprocal voxel size. For
  // example, (2, 4, 0.25) prints as (0.5, 0.25, 4).
  const Case cases[] = {
      {"size", {5, 3, 2}, kOffset, kRes, ": its size 5 x 3 x 2 differs from the sequence's 4 x 3 x 2."},
      {"offset",
       {4, 3, 2},
       qub::Vector3d<float>(1.5f, -2.25f, 0.75f),
       kRes,
       ": its offset (1.5, -2.25, 0.75) \u00b5m differs from the sequence's (1.5, -2.25, 0.5) \u00b5m."},
      {"resolution",
       {4, 3, 2},
       kOffset,
       qub::Resolution(qub::Vector3d<float>(2.f, 4.f, 0.25f)),
       ": its voxel size (0.5, 0.25, 4) \u00b5m differs from the sequence's (0.5, 0.25, 2) \u00b5m."},
      // Voxels per micrometre one float apart whose reciprocals round to one float: the sizes
      // take a double's digits on that axis and still print apart.
      {"voxel sizes one float apart",
       {4, 3, 2},
       kOffset,
       qub::Resolution(qub::Vector3d<float>(2.f, 4.f, std::nextafter(2.82867861f, 3.f))),
       ": its voxel size (0.5, 0.25, 0.3535219281917012) \u00b5m differs from the sequence's (0.5, 0.25, "
       "0.35352195798872216) \u00b5m.",
       qub::Resolution(qub::Vector3d<float>(2.f, 4.f, 2.82867861f))},
      // Apart in the last bit of a float: the two values still print apart.
      {"offset by one bit",
       {4, 3, 2},
       qub::Vector3d<float>(1.5f, -2.25f, std::nextafter(0.5f, 1.f)),
       kRes,
       ": its offset (1.5, -2.25, 0.50000006) \u00b5m differs from the sequence's (1.5, -2.25, 0.5) \u00b5m."},
  };
  // Reading stops at b.tif, so c.tif is never opened. Each case runs in its own directory and
  // image.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const wxArrayString names =
        Names({Save16(dir.file("a.tif"), 10, {4, 3, 2}, kOffset, c.first),
               Save16(dir.file("b.tif"), 10, c.size, c.offset, c.res),
               Save16(dir.file("c.tif"), 10, {4, 3, 2}, kOffset, c.first)});
    hyx::Image4d<U16> img;
    ReportRecorder log;
    // The mismatch raises the internal error rather than an IOException.
    ExpectInternal([&] { img.ReadSequence(names); },
                   "ReadSequence(): The frame metadata differs from the sequence metadata!");
    // Both the frame count and the raw frame list hold one entry, so the rejected frame of b.tif
    // is not left behind.
    EXPECT_EQ(img.GetNumFrames(), 1u);
    EXPECT_EQ(img.GetVoxelData().size(), 1u);
    EXPECT_EQ(img.TestConsistency(), 0);
    // The kept frame is that of a.tif, under its own name.
    EXPECT_EQ(img.GetImageName(0), names[0]);
    // Two messages, for reading a.tif and b.tif. No message for c.tif means it was not reached.
    EXPECT_EQ(log.Logged(Severity::Message).size(), 2u);
    // The user learns which file and what in it.
    EXPECT_EQ(log.Logged(Severity::Warning), std::vector<std::string>{names[1].utf8_string() + c.warning});
  }
}

// A missing second file throws qub::IOException but keeps the frame already read from the first.
TEST(Image4dReading, UnreadableFiles) {
  TempDir dir;
  const std::string good = Save16(dir.file("a.qub"), 1);
  const std::string missing = dir.file("missing.qub");
  hyx::Image4d<U16> img;
  EXPECT_THROW(img.ReadSequence(Names({good, missing})), qub::IOException);
  EXPECT_EQ(img.GetNumFrames(), 1u);
  EXPECT_EQ(img.TestConsistency(), 0);

  // A failed first file leaves the image empty, with the geometry it had.
  const qub::Vector3d<float> offset(9, 9, 9);
  img.SetOffset(offset);
  // With the missing file first, no frame is read. The size drops to zero while the offset set
  // beforehand survives.
  EXPECT_THROW(img.ReadSequence(Names({missing, good})), qub::IOException);
  EXPECT_EQ(img.GetNumFrames(), 0u);
  EXPECT_TRUE(img.GetVoxelData().empty());
  EXPECT_EQ(img.GetSize(), qub::Vector3d<size_t>(0, 0, 0));
  EXPECT_EQ(img.GetOffset(), offset);

  // A file of another voxel type is refused by the layer, not misread.
  const std::string eight = dir.file("eight.qub");
  // An 8-bit file read into a 16-bit image throws instead of being converted.
  Frame<unsigned char>(4, 3, 2, [](size_t i) { return static_cast<unsigned char>(i); }).SaveImage(eight.c_str());
  EXPECT_THROW(img.ReadSequence(Names({good, eight})), qub::IOException);
  EXPECT_EQ(img.GetNumFrames(), 1u);
}

// All three entry points refuse an empty list with the same text and leave the image as it was.
TEST(Image4dReading, EmptyNameListChangesNothing) {
  hyx::Image4d<U16> img;
  Fill<U16>(img, 2, 2, 2, 2, [](size_t i, size_t) { return static_cast<U16>(i); });
  const wxArrayString none;
  const char* const text = "ReadSequence(): array Names cannot be empty!";
  ExpectInternal([&] { img.ReadSequence(none); }, text);
  ExpectInternal([&] { img.ReadSequence_First(none); }, text);
  ExpectInternal([&] { img.ReadSequence_Next(none); }, text);
  EXPECT_EQ(img.GetNumFrames(), 2u);
  // Fill ignores the frame index here, so voxel 7 of frame 1 still holds 7 after the refusals.
  EXPECT_EQ(img.GetVoxel(7, 1), 7);
}

// Three float frames, two of them holding NaN or infinities. These are zeroed with one warning and
// one message box per bad frame, and the good frame between them raises nothing.
TEST(Image4dReading, InvalidFloatsBecomeZerosWithOneWarningPerFrame) {
  TempDir dir;
  const std::string bad1 = dir.file("bad1.tif"), bad2 = dir.file("bad2.tif"), good = dir.file("good.tif");
  // NaN at index 1, -inf at 2 and +inf at 4 become zeros, while finite values such as 4 at index 3
  // stay.
  const float values1[] = {1.f, kNaN, -kInf, 4.f, kInf, 2.f};
  const float values2[] = {kNaN, -3.f, 0.f, 0.f, 0.f, 0.f};
  Frame<float>(3, 2, 1, [&](size_t i) { return values1[i]; }).SaveImage(bad1.c_str());
  Frame<float>(3, 2, 1, [](size_t i) { return float(i); }).SaveImage(good.c_str());
  Frame<float>(3, 2, 1, [&](size_t i) { return values2[i]; }).SaveImage(bad2.c_str());
  hyx::Image4d<float> img;
  ReportRecorder log;
  img.ReadSequence(Names({bad1, good, bad2}));

  EXPECT_EQ(img.GetVoxel(1, 0), 0.f);
  EXPECT_EQ(img.GetVoxel(2, 0), 0.f);
  EXPECT_EQ(img.GetVoxel(4, 0), 0.f);
  EXPECT_EQ(img.GetVoxel(3, 0), 4.f);
  EXPECT_EQ(img.GetVoxel(0, 2), 0.f);
  // The extremes cover the zeroed data: -3 from bad2.tif, and 5 from good.tif (0..5), which beats
  // 4 in bad1.tif. No infinity reaches them.
  EXPECT_EQ(img.GetCachedMinValue(), -3.f);
  EXPECT_EQ(img.GetCachedMaxValue(), 5.f);
  EXPECT_EQ(log.Logged(Severity::Warning), (std::vector<std::string>{"Invalid float values replaced by zeros.",
                                                                     "Invalid float values replaced by zeros."}));
  // Message boxes are recorded apart from logged lines. Both carry the same text and caption and
  // are not logged.
  std::vector<pld::ReportRecord> boxes;
  for (const auto& r : log.records)
    if (r.messageBox) boxes.push_back(r);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text,
            "The image contained invalid values (+/- infinity, NaN). These values were replaced by zeroes.");
  EXPECT_EQ(boxes[0].caption, "Warning");
  EXPECT_FALSE(boxes[0].logged);
  // The warning of a frame comes before the next file is touched.
  EXPECT_EQ(log.records[1].text, "Invalid float values replaced by zeros.");
  EXPECT_EQ(log.records[3].text, "I_Reading: " + good);
}

// A NaN real part with a finite imaginary part still zeroes the whole voxel. That zero then sets
// the minimum amplitude, and one message box is raised.
TEST(Image4dReading, ComplexVoxelWithOneInvalidPartBecomesZero) {
  TempDir dir;
  const std::string path = dir.file("c.qub");
  Frame<CF>(2, 1, 1, [](size_t i) { return i == 0 ? CF(kNaN, 3.f) : CF(1.f, -2.f); }).SaveImage(path.c_str());
  hyx::Image4d<CF> img;
  ReportRecorder log;
  img.ReadSequence(Names({path}));
  EXPECT_EQ(img.GetVoxel(0, 0), CF(0, 0));
  EXPECT_EQ(img.GetVoxel(1, 0), CF(1.f, -2.f));
  EXPECT_EQ(img.GetExtremes().minAmplitude, 0.f);
  EXPECT_EQ(log.MessageBoxes(), 1u);
}

// With the binary flag, true voxels become 255 and false ones 0 in each voxel type. For RGB the
// value goes into all three channels, and for complex into the real part only.
TEST(Image4dReading, BinaryFilesBecomeZeroAnd255) {
  TempDir dir;
  const std::string path = dir.file("mask.tif");
  Frame<bool>(3, 1, 1, [](size_t i) { return i != 1; }).SaveImage(path.c_str());
  const wxArrayString names = Names({path});

  hyx::Image4d<qub::RGB_generic<unsigned short>> rgb;
  rgb.ReadSequence(names, true);
  EXPECT_EQ(rgb.GetVoxel(0, 0), qub::RGB_generic<unsigned short>(255, 255, 255));
  EXPECT_EQ(rgb.GetVoxel(1, 0), qub::RGB_generic<unsigned short>(0, 0, 0));
  // The binary file's offset is carried over like any other frame's.
  EXPECT_EQ(rgb.GetOffset(), kOffset);

  hyx::Image4d<CF> complex;
  complex.ReadSequence(names, true);
  EXPECT_EQ(complex.GetVoxel(2, 0), CF(255, 0));
  EXPECT_EQ(complex.GetVoxel(1, 0), CF(0, 0));

  hyx::Image4d<unsigned char> gray;
  gray.ReadSequence(names, true);
  // The gray frame of 0 and 255 values gives cached extremes 0 and 255.
  EXPECT_EQ(gray.GetCachedMinValue(), 0);
  EXPECT_EQ(gray.GetCachedMaxValue(), 255);

  // Binary reading of a float image runs no invalid-value check.
  hyx::Image4d<float> fl;
  ReportRecorder log;
  fl.ReadSequence(names, true);
  EXPECT_EQ(fl.GetVoxel(0, 0), 255.f);
  EXPECT_EQ(log.MessageBoxes(), 0u);
  EXPECT_TRUE(log.Logged(Severity::Warning).empty());
}

// Checks file names, the inclusive start..stop range, the log and which frame lands in which file
// for three prefix, digit and suffix settings.
TEST(Image4dSaving, FileNamesAndOrder) {
  struct Case {
    const char* prefix;
    int digits;
    const char* suffix;
    int start, stop;
    std::vector<std::string> files;
  };
  // The number is padded to the digit count but never cut. With one digit, 9..12 gives s9.qub up
  // to s12.qub, and start == stop writes a single file.
  const Case cases[] = {
      {"t", 3, ".tif", 0, 2, {"t000.tif", "t001.tif", "t002.tif"}},
      {"s", 1, ".qub", 9, 12, {"s9.qub", "s10.qub", "s11.qub", "s12.qub"}},
      {"one_", 4, ".tif", 5, 5, {"one_0005.tif"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    TempDir dir;
    hyx::Image4d<U16> img;
    // Thirteen frames holding 100 k + i, so voxel 5 differs in every frame and tells which frame a
    // file holds.
    Fill<U16>(img, 3, 2, 2, 13, [](size_t i, size_t k) { return static_cast<U16>(100 * k + i); });
    ReportRecorder log;
    img.SaveSequence(dir.file(c.prefix).c_str(), c.digits, c.suffix, c.start, c.stop);
    std::vector<std::string> logged;
    // One "Saving: " message per file with the full path, in frame order.
    for (const auto& f : c.files) logged.push_back("Saving: " + dir.file(f));
    EXPECT_EQ(log.Logged(Severity::Message), logged);
    std::vector<std::string> sorted = c.files;
    std::sort(sorted.begin(), sorted.end());
    // The directory holds exactly the expected files and nothing more.
    EXPECT_EQ(dir.list(), sorted);
    // Frame i goes to the file numbered i.
    for (size_t k = 0; k < c.files.size(); ++k) {
      qub::Image3d<U16> back(dir.file(c.files[k]).c_str(), nullptr, false, -1, nullptr, nullptr);
      // The file numbered start + k holds frame start + k.
      EXPECT_EQ(back.GetVoxel(5), img.GetVoxel(5, c.start + k));
      EXPECT_EQ(back.GetOffset(), kOffset);
    }
  }
}

// Each refused call raises its internal error before any file is created.
TEST(Image4dSaving, RefusalsWriteNothing) {
  struct Case {
    const char* what;
    int start, stop;
    bool breakConsistency;
    const char* text;
  };
  // Shared by two cases. With three frames the valid indices are 0..2, so -1 and 3 are both
  // outside.
  const char* const outside = "SaveSequence(): StartIndex and StopIndex must lie within the frames!";
  const Case cases[] = {
      {"stop below start", 2, 1, false, "SaveSequence(): StopIndex cannot be smaller than StartIndex!"},
      {"inconsistent image", 0, 1, true, "SaveSequence(): The image is not consistent!"},
      {"negative start", -1, 1, false, outside},
      {"stop at the frame count", 1, 3, false, outside},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    hyx::Image4d<U16> img;
    Fill<U16>(img, 3, 2, 2, 3, [](size_t i, size_t) { return static_cast<U16>(i); });
    // Resizing frame 2 alone breaks the image's consistency without touching the range check.
    if (c.breakConsistency) img.GetImage(2)->MakeRoom(1, 1, 1);
    ExpectInternal([&] { img.SaveSequence(dir.file("x").c_str(), 3, ".tif", c.start, c.stop); }, c.text);
    // An empty directory shows that nothing was written, not even a partial sequence.
    EXPECT_TRUE(dir.list().empty());
  }
}

}  // namespace
