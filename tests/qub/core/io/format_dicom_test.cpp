// DICOM, read only: files made here with GDCM's writer (never outside samples), the type rules,
// spacing and origin, and the damage GDCM alone lets through.
// Built when tests/qub/fuzz/CMakeLists.txt has given the test program the format libraries.
#ifdef QUB_FORMAT_FIXTURES
#include "format_test_support.h"
#include "baseline_jpeg_encoder.h"
#include "dicom_bytes.h"
#include "jpeg_ls_encoder.h"
#include "lossless_jpeg_encoder.h"
#include "peak_memory.h"
#include "work_meter.h"

#include <qub/voxel_type.h>

#include <gdcmAttribute.h>
#include <gdcmImage.h>
#include <gdcmImageChangeTransferSyntax.h>
#include <gdcmImageFragmentSplitter.h>
#include <gdcmJPEGLSCodec.h>
#include <gdcmSequenceOfFragments.h>
#include <gdcmImageWriter.h>
#include <gdcmReader.h>
#include <gdcmTrace.h>
#include <gdcmWriter.h>

#include <jpeglib.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <iostream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using dicomtest::DicomBytes;
using jpegtest::EncodeJpeg;
using formattest::Bytes;
using formattest::ExpectReadFails;
using pld::test::TempDir;
using qub::Image3d;
using qub::RGB_generic;
using qub::Vector3d;

struct DicomSpec {
  unsigned columns = 7, rows = 5, frames = 1;
  unsigned short samples = 1, bitsAllocated = 16, bitsStored = 16, highBit = 15, pixelRepresentation = 0;
  const char* photometric = "MONOCHROME2";
  unsigned planar = 0;
  double slope = 1, intercept = 0;
  std::vector<double> spacing;  // mm, x y z
  std::vector<double> origin;   // mm
  gdcm::TransferSyntax::TSType syntax = gdcm::TransferSyntax::ExplicitVRLittleEndian;
  unsigned fragmentSizeMax = 0;  // of a compressed single frame, split by GDCM
  std::vector<char> pixels;
};

// GDCM's writer warns about what it fills in by default; keep the test output clean.
struct QuietGdcm {
  QuietGdcm() : on(gdcm::Trace::GetWarningFlag()) { gdcm::Trace::WarningOff(); }
  ~QuietGdcm() { gdcm::Trace::SetWarning(on); }
  bool on;
};

// The image s describes, its pixels stored as they are.
void Describe(gdcm::Image& im, const DicomSpec& s) {
  im.SetNumberOfDimensions(s.frames > 1 ? 3 : 2);
  im.SetDimension(0, s.columns);
  im.SetDimension(1, s.rows);
  if (s.frames > 1) im.SetDimension(2, s.frames);
  im.SetPixelFormat(gdcm::PixelFormat(s.samples, s.bitsAllocated, s.bitsStored, s.highBit, s.pixelRepresentation));
  im.SetPhotometricInterpretation(gdcm::PhotometricInterpretation::GetPIType(s.photometric));
  im.SetPlanarConfiguration(s.planar);
  im.SetTransferSyntax(gdcm::TransferSyntax::ExplicitVRLittleEndian);
  for (unsigned i = 0; i < s.spacing.size(); ++i) im.SetSpacing(i, s.spacing[i]);
  for (unsigned i = 0; i < s.origin.size(); ++i) im.SetOrigin(i, s.origin[i]);
  im.SetSlope(s.slope);
  im.SetIntercept(s.intercept);
  gdcm::DataElement pixels(gdcm::Tag(0x7fe0, 0x0010));
  pixels.SetByteValue(s.pixels.data(), gdcm::VL(std::uint32_t(s.pixels.size())));
  im.SetDataElement(pixels);
}

void WriteDicom(const std::string& path, const DicomSpec& s) {
  QuietGdcm quiet;
  gdcm::ImageWriter writer;
  gdcm::Image& im = writer.GetImage();
  Describe(im, s);
  gdcm::DataSet& ds = writer.GetFile().GetDataSet();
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
    if (s.fragmentSizeMax) {
      gdcm::ImageFragmentSplitter split;
      split.SetFragmentSizeMax(s.fragmentSizeMax);
      split.SetInput(change.GetOutput());
      ASSERT_TRUE(split.Split());
      writer.SetImage(split.GetOutput());
    }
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
  std::vector<char> out(v.size() * sizeof(C));
  std::memcpy(out.data(), v.data(), out.size());
  return out;
}

std::vector<unsigned short> Ramp16(size_t n) {
  std::vector<unsigned short> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned short>(i * 611 + (i == 1 ? 65000 : 0));
  return v;
}

TEST(FormatDicom, MultiFrame16BitWithSpacingAndOrigin) {
  TempDir dir;
  const std::string path = dir.file("ct.dcm");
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
  EXPECT_FLOAT_EQ(img.GetResolution().GetRes().x, 1.f / 400);
  EXPECT_FLOAT_EQ(img.GetResolution().GetRes().y, 1.f / 500);
  EXPECT_FLOAT_EQ(img.GetResolution().GetRes().z, 1.f / 2000);
  EXPECT_TRUE(img.GetResolution().IsDefined());
  EXPECT_EQ(img.GetOffset(), Vector3d<float>(1000.f, -2000.f, 3500.f));
  // A few non-identifying attributes, never the patient's.
  EXPECT_EQ(img.GetDescription().at("Modality"), "CT");
  EXPECT_EQ(img.GetDescription().at("PhotometricInterpretation"), "MONOCHROME2");
  for (const auto& kv : img.GetDescription()) EXPECT_EQ(kv.second.find("Doe"), std::string::npos) << kv.first;

  Image3d<unsigned short> mem = formattest::ReadFromMemory<unsigned short>(qub::detail::OpenDicom, path);
  EXPECT_TRUE(formattest::SameVoxels(img, mem));

  // The same file without any spacing or position: not calibrated, no offset.
  Patch(path, [](gdcm::DataSet& ds) {
    ds.Remove(gdcm::Tag(0x0028, 0x0030));
    ds.Remove(gdcm::Tag(0x0018, 0x0088));
    ds.Remove(gdcm::Tag(0x0018, 0x0050));
    ds.Remove(gdcm::Tag(0x5200, 0x9229));  // functional groups: spacing, orientation, position
    ds.Remove(gdcm::Tag(0x5200, 0x9230));
  });
  Image3d<unsigned short> bare;
  bare.ReadImage(path.c_str());
  EXPECT_EQ(std::vector<unsigned short>(bare.begin(), bare.end()), want);
  EXPECT_EQ(bare.GetResolution().GetRes(), Vector3d<float>(1, 1, 1));
  EXPECT_FALSE(bare.GetResolution().IsDefined());
  EXPECT_EQ(bare.GetResolution().GivenAxes(), 0u);

  // Pixel spacing alone, of 1 um: x and y given, though they equal the stand-in's values.
  Patch(path, [](gdcm::DataSet& ds) {
    const std::string v = "0.001\\0.001 ";
    gdcm::DataElement de(gdcm::Tag(0x0028, 0x0030));
    de.SetVR(gdcm::VR::DS);
    de.SetByteValue(v.data(), gdcm::VL(std::uint32_t(v.size())));
    ds.Replace(de);
  });
  Image3d<unsigned short> plane;
  plane.ReadImage(path.c_str());
  EXPECT_EQ(plane.GetResolution().GetRes(), Vector3d<float>(1, 1, 1));
  EXPECT_FALSE(plane.GetResolution().IsDefined());
  EXPECT_EQ(plane.GetResolution().GivenAxes(), qub::Resolution::kX | qub::Resolution::kY);
  EXPECT_EQ(bare.GetOffset(), Vector3d<float>(0, 0, 0));
}

