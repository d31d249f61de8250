// DICOM, read only: files made here with GDCM's writer (never outside samples), the type rules,
// spacing and origin, and the damage GDCM alone lets through.
// Built when tests/qub/fuzz/CMakeLists.txt has given the test program the format libraries.
#ifdef QUB_FORMAT_FIXTURES
#include "format_test_support.h"

#include <qub/voxel_type.h>

#include <gdcmAttribute.h>
#include <gdcmImage.h>
#include <gdcmImageChangeTransferSyntax.h>
#include <gdcmImageWriter.h>
#include <gdcmReader.h>
#include <gdcmTrace.h>
#include <gdcmWriter.h>

#include <iostream>

namespace {

using formattest::Bytes;
using formattest::ExpectReadFails;
using formattest::Scratch;
using qub::Image3d;
using qub::RGB_generic;
using qub::Vector3d;

// Describes one file for WriteDicom. The defaults are a single 7 x 5 frame of unsigned 16-bit
// MONOCHROME2, and an empty spacing or origin writes no value. pixels holds the raw pixel bytes
// exactly as they go into the file.
struct DicomSpec {
  unsigned columns = 7, rows = 5, frames = 1;
  unsigned short samples = 1, bitsAllocated = 16, bitsStored = 16, highBit = 15, pixelRepresentation = 0;
  const char* photometric = "MONOCHROME2";
  unsigned planar = 0;
  double slope = 1, intercept = 0;
  std::vector<double> spacing;  // mm, x y z
  std::vector<double> origin;   // mm
  // Other syntaxes are reached by converting the explicit little-endian image inside WriteDicom.
  gdcm::TransferSyntax::TSType syntax = gdcm::TransferSyntax::ExplicitVRLittleEndian;
  std::vector<char> pixels;
};

// GDCM's writer warns about what it fills in by default; keep the test output clean.
struct QuietGdcm {
  // Saves the warning flag, turns warnings off, and restores the flag on destruction, so later
  // GDCM use sees it unchanged.
  QuietGdcm() : on(gdcm::Trace::GetWarningFlag()) { gdcm::Trace::WarningOff(); }
  ~QuietGdcm() { gdcm::Trace::SetWarning(on); }
  bool on;
};

void WriteDicom(const std::string& path, const DicomSpec& s) {
  QuietGdcm quiet;
  gdcm::ImageWriter writer;
  gdcm::Image& im = writer.GetImage();
  // A single frame is written as a 2D image; only more than one frame adds a third dimension.
  im.SetNumberOfDimensions(s.frames > 1 ? 3 : 2);
  im.SetDimension(0, s.columns);
  im.SetDimension(1, s.rows);
  if (s.frames > 1) im.SetDimension(2, s.frames);
  im.SetPixelFormat(gdcm::PixelFormat(s.samples, s.bitsAllocated, s.bitsStored, s.highBit, s.pixelRepresentation));
  im.SetPhotometricInterpretation(gdcm::PhotometricInterpretation::GetPIType(s.photometric));
  im.SetPlanarConfiguration(s.planar);
  // The image is always built in explicit VR little endian; a different syntax in s is produced by
  // the conversion below.
  im.SetTransferSyntax(gdcm::TransferSyntax::ExplicitVRLittleEndian);
  for (unsigned i = 0; i < s.spacing.size(); ++i) im.SetSpacing(i, s.spacing[i]);
  for (unsigned i = 0; i < s.origin.size(); ++i) im.SetOrigin(i, s.origin[i]);
  im.SetSlope(s.slope);
  im.SetIntercept(s.intercept);
  gdcm::DataElement pixels(gdcm::Tag(0x7fe0, 0x0010));
  // The element length is the byte count of s.pixels.
  pixels.SetByteValue(s.pixels.data(), gdcm::VL(std::uint32_t(s.pixels.size())));
  im.SetDataElement(pixels);
  gdcm::DataSet& ds = writer.GetFile().GetDataSet();
  // The read test expects Modality back in the description. It also checks that no description
  // value carries the patient name written just after.
  gdcm::Attribute<0x0008, 0x0060> modality{"CT"};
  ds.Replace(modality.GetAsDataElement());
  gdcm::Attribute<0x0010, 0x0010> patient{"Doe^John"};
  ds.Replace(patient.GetAsDataElement());
  if (s.syntax != gdcm::TransferSyntax::ExplicitVRLittleEndian) {
    gdcm::ImageChangeTransferSyntax change;
    change.SetTransferSyntax(gdcm::TransferSyntax(s.syntax));
    change.SetInput(im);
    ASSERT_TRUE(change.Change());
    writer.SetImage(change.GetOutput());
  }
  writer.SetFileName(path.c_str());
  ASSERT_TRUE(writer.Write());
}

// Rewrites the file with the data set changed as f says (no consistency checks on the way).
template <class F>
void Patch(const std::string& path, F f) {
  QuietGdcm quiet;
  gdcm::Reader reader;
  reader.SetFileName(path.c_str());
  ASSERT_TRUE(reader.Read());
  f(reader.GetFile().GetDataSet());
  gdcm::Writer writer;
  writer.SetFile(reader.GetFile());
  writer.SetFileName(path.c_str());
  ASSERT_TRUE(writer.Write());
}

template <class C>
std::vector<char> Raw(const std::vector<C>& v) {
  // Copies the elements' bytes exactly as they lie in memory.
  std::vector<char> out(v.size() * sizeof(C));
  std::memcpy(out.data(), v.data(), out.size());
  return out;
}

std::vector<unsigned short> Ramp16(size_t n) {
  std::vector<unsigned short> v(n);
  // Values wrap modulo 65536. Index 0 gives 0, index 1 gives 611 + 65000 = 65611, stored as 75,
  // and index 2 gives 1222.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned short>(i * 611 + (i == 1 ? 65000 : 0));
  return v;
}

TEST(FormatDicom, MultiFrame16BitWithSpacingAndOrigin) {
  Scratch dir;
  const std::string path = dir.Path("ct.dcm");
  const std::vector<unsigned short> want = Ramp16(7 * 5 * 3);
  DicomSpec s;
  s.frames = 3;
  s.spacing = {0.4, 0.5, 2.0};
  s.origin = {1.0, -2.0, 3.5};
  s.pixels = Raw(want);
  WriteDicom(path, s);

  EXPECT_EQ(qub::ReadImageType(path.c_str()), qub::VT_GRAY16);
  Image3d<unsigned short> img;
  img.ReadImage(path.c_str());
  ASSERT_EQ(img.GetSize(), Vector3d<size_t>(7, 5, 3));
  EXPECT_EQ(std::vector<unsigned short>(img.begin(), img.end()), want);
  // Resolution is in voxels per micrometre: 0.4 mm spacing is 400 µm, giving 1/400. The origin is
  // converted from mm to micrometres the same way, so 1.0 becomes 1000.
  EXPECT_FLOAT_EQ(img.GetResolution().GetRes().x, 1.f / 400);
  EXPECT_FLOAT_EQ(img.GetResolution().GetRes().y, 1.f / 500);
  EXPECT_FLOAT_EQ(img.GetResolution().GetRes().z, 1.f / 2000);
  EXPECT_TRUE(img.GetResolution().IsDefined());
  EXPECT_EQ(img.GetOffset(), Vector3d<float>(1000.f, -2000.f, 3500.f));
  // A few non-identifying attributes, never the patient's.
  EXPECT_EQ(img.GetDescription().at("Modality"), "CT");
  EXPECT_EQ(img.GetDescription().at("PhotometricInterpretation"), "MONOCHROME2");
  for (const auto& kv : img.GetDescription()) EXPECT_EQ(kv.second.find("Doe"), std::string::npos) << kv.first;

  // Reading from memory through OpenDicom must give the same voxels as reading the path.
  Image3d<unsigned short> mem = formattest::ReadFromMemory<unsigned short>(qub::detail::OpenDicom, path);
  EXPECT_TRUE(formattest::SameVoxels(img, mem));

  // The same file without any spacing or position: not calibrated, no offset.
  Patch(path, [](gdcm::DataSet& ds) {
    // Removes pixel spacing, spacing between slices and slice thickness before the two functional
    // group sequences.
    ds.Remove(gdcm::Tag(0x0028, 0x0030));
    ds.Remove(gdcm::Tag(0x0018, 0x0088));
    ds.Remove(gdcm::Tag(0x0018, 0x0050));
    ds.Remove(gdcm::Tag(0x5200, 0x9229));  // functional groups: spacing, orientation, position
    ds.Remove(gdcm::Tag(0x5200, 0x9230));
  });
  Image3d<unsigned short> bare;
  bare.ReadImage(path.c_str());
  EXPECT_EQ(std::vector<unsigned short>(bare.begin(), bare.end()), want);
  // With nothing to calibrate from, the resolution falls back to 1 on each axis and is marked
  // undefined.
  EXPECT_EQ(bare.GetResolution().GetRes(), Vector3d<float>(1, 1, 1));
  EXPECT_FALSE(bare.GetResolution().IsDefined());
  EXPECT_EQ(bare.GetOffset(), Vector3d<float>(0, 0, 0));
}

TEST(FormatDicom, SampleLayoutsBecomeTheDeliveredTypes) {
  Scratch dir;
  const std::string path = dir.Path("t.dcm");
  {  // 8-bit gray, single frame.
    DicomSpec s;
    s.bitsAllocated = s.bitsStored = 8;
    s.highBit = 7;
    std::vector<unsigned char> v(35);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<unsigned char>(i * 7);
    s.pixels = Raw(v);
    WriteDicom(path, s);
    Image3d<unsigned char> img;
    img.ReadImage(path.c_str());
    EXPECT_EQ(std::vector<unsigned char>(img.begin(), img.end()), v);
  }
  {  // 6 bits stored in 8 (GDCM's own reader stops the program on these): the rest masked off.
    DicomSpec s;
    s.bitsAllocated = 8;
    s.bitsStored = 6;
    s.highBit = 5;
    s.pixels.assign(35, char(0xff));
    WriteDicom(path, s);
    Image3d<unsigned char> img;
    img.ReadImage(path.c_str());
    // 0xff masked to six bits gives 63.
    EXPECT_EQ(std::vector<unsigned char>(img.begin(), img.end()), std::vector<unsigned char>(35, 63));
  }
  {  // Signed 12 bits in 16, with junk above the stored bits: sign-extended from bit 11.
    DicomSpec s;
    s.bitsStored = 12;
    s.highBit = 11;
    s.pixelRepresentation = 1;
    std::vector<unsigned short> v(35, 0);
    v[0] = 0x0fff;       // -1
    v[1] = 0xf800;       // junk + 0x800 = -2048
    v[2] = 0x07ff;       // 2047
    v[3] = 0xa005;       // junk + 5
    s.pixels = Raw(v);
    WriteDicom(path, s);
    // Signed stored values make the delivered type float.
    EXPECT_EQ(qub::ReadImageType(path.c_str()), qub::VT_FLOAT);
    Image3d<float> img;
    img.ReadImage(path.c_str());
    EXPECT_EQ(std::vector<float>(img.begin(), img.begin() + 4), (std::vector<float>{-1, -2048, 2047, 5}));
  }
  {  // Rescaled unsigned values (CT numbers): float, rescale applied.
    DicomSpec s;
    s.slope = 2;
    s.intercept = -1024;
    s.pixels = Raw(std::vector<unsigned short>(35, 700));
    // pixels holds bytes, so these two lines zero the first 16-bit voxel: 0 * 2 - 1024 = -1024,
    // and the next voxel gives 700 * 2 - 1024 = 376.
    s.pixels[0] = 0;
    s.pixels[1] = 0;
    WriteDicom(path, s);
    Image3d<float> img;
    img.ReadImage(path.c_str());
    EXPECT_EQ(img.GetVoxel(0), -1024.f);
    EXPECT_EQ(img.GetVoxel(1), 376.f);
    // The description keeps the slope as text.
    EXPECT_EQ(img.GetDescription().at("RescaleSlope"), "2");
  }
  // RGB, interleaved and planar: the same picture.
  std::vector<unsigned char> interleaved(35 * 3), planar(35 * 3);
  for (size_t i = 0; i < 35; ++i)
    for (size_t c = 0; c < 3; ++c) {
      interleaved[3 * i + c] = static_cast<unsigned char>(i * 5 + c * 80);
      // The planar layout stores all samples of component 0, then 1, then 2; the interleaved
      // layout keeps each pixel's three samples together.
      planar[c * 35 + i] = interleaved[3 * i + c];
    }
  for (unsigned config : {0u, 1u}) {
    SCOPED_TRACE(config);
    DicomSpec s;
    s.samples = 3;
    s.bitsAllocated = s.bitsStored = 8;
    s.highBit = 7;
    s.photometric = "RGB";
    s.planar = config;
    s.pixels = Raw(config ? planar : interleaved);
    WriteDicom(path, s);
    Image3d<RGB_generic<unsigned char>> img;
    img.ReadImage(path.c_str());
    ASSERT_EQ(img.GetNumVoxels(), 35u);
    // Either layout must arrive interleaved in memory, byte for byte equal to the interleaved
    // source.
    EXPECT_EQ(std::memcmp(img.GetFirstVoxelAddr(), interleaved.data(), interleaved.size()), 0);
  }
  // Compressed and implicit-VR transfer syntaxes decode to the same voxels.
  for (auto syntax : {gdcm::TransferSyntax::RLELossless, gdcm::TransferSyntax::JPEGLSLossless,
                      gdcm::TransferSyntax::ImplicitVRLittleEndian}) {
    SCOPED_TRACE(gdcm::TransferSyntax::GetTSString(syntax));
    // Two frames, so each conversion handles a multi-frame image.
    const std::vector<unsigned short> want = Ramp16(7 * 5 * 2);
    DicomSpec s;
    s.frames = 2;
    s.syntax = syntax;
    s.pixels = Raw(want);
    WriteDicom(path, s);
    Image3d<unsigned short> img;
    img.ReadImage(path.c_str());
    EXPECT_EQ(std::vector<unsigned short>(img.begin(), img.end()), want);
  }
}

TEST(FormatDicom, WritingIsRefusedBeforeAnythingIsWritten) {
  Scratch dir;
  Image3d<unsigned short> img;
  img.MakeRoom(2, 2, 1);
  const std::string path = dir.Path("out.dcm");
  // Both a .dcm name and an explicit FF_DICOM on another name are refused, with the path leading
  // the message.
  EXPECT_EQ(formattest::IOError([&] { img.SaveImage(path.c_str()); }), path + ": writing DICOM is not supported");
  EXPECT_EQ(formattest::IOError([&] { img.SaveImage(dir.Path("out.img").c_str(), qub::FF_DICOM); }),
            dir.Path("out.img") + ": writing DICOM is not supported");
  // The scratch directory stays empty, so no partial file is left behind.
  EXPECT_TRUE(dir.Files().empty());
}

TEST(FormatDicom, DamagedOrLyingFilesAreRefusedQuietly) {
  Scratch dir;
  // 64u << 20 bytes is 64 MiB.
  formattest::Budget budget(64u << 20);
  const std::string good = dir.Path("good.dcm");
  DicomSpec s;
  s.columns = 64;
  s.rows = 48;
  s.frames = 4;
  // The pixel element is 64 * 48 * 4 * 2 = 24576 bytes, so cuts of 156 bytes or 1 byte from the
  // end land inside the pixel data.
  s.pixels = Raw(Ramp16(64 * 48 * 4));
  WriteDicom(good, s);
  const Bytes bytes = formattest::ReadFile(good);

  const std::string liar = dir.Path("liar.dcm");
  formattest::WriteFile(liar, bytes);
  Patch(liar, [](gdcm::DataSet& ds) {
    // Raises rows, columns and frame count to 65535 x 65535 x 1000, far beyond the bytes present.
    ds.Replace(gdcm::Attribute<0x0028, 0x0010>{65535}.GetAsDataElement());
    ds.Replace(gdcm::Attribute<0x0028, 0x0011>{65535}.GetAsDataElement());
    ds.Replace(gdcm::Attribute<0x0028, 0x0008>{1000}.GetAsDataElement());
  });
  const std::string noPixels = dir.Path("nopixels.dcm");
  formattest::WriteFile(noPixels, bytes);
  // Removes the pixel data element, leaving the rest of the data set.
  Patch(noPixels, [](gdcm::DataSet& ds) { ds.Remove(gdcm::Tag(0x7fe0, 0x0010)); });

  // GDCM's JPEG decoder stops the program on some damaged data: JPEG processes are refused.
  const std::string jpeg = dir.Path("jpeg.dcm");
  DicomSpec lossless;
  lossless.syntax = gdcm::TransferSyntax::JPEGLosslessProcess14_1;
  lossless.pixels = Raw(Ramp16(7 * 5));
  WriteDicom(jpeg, lossless);

  // 400 bytes of 0x41 with DICM at offset 128, right after the DICOM preamble, so the file carries
  // the marker but nothing readable after it.
  Bytes garbage(400, 0x41);
  std::memcpy(garbage.data() + 128, "DICM", 4);
  struct Case {
    const char* what;
    Bytes file;
    const char* says;
  };
  // Each case is written over bad.dcm in turn, and the expected message is checked against what
  // the read reports.
  const Case cases[] = {
      {"empty file", {}, "is empty"},
      // GDCM alone reads these and returns success; a cut file meta group stops the process.
      {"pixel data cut short", Bytes(bytes.begin(), bytes.end() - 156), "DICOM pixel data are cut short"},
      {"last byte missing", Bytes(bytes.begin(), bytes.end() - 1), "DICOM pixel data are cut short"},
      {"Rows 65535 x Columns 65535 x 1000 frames", formattest::ReadFile(liar), "claims 65535 x 65535 x 1000 voxels"},
      {"no pixel data", formattest::ReadFile(noPixels), "holds no pixel data"},
      {"preamble and garbage", garbage, "DICOM file is damaged"},
      {"cut inside the file meta group", Bytes(bytes.begin(), bytes.begin() + 200), "DICOM file is damaged"},
      {"cut inside the data set", Bytes(bytes.begin(), bytes.begin() + 700), "DICOM file is damaged"},
  };
  // The stream addresses are kept so the test can show afterwards that reading did not redirect
  // GDCM's warning or error output.
  std::ostream* warnings = &gdcm::Trace::GetWarningStream();
  std::ostream* errors = &gdcm::Trace::GetErrorStream();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.Path("bad.dcm");
    formattest::WriteFile(path, c.file);
    // Nothing may reach stderr while the damaged file is read.
    formattest::StderrWatch watch;
    ExpectReadFails<unsigned short>(path, c.says);
    EXPECT_EQ(watch.Text(), "");
  }
  // The JPEG lossless file is refused on its transfer syntax alone, and the message names its UID.
  ExpectReadFails<unsigned short>(jpeg, "DICOM compressed with transfer syntax 1.2.840.10008.1.2.4.70 is not supported");
  EXPECT_EQ(&gdcm::Trace::GetWarningStream(), warnings);
  EXPECT_EQ(&gdcm::Trace::GetErrorStream(), errors);
}

}  // namespace

#endif  // QUB_FORMAT_FIXTURES