TEST(FormatDicom, PixelSpacingOfAnyValue) {
  TempDir dir;
  const std::string path = dir.file("spacing.dcm");
  DicomSpec s;
  s.frames = 2;
  s.pixels = Raw(Ramp16(7 * 5 * 2));
  for (const qubtest::VoxelSizeCase& c : qubtest::kVoxelSizes) {
    SCOPED_TRACE(c.what);
    WriteDicom(path, s);
    Patch(path, [&](gdcm::DataSet& ds) {
      auto put = [&](const gdcm::Tag& t, std::string v) {
        if (v.size() % 2) v += ' ';
        gdcm::DataElement de(t);
        de.SetVR(gdcm::VR::DS);
        de.SetByteValue(v.data(), gdcm::VL(std::uint32_t(v.size())));
        ds.Replace(de);
      };
      put(gdcm::Tag(0x0028, 0x0030), "0.0005\\" + qubtest::NumberText(c.value));  // row (y) \ column (x)
      put(gdcm::Tag(0x0018, 0x0088), "0.0005");
      ds.Remove(gdcm::Tag(0x5200, 0x9229));
      ds.Remove(gdcm::Tag(0x5200, 0x9230));
    });
    qubtest::ExpectVoxelSizeRecord<unsigned short>(path, c, 0, 1e3, "x voxel size", " mm");
  }
}

TEST(FormatDicom, SampleLayoutsBecomeTheDeliveredTypes) {
  TempDir dir;
  const std::string path = dir.file("t.dcm");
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
    EXPECT_EQ(std::vector<unsigned char>(img.begin(), img.end()), std::vector<unsigned char>(35, 63));
  }
  {  // Signed 12 bits in 16, with junk above the stored bits: sign-extended from bit 11.
    DicomSpec s;
    s.bitsStored = 12;
    s.highBit = 11;
    s.pixelRepresentation = 1;
    std::vector<unsigned short> v(35, 0);
    v[0] = 0x0fff;  // -1
    v[1] = 0xf800;  // junk + 0x800 = -2048
    v[2] = 0x07ff;  // 2047
    v[3] = 0xa005;  // junk + 5
    s.pixels = Raw(v);
    WriteDicom(path, s);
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
    s.pixels[0] = 0;
    s.pixels[1] = 0;
    WriteDicom(path, s);
    Image3d<float> img;
    img.ReadImage(path.c_str());
    EXPECT_EQ(img.GetVoxel(0), -1024.f);
    EXPECT_EQ(img.GetVoxel(1), 376.f);
    EXPECT_EQ(img.GetDescription().at("RescaleSlope"), "2");
  }
  // RGB, interleaved and planar: the same picture.
  std::vector<unsigned char> interleaved(35 * 3), planar(35 * 3);
  for (size_t i = 0; i < 35; ++i)
    for (size_t c = 0; c < 3; ++c) {
      interleaved[3 * i + c] = static_cast<unsigned char>(i * 5 + c * 80);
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
    EXPECT_EQ(std::memcmp(img.GetFirstVoxelAddr(), interleaved.data(), interleaved.size()), 0);
  }
  // Compressed and implicit-VR transfer syntaxes decode to the same voxels (lossless JPEG from
  // GDCM's own encoder, apart from the one of our tests).
  for (auto syntax : {gdcm::TransferSyntax::RLELossless, gdcm::TransferSyntax::JPEGLSLossless,
                      gdcm::TransferSyntax::JPEGLosslessProcess14, gdcm::TransferSyntax::JPEGLosslessProcess14_1,
                      gdcm::TransferSyntax::JPEG2000Lossless, gdcm::TransferSyntax::JPEG2000,
                      gdcm::TransferSyntax::ImplicitVRLittleEndian, gdcm::TransferSyntax::ExplicitVRBigEndian}) {
    SCOPED_TRACE(gdcm::TransferSyntax::GetTSString(syntax));
    DicomSpec s;
    // GDCM's JPEG 2000 encoder overruns its output buffer on images as small as 7 x 5.
    s.columns = s.rows = 64;
    const std::vector<unsigned short> want = Ramp16(64 * 64 * 2);
    s.frames = 2;
    s.syntax = syntax;
    s.pixels = Raw(want);
    WriteDicom(path, s);
    Image3d<unsigned short> img;
    img.ReadImage(path.c_str());
    EXPECT_EQ(std::vector<unsigned short>(img.begin(), img.end()), want);
  }
}

// A row of equal samples takes JPEG-LS about one bit once its runs are long: the least the
// reader's bound allows. Flat frames of many rows, and of rows longer than the longest run
// segment, still read back exactly.
TEST(FormatDicom, FlatJpegLsFramesAtTheRowBoundReadBackExactly) {
  TempDir dir;
  const std::string path = dir.file("flat.dcm");
  const struct {
    unsigned columns, rows;
    bool nearBound;  // coded in little more than a bit a row
  } shapes[] = {{64, 4096, true}, {1, 65535, true}, {40000, 16, false}};
  for (const auto& shape : shapes) {
    SCOPED_TRACE(std::to_string(shape.columns) + " x " + std::to_string(shape.rows));
    DicomSpec s;
    s.columns = shape.columns;
    s.rows = shape.rows;
    s.frames = 2;
    s.syntax = gdcm::TransferSyntax::JPEGLSLossless;
    const std::vector<unsigned short> want(size_t(s.columns) * s.rows * s.frames, 1234);
    s.pixels = Raw(want);
    WriteDicom(path, s);
    // Two frames of one bit a row, plus a quarter, the headers and the first runs' bits.
    if (shape.nearBound) {
      EXPECT_LT(qubtest::ReadBytes(path).size(), 2 * (s.rows / 8) * 5 / 4 + 2048);
    }
    Image3d<unsigned short> img;
    img.ReadImage(path.c_str());
    EXPECT_EQ(img.GetSize(), Vector3d<size_t>(s.columns, s.rows, 2));
    EXPECT_TRUE(std::vector<unsigned short>(img.begin(), img.end()) == want);
  }
}

// Frames coded by GDCM as JPEG-LS (near-lossless with an error of 3 when asked), one code stream
// a frame, and what GDCM decodes them to.
struct GdcmJpegLs {
  std::vector<Bytes> streams;
  std::vector<char> decoded;
};
GdcmJpegLs CodeJpegLs(const DicomSpec& s, bool nearLossless) {
  QuietGdcm quiet;
  gdcm::SmartPointer<gdcm::Image> im = new gdcm::Image;  // the filter keeps a reference to it
  Describe(*im, s);
  gdcm::JPEGLSCodec codec;
  codec.SetLossless(!nearLossless);
  if (nearLossless) codec.SetLossyError(3);
  gdcm::ImageChangeTransferSyntax change;
  change.SetTransferSyntax(nearLossless ? gdcm::TransferSyntax::JPEGLSNearLossless
                                        : gdcm::TransferSyntax::JPEGLSLossless);
  change.SetUserCodec(&codec);
  change.SetInput(*im);
  GdcmJpegLs out;
  if (!change.Change()) {
    ADD_FAILURE() << "GDCM cannot code the frames";
    return out;
  }
  const gdcm::Image& coded = change.GetOutput();
  out.decoded.resize(coded.GetBufferLength());
  EXPECT_TRUE(coded.GetBuffer(out.decoded.data()));
  const gdcm::SequenceOfFragments* fragments = coded.GetDataElement().GetSequenceOfFragments();
  for (unsigned i = 0; fragments && i < fragments->GetNumberOfFragments(); ++i) {
    const gdcm::ByteValue* bv = fragments->GetFragment(i).GetByteValue();
    out.streams.emplace_back(bv->GetPointer(), bv->GetPointer() + bv->GetLength());
  }
  EXPECT_EQ(out.streams.size(), s.frames);
  return out;
}

// A code stream cut into n pieces of an even number of bytes (but the last), as fragments are.
std::vector<Bytes> Pieces(const Bytes& stream, size_t n) {
  const size_t size = ((stream.size() + n - 1) / n + 1) & ~size_t(1);
  std::vector<Bytes> out;
  for (size_t at = 0; at < stream.size(); at += size)
    out.emplace_back(stream.begin() + std::ptrdiff_t(at),
                     stream.begin() + std::ptrdiff_t(std::min(at + size, stream.size())));
  return out;
}

// The voxels of the file as bytes, read as T.
template <class T>
std::vector<char> ReadVoxelBytes(const std::string& path) {
  Image3d<T> img;
  img.ReadImage(path.c_str());
  const char* p = reinterpret_cast<const char*>(img.GetFirstVoxelAddr());
  return std::vector<char>(p, p + img.GetNumVoxels() * sizeof(T));
}

std::vector<char> ReadVoxelBytes(const std::string& path, const DicomSpec& s) {
  if (s.samples == 3) return ReadVoxelBytes<RGB_generic<unsigned char>>(path);
  return s.bitsAllocated == 8 ? ReadVoxelBytes<unsigned char>(path) : ReadVoxelBytes<unsigned short>(path);
}

// Noisy samples as many and as wide as the described file holds.
std::vector<char> NoisySamples(const DicomSpec& s) {
  const size_t n = size_t(s.columns) * s.rows * s.frames * s.samples;
  std::vector<char> out(n * s.bitsAllocated / 8);
  std::uint32_t r = 7;
  for (size_t i = 0; i < n; ++i) {
    r = r * 1664525u + 1013904223u;
    const unsigned v = unsigned(i % s.columns * 13 + (r >> 26)) & ((1u << s.bitsStored) - 1);
    out[i * s.bitsAllocated / 8] = static_cast<char>(v);
    if (s.bitsAllocated == 16) out[2 * i + 1] = static_cast<char>(v >> 8);
  }
  return out;
}

// JPEG-LS frames in several fragments each read to what GDCM decodes from them whole: a frame's
// fragments are found by the offset table where there is one, else by the code streams' own
// start and end markers.
TEST(FormatDicom, FragmentedJpegLsFramesReadAsGdcmDecodesThem) {
  TempDir dir;
  const std::string path = dir.file("fragments.dcm");
  struct Case {
    const char* what;
    unsigned columns, rows, frames, samples, bits;
    bool nearLossless;
    size_t piecesPerFrame;
    bool offsetTable;
  };
  const Case cases[] = {
      {"five 16-bit frames of 3 fragments each, by their markers", 40, 30, 5, 1, 16, false, 3, false},
      {"five 16-bit frames of 3 fragments each, by the offset table", 40, 30, 5, 1, 16, false, 3, true},
      {"one 16-bit 60000 x 3 frame in 40 fragments", 60000, 3, 1, 1, 16, false, 40, false},
      {"three near-lossless 16-bit frames of 4 fragments each", 40, 30, 3, 1, 16, true, 4, false},
      {"two near-lossless 8-bit frames of 5 fragments each, by the offset table", 33, 20, 2, 1, 8, true, 5, true},
      {"a near-lossless RGB frame in 6 fragments", 24, 16, 1, 3, 8, true, 6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DicomSpec s;
    s.columns = c.columns;
    s.rows = c.rows;
    s.frames = c.frames;
    s.samples = static_cast<unsigned short>(c.samples);
    s.bitsAllocated = s.bitsStored = static_cast<unsigned short>(c.bits);
    s.highBit = static_cast<unsigned short>(c.bits - 1);
    if (c.samples == 3) s.photometric = "RGB";
    s.pixels = NoisySamples(s);
    const GdcmJpegLs coded = CodeJpegLs(s, c.nearLossless);
    if (!c.nearLossless) {
      EXPECT_TRUE(coded.decoded == s.pixels);
    }
    std::vector<Bytes> fragments;
    std::vector<std::uint32_t> table;
    std::uint32_t at = 0;
    for (const Bytes& stream : coded.streams) {
      table.push_back(at);
      for (Bytes& piece : Pieces(stream, c.piecesPerFrame)) {
        at += std::uint32_t(8 + piece.size() + piece.size() % 2);
        fragments.push_back(std::move(piece));
      }
    }
    EXPECT_GT(fragments.size(), size_t(c.frames));
    qubtest::WriteBytes(path, DicomBytes(c.nearLossless ? "1.2.840.10008.1.2.4.81" : "1.2.840.10008.1.2.4.80", false)
                                  .Image(c.rows, c.columns, c.frames, c.samples, c.bits, c.bits, s.photometric)
                                  .Encapsulated(fragments, c.offsetTable ? table : std::vector<std::uint32_t>())
                                  .File());
    EXPECT_TRUE(ReadVoxelBytes(path, s) == coded.decoded);
  }

  // A file GDCM itself wrote with one frame in 17 fragments.
  DicomSpec s;
  s.columns = 64;
  s.rows = 48;
  s.bitsAllocated = s.bitsStored = 8;
  s.highBit = 7;
  s.pixels = NoisySamples(s);
  s.syntax = gdcm::TransferSyntax::JPEGLSLossless;
  const size_t whole = CodeJpegLs(s, false).streams.at(0).size();
  s.fragmentSizeMax = unsigned((whole / 17 + 2) & ~size_t(1));
  WriteDicom(path, s);
  EXPECT_TRUE(ReadVoxelBytes(path, s) == s.pixels);

  // An offset table that points into the middle of a frame is believed, and the frame refused.
  s.frames = 2;
  s.pixels = NoisySamples(s);
  const GdcmJpegLs two = CodeJpegLs(s, false);
  std::vector<Bytes> fragments = Pieces(two.streams[0], 2);
  fragments.push_back(two.streams[1]);
  qubtest::WriteBytes(path, DicomBytes("1.2.840.10008.1.2.4.80", false)
                                .Image(48, 64, 2, 1, 8, 8, "MONOCHROME2")
                                .Encapsulated(fragments, {0, std::uint32_t(8 + fragments[0].size())})
                                .File());
  ExpectReadFails<unsigned char>(path, "a compressed frame does not end its code stream");

  // Nor is one whose first entry passes over a whole code stream in the first fragment: by their
  // markers the fragments hold a frame more than the data set.
  const std::vector<Bytes> three = {two.streams[0], two.streams[0], two.streams[1]};
  const auto item = [](const Bytes& b) { return std::uint32_t(8 + b.size() + b.size() % 2); };
  qubtest::WriteBytes(path, DicomBytes("1.2.840.10008.1.2.4.80", false)
                                .Image(48, 64, 2, 1, 8, 8, "MONOCHROME2")
                                .Encapsulated(three, {item(three[0]), item(three[0]) + item(three[1])})
                                .File());
  ExpectReadFails<unsigned char>(path, "DICOM file is damaged (3 compressed frames for 2 frames)");
}

// A row of up to 2^15 equal samples takes JPEG-LS a bit once its runs are long, and a row of
// 65535 two. Flat frames exactly one and two run segments wide, in the fewest bytes their rows
// can take (that bit a row, a zero bit stuffed after each byte of ones, the headers), read.
TEST(FormatDicom, FlatJpegLsFramesOfWholeRunSegmentsRead) {
  TempDir dir;
  const std::string path = dir.file("wide.dcm");
  constexpr unsigned kRows = 1024;
  for (const unsigned columns : {32768u, 65535u}) {
    SCOPED_TRACE(std::to_string(columns) + " columns");
    const unsigned rowBits = (columns + 32767) / 32768;
    // Zeros: a frame's first row follows an imagined row of zeros, so it is flat only then.
    const Bytes frame = jlstest::Encode(std::vector<unsigned char>(size_t(columns) * kRows, 0), columns, kRows, 1, 8);
    EXPECT_LT(frame.size(), kRows * rowBits / 8 * 17 / 16 + 64) << "the frame is at the bound";
    qubtest::WriteBytes(path, DicomBytes("1.2.840.10008.1.2.4.80", false)
                                  .Image(kRows, columns, 1, 1, 8, 8, "MONOCHROME2")
                                  .Encapsulated({frame})
                                  .File());
    Image3d<unsigned char> img;
    EXPECT_NO_THROW(img.ReadImage(path.c_str()));
    EXPECT_EQ(img.GetSize(), Vector3d<size_t>(columns, kRows, 1));
    EXPECT_EQ(size_t(std::count(img.begin(), img.end(), 0)), img.GetNumVoxels());
  }
}

// A reader reads the voxels of the file it opened, though another file takes its name before the
// voxels are read: native samples, JPEG-LS frames (each read on its own), lossless and baseline
// JPEG frames, and run-length frames (which GDCM parses once more).
TEST(FormatDicom, VoxelsComeFromTheFileOpenedThoughAnotherTakesItsName) {
  TempDir dir;
  const std::string path = dir.file("opened.dcm"), other = dir.file("other.dcm");
  for (const auto syntax : {gdcm::TransferSyntax::ExplicitVRLittleEndian, gdcm::TransferSyntax::JPEGLSLossless,
                            gdcm::TransferSyntax::JPEGLosslessProcess14_1, gdcm::TransferSyntax::JPEGBaselineProcess1,
                            gdcm::TransferSyntax::RLELossless}) {
    SCOPED_TRACE(gdcm::TransferSyntax::GetTSString(syntax));
    DicomSpec s;
    s.columns = s.rows = 64;
    s.frames = 3;
    s.bitsAllocated = s.bitsStored = 8;
    s.highBit = 7;
    s.syntax = syntax;
    s.pixels = NoisySamples(s);
    WriteDicom(path, s);
    std::reverse(s.pixels.begin(), s.pixels.end());
    WriteDicom(other, s);
    const std::vector<char> want = ReadVoxelBytes<unsigned char>(path);
    ASSERT_FALSE(want == ReadVoxelBytes<unsigned char>(other));

    qub::detail::Source src;
    src.name = path;
    const std::unique_ptr<qub::detail::FormatReader> reader = qub::detail::OpenReader(src, qub::FF_AUTO);
    ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
    std::vector<char> got(want.size());
    EXPECT_NO_THROW(reader->ReadVoxels(got.data(), got.size()));
    EXPECT_TRUE(got == want);
  }
}

// GDCM parses run-length files once more to decode them, through the reader's own stream: over a
// file that stream moves its block along (64 KiB), over memory it is the buffer itself. Frames
// of noise make a file of several blocks, whose voxels must be the same by either way.
TEST(FormatDicom, RunLengthFilesOfSeveralBlocksReadAlikeFromTheFileAndFromMemory) {
  TempDir dir;
  const std::string path = dir.file("rle.dcm");
  DicomSpec s;
  s.columns = s.rows = 256;
  s.frames = 3;
  s.syntax = gdcm::TransferSyntax::RLELossless;
  s.pixels = NoisySamples(s);
  WriteDicom(path, s);
  const Bytes bytes = qubtest::ReadBytes(path);
  ASSERT_GT(bytes.size(), size_t(3) << 16);
  for (const bool inMemory : {false, true}) {
    SCOPED_TRACE(inMemory ? "from memory" : "from the file");
    qub::detail::Source src;
    src.name = path;
    if (inMemory) {
      src.data = bytes.data();
      src.size = bytes.size();
    }
    const std::unique_ptr<qub::detail::FormatReader> reader = qub::detail::OpenReader(src, qub::FF_AUTO);
    ASSERT_EQ(reader->Header().size, Vector3d<size_t>(256, 256, 3));
    std::vector<char> got(s.pixels.size());
    EXPECT_NO_THROW(reader->ReadVoxels(got.data(), got.size()));
    EXPECT_TRUE(got == s.pixels);
  }
}

// A FIFO given as an image is refused at once, wherever it is opened: by the sniffer, the DICOM
// reader and the QUB reader. Opening one for reading waits for a writer, so a refusal that does
// not come by the deadline is a reader that waits; a writer then lets it go.
TEST(FormatDicom, AFifoIsRefusedWithoutWaitingForAWriter) {
  TempDir dir;
  struct Case {
    const char* name;
    qub::FileFormat format;
  };
  const Case cases[] = {{"pipe.dcm", qub::FF_AUTO}, {"pipe.dcm", qub::FF_DICOM}, {"pipe.qub", qub::FF_QUB}};
  for (const Case& c : cases) {
    const std::string path = dir.file(c.name);
    SCOPED_TRACE(path + " as format " + std::to_string(c.format));
    if (::access(path.c_str(), F_OK) != 0) {
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    }
    std::future<std::string> refusal = std::async(std::launch::async, [&] {
      return qubtest::IOError([&] {
        qub::detail::Source src;
        src.name = path;
        qub::detail::OpenReader(src, c.format);
      });
    });
    const auto deadline = std::chrono::duration<double>(pld::test::kWallBackstopSeconds);
    if (refusal.wait_for(deadline) != std::future_status::ready) {
      ADD_FAILURE() << "still opening the FIFO after " << deadline.count() << " s";
      const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
    }
    EXPECT_EQ(refusal.get(), path + ": is not a regular file");
  }
}

// A constant 65535 x 2000 frame is coded in a few kilobytes; read, it costs about its voxels.
TEST(FormatDicom, AConstantJpegLsFrameReadsInAboutItsVoxelsMemory) {
  if (!pld::test::ResetPeak() || pld::test::StatusBytes("VmHWM") < 0)
    GTEST_SKIP() << "the peak resident memory cannot be reset here";
  TempDir dir;
  const std::string path = dir.file("flat.dcm");
  const Bytes frame = jlstest::Encode(std::vector<unsigned char>(65535u * 2000, 77), 65535, 2000, 1, 8);
  EXPECT_LT(frame.size(), 16u << 10);
  qubtest::WriteBytes(path, DicomBytes("1.2.840.10008.1.2.4.80", false)
                                .Image(2000, 65535, 1, 1, 8, 8, "MONOCHROME2")
                                .Encapsulated({frame})
                                .File());
  ASSERT_TRUE(pld::test::ResetPeak());
  const long long before = pld::test::StatusBytes("VmHWM");
  Image3d<unsigned char> img;
  img.ReadImage(path.c_str());
  const long long grown = pld::test::StatusBytes("VmHWM") - before;
  ASSERT_EQ(img.GetSize(), Vector3d<size_t>(65535, 2000, 1));
  EXPECT_EQ(std::count(img.begin(), img.end(), 77), 65535 * 2000);
  const long long voxels = 65535LL * 2000;
  EXPECT_LT(grown, voxels + (32 << 20)) << "grew by " << (grown >> 20) << " MiB for " << (voxels >> 20) << " MiB";
}

TEST(FormatDicom, WritingIsRefusedBeforeAnythingIsWritten) {
  TempDir dir;
  Image3d<unsigned short> img;
  img.MakeRoom(2, 2, 1);
  const std::string path = dir.file("out.dcm");
  EXPECT_EQ(formattest::IOError([&] { img.SaveImage(path.c_str()); }), path + ": writing DICOM is not supported");
  EXPECT_EQ(formattest::IOError([&] { img.SaveImage(dir.file("out.img").c_str(), qub::FF_DICOM); }),
            dir.file("out.img") + ": writing DICOM is not supported");
  EXPECT_TRUE(qubtest::Entries(dir).empty());
}

TEST(FormatDicom, DamagedOrLyingFilesAreRefusedQuietly) {
  TempDir dir;
  formattest::Budget budget(64u << 20);
  const std::string good = dir.file("good.dcm");
  DicomSpec s;
  s.columns = 64;
  s.rows = 48;
  s.frames = 4;
  s.pixels = Raw(Ramp16(64 * 48 * 4));
  WriteDicom(good, s);
  const Bytes bytes = qubtest::ReadBytes(good);

  const std::string liar = dir.file("liar.dcm");
  qubtest::WriteBytes(liar, bytes);
  Patch(liar, [](gdcm::DataSet& ds) {
    ds.Replace(gdcm::Attribute<0x0028, 0x0010>{65535}.GetAsDataElement());
    ds.Replace(gdcm::Attribute<0x0028, 0x0011>{65535}.GetAsDataElement());
    ds.Replace(gdcm::Attribute<0x0028, 0x0008>{1000}.GetAsDataElement());
  });
  const std::string noPixels = dir.file("nopixels.dcm");
  qubtest::WriteBytes(noPixels, bytes);
  Patch(noPixels, [](gdcm::DataSet& ds) { ds.Remove(gdcm::Tag(0x7fe0, 0x0010)); });

  Bytes garbage(400, 0x41);
  std::memcpy(garbage.data() + 128, "DICM", 4);
  // 60 KiB of samples: sizes a byte or two apart read alike in KiB.
  auto sixtyKiB = [](size_t samples) {
    return DicomBytes("1.2.840.10008.1.2.1", false)
        .Image(160, 192, 1, 1, 16, 16, "MONOCHROME2")
        .Native("OW", Bytes(samples, 7))
        .File();
  };
  const Bytes whole60 = sixtyKiB(61440);
  struct Case {
    const char* what;
    Bytes file;
    const char* says;
  };
  const Case cases[] = {
      {"empty file", {}, "is empty"},
      // GDCM alone reads these and returns success; a cut file meta group stops the process.
      {"pixel data cut short", Bytes(bytes.begin(), bytes.end() - 156), "DICOM pixel data are cut short"},
      {"last byte missing", Bytes(bytes.begin(), bytes.end() - 1), "DICOM pixel data are cut short"},
      {"last byte of 60 KiB missing", Bytes(whole60.begin(), whole60.end() - 1),
       "DICOM pixel data are cut short: 61440 bytes declared, 61439 bytes present"},
      {"an element two bytes short of 60 KiB", sixtyKiB(61438),
       "DICOM pixel data are cut short: 61440 bytes expected, 61438 bytes present"},
      {"Rows 65535 x Columns 65535 x 1000 frames", qubtest::ReadBytes(liar), "claims 65535 x 65535 x 1000 voxels"},
      {"no pixel data", qubtest::ReadBytes(noPixels), "holds no pixel data"},
      {"preamble and garbage", garbage, "DICOM file is damaged"},
      {"cut inside the file meta group", Bytes(bytes.begin(), bytes.begin() + 200), "DICOM file is damaged"},
      {"cut inside the data set", Bytes(bytes.begin(), bytes.begin() + 700), "DICOM file is damaged"},
  };
  std::ostream* warnings = &gdcm::Trace::GetWarningStream();
  std::ostream* errors = &gdcm::Trace::GetErrorStream();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file("bad.dcm");
    qubtest::WriteBytes(path, c.file);
    formattest::StderrWatch watch;
    ExpectReadFails<unsigned short>(path, c.says);
    EXPECT_EQ(watch.Text(), "");
  }
  EXPECT_EQ(&gdcm::Trace::GetWarningStream(), warnings);
  EXPECT_EQ(&gdcm::Trace::GetErrorStream(), errors);
}

// ---- data sets written byte by byte (dicom_bytes.h): transfer syntaxes GDCM's writer does not make ----

const char* const kExplicitBig = "1.2.840.10008.1.2.2";
const char* const kDeflated = "1.2.840.10008.1.2.1.99";
const char* const kJpegBaseline = "1.2.840.10008.1.2.4.50";
const char* const kJpegExtended = "1.2.840.10008.1.2.4.51";

Bytes Gradient(size_t n, unsigned step) {
  Bytes v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i * step);
  return v;
}

// What libjpeg itself makes of a stream, as the expected voxels of a lossy frame.
Bytes DecodeJpeg(const Bytes& stream, bool ycc) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, stream.data(), static_cast<unsigned long>(stream.size()));
  jpeg_read_header(&d, TRUE);
  if (d.num_components == 3) {
    d.jpeg_color_space = ycc ? JCS_YCbCr : JCS_RGB;
    d.out_color_space = JCS_RGB;
  }
  jpeg_start_decompress(&d);
  const size_t row = size_t(d.output_width) * unsigned(d.output_components);
  Bytes out(row * d.output_height);
  while (d.output_scanline < d.output_height) {
    JSAMPROW r = out.data() + d.output_scanline * row;
    jpeg_read_scanlines(&d, &r, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return out;
}

template <class T>
Bytes VoxelBytes(const Image3d<T>& img) {
  const auto* p = reinterpret_cast<const unsigned char*>(img.GetFirstVoxelAddr());
  return Bytes(p, p + img.GetNumVoxels() * sizeof(T));
}

TEST(FormatDicom, BigEndianDataSetsReadExactly) {
  TempDir dir;
  const std::string path = dir.file("be.dcm");
  {  // 16-bit samples: values and header numbers big endian.
    std::vector<unsigned short> want = Ramp16(7 * 5 * 2);
    Bytes pixels;
    for (unsigned short v : want) {
      pixels.push_back(static_cast<unsigned char>(v >> 8));
      pixels.push_back(static_cast<unsigned char>(v));
    }
    qubtest::WriteBytes(
        path, DicomBytes(kExplicitBig, true).Image(5, 7, 2, 1, 16, 16, "MONOCHROME2").Native("OW", pixels).File());
    Image3d<unsigned short> img;
    img.ReadImage(path.c_str());
    ASSERT_EQ(img.GetSize(), Vector3d<size_t>(7, 5, 2));
    EXPECT_EQ(std::vector<unsigned short>(img.begin(), img.end()), want);
  }
  // 8-bit samples, odd count: as bytes (OB) they are in order, in 16-bit words (OW) each pair
  // is swapped, the last one into the pad byte's place.
  const Bytes want = Gradient(7 * 5, 7);
  Bytes words = want;
  words.push_back(0);
  for (size_t i = 0; i < words.size(); i += 2) std::swap(words[i], words[i + 1]);
  for (const char* vr : {"OB", "OW"}) {
    SCOPED_TRACE(vr);
    const bool ow = vr[1] == 'W';
    qubtest::WriteBytes(
        path,
        DicomBytes(kExplicitBig, true).Image(5, 7, 1, 1, 8, 8, "MONOCHROME2").Native(vr, ow ? words : want).File());
    Image3d<unsigned char> img;
    img.ReadImage(path.c_str());
    EXPECT_EQ(VoxelBytes(img), want);
  }
}

// GDCM reads up to the first Pixel Data of the data set: a second one, native or
// encapsulated, is not the image (and the first one's size is what the file is held to).
TEST(FormatDicom, TheFirstOfTwoPixelDataElementsIsTheImage) {
  TempDir dir;
  const std::string path = dir.file("twice.dcm");
  const Bytes first = Gradient(6 * 5, 3);
  for (const bool secondEncapsulated : {false, true}) {
    SCOPED_TRACE(secondEncapsulated ? "then encapsulated" : "then native");
    DicomBytes set("1.2.840.10008.1.2.1", false);
    set.Image(5, 6, 1, 1, 8, 8, "MONOCHROME2").Native("OB", first);
    if (secondEncapsulated)
      set.Encapsulated({Bytes(10, 0xff)});
    else
      set.Native("OB", Bytes(6 * 5 * 2, 0xee));
    qubtest::WriteBytes(path, set.File());
    Image3d<unsigned char> img;
    ASSERT_NO_THROW(img.ReadImage(path.c_str()));
    EXPECT_EQ(VoxelBytes(img), first);
  }
}

TEST(FormatDicom, DeflatedDataSetsAreInflatedWithinTheBudget) {
  TempDir dir;
  const std::string path = dir.file("deflated.dcm");
  const std::vector<unsigned short> want = Ramp16(64 * 48 * 2);
  Bytes pixels(want.size() * 2);
  std::memcpy(pixels.data(), want.data(), pixels.size());
  DicomBytes set(kDeflated, false);
  set.Image(48, 64, 2, 1, 16, 16, "MONOCHROME2").Native("OW", pixels);
  const Bytes file = set.File(true);
  qubtest::WriteBytes(path, file);
  Image3d<unsigned short> img;
  img.ReadImage(path.c_str());
  ASSERT_EQ(img.GetSize(), Vector3d<size_t>(64, 48, 2));
  EXPECT_EQ(std::vector<unsigned short>(img.begin(), img.end()), want);
  EXPECT_TRUE(formattest::SameVoxels(img, formattest::ReadFromMemory<unsigned short>(qub::detail::OpenDicom, path)));

  qubtest::WriteBytes(path, Bytes(file.begin(), file.end() - 40));
  ExpectReadFails<unsigned short>(path, "deflated DICOM data set is cut short");
  // Preamble, DICM, group length, version, transfer syntax: the deflate stream starts at 188;
  // a first block of type 3 does not exist.
  Bytes damaged = file;
  damaged[128 + 4 + 12 + 14 + 8 + 22] = 0xff;
  qubtest::WriteBytes(path, damaged);
  ExpectReadFails<unsigned short>(path, "deflated DICOM data set is damaged");

  // 16 MiB of zeros deflate to a few KiB; the budget stops the inflation, not the allocation.
  formattest::Budget budget(1u << 20);
  DicomBytes bomb(kDeflated, false);
  bomb.Image(2048, 4096, 1, 1, 16, 16, "MONOCHROME2").Native("OW", Bytes(2048 * 4096 * 2, 0));
  qubtest::WriteBytes(path, bomb.File(true));
  ExpectReadFails<unsigned short>(path, "deflated DICOM data set inflates to more than the 1.0 MiB");
}

TEST(FormatDicom, JpegBaselineFramesDecodeThroughLibjpeg) {
  TempDir dir;
  const std::string path = dir.file("jpeg.dcm");
  const unsigned w = 24, h = 16;
  {  // Gray, two frames, the second split over two fragments.
    const Bytes a = Gradient(w * h, 3), b = Gradient(w * h, 11);
    const Bytes ja = EncodeJpeg(a, w, h, 1, false), jb = EncodeJpeg(b, w, h, 1, false);
    const size_t half = jb.size() / 2 & ~size_t(1);
    for (const char* syntax : {kJpegBaseline, kJpegExtended}) {
      SCOPED_TRACE(syntax);
      qubtest::WriteBytes(
          path, DicomBytes(syntax, false)
                    .Image(h, w, 2, 1, 8, 8, "MONOCHROME2")
                    .Encapsulated({ja, Bytes(jb.begin(), jb.begin() + half), Bytes(jb.begin() + half, jb.end())})
                    .File());
      EXPECT_EQ(qub::ReadImageType(path.c_str()), qub::VT_GRAY8);
      Image3d<unsigned char> img;
      img.ReadImage(path.c_str());
      ASSERT_EQ(img.GetSize(), Vector3d<size_t>(w, h, 2));
      Bytes want = DecodeJpeg(ja, false);
      const Bytes second = DecodeJpeg(jb, false);
      want.insert(want.end(), second.begin(), second.end());
      EXPECT_EQ(VoxelBytes(img), want);
    }
  }
  // Colour, with and without the YCbCr transform: the data set says which.
  Bytes rgb(w * h * 3);
  for (size_t i = 0; i < w * h; ++i) {
    rgb[3 * i] = static_cast<unsigned char>(i % w * 10);
    rgb[3 * i + 1] = static_cast<unsigned char>(i / w * 15);
    rgb[3 * i + 2] = 200;
  }
  for (const bool ycc : {true, false}) {
    SCOPED_TRACE(ycc);
    const Bytes stream = EncodeJpeg(rgb, w, h, 3, ycc);
    qubtest::WriteBytes(path, DicomBytes(kJpegBaseline, false)
                                  .Image(h, w, 1, 3, 8, 8, ycc ? "YBR_FULL_422" : "RGB")
                                  .Encapsulated({stream})
                                  .File());
    Image3d<RGB_generic<unsigned char>> img;
    img.ReadImage(path.c_str());
    ASSERT_EQ(img.GetSize(), Vector3d<size_t>(w, h, 1));
    const Bytes got = VoxelBytes(img);
    EXPECT_EQ(got, DecodeJpeg(stream, ycc));
    for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], rgb[i], 12) << i;
  }
}

TEST(FormatDicom, DamagedJpeg2000FramesAreRefusedQuietly) {
  TempDir dir;
  const std::string path = dir.file("j2k.dcm");
  DicomSpec s;
  s.columns = s.rows = 64;  // GDCM's encoder overruns its buffer on smaller images
  s.bitsAllocated = s.bitsStored = 8;
  s.highBit = 7;
  s.pixels.assign(64 * 64, 9);
  s.syntax = gdcm::TransferSyntax::JPEG2000Lossless;
  WriteDicom(path, s);
  Bytes file = qubtest::ReadBytes(path);
  const unsigned char siz[] = {0xff, 0x4f, 0xff, 0x51};
  const auto at = std::search(file.begin(), file.end(), siz, siz + 4);
  ASSERT_NE(at, file.end());
  // The tile grid's offset (XTOsiz) beyond the image's: the size and components still agree
  // with the data set; openjpeg complains on stderr.
  const size_t tileOffset = size_t(at - file.begin()) + 2 + 30;
  file[tileOffset] = 0x7f;
  qubtest::WriteBytes(path, file);
  formattest::StderrWatch watch;
  ExpectReadFails<unsigned char>(path, "cannot decode the DICOM pixel data");
  EXPECT_EQ(watch.Text(), "");
}

TEST(FormatDicom, DamagedOrUnsupportedJpegFramesAreRefused) {
  TempDir dir;
  const std::string path = dir.file("jpeg.dcm");
  const unsigned w = 24, h = 16;
  const Bytes stream = EncodeJpeg(Gradient(w * h, 5), w, h, 1, false);
  Bytes damaged = stream;
  for (size_t i = damaged.size() / 2; i < damaged.size() / 2 + 16; ++i) damaged[i] = 0xff;
  Bytes cut(stream.begin(), stream.begin() + std::ptrdiff_t(stream.size() * 2 / 3));
  cut.push_back(0xff);
  cut.push_back(0xd9);  // the frame still ends its code stream; its data do not
  struct Case {
    const char* what;
    const char* syntax;
    unsigned bits, stored;
    Bytes frame;
    const char* says;
  };
  const Case cases[] = {
      {"damaged entropy-coded data", kJpegBaseline, 8, 8, damaged, "a JPEG frame is damaged"},
      {"entropy-coded data cut short", kJpegBaseline, 8, 8, cut, "a JPEG frame is damaged or cut short"},
      {"12-bit extended", kJpegExtended, 16, 12, stream,
       "JPEG 12-bit compression (1.2.840.10008.1.2.4.51) is not supported"},
      {"lossless syntax, baseline frame", "1.2.840.10008.1.2.4.57", 16, 16, stream,
       "JPEG lossless frame 1: is coded in another JPEG process (FFC0) than lossless with Huffman coding (FFC3)"},
      {"lossless first-order syntax, baseline frame", "1.2.840.10008.1.2.4.70", 8, 8, stream,
       "JPEG lossless frame 1: is coded in another JPEG process (FFC0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qubtest::WriteBytes(
        path,
        DicomBytes(c.syntax, false).Image(h, w, 1, 1, c.bits, c.stored, "MONOCHROME2").Encapsulated({c.frame}).File());
    formattest::StderrWatch watch;
    if (c.bits == 8)
      ExpectReadFails<unsigned char>(path, c.says);
    else
      ExpectReadFails<unsigned short>(path, c.says);
    EXPECT_EQ(watch.Text(), "");
  }
}

const char* const kLossless = "1.2.840.10008.1.2.4.57";
const char* const kLosslessFirstOrder = "1.2.840.10008.1.2.4.70";

// Frames of distinct samples, and their code streams.
struct LosslessFrames {
  std::vector<std::uint16_t> samples;  // all frames, as the voxels should come out
  std::vector<Bytes> streams;
};
LosslessFrames EncodeFrames(unsigned w, unsigned h, unsigned frames, unsigned components, unsigned bits,
                            const losslesstest::Options& o) {
  LosslessFrames out;
  for (unsigned f = 0; f < frames; ++f) {
    std::vector<std::uint16_t> frame(size_t(w) * h * components);
    for (size_t i = 0; i < frame.size(); ++i)
      frame[i] = static_cast<std::uint16_t>((i * 2654435761u + f * 977) >> 7 & ((1u << bits) - 1));
    out.samples.insert(out.samples.end(), frame.begin(), frame.end());
    out.streams.push_back(losslesstest::Encode(frame, w, h, components, o));
  }
  return out;
}

// The fragments of each stream: some in one piece, some in two or three (an even cut, as
// fragments have even lengths).
std::vector<Bytes> Fragments(const std::vector<Bytes>& streams) {
  std::vector<Bytes> out;
  for (size_t f = 0; f < streams.size(); ++f) {
    const Bytes& s = streams[f];
    const size_t pieces = f % 3 + 1, step = s.size() / pieces & ~size_t(1);
    for (size_t k = 0; k < pieces; ++k)
      out.push_back(Bytes(s.begin() + std::ptrdiff_t(k * step),
                          k + 1 == pieces ? s.end() : s.begin() + std::ptrdiff_t((k + 1) * step)));
  }
  return out;
}

TEST(FormatDicom, LosslessJpegFramesReadToTheEncodedSamples) {
  TempDir dir;
  const std::string path = dir.file("lossless.dcm");
  {  // 16-bit gray, first-order prediction, 7 frames split over fragments: more frames than threads.
    const unsigned w = 40, h = 24, n = 7;
    const LosslessFrames frames = EncodeFrames(w, h, n, 1, 16, losslesstest::Options());
    qubtest::WriteBytes(path, DicomBytes(kLosslessFirstOrder, false)
                                  .Image(h, w, n, 1, 16, 16, "MONOCHROME2")
                                  .Encapsulated(Fragments(frames.streams))
                                  .File());
    EXPECT_EQ(qub::ReadImageType(path.c_str()), qub::VT_GRAY16);
    Image3d<unsigned short> img;
    img.ReadImage(path.c_str());
    ASSERT_EQ(img.GetSize(), Vector3d<size_t>(w, h, n));
    EXPECT_EQ(std::vector<unsigned short>(img.begin(), img.end()), frames.samples);
    EXPECT_TRUE(formattest::SameVoxels(img, formattest::ReadFromMemory<unsigned short>(qub::detail::OpenDicom, path)));
    // The first frame's first fragment ends before its frame header.
    std::vector<Bytes> fragments = Fragments(frames.streams);
    fragments.insert(fragments.begin() + 1, Bytes(fragments[0].begin() + 10, fragments[0].end()));
    fragments[0].resize(10);
    qubtest::WriteBytes(
        path,
        DicomBytes(kLosslessFirstOrder, false).Image(h, w, n, 1, 16, 16, "MONOCHROME2").Encapsulated(fragments).File());
    Image3d<unsigned short> split;
    split.ReadImage(path.c_str());
    EXPECT_EQ(std::vector<unsigned short>(split.begin(), split.end()), frames.samples);
  }
  {  // 12 of 16 bits, rescaled: float voxels; predictor 6 with restart intervals.
    losslesstest::Options o;
    o.precision = 12;
    o.predictor = 6;
    o.restartInterval = 30;
    const unsigned w = 17, h = 9, n = 3;
    const LosslessFrames frames = EncodeFrames(w, h, n, 1, 12, o);
    qubtest::WriteBytes(path, DicomBytes(kLossless, false)
                                  .Image(h, w, n, 1, 16, 12, "MONOCHROME2")
                                  .Text(0x0028, 0x1052, "DS", "-1024")
                                  .Text(0x0028, 0x1053, "DS", "2")
                                  .Encapsulated(Fragments(frames.streams))
                                  .File());
    Image3d<float> img;
    img.ReadImage(path.c_str());
    ASSERT_EQ(img.GetNumVoxels(), frames.samples.size());
    for (size_t i = 0; i < frames.samples.size(); ++i)
      ASSERT_EQ(img.GetVoxel(i), frames.samples[i] * 2.f - 1024.f) << i;
  }
  {  // RGB, one scan per component.
    losslesstest::Options o;
    o.precision = 8;
    o.predictor = 4;
    o.interleaved = false;
    const unsigned w = 11, h = 6, n = 2;
    const LosslessFrames frames = EncodeFrames(w, h, n, 3, 8, o);
    qubtest::WriteBytes(
        path,
        DicomBytes(kLossless, false).Image(h, w, n, 3, 8, 8, "RGB").Encapsulated(Fragments(frames.streams)).File());
    Image3d<RGB_generic<unsigned char>> img;
    img.ReadImage(path.c_str());
    ASSERT_EQ(img.GetSize(), Vector3d<size_t>(w, h, n));
    EXPECT_EQ(VoxelBytes(img), Bytes(frames.samples.begin(), frames.samples.end()));
  }
}

TEST(FormatDicom, DamagedLosslessJpegFramesAreRefusedQuietly) {
  TempDir dir;
  const std::string path = dir.file("lossless.dcm");
  const unsigned w = 20, h = 10, n = 6;
  const LosslessFrames frames = EncodeFrames(w, h, n, 1, 16, losslesstest::Options());
  std::vector<Bytes> cut = frames.streams;
  cut[4].resize(cut[4].size() * 2 / 3);
  cut[4].insert(cut[4].end(), {0xff, 0xd9});  // still ends its code stream; its data do not
  std::vector<Bytes> wrongSize = frames.streams;
  wrongSize[3] = losslesstest::Encode(std::vector<std::uint16_t>(w * (h + 1)), w, h + 1, 1, losslesstest::Options());
  struct Case {
    const char* what;
    std::vector<Bytes> streams;
    const char* photometric;
    const char* says;
  };
  const Case cases[] = {
      {"frame 5 cut short", cut, "MONOCHROME2", "JPEG lossless frame 5: its entropy-coded data end early"},
      {"frame 4 of another size", wrongSize, "MONOCHROME2", "a compressed frame is 20 x 11"},
      {"a frame missing", std::vector<Bytes>(frames.streams.begin(), frames.streams.end() - 1), "MONOCHROME2",
       "5 compressed frames for 6 frames"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qubtest::WriteBytes(path, DicomBytes(kLossless, false)
                                  .Image(h, w, n, 1, 16, 16, c.photometric)
                                  .Encapsulated(Fragments(c.streams))
                                  .File());
    formattest::StderrWatch watch;
    ExpectReadFails<unsigned short>(path, c.says);
    EXPECT_EQ(watch.Text(), "");
  }
  // Lossless colour frames hold RGB as it is; a YCbCr claim is refused, not guessed at.
  losslesstest::Options o;
  o.precision = 8;
  qubtest::WriteBytes(path, DicomBytes(kLossless, false)
                                .Image(h, w, 1, 3, 8, 8, "YBR_FULL")
                                .Encapsulated(EncodeFrames(w, h, 1, 3, 8, o).streams)
                                .File());
  ExpectReadFails<RGB_generic<unsigned char>>(path, "DICOM colour space YBR_FULL is not supported for JPEG lossless");
}

}  // namespace

#endif  // QUB_FORMAT_FIXTURES
