// TIFF files as other programs write them: sample layouts, conversions and calibration; and
// storage layouts our writer never produces but other programs do (tiles, separate colour
// planes, several strips, compression), written with libtiff itself.
#include "damaged_jpeg_tiff.h"
#include "io_test_util.h"

#include "io/backend.h"
#include "io/io_util.h"

#include <qub/read_warning.h>

#include <gmock/gmock.h>

#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <limits>

namespace {

using pld::test::TempDir;
using qubtest::Bytes;
using qubtest::TinyPage;

template <class T>
Bytes AsBytes(std::initializer_list<T> v) {
  // The elements' bytes as they lie in memory, in host byte order, for page data and expected
  // voxels alike.
  Bytes b(v.size() * sizeof(T));
  std::memcpy(b.data(), std::data(v), b.size());
  return b;
}

// The delivered type and the voxel bytes, whatever the type; from the bytes in memory when
// `bytes` is given, as the fuzzers read.
std::pair<qub::ImgVoxelType, Bytes> ReadRaw(const std::string& name, qub::Vector3d<size_t>* size = nullptr,
                                            const Bytes* bytes = nullptr) {
  // Without bytes the reader opens the named file; with them it decodes the given memory, so
  // comparing both calls compares the two paths.
  qub::detail::Source src;
  src.name = name;
  if (bytes) src.data = bytes->data(), src.size = bytes->size();
  auto r = qub::detail::OpenReader(src, qub::FF_AUTO);
  const auto& h = r->Header();
  if (size) *size = h.size;
  // One buffer for every voxel at the delivered type's width: x * y * z * bytes per voxel.
  Bytes out(h.size.x * h.size.y * h.size.z * qub::VoxelTypeBytes(h.type));
  // An unknown type has nothing to deliver, so the voxels are not read and the type alone is
  // returned.
  if (h.type != qub::VT_UNKNOWN) r->ReadVoxels(out.data(), out.size());
  return {h.type, out};
}

TinyPage Page(std::uint32_t w, std::uint32_t h, std::uint16_t bps, std::uint16_t spp, std::uint16_t format,
              std::uint16_t photometric, Bytes data) {
  // A one-page description for MakeTiff. format is the TIFF SampleFormat (1 unsigned, 2 signed)
  // and photometric the TIFF PhotometricInterpretation (0 min-is-white, 1 min-is-black, 2 RGB, 3
  // palette, 5 separated).
  TinyPage p;
  p.w = w;
  p.h = h;
  p.bps = bps;
  p.spp = spp;
  p.sampleFormat = format;
  p.photometric = photometric;
  p.data = std::move(data);
  return p;
}

TEST(TiffFormat, StoredSamplesBecomeTheDeliveredType) {
  TempDir dir;
  // Three 8-bit palette indices, 0, 1 and 2, one per pixel.
  TinyPage palette = Page(3, 1, 8, 1, 1, 3, {0, 1, 2});
  // The colour map is three blocks of 256 16-bit values, red, green, then blue; an 8-bit result
  // takes the high byte, so entry 1 is (0xff, 0, 0x12) and entry 2 is (0, 0x80, 0), as the
  // expected bytes below.
  palette.colorMap.assign(3 * 256, 0);
  palette.colorMap[1] = 0xff00;        // red of entry 1
  palette.colorMap[256 + 2] = 0x8000;  // green of entry 2
  palette.colorMap[512 + 1] = 0x1200;  // blue of entry 1
  // ExtraSamples 2 marks unassociated alpha and 1 associated alpha; in both cases the expected
  // voxels show the alpha sample dropped.
  TinyPage rgba = Page(2, 1, 8, 4, 1, 2, {1, 2, 3, 255, 4, 5, 6, 128});
  rgba.extraSamples = {2};
  TinyPage grayAlpha = Page(2, 1, 16, 2, 1, 1, AsBytes<std::uint16_t>({700, 65535, 800, 0}));
  grayAlpha.extraSamples = {1};
  struct Case {
    const char* what;
    TinyPage page;
    qub::ImgVoxelType type;
    Bytes voxels;
  };
  // Signed samples become float: 0x80 in 8 bits is -128 and 0xff is -1. The 1-bit bytes 0xA0 0x40
  // hold the bits 1010 0000 01, delivered as stored although the page is min-is-white. 4-bit
  // samples are high nibble first, so 0x1F 0x70 gives 1, 15, 7. Types that cannot be delivered
  // read no voxels.
  const Case cases[] = {
      {"signed 16-bit to float", Page(4, 1, 16, 1, 2, 1, AsBytes<std::int16_t>({-32768, -1, 0, 32767})), qub::VT_FLOAT,
       AsBytes<float>({-32768.f, -1.f, 0.f, 32767.f})},
      {"signed 8-bit to float", Page(3, 1, 8, 1, 2, 1, {0x80, 0xff, 0x7f}), qub::VT_FLOAT,
       AsBytes<float>({-128.f, -1.f, 127.f})},
      {"palette to RGB", palette, qub::VT_RGB8, {0, 0, 0, 0xff, 0, 0x12, 0, 0x80, 0}},
      {"RGBA drops alpha", rgba, qub::VT_RGB8, {1, 2, 3, 4, 5, 6}},
      {"gray + alpha drops alpha", grayAlpha, qub::VT_GRAY16, AsBytes<std::uint16_t>({700, 800})},
      {"1-bit min-is-white keeps the bit",
       Page(10, 1, 1, 1, 1, 0, {0xA0, 0x40}),
       qub::VT_BINARY,
       {1, 0, 1, 0, 0, 0, 0, 0, 0, 1}},
      {"4-bit gray", Page(3, 1, 4, 1, 1, 1, {0x1F, 0x70}), qub::VT_GRAY8, {1, 15, 7}},
      {"64-bit unsigned", Page(1, 1, 64, 1, 1, 1, AsBytes<std::uint64_t>({0xFEDCBA9876543210ull})), qub::VT_UINT64,
       AsBytes<std::uint64_t>({0xFEDCBA9876543210ull})},
      {"32-bit unsigned is unknown", Page(1, 1, 32, 1, 1, 1, Bytes(4, 1)), qub::VT_UNKNOWN, {}},
      {"CMYK is unknown", Page(1, 1, 8, 4, 1, 5, Bytes(4, 1)), qub::VT_UNKNOWN, {}},
      {"three gray channels are unknown", Page(1, 1, 8, 3, 1, 1, Bytes(3, 1)), qub::VT_UNKNOWN, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = dir.file("s.tif");
    // MakeTiff builds the whole file in memory from the listed pages.
    qubtest::WriteBytes(name, qubtest::MakeTiff({c.page}));
    // The type query and the full read must give the same type in every case.
    EXPECT_EQ(qub::ReadImageType(name.c_str()), c.type);
    const auto [type, voxels] = ReadRaw(name);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(voxels, c.voxels);
  }
}

TEST(TiffFormat, UnknownSampleTypeIsNamedWhenReading) {
  TempDir dir;
  const std::string name = dir.file("u32.tif");
  qubtest::WriteBytes(name, qubtest::MakeTiff({Page(1, 1, 32, 1, 1, 1, Bytes(4, 1))}));
  // DescribeImageType names even a sample type the reader cannot deliver, and the failed read
  // gives that same name.
  EXPECT_EQ(qub::DescribeImageType(name.c_str()), "32-bit unsigned integer");
  qub::Image3d<int> im;
  const std::string msg = qubtest::IOError([&] { im.ReadImage(name.c_str()); });
  EXPECT_NE(msg.find("32-bit unsigned integer"), std::string::npos) << msg;
  // Rewritten under the same name with a 16-bit page, the file is now described as a deliverable
  // type.
  qubtest::WriteBytes(name, qubtest::MakeTiff({Page(1, 1, 16, 1, 1, 1, Bytes(2, 1))}));
  EXPECT_EQ(qub::DescribeImageType(name.c_str()), "16-bit gray");
}

TEST(TiffFormat, ReducedResolutionPagesAreNotSlices) {
  TempDir dir;
  const TinyPage full = Page(4, 3, 8, 1, 1, 1, Bytes(12, 7));
  TinyPage thumb = Page(2, 1, 8, 1, 1, 1, Bytes(2, 9));
  // subfile 1 marks a reduced-resolution page, which is passed over: the two full pages give z =
  // 2, and every voxel is 7, not the small page's 9.
  thumb.subfile = 1;
  const std::string name = dir.file("t.tif");
  qubtest::WriteBytes(name, qubtest::MakeTiff({full, thumb, full}));
  qub::Image3d<unsigned char> im(name.c_str(), nullptr, false, -1, nullptr, nullptr);
  EXPECT_EQ(im.GetSize(), qub::Vector3d<size_t>(4, 3, 2));
  for (unsigned char v : im) EXPECT_EQ(v, 7);
}

TEST(TiffFormat, CalibrationFromTagsAndDescription) {
  TempDir dir;
  struct Case {
    const char* what;
    std::string description;
    std::uint16_t unit;
    double xres, yres;
    qub::Vector3d<float> res;
    bool defined;
  };
  // Worked values: 4 pixels per unit with unit=micron gives 4 per µm, and spacing 0.5 µm gives z
  // 2. At 0.5 per nm x is 500 per µm, and a spacing of 200 nm is 0.2 µm, so z is 5. ResolutionUnit
  // 3 is centimetres: 10000 per cm is 1 per µm. Unit 2 is inches: 25400 per inch is 1 per µm.
  // Without a z spacing z stays 1 and the resolution is not defined.
  const Case cases[] = {
      {"microns with spacing", "unit=micron\nspacing=0.5\n", 1, 4, 4, {4.f, 4.f, 2.f}, true},
      {"nanometres", "unit=nm\nspacing=200\n", 1, 0.5, 0.25, {500.f, 250.f, 5.f}, true},
      {"centimetres, no z", "", 3, 10000, 20000, {1.f, 2.f, 1.f}, false},
      {"inches", "", 2, 25400, 25400, {1.f, 1.f, 1.f}, false},
      {"no unit anywhere", "", 1, 4, 4, {1.f, 1.f, 1.f}, false},
      {"nothing", "", 0, 0, 0, {1.f, 1.f, 1.f}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TinyPage p = Page(2, 2, 8, 1, 1, 1, Bytes(4, 0));
    p.description = c.description;
    p.resolutionUnit = c.unit;
    p.xres = c.xres;
    p.yres = c.yres;
    const std::string name = dir.file("cal.tif");
    qubtest::WriteBytes(name, qubtest::MakeTiff({p}));
    qub::Image3d<unsigned char> im(name.c_str(), nullptr, false, -1, nullptr, nullptr);
    const qub::Vector3d<float> r = im.GetResolution().GetRes();
    EXPECT_NEAR(r.x, c.res.x, c.res.x * 1e-4);
    EXPECT_NEAR(r.y, c.res.y, c.res.y * 1e-4);
    EXPECT_NEAR(r.z, c.res.z, c.res.z * 1e-4);
    EXPECT_EQ(im.GetResolution().IsDefined(), c.defined);
    // The unit and spacing keys that gave the calibration are not kept in the description.
    EXPECT_TRUE(im.GetDescription().empty());
  }
}

// Resolution tags of any value (other programs store them as floats): the pixels are always
// read; a value that gives no usable voxel size leaves the resolution unknown with one warning
// naming the file and the value, one that does is kept as read and written back by a save.
TEST(TiffFormat, ResolutionTagsOfAnyValue) {
  TempDir dir;
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  // The tag holds a float, so the expected value rounds the per-centimetre number to float first,
  // then divides by 10^4 micrometres per centimetre: 20000 per cm gives 2 per µm.
  auto perMicron = [](double perCm) { return float(double(float(perCm)) / 1e4); };  // as stored, then converted
  struct Case {
    const char* what;
    double x, y;               // pixels per centimetre
    qub::Vector3d<float> res;  // voxels per micrometre read
    bool defined;
    const char* warning;        // "" for none
    int type = TIFF_FLOAT;      // the tags' type
    long long denominator = 1;  // of RATIONAL tags, whose numerators are x and y
  };
  // The largest 32-bit numerator or denominator of a RATIONAL, giving the largest and smallest
  // values that tag type can hold.
  const std::uint32_t kMax32 = 0xffffffffu;
  // A usable x stands for z as well (2 in the normal case), yet the resolution stays undefined
  // since no z is given. When both tags are unusable the warning names x alone; y is named only
  // when x is usable, as in the negative-y case.
  const Case cases[] = {
      {"normal", 20000, 30000, {2.f, 3.f, 2.f}, false, ""},
      {"small, usable", 1e-25, 1e-25, {perMicron(1e-25), perMicron(1e-25), perMicron(1e-25)}, false, ""},
      {"large, usable", 1e33, 1e33, {perMicron(1e33), perMicron(1e33), perMicron(1e33)}, false, ""},
      {"tiny, still a float", 1e-40, 1e-40, {1.f, 1.f, 1.f}, false, "its x resolution of 1e-40 pixels per centimetre"},
      {"tiny x, normal y", 1e-38, 20000, {1.f, 1.f, 1.f}, false, "its x resolution of 1e-38 pixels per centimetre"},
      {"huge", 1e38, 1e38, {1.f, 1.f, 1.f}, false, "its x resolution of 1e+38 pixels per centimetre"},
      {"not a number", kNaN, kNaN, {1.f, 1.f, 1.f}, false, "its x resolution of nan pixels per centimetre"},
      {"zero x, normal y", 0, 20000, {1.f, 1.f, 1.f}, false, "its x resolution of 0 pixels per centimetre"},
      {"negative y", 20000, -1, {1.f, 1.f, 1.f}, false, "its y resolution of -1 pixels per centimetre"},
      // libtiff clamps this to the largest float without a word.
      {"beyond a float",
       1e300,
       20000,
       {1.f, 1.f, 1.f},
       false,
       "its x resolution of 1e+300 pixels per centimetre",
       TIFF_DOUBLE},
      // libtiff drops these with a warning of its own: neither tag is then set.
      {"beyond a float, not clamped",
       1e40,
       1e40,
       {1.f, 1.f, 1.f},
       false,
       "its x resolution of 1e+40 pixels per centimetre",
       TIFF_DOUBLE},
      {"rational 0/1", 0, 0, {1.f, 1.f, 1.f}, false, "its x resolution of 0 pixels per centimetre", TIFF_RATIONAL},
      {"rational 1/0", 1, 1, {1.f, 1.f, 1.f}, false, "its x resolution of inf pixels per centimetre", TIFF_RATIONAL, 0},
      {"rational, largest numerator",
       kMax32,
       kMax32,
       {perMicron(kMax32), perMicron(kMax32), perMicron(kMax32)},
       false,
       "",
       TIFF_RATIONAL},
      {"rational, largest denominator",
       1,
       1,
       {perMicron(1.0 / kMax32), perMicron(1.0 / kMax32), perMicron(1.0 / kMax32)},
       false,
       "",
       TIFF_RATIONAL,
       kMax32},
  };
  std::vector<std::string> warnings;
  // Warnings are gathered into the vector for the checks; the previous handler is returned so it
  // can be restored after the loop.
  const qub::ReadWarningHandler previous =
      qub::SetReadWarningHandler([&](const std::string& text) { warnings.push_back(text); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared per case so the count below is of this case's reads alone.
    warnings.clear();
    TinyPage p = Page(2, 1, 8, 1, 1, 1, Bytes{3, 200});
    p.resolutionUnit = RESUNIT_CENTIMETER;
    // Exactly one of the float, double and rational forms is chosen for both resolution tags of
    // the page.
    p.floatRes = c.type == TIFF_FLOAT;
    p.doubleRes = c.type == TIFF_DOUBLE;
    if (c.type == TIFF_RATIONAL) p.resDenominator = c.denominator;
    p.xres = c.x;
    p.yres = c.y;
    const std::string name = dir.file("res.tif");
    qubtest::WriteBytes(name, qubtest::MakeTiff({p, p}));  // the second page tells a damaged page list apart
    EXPECT_EQ(qub::ReadImageType(name.c_str()), qub::VT_GRAY8);
    const qub::Image3d<unsigned char> im(name.c_str(), nullptr, false, -1, nullptr, nullptr);
    // Two 2 x 1 pages make a 2 x 1 x 2 volume; voxel (1, 0, 1) is the second page's 200, so the
    // pixels are read whatever the tags hold.
    ASSERT_EQ(im.GetSize(), qub::Vector3d<size_t>(2, 1, 2));
    EXPECT_EQ(im.GetVoxel(1, 0, 1), 200);
    EXPECT_EQ(im.GetResolution().GetRes(), c.res);
    EXPECT_EQ(im.GetResolution().IsDefined(), c.defined);
    if (*c.warning) {
      ASSERT_EQ(warnings.size(), 1u);
      // The warning is the file name, the case's text, and a set ending saying the resolution is
      // taken as unknown.
      EXPECT_EQ(warnings[0], name + ": " + c.warning + " cannot be used: the resolution is taken as unknown");
    } else {
      // gtest builds the streamed message only when the check fails, so warnings[0] is read only
      // when a warning exists.
      EXPECT_TRUE(warnings.empty()) << warnings[0];
    }
    // A save writes back what was read.
    const std::string saved = dir.file("saved.tif");
    im.SaveImage(saved.c_str());
    const qub::Image3d<unsigned char> back(saved.c_str(), nullptr, false, -1, nullptr, nullptr);
    EXPECT_EQ(back.GetResolution().GetRes(), c.res);
    EXPECT_EQ(back.GetResolution().IsDefined(), c.defined);
    EXPECT_EQ(warnings.size(), *c.warning ? 1u : 0u);  // the exact keys stand in for tags too small or large
  }
  qub::SetReadWarningHandler(previous);
}

// The z spacing of the description, against the voxel sizes every format's test tries.
TEST(TiffFormat, SpacingOfAnyValue) {
  TempDir dir;
  for (const qubtest::VoxelSizeCase& c : qubtest::kVoxelSizes) {
    SCOPED_TRACE(c.what);
    TinyPage p = Page(2, 1, 8, 1, 1, 1, Bytes{3, 200});
    // With ResolutionUnit none and tags of 2, the description's unit=micron gives x and y 2 per
    // micrometre in every case, so only the spacing text varies.
    p.description = "unit=micron\nspacing=" + qubtest::NumberText(c.value) + "\n";
    p.resolutionUnit = RESUNIT_NONE;
    p.xres = p.yres = 2;
    const std::string name = dir.file("spacing.tif");
    qubtest::WriteBytes(name, qubtest::MakeTiff({p, p}));
    qubtest::ExpectVoxelSizeRecord<unsigned char>(name, c, 2, 1.0, "spacing", " micron");
  }
}

TEST(TiffFormat, DescriptionsOfOtherPrograms) {
  TempDir dir;
  // Both pages carry the description, and the file reads as a 1 x 1 x 2 stack.
  auto read = [&](const std::string& text) {
    TinyPage p = Page(1, 1, 8, 1, 1, 1, {0});
    p.description = text;
    const std::string name = dir.file("d.tif");
    qubtest::WriteBytes(name, qubtest::MakeTiff({p, p}));
    return qub::Image3d<unsigned char>(name.c_str(), nullptr, false, -1, nullptr, nullptr).GetDescription();
  };
  // Lines that are not key=value are gathered under "description", joined by line breaks in their
  // order, and a backslash in them stays as it is; "exposure=20 ms" becomes a key of its own.
  EXPECT_EQ(read("Acquired on scope 2\nexposure=20 ms\nC:\\data\\new"),
            (qub::Description{{"description", "Acquired on scope 2\nC:\\data\\new"}, {"exposure", "20 ms"}}));
  // Each of these declares images, channels, frames or time points that the pages would have to
  // hold besides slices, and the read is refused naming pages.
  for (const std::string& refused :
       {std::string("images=6\nchannels=3\nslices=2\n"), std::string("frames=2\n"),
        std::string("<?xml version=\"1.0\"?><OME><Pixels SizeC=\"1\" SizeT=\"5\"/></OME>")}) {
    SCOPED_TRACE(refused);
    const std::string msg = qubtest::IOError([&] { read(refused); });
    EXPECT_NE(msg.find("stored as pages"), std::string::npos) << msg;
  }
}

// The description of a file's first page, "" when it has none.
std::string FirstDescription(const std::string& name) {
  // TIFFGetField returns 0 when the tag is absent; the text belongs to libtiff, so it is copied
  // into the string before TIFFClose.
  TIFF* tif = TIFFOpen(name.c_str(), "r");
  char* text = nullptr;
  const std::string d = tif && TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &text) && text ? text : "";
  if (tif) TIFFClose(tif);
  return d;
}

// Older saves began with the layout keys and copied an input's marker line of the common
// convention to the end; they read as they always did. Saves now begin with our own marker line
// and never copy another program's.
TEST(TiffFormat, SavedDescriptionsOfEveryAge) {
  TempDir dir;
  // Two 16-bit 2 x 1 pages, the description on the first only. Its bytes 1, 2, 3, 4 read low byte
  // first as 0x0201 and 0x0403, the second page's as 0x0605 and 0x0807. ResolutionUnit none with 4
  // per unit leaves the unit to the description.
  auto pages = [](const std::string& description) {
    TinyPage p = Page(2, 1, 16, 1, 1, 1, Bytes{1, 2, 3, 4});
    p.description = description;
    p.resolutionUnit = RESUNIT_NONE;
    p.xres = p.yres = 4;
    TinyPage q = p;
    q.description.clear();
    q.data = {5, 6, 7, 8};
    return qubtest::MakeTiff({p, q});
  };
  // Compares voxels, offset and resolution, not the description, which each part checks on its
  // own.
  auto expectSame = [](const qub::Image3d<unsigned short>& a, const qub::Image3d<unsigned short>& b) {
    ASSERT_EQ(a.GetSize(), b.GetSize());
    EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin()));
    EXPECT_EQ(a.GetOffset(), b.GetOffset());
    EXPECT_EQ(a.GetResolution().GetRes(), b.GetResolution().GetRes());
    EXPECT_EQ(a.GetResolution().IsDefined(), b.GetResolution().IsDefined());
  };

  const std::string old = dir.file("old.tif");
  // The qub_ keys of an older save give offset and resolution exactly; "a\\=b" is the escaped key
  // a=b and "c\\nd" an escaped line break in its value.
  qubtest::WriteBytes(old, pages("images=2\nslices=2\nunit=micron\nspacing=0.5\nqub_offset=1 -2 3.5\n"
                                 "qub_resolution=4 4 2.5\nqub_resolution_defined=1\nImageJ=1.11a\na\\=b=c\\nd\n"
                                 "note=lab 4\n"));
  const qub::Image3d<unsigned short> fromOld(old.c_str(), nullptr, false, -1, nullptr, nullptr);
  ASSERT_EQ(fromOld.GetSize(), qub::Vector3d<size_t>(2, 1, 2));
  EXPECT_EQ(std::vector<unsigned short>(fromOld.begin(), fromOld.end()),
            (std::vector<unsigned short>{0x0201, 0x0403, 0x0605, 0x0807}));
  // Offset and resolution come from the qub_ keys, not from spacing 0.5, which would give z 2.
  EXPECT_EQ(fromOld.GetOffset(), qub::Vector3d<float>(1.f, -2.f, 3.5f));
  EXPECT_EQ(fromOld.GetResolution().GetRes(), qub::Vector3d<float>(4.f, 4.f, 2.5f));
  EXPECT_TRUE(fromOld.GetResolution().IsDefined());
  // Keys that placed or calibrated the image are taken out; the others, ImageJ among them here,
  // stay.
  EXPECT_EQ(fromOld.GetDescription(), (qub::Description{{"ImageJ", "1.11a"}, {"a=b", "c\nd"}, {"note", "lab 4"}}));

  const std::string resaved = dir.file("resaved.tif");
  fromOld.SaveImage(resaved.c_str());
  // The save's origin is -offset × voxels per micrometre: x -(1 × 4) = -4, y -(-2 × 4) = 8, z
  // -(3.5 × 2.5) = -8.75; spacing 0.4 is 1 / 2.5.
  EXPECT_EQ(FirstDescription(resaved).rfind(
                "ImageJ=1.11a\nimages=2\nslices=2\nunit=micron\nspacing=0.4\nxorigin=-4\nyorigin=8\nzorigin=-8.75\nqub_", 0),
            0u)
      << FirstDescription(resaved);
  const qub::Image3d<unsigned short> back(resaved.c_str(), nullptr, false, -1, nullptr, nullptr);
  expectSame(back, fromOld);
  // The save's own marker line is not part of what is read back, so ImageJ is gone.
  EXPECT_EQ(back.GetDescription(), (qub::Description{{"a=b", "c\nd"}, {"note", "lab 4"}}));

  // Another program's file: its marker stays in what is read, and never reaches a save.
  const std::string foreign = dir.file("foreign.tif");
  qubtest::WriteBytes(foreign, pages("ImageJ=1.53t\nimages=2\nslices=2\nunit=micron\nspacing=0.5\nloop=false\n"));
  const qub::Image3d<unsigned short> fromForeign(foreign.c_str(), nullptr, false, -1, nullptr, nullptr);
  EXPECT_EQ(fromForeign.GetDescription(), (qub::Description{{"ImageJ", "1.53t"}, {"loop", "false"}}));
  // 4 pixels per unit with unit=micron and spacing 0.5 give 4, 4 and 2.
  EXPECT_EQ(fromForeign.GetResolution().GetRes(), qub::Vector3d<float>(4.f, 4.f, 2.f));
  const std::string saved = dir.file("saved.tif");
  fromForeign.SaveImage(saved.c_str());
  const std::string text = FirstDescription(saved);
  // The save's marker replaces the source's, and the source's spacing is written back in the
  // layout lines.
  EXPECT_EQ(text.rfind("ImageJ=1.11a\nimages=2\nslices=2\nunit=micron\nspacing=0.5\nqub_", 0), 0u) << text;
  EXPECT_EQ(text.find("1.53t"), std::string::npos) << text;
  const qub::Image3d<unsigned short> again(saved.c_str(), nullptr, false, -1, nullptr, nullptr);
  expectSame(again, fromForeign);
  // Read back, the save's own marker is dropped, leaving only the other program's key.
  EXPECT_EQ(again.GetDescription(), (qub::Description{{"loop", "false"}}));
}

// The common convention's origin (the voxel at 0, along each axis) places the image: it is read
// into the offset, and a save, of the whole or of a part, gives the origin of what it holds in
// that convention beside our own keys, never the source's text again. An origin that is no number
// places nothing and is not written back.
TEST(TiffFormat, TheConventionsOriginPlacesTheImage) {
  TempDir dir;
  struct Case {
    const char* what;
    std::string layout;  // of the source, after its marker line
    qub::Vector3d<float> offset;
    const char* saved;  // the save's origin lines
  };
  // offset = -origin / voxels per unit. With 4 per µm and spacing 0.5: x -2 / 4 = -0.5, y 1.5 / 4
  // = 0.375, z -4 / 2 = -2. Without a unit there is 1 voxel per unit, so xorigin=3 gives -3.
  const Case cases[] = {
      {"calibrated", "unit=micron\nspacing=0.5\nxorigin=2\nyorigin=-1.5\nzorigin=4\n", {-0.5f, 0.375f, -2.f},
       "xorigin=2\nyorigin=-1.5\nzorigin=4\n"},
      {"in voxels", "xorigin=3\n", {-3.f, 0.f, 0.f}, "xorigin=3\n"},
      {"no numbers", "unit=micron\nxorigin=nan\nyorigin=inf\nzorigin=2 voxels\n", {0.f, 0.f, 0.f}, ""},
  };
  // The origin lines of a save, in order.
  auto origins = [&](const std::string& name) {
    // Walks the text a line at a time; a line whose characters after the first read "origin=" is
    // an x, y or z origin line. at stays below the text's size, so compare never starts past the
    // end.
    std::string lines, text = FirstDescription(name);
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
      // A last line without a line break ends at the text's size, and the loop stops after it.
      end = std::min(text.find('\n', at), text.size());
      if (text.compare(at + 1, 7, "origin=") == 0) lines += text.substr(at, end - at) + "\n";
    }
    return lines;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TinyPage> pages;
    for (unsigned char z = 0; z < 3; ++z) {
      // Three 4 x 2 pages whose voxels all hold their page index, at 4 pixels per unit with
      // ResolutionUnit none.
      pages.push_back(Page(4, 2, 8, 1, 1, 1, Bytes(8, z)));
      pages.back().resolutionUnit = RESUNIT_NONE;
      pages.back().xres = pages.back().yres = 4;
    }
    // Another program's marker line, then the case's layout, on the first page only.
    pages[0].description = "ImageJ=1.53t\nimages=3\nslices=3\n" + c.layout;
    const std::string source = dir.file("source.tif"), saved = dir.file("saved.tif"), part = dir.file("part.tif");
    qubtest::WriteBytes(source, qubtest::MakeTiff(pages));
    const qub::Image3d<unsigned char> im(source.c_str(), nullptr, false, -1, nullptr, nullptr);
    EXPECT_EQ(im.GetOffset(), c.offset);
    // Origin and layout keys are taken out; only the other program's marker stays.
    EXPECT_EQ(im.GetDescription(), (qub::Description{{"ImageJ", "1.53t"}}));
    im.SaveImage(saved.c_str());
    // When no origin is a number nothing is written, so a later read places nothing either.
    EXPECT_EQ(origins(saved), c.saved);
    const qub::Image3d<unsigned char> back(saved.c_str(), nullptr, false, -1, nullptr, nullptr);
    EXPECT_EQ(back.GetOffset(), c.offset);
    // A part from voxel (1, 0, 1) on: the origin moves by as many voxels.
    const qub::VOI<qub::T_pair<int, size_t>> box({1, 0, 1}, {2, 2, 2});
    // Saving with the box writes only that part; its offset must equal that of a sub-image cut by
    // the same box.
    im.SaveImage(part.c_str(), qub::FF_AUTO, true, &box);
    const qub::Image3d<unsigned char> partBack(part.c_str(), nullptr, false, -1, nullptr, nullptr);
    EXPECT_EQ(partBack.GetOffset(), qub::Image3d<unsigned char>(im, &box).GetOffset());
    // In the calibrated case each origin drops by the box's start in voxels: 2 - 1 = 1, -1.5 - 0 =
    // -1.5, 4 - 1 = 3.
    if (c.offset == qub::Vector3d<float>(-0.5f, 0.375f, -2.f)) EXPECT_EQ(origins(part), "xorigin=1\nyorigin=-1.5\nzorigin=3\n");
  }
}

// An OME-XML description of one image, with extra attributes on its Pixels element, its elements
// under a namespace prefix when one is given.
std::string Ome(const std::string& pixels, const std::string& prefix = "") {
  // With a prefix every element is written prefix:Name and xmlns:prefix binds the namespace, so
  // matching elements by their bare name would find none.
  const std::string p = prefix.empty() ? "" : prefix + ":";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + p + "OME xmlns" + (prefix.empty() ? "" : ":" + prefix) +
         "=\"http://www.openmicroscopy.org/Schemas/OME/2016-06\">\n <" + p + "Image ID=\"Image:0\">\n  <" + p +
         "Pixels ID=\"Pixels:0\" DimensionOrder=\"XYZCT\" Type=\"uint16\" SizeX=\"2\" SizeY=\"2\" SizeZ=\"2\" "
         "SizeC=\"1\" SizeT=\"1\" " +
         pixels + ">\n   <" + p + "Channel ID=\"Channel:0:0\" SamplesPerPixel=\"1\"/>\n  </" + p + "Pixels>\n </" + p +
         "Image>\n</" + p + "OME>\n";
}

// The voxel size of OME-TIFF files, from the first Pixels element, when the tags give none with
// a unit (one writer stores XResolution 1/1 without a unit beside its OME-XML); metadata that
// cannot be used leave the image uncalibrated, with one warning and no refusal.
TEST(TiffFormat, VoxelSizeFromOmeXml) {
  TempDir dir;
  const std::string um = "\xc2\xb5m";
  struct Case {
    const char* what;
    std::string description;
    std::uint16_t unit;  // 0: no ResolutionUnit tag
    double xres;         // 0: no resolution tags
    qub::Vector3d<float> res;
    bool defined;
    const char* warning;  // "" for none
  };
  // Without a unit a PhysicalSize is in micrometres: 0.5 gives 2 per µm and 2 gives 0.5. 250 nm is
  // 0.25 µm, giving 4; 0.01 mm is 10 µm, giving 0.1. Tags in centimetres at 10000 give x and y 1,
  // taking over from the XML's 0.5, while z still comes from the XML. An unusable size of any axis
  // leaves all three at 1.
  const Case cases[] = {
      {"micrometres by default, placeholder tags without a unit",
       Ome("PhysicalSizeX=\"0.5\" PhysicalSizeY=\"0.5\" PhysicalSizeZ=\"2.0\""),
       1,
       1,
       {2.f, 2.f, 0.5f},
       true,
       ""},
      {"placeholder tags, no unit tag at all",
       Ome("PhysicalSizeX=\"0.5\" PhysicalSizeY=\"0.5\" PhysicalSizeZ=\"2\""),
       0,
       1,
       {2.f, 2.f, 0.5f},
       true,
       ""},
      {"units given, attributes in another order",
       Ome("PhysicalSizeZUnit=\"" + um + "\" PhysicalSizeZ=\"4\" PhysicalSizeYUnit=\"" + um +
           "\" PhysicalSizeY=\"0.25\" PhysicalSizeXUnit=\"" + um + "\" PhysicalSizeX=\"0.25\""),
       0,
       0,
       {4.f, 4.f, 0.25f},
       true,
       ""},
      {"nanometres",
       Ome("PhysicalSizeX=\"250\" PhysicalSizeXUnit=\"nm\" PhysicalSizeY=\"125\" PhysicalSizeYUnit=\"nm\" "
           "PhysicalSizeZ=\"1000\" PhysicalSizeZUnit=\"nm\""),
       1,
       1,
       {4.f, 8.f, 1.f},
       true,
       ""},
      {"millimetres",
       Ome("PhysicalSizeX=\"0.001\" PhysicalSizeXUnit=\"mm\" PhysicalSizeY=\"0.002\" PhysicalSizeYUnit=\"mm\" "
           "PhysicalSizeZ=\"0.01\" PhysicalSizeZUnit=\"mm\""),
       1,
       1,
       {1.f, 0.5f, 0.1f},
       true,
       ""},
      {"namespace prefix",
       Ome("PhysicalSizeX=\"0.5\" PhysicalSizeY=\"0.5\" PhysicalSizeZ=\"2\"", "ome"),
       1,
       1,
       {2.f, 2.f, 0.5f},
       true,
       ""},
      {"z missing: it takes x, not defined",
       Ome("PhysicalSizeX=\"0.5\" PhysicalSizeY=\"0.5\""),
       1,
       1,
       {2.f, 2.f, 2.f},
       false,
       ""},
      {"empty values count as missing",
       Ome("PhysicalSizeX=\"\" PhysicalSizeY=\"\" PhysicalSizeZ=\"2\""),
       1,
       1,
       {1.f, 1.f, 0.5f},
       false,
       ""},
      {"the first image's sizes, not a later one's",
       "<OME><Image><Pixels PhysicalSizeX=\"0.5\" PhysicalSizeY=\"0.5\" PhysicalSizeZ=\"2\"/></Image>"
       "<Image><Pixels PhysicalSizeX=\"9\" PhysicalSizeY=\"9\" PhysicalSizeZ=\"9\"/></Image></OME>",
       1,
       1,
       {2.f, 2.f, 0.5f},
       true,
       ""},
      {"no sizes at all", Ome(""), 1, 1, {1.f, 1.f, 1.f}, false, ""},
      {"tags with a unit give x and y, the XML z",
       Ome("PhysicalSizeX=\"0.5\" PhysicalSizeY=\"0.5\" PhysicalSizeZ=\"2\""),
       3,
       10000,
       {1.f, 1.f, 0.5f},
       true,
       ""},
      {"malformed XML",
       "<?xml version=\"1.0\"?><OME><Image><Pixels PhysicalSizeX=\"0.5\"></Image></OME>",
       1,
       1,
       {1.f, 1.f, 1.f},
       false,
       "malformed XML: mismatched tag at line 1"},
      {"a unit that is no length",
       Ome("PhysicalSizeX=\"0.5\" PhysicalSizeY=\"0.5\" PhysicalSizeZ=\"1\" PhysicalSizeZUnit=\"pixel\""),
       1,
       1,
       {1.f, 1.f, 1.f},
       false,
       "PhysicalSizeZUnit \"pixel\" is not a unit of length"},
      {"a size that is no number",
       Ome("PhysicalSizeX=\"0,5\" PhysicalSizeY=\"0.5\" PhysicalSizeZ=\"2\""),
       1,
       1,
       {1.f, 1.f, 1.f},
       false,
       "PhysicalSizeX \"0,5\" is not a positive number"},
      {"a size of zero",
       Ome("PhysicalSizeX=\"0\" PhysicalSizeY=\"0.5\" PhysicalSizeZ=\"2\""),
       1,
       1,
       {1.f, 1.f, 1.f},
       false,
       "PhysicalSizeX \"0\" is not a positive number"},
  };
  std::vector<std::string> warnings;
  const qub::ReadWarningHandler previous =
      qub::SetReadWarningHandler([&](const std::string& text) { warnings.push_back(text); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    warnings.clear();
    TinyPage p = Page(2, 2, 16, 1, 1, 1, Bytes(8, 0));
    p.description = c.description;
    p.resolutionUnit = c.unit;
    p.xres = p.yres = c.xres;
    // The second page has no description and completes the two planes that SizeZ 2 names.
    TinyPage second = p;
    second.description.clear();
    const std::string name = dir.file("ome.tif");
    qubtest::WriteBytes(name, qubtest::MakeTiff({p, second}));
    EXPECT_EQ(qub::ReadImageType(name.c_str()), qub::VT_GRAY16);
    qub::Image3d<unsigned short> im(name.c_str(), nullptr, false, -1, nullptr, nullptr);
    ASSERT_EQ(im.GetSize(), qub::Vector3d<size_t>(2, 2, 2));
    const qub::Vector3d<float> r = im.GetResolution().GetRes();
    // A relative tolerance, since conversions such as 0.001 mm to micrometres go through floating
    // point.
    EXPECT_NEAR(r.x, c.res.x, c.res.x * 1e-5);
    EXPECT_NEAR(r.y, c.res.y, c.res.y * 1e-5);
    EXPECT_NEAR(r.z, c.res.z, c.res.z * 1e-5);
    EXPECT_EQ(im.GetResolution().IsDefined(), c.defined);
    if (*c.warning) {
      ASSERT_EQ(warnings.size(), 1u);
      // Each warning opens with the file and a set phrase; the case's text is the reason that
      // follows.
      EXPECT_THAT(warnings[0],
                  ::testing::StartsWith(name + ": the voxel size in its OME-XML description cannot be used"));
      EXPECT_THAT(warnings[0], ::testing::HasSubstr(c.warning));
    } else {
      EXPECT_TRUE(warnings.empty()) << warnings[0];
    }
  }
  qub::SetReadWarningHandler(previous);
}

// An OME-TIFF whose pages hold several images is refused, naming how many; a file of a multi-file
// set lists the images of the other files too and reads its own, with its own size and layout.
TEST(TiffFormat, OmeImagesHeldInTheFileItself) {
  TempDir dir;
  // The document's own UUID and another file's, differing in the last digit.
  const std::string uuid = "urn:uuid:0f6ab0ca-1d3e-4b36-9d2f-5e3c17a2b001";
  const std::string other = "urn:uuid:0f6ab0ca-1d3e-4b36-9d2f-5e3c17a2b002";
  // An image of 2 x 2 x 2 with x and y of the given size, whose planes lie where planes says.
  auto image = [](int i, const char* size, const std::string& planes, int timePoints = 1) {
    const std::string n = std::to_string(i);
    return "<Image ID=\"Image:" + n + "\"><Pixels ID=\"Pixels:" + n +
           "\" DimensionOrder=\"XYZCT\" Type=\"uint16\" SizeX=\"2\" SizeY=\"2\" SizeZ=\"2\" SizeC=\"1\" "
           "SizeT=\"" +
           std::to_string(timePoints) + "\" PhysicalSizeX=\"" + size + "\" PhysicalSizeY=\"" + size + "\">" + planes +
           "</Pixels></Image>";
  };
  // A TiffData naming count pages from IFD 0 of the file with that UUID and file name.
  auto planes = [](const std::string& id, const char* file, int count = 2) {
    return "<TiffData IFD=\"0\" PlaneCount=\"" + std::to_string(count) + "\"><UUID FileName=\"" + std::string(file) +
           "\">" + id + "</UUID></TiffData>";
  };
  // The root UUID is left out when empty; files are then matched by their names.
  auto doc = [](const std::string& rootUuid, const std::string& images) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><OME "
           "xmlns=\"http://www.openmicroscopy.org/Schemas/OME/2016-06\"" +
           (rootUuid.empty() ? "" : " UUID=\"" + rootUuid + "\"") + ">" + images + "</OME>";
  };
  // A TiffData without a UUID refers to this file's pages.
  const std::string here = "<TiffData IFD=\"0\" PlaneCount=\"2\"/>";
  struct Case {
    const char* what;
    std::string description;
    float x;              // resolution read; 0: refused
    const char* refusal;  // what the refusal says
  };
  // In the accepted cases image 0 lies in t.ome.tif and image 1 here, at 0.25 µm, read as 4 per
  // µm; it is found by the UUID, or by the file name s.ome.tif when the document has none. Images
  // or time points that this file's pages would all have to hold are refused.
  const Case cases[] = {
      {"two images in one file, as one writer stores them",
       doc(uuid, image(0, "0.5", here) + image(1, "0.25", "<TiffData IFD=\"2\" PlaneCount=\"2\"/>")), 0,
       "holds 2 images stored as pages; this program reads one image per file"},
      {"two of three images of a set in this file, named by its UUID",
       doc(uuid, image(0, "0.5", planes(uuid, "s.ome.tif")) + image(1, "0.25", planes(other, "t.ome.tif")) +
                     image(2, "0.25", planes(uuid, "s.ome.tif"))),
       0, "holds 2 images stored as pages"},
      {"the second image of a set, named by its UUID",
       doc(uuid, image(0, "0.5", planes(other, "t.ome.tif")) + image(1, "0.25", planes(uuid, "s.ome.tif"))), 4, ""},
      {"the second image of a set, named by its file when the document has no UUID",
       doc("", image(0, "0.5", planes(other, "t.ome.tif")) + image(1, "0.25", planes(uuid, "s.ome.tif"))), 4, ""},
      {"the time points of the image held here, not of the first",
       doc(uuid, image(0, "0.5", planes(other, "t.ome.tif")) + image(1, "0.25", planes(uuid, "s.ome.tif", 6), 3)), 0,
       "holds 3 time points stored as pages"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TinyPage p = Page(2, 2, 16, 1, 1, 1, Bytes(8, 0));
    p.description = c.description;
    TinyPage second = p;
    second.description.clear();
    const std::string name = dir.file("s.ome.tif");
    qubtest::WriteBytes(name, qubtest::MakeTiff({p, second}));
    // A resolution of 0 marks a refusal, checked through the type query alone.
    if (c.x == 0) {
      const std::string msg = qubtest::IOError([&] { qub::ReadImageType(name.c_str()); });
      EXPECT_THAT(msg, ::testing::StartsWith(name + ": "));
      EXPECT_THAT(msg, ::testing::HasSubstr(c.refusal));
      continue;
    }
    const qub::Image3d<unsigned short> im(name.c_str(), nullptr, false, -1, nullptr, nullptr);
    EXPECT_EQ(im.GetSize(), qub::Vector3d<size_t>(2, 2, 2));
    // Only x and y are given, so z takes x's value of 4, and only X and Y count as given.
    EXPECT_EQ(im.GetResolution().GetRes(), qub::Vector3d<float>(c.x, c.x, c.x));
    EXPECT_EQ(im.GetResolution().GivenAxes(), qub::Resolution::kX | qub::Resolution::kY);
  }
}

// SizeC counts samples: an RGB image is one channel of three samples in one page, while channels
// of their own are pages. The pages' own samples per pixel decide, whatever the Channel elements
// give or leave out; channels of several numbers of samples are refused by name.
TEST(TiffFormat, OmeChannelsStoredAsPagesCountChannelsNotSamples) {
  TempDir dir;
  // XYCZT order with SizeZ 2 and one bare TiffData; SizeC and the Channel elements are the case's.
  auto doc = [](int sizeC, const std::string& channels) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><OME xmlns=\"http://www.openmicroscopy.org/Schemas/OME/2016-06\">"
           "<Image ID=\"Image:0\"><Pixels ID=\"Pixels:0\" DimensionOrder=\"XYCZT\" Type=\"uint8\" SizeX=\"2\" "
           "SizeY=\"1\" SizeZ=\"2\" SizeC=\"" +
           std::to_string(sizeC) + "\" SizeT=\"1\">" + channels + "<TiffData/></Pixels></Image></OME>";
  };
  // An empty samples string leaves SamplesPerPixel out of the Channel element.
  auto channel = [](const char* samples) {
    return std::string("<Channel ID=\"Channel:0:0\"") + (*samples ? " SamplesPerPixel=\"" + std::string(samples) + "\"" : "") +
           "/>";
  };
  const std::string gray = channel("1"), rgb = channel("3");
  // Gray pages have one sample, RGB pages three; each case writes two pages of one kind, the
  // description on the first.
  const TinyPage grayPage = Page(2, 1, 8, 1, 1, 1, Bytes(2, 9)), rgbPage = Page(2, 1, 8, 3, 1, 2, Bytes(6, 9));
  struct Case {
    const char* what;
    TinyPage page;
    std::string description;
    qub::ImgVoxelType type;  // VT_UNKNOWN: refused
    const char* refusal;
  };
  // SizeC 3 over RGB pages is one channel of three samples whatever the Channel elements say; over
  // gray pages it is three channels. SizeC 4 over pages of 3 samples cannot be split into channels
  // without Channel elements that give their samples.
  const Case cases[] = {
      {"one RGB channel", rgbPage, doc(3, rgb), qub::VT_RGB8, ""},
      {"one RGB channel without SamplesPerPixel", rgbPage, doc(3, channel("")), qub::VT_RGB8, ""},
      {"three Channel elements for one RGB page", rgbPage, doc(3, gray + gray + gray), qub::VT_RGB8, ""},
      {"three gray channels", grayPage, doc(3, gray + gray + gray), qub::VT_UNKNOWN,
       "holds 3 channels stored as pages"},
      {"three channels not described", grayPage, doc(3, ""), qub::VT_UNKNOWN, "holds 3 channels stored as pages"},
      {"two RGB channels", rgbPage, doc(6, rgb + rgb), qub::VT_UNKNOWN, "holds 2 channels stored as pages"},
      {"an RGB and a gray channel", rgbPage, doc(4, rgb + gray), qub::VT_UNKNOWN,
       "holds channels of 3 and of 1 samples per pixel stored as pages"},
      {"a gray and an RGB channel in gray pages", grayPage, doc(4, gray + rgb), qub::VT_UNKNOWN,
       "holds channels of 1 and of 3 samples per pixel stored as pages"},
      {"an RGB and a gray channel not described", rgbPage, doc(4, ""), qub::VT_UNKNOWN,
       "holds 4 samples per pixel (SizeC), in pages of 3 samples: channels of several numbers of samples per "
       "pixel stored as pages"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TinyPage first = c.page;
    first.description = c.description;
    const std::string name = dir.file("c.ome.tif");
    qubtest::WriteBytes(name, qubtest::MakeTiff({first, c.page}));
    if (c.type == qub::VT_UNKNOWN) {
      const std::string msg = qubtest::IOError([&] { qub::ReadImageType(name.c_str()); });
      EXPECT_THAT(msg, ::testing::HasSubstr(c.refusal));
    } else {
      // A refusal where a type is expected fails this case with its message, and the loop goes on.
      try {
        EXPECT_EQ(qub::ReadImageType(name.c_str()), c.type);
        EXPECT_EQ(ReadRaw(name).first, c.type);
      } catch (const qub::IOException& e) {
        ADD_FAILURE() << e.what();
      }
    }
  }
}

// A file of a multi-file set holds a part of its image: the planes its TiffData name it for (by
// UUID, in any letter case, or by file name, with or without a path) are read, each at the z its
// TiffData give in the image's dimension order, and their channels and time points are counted,
// not the whole image's. Pages no TiffData name are not the image's; Plane elements do not move
// a plane. An order of pages that does not fit the file, a plane outside the image, and metadata
// kept in another file are refused, naming them.
TEST(TiffFormat, OmeSetPartsReadTheirOwnPlanes) {
  TempDir dir;
  // ua belongs to a.ome.tif, the other file; ub to b.ome.tif, the name every case writes.
  const std::string ua = "urn:uuid:6a1f0c52-93b4-4e0b-a7d1-2c4f8e9b0a01";
  const std::string ub = "urn:uuid:6a1f0c52-93b4-4e0b-a7d1-2c4f8e9b0a02";
  std::string upper = ub;
  // The same UUID in capitals, for the cases that match UUIDs whatever the letter case.
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char ch) { return char(std::toupper(ch)); });
  auto doc = [](const std::string& uuid, const std::string& images) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><OME xmlns=\"http://www.openmicroscopy.org/Schemas/OME/2016-06\"" +
           (uuid.empty() ? "" : " UUID=\"" + uuid + "\"") + ">" + images + "</OME>";
  };
  // An image of 2 x 1 x 3 with the given sizes and planes.
  auto image = [](const std::string& attrs, const std::string& planes) {
    return "<Image ID=\"Image:0\"><Pixels ID=\"Pixels:0\" Type=\"uint8\" SizeX=\"2\" SizeY=\"1\" SizeZ=\"3\" " + attrs +
           ">" + planes + "</Pixels></Image>";
  };
  // A TiffData with the given attributes and a UUID child naming the file; with neither UUID nor
  // file it has no child.
  auto data = [](const std::string& attrs, const std::string& uuid, const std::string& file) {
    return "<TiffData " + attrs + ">" +
           (uuid.empty() && file.empty() ? "" : "<UUID FileName=\"" + file + "\">" + uuid + "</UUID>") + "</TiffData>";
  };
  // Time point 0 lies in a.ome.tif and time point 1, three planes, in the file named by own.
  auto byTime = [&](const std::string& own) {
    return image("SizeC=\"1\" SizeT=\"2\" DimensionOrder=\"XYZCT\"",
                 data("IFD=\"0\" FirstT=\"0\" PlaneCount=\"3\"", ua, "a.ome.tif") +
                     data("IFD=\"0\" FirstT=\"1\" PlaneCount=\"3\"", own, "b.ome.tif"));
  };
  // Two images, the first in the other file and 7 µm, the second here and 0.5 µm, named so.
  auto twoImages = [&](const std::string& uuidA, const std::string& fileA, const std::string& uuidB,
                       const std::string& fileB) {
    return image("SizeC=\"1\" SizeT=\"1\" PhysicalSizeX=\"7\" PhysicalSizeY=\"7\"",
                 data("IFD=\"0\" PlaneCount=\"3\"", uuidA, fileA)) +
           image("SizeC=\"1\" SizeT=\"1\" PhysicalSizeX=\"0.5\" PhysicalSizeY=\"0.5\"",
                 data("IFD=\"0\" PlaneCount=\"3\"", uuidB, fileB));
  };
  // One TiffData per plane for each file, this file's first at each z, so taking entries by
  // position would take the other file's.
  std::string perPlane;
  for (int z = 0; z < 3; ++z)
    perPlane += data("IFD=\"" + std::to_string(z) + "\" FirstZ=\"" + std::to_string(z) + "\" FirstT=\"1\" PlaneCount=\"1\"",
                     ub, "b.ome.tif") +
                data("IFD=\"" + std::to_string(z) + "\" FirstZ=\"" + std::to_string(z) + "\" FirstT=\"0\" PlaneCount=\"1\"",
                     ua, "a.ome.tif");
  // xytzc names this file's pages for time point 1 one plane at a time; planesReversed lists Plane
  // elements for z 2, 1, 0, which are not to change where planes are read from.
  std::string xytzc, planesReversed;
  for (int z = 0; z < 3; ++z) {
    const std::string at = "IFD=\"" + std::to_string(z) + "\" FirstZ=\"" + std::to_string(z) + "\"";
    xytzc += data(at + " FirstT=\"1\" PlaneCount=\"1\"", ub, "b.ome.tif");
    planesReversed += "<Plane TheZ=\"" + std::to_string(2 - z) + "\" TheC=\"0\" TheT=\"0\"/>";
  }
  // Page 2 - z holds z, so the slices read back as pages 2, 1, 0.
  auto reversed = [&](const std::string& uuid) {
    std::string planes;
    for (int z = 0; z < 3; ++z)
      planes += data("IFD=\"" + std::to_string(2 - z) + "\" FirstZ=\"" + std::to_string(z) + "\"", uuid,
                     uuid.empty() ? "" : "b.ome.tif");
    return image("SizeC=\"1\" SizeT=\"1\"", planes);
  };
  struct Case {
    const char* what;
    std::string description;
    std::vector<unsigned char> slices;  // the page each z is read from; empty: refused
    float x;                            // the x resolution read; 0: not given
    const char* refusal;
  };
  // slices gives the page each z must come from, since page k's voxels all hold k. Messages count
  // pages from 1 where IFD counts from 0: IFD 5 is "page 6". A PlaneCount past the image or past
  // any number is cut to the image's planes.
  const Case cases[] = {
      {"a set split by time", doc(ub, byTime(ub)), {0, 1, 2}, 0, ""},
      {"a set split by time, its file's UUID in capitals", doc(ub, byTime(upper)), {0, 1, 2}, 0, ""},
      {"a set split by time, its document's UUID in capitals", doc(upper, byTime(ub)), {0, 1, 2}, 0, ""},
      {"a set split by time, each plane named", doc(ub, image("SizeC=\"1\" SizeT=\"2\"", perPlane)), {0, 1, 2}, 0, ""},
      {"a set split by channel",
       doc(ub, image("SizeC=\"2\" SizeT=\"1\" DimensionOrder=\"XYZTC\"",
                     data("IFD=\"0\" FirstC=\"0\" PlaneCount=\"3\"", ua, "a.ome.tif") +
                         data("IFD=\"0\" FirstC=\"1\" PlaneCount=\"3\"", ub, "b.ome.tif"))),
       {0, 1, 2}, 0, ""},
      {"both time points in one file",
       doc(ub, image("SizeC=\"1\" SizeT=\"2\"", data("IFD=\"0\" PlaneCount=\"6\"", ub, "b.ome.tif"))), {}, 0,
       "holds 2 time points stored as pages"},
      {"the image of this file named by UUID in capitals", doc(ub, twoImages(ua, "a.ome.tif", upper, "b.ome.tif")),
       {0, 1, 2}, 2, ""},
      {"the image of this file named by a path",
       doc("", twoImages("", "/data/run 3/a.ome.tif", "", "/data/run 3/b.ome.tif")), {0, 1, 2}, 2, ""},
      {"the image of this file named by a path with backslashes",
       doc("", twoImages("", "C:\\data\\a.ome.tif", "", "C:\\data\\b.ome.tif")), {0, 1, 2}, 2, ""},
      {"a second Pixels element",
       doc("", "<Image><Pixels SizeZ=\"3\" SizeC=\"1\" SizeT=\"1\" PhysicalSizeX=\"0.5\" PhysicalSizeY=\"0.5\">"
               "<TiffData/></Pixels><Pixels SizeC=\"2\" SizeT=\"2\" PhysicalSizeX=\"7\" PhysicalSizeY=\"7\"/></Image>"),
       {0, 1, 2}, 2, ""},
      {"pages in reverse z order, by UUID", doc(ub, reversed(ub)), {2, 1, 0}, 0, ""},
      {"pages in reverse z order, without UUID", doc("", reversed("")), {2, 1, 0}, 0, ""},
      {"two pages swapped, planes in XYCZT order",
       doc(ub, image("SizeC=\"1\" SizeT=\"1\" DimensionOrder=\"XYCZT\"",
                     data("IFD=\"1\" FirstZ=\"0\" PlaneCount=\"1\"", ub, "b.ome.tif") +
                         data("IFD=\"0\" FirstZ=\"1\" PlaneCount=\"1\"", ub, "b.ome.tif") +
                         data("IFD=\"2\" FirstZ=\"2\" PlaneCount=\"1\"", ub, "b.ome.tif"))),
       {1, 0, 2}, 0, ""},
      {"two pages named for one z",
       doc(ub, image("SizeC=\"1\" SizeT=\"1\"", data("IFD=\"1\"", ub, "b.ome.tif") + data("IFD=\"0\"", ub, "b.ome.tif") +
                                                    data("IFD=\"2\" FirstZ=\"2\"", ub, "b.ome.tif"))),
       {}, 0,
       "has an OME-XML description that orders its planes in a way this program cannot follow (page 2 as z 0, "
       "page 1 as z 0, page 3 as z 2): z 0 is named twice"},
      {"a page the file does not have",
       doc(ub, image("SizeC=\"1\" SizeT=\"1\"",
                     data("IFD=\"5\" FirstZ=\"0\" PlaneCount=\"1\"", ub, "b.ome.tif") +
                         data("IFD=\"1\" FirstZ=\"1\" PlaneCount=\"2\"", ub, "b.ome.tif"))),
       {}, 0, "(page 6 as z 0, page 2 as z 1, page 3 as z 2): page 6 is not one of its 3 pages"},
      {"a z of the image on none of the pages",
       doc(ub, image("SizeC=\"1\" SizeT=\"1\"", data("IFD=\"1\" FirstZ=\"0\" PlaneCount=\"2\"", ub, "b.ome.tif"))),
       {}, 0, "(page 2 as z 0, page 3 as z 1): z 2 lies on none of its pages"},
      {"Plane elements in another order than the TiffData",
       doc(ub, image("SizeC=\"1\" SizeT=\"1\"", "<TiffData PlaneCount=\"3\"/>" + planesReversed)), {0, 1, 2}, 0, ""},
      {"an image of fewer planes than pages",
       doc("", "<Image><Pixels SizeZ=\"2\" SizeC=\"1\" SizeT=\"1\"><TiffData/></Pixels></Image>"), {0, 1}, 0, ""},
      {"fewer planes than pages, named from the second page",
       doc("", "<Image><Pixels SizeZ=\"2\"><TiffData IFD=\"1\" PlaneCount=\"2\"/></Pixels></Image>"), {1, 2}, 0, ""},
      {"an image of more planes than pages",
       doc("", "<Image><Pixels SizeZ=\"4\" SizeC=\"1\" SizeT=\"1\"><TiffData/></Pixels></Image>"), {}, 0,
       "its image has 4 z planes, more than its 3 pages"},
      {"a part of a set split by z",
       doc(ub, "<Image><Pixels SizeZ=\"6\" SizeC=\"1\" SizeT=\"1\">" +
                   data("IFD=\"0\" PlaneCount=\"3\"", ua, "a.ome.tif") +
                   data("IFD=\"0\" FirstZ=\"3\" PlaneCount=\"3\"", ub, "b.ome.tif") + "</Pixels></Image>"),
       {}, 0, "its image has 6 z planes, more than its 3 pages"},
      {"a PlaneCount past the last page",
       doc("", "<Image><Pixels SizeZ=\"3\"><TiffData IFD=\"1\" PlaneCount=\"3\"/></Pixels></Image>"), {}, 0,
       "page 4 is not one of its 3 pages"},
      {"TiffData naming a plane again alike",
       doc("", "<Image><Pixels SizeZ=\"3\"><TiffData PlaneCount=\"3\"/><TiffData IFD=\"1\" FirstZ=\"1\"/>"
               "</Pixels></Image>"),
       {0, 1, 2}, 0, ""},
      {"TiffData naming one page for two z",
       doc("", "<Image><Pixels SizeZ=\"3\"><TiffData IFD=\"0\"/><TiffData IFD=\"0\" FirstZ=\"1\"/>"
               "<TiffData IFD=\"2\" FirstZ=\"2\"/></Pixels></Image>"),
       {}, 0, "page 1 is named twice"},
      {"TiffData naming another page for a z",
       doc("", "<Image><Pixels SizeZ=\"3\"><TiffData PlaneCount=\"3\"/><TiffData IFD=\"2\" FirstZ=\"0\"/>"
               "</Pixels></Image>"),
       {}, 0, "z 0 is named twice"},
      {"a FirstZ outside the image",
       doc("", "<Image><Pixels SizeZ=\"3\"><TiffData FirstZ=\"-1\" PlaneCount=\"3\"/></Pixels></Image>"), {}, 0,
       "whose TiffData name a plane outside its image (IFD 0 as z -1, channel 0, time point 0, in an image of 3 z "
       "planes, 1 channel and 1 time point)"},
      {"a part of a set split by time in XYTZC order, a TiffData per plane",
       doc(ub, image("SizeC=\"1\" SizeT=\"2\" DimensionOrder=\"XYTZC\"", xytzc)), {0, 1, 2}, 0, ""},
      {"a part of a set split by time in XYTZC order, one TiffData",
       doc(ub, image("SizeC=\"1\" SizeT=\"2\" DimensionOrder=\"XYTZC\"",
                     data("IFD=\"0\" FirstT=\"1\" PlaneCount=\"3\"", ub, "b.ome.tif"))),
       {}, 0, "holds 2 time points stored as pages"},
      // Numbers and orders that are not what the planes need refuse the file naming them, as no
      // z may come from a page another reading would place elsewhere.
      {"a PlaneCount that is no number",
       doc("", "<Image><Pixels SizeZ=\"3\"><TiffData IFD=\"0\" PlaneCount=\"abc\"/></Pixels></Image>"), {}, 0,
       "has an OME-XML description whose TiffData PlaneCount \"abc\" is not a whole number of 0 or more"},
      {"a negative PlaneCount",
       doc("", "<Image><Pixels SizeZ=\"2\"><TiffData IFD=\"0\" PlaneCount=\"-1\"/></Pixels></Image>"), {}, 0,
       "whose TiffData PlaneCount \"-1\" is not a whole number of 0 or more"},
      {"an IFD with a tail",
       doc("", "<Image><Pixels SizeZ=\"3\"><TiffData IFD=\"1x\" PlaneCount=\"2\"/><TiffData IFD=\"0\" FirstZ=\"2\"/>"
               "</Pixels></Image>"),
       {}, 0, "whose TiffData IFD \"1x\" is not a whole number"},
      {"a FirstZ that is no number",
       doc("", "<Image><Pixels SizeZ=\"3\"><TiffData IFD=\"2\" FirstZ=\"abc\"/><TiffData IFD=\"1\" FirstZ=\"1\"/>"
               "<TiffData IFD=\"0\" FirstZ=\"2\"/></Pixels></Image>"),
       {}, 0, "whose TiffData FirstZ \"abc\" is not a whole number"},
      {"a SizeZ of 0", doc("", "<Image><Pixels SizeZ=\"0\"><TiffData PlaneCount=\"3\"/></Pixels></Image>"), {}, 0,
       "whose Pixels SizeZ \"0\" is not a positive whole number"},
      {"a SizeZ that is no whole number",
       doc("", "<Image><Pixels SizeZ=\"2.5\"><TiffData PlaneCount=\"3\"/></Pixels></Image>"), {}, 0,
       "whose Pixels SizeZ \"2.5\" is not a positive whole number"},
      {"no SizeZ beside TiffData", doc("", "<Image><Pixels><TiffData PlaneCount=\"3\"/></Pixels></Image>"), {}, 0,
       "whose Pixels element gives no SizeZ for the planes its TiffData name"},
      {"a SizeT that is no number", doc("", "<Image><Pixels SizeZ=\"3\" SizeT=\"abc\"/></Image>"), {}, 0,
       "whose Pixels SizeT \"abc\" is not a positive whole number"},
      {"an order in lower case",
       doc("", "<Image><Pixels SizeZ=\"3\" SizeT=\"2\" DimensionOrder=\"xytzc\"><TiffData PlaneCount=\"3\"/>"
               "</Pixels></Image>"),
       {}, 0, "whose Pixels DimensionOrder \"xytzc\" is not an order of X, Y, Z, C and T"},
      // Read as tifffile reads them.
      {"a PlaneCount of 0 from the second page",
       doc("", "<Image><Pixels SizeZ=\"2\"><TiffData IFD=\"1\" PlaneCount=\"0\"/></Pixels></Image>"), {1, 2}, 0, ""},
      {"a PlaneCount of 0 for the second time point of three planes",
       doc("", "<Image><Pixels SizeZ=\"1\" SizeT=\"2\"><TiffData IFD=\"2\" FirstT=\"1\" PlaneCount=\"0\"/>"
               "</Pixels></Image>"),
       {2}, 0, ""},
      {"a PlaneCount of 2^31 past the image",
       doc("", "<Image><Pixels SizeZ=\"3\"><TiffData PlaneCount=\" +2147483648 \"/></Pixels></Image>"), {0, 1, 2}, 0,
       ""},
      {"a PlaneCount past the range of numbers",
       doc("", "<Image><Pixels SizeZ=\"3\"><TiffData PlaneCount=\"99999999999999999999999\"/></Pixels></Image>"),
       {0, 1, 2}, 0, ""},
      {"Plane elements outside the image", doc("", "<Image><Pixels SizeZ=\"3\"><TiffData PlaneCount=\"3\"/>"
                                                   "<Plane TheZ=\"7\" TheC=\"4\" TheT=\"-1\"/></Pixels></Image>"),
       {0, 1, 2}, 0, ""},
      {"metadata kept in another file",
       doc(ub, "<BinaryOnly MetadataFile=\"run.companion.ome\" UUID=\"" + ua + "\"/>"), {}, 0,
       "keeps its OME-XML metadata in another file (run.companion.ome), which this program does not read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TinyPage> pages;
    // Page k holds k in each voxel, so a voxel read at z tells which page z came from.
    for (unsigned char k = 0; k < 3; ++k) pages.push_back(Page(2, 1, 8, 1, 1, 1, Bytes{k, k}));
    pages[0].description = c.description;
    const std::string name = dir.file("b.ome.tif");
    qubtest::WriteBytes(name, qubtest::MakeTiff(pages));
    // An empty slice list marks a refusal; the image is built inside the lambda so that its
    // constructor's read is what throws.
    if (c.slices.empty()) {
      const std::string msg = qubtest::IOError([&] { qub::Image3d<unsigned char>(name.c_str(), nullptr, false, -1, nullptr, nullptr); });
      EXPECT_EQ(msg.rfind(name + ": ", 0), 0u) << msg;
      EXPECT_THAT(msg, ::testing::HasSubstr(c.refusal));
      continue;
    }
    qub::Image3d<unsigned char> im;
    try {
      EXPECT_EQ(qub::ReadImageType(name.c_str()), qub::VT_GRAY8);
      im.ReadImage(name.c_str());
    } catch (const qub::IOException& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    std::vector<unsigned char> slices;
    // Voxel (1, 0, z) of each slice names the page that slice was read from.
    for (size_t z = 0; z < im.GetSize().z; ++z) slices.push_back(im.GetVoxel(1, 0, z));
    EXPECT_EQ(slices, c.slices);
    // A case's x of 0 leaves the resolution unchecked.
    if (c.x > 0) {
      EXPECT_EQ(im.GetResolution().GetRes().x, c.x);
    }
  }
  // One description, naming files without UUIDs, in two files of a set: each reads its own image,
  // whichever was read before.
  for (const char* file : {"a.ome.tif", "b.ome.tif", "a.ome.tif"}) {
    SCOPED_TRACE(file);
    TinyPage p = Page(2, 1, 8, 1, 1, 1, Bytes{1, 2});
    p.description = doc("", twoImages("", "a.ome.tif", "", "b.ome.tif"));
    const std::string name = dir.file(file);
    // Three pages, which either image's three planes can name.
    qubtest::WriteBytes(name, qubtest::MakeTiff({p, p, p}));
    EXPECT_EQ(qub::ReadImageType(name.c_str()), qub::VT_GRAY8);
    const qub::Image3d<unsigned char> im(name.c_str(), nullptr, false, -1, nullptr, nullptr);
    // a.ome.tif holds the first image, 7 µm, so 1/7 per µm; b.ome.tif the second, 0.5 µm, so 2.
    // Reading a again after b shows nothing of one read carries into the next.
    EXPECT_EQ(im.GetResolution().GetRes().x, file[0] == 'a' ? 1.f / 7 : 2.f);
  }
}

// A save tells readers without our exact keys (through the unit, the z spacing and the resolution
// tags) only the calibration its image was read with, and leaves another file's OME-XML out; the
// exact keys bring every image back as it was read, calibrated or not.
TEST(TiffFormat, SavesClaimOnlyTheCalibrationTheImageHolds) {
  TempDir dir;
  constexpr unsigned X = qub::Resolution::kX, Y = qub::Resolution::kY, Z = qub::Resolution::kZ,
                     XYZ = qub::Resolution::kAllAxes;
  struct Case {
    const char* what;
    std::string description;  // of the source's first page
    std::uint16_t unit;       // 0: no ResolutionUnit tag
    double xres, yres;        // 0: no resolution tags
    qub::Vector3d<float> res;
    unsigned given;
    const char* layout;    // the save's layout lines after images= and slices=
    float savedX, savedY;  // the save's resolution tags; 0: none
    qub::Description kept;
  };
  // 20000 per cm is 2 per µm. x alone stands for y and z, but only X counts as given; y alone is
  // not taken at all. A z spacing of 2.5 µm gives 0.4 with only Z given. The OME-XML 0.25 µm gives
  // 4 and z 2 µm gives 0.5, saved as spacing=2.
  const Case cases[] = {
      {"none", "", 0, 0, 0, {1.f, 1.f, 1.f}, 0, "", 0, 0, {}},
      // libtiff gives the absent tag as 0: never named. x alone stands for y as well.
      {"x only", "", RESUNIT_CENTIMETER, 20000, 0, {2.f, 2.f, 2.f}, X, "unit=micron\n", 2, 2, {}},
      {"y only", "", RESUNIT_CENTIMETER, 0, 20000, {1.f, 1.f, 1.f}, 0, "", 0, 0, {}},
      // A z spacing alone: the convention's unit would claim x and y too.
      {"z only", "ImageJ=1.53t\nunit=micron\nspacing=2.5\n", 0, 0, 0, {1.f, 1.f, 0.4f}, Z, "", 0, 0, {}},
      {"none, in an older save",
       "images=2\nslices=2\nunit=micron\nspacing=1\nqub_offset=0 0 0\nqub_resolution=1 1 1\n"
       "qub_resolution_defined=0\n",
       RESUNIT_NONE,
       1,
       1,
       {1.f, 1.f, 1.f},
       0,
       "",
       0,
       0,
       {}},
      {"x and y only", "", RESUNIT_CENTIMETER, 20000, 40000, {2.f, 4.f, 2.f}, X | Y, "unit=micron\n", 2, 4, {}},
      // One voxel per micrometre is a calibration like any other when the file gives it.
      {"x and y only, at 1 um",
       "",
       RESUNIT_CENTIMETER,
       10000,
       10000,
       {1.f, 1.f, 1.f},
       X | Y,
       "unit=micron\n",
       1,
       1,
       {}},
      {"x and y only, at 0.5 um",
       "",
       RESUNIT_CENTIMETER,
       20000,
       20000,
       {2.f, 2.f, 2.f},
       X | Y,
       "unit=micron\n",
       2,
       2,
       {}},
      {"x and y only, at 1 x 2 um",
       "",
       RESUNIT_CENTIMETER,
       10000,
       5000,
       {1.f, 0.5f, 1.f},
       X | Y,
       "unit=micron\n",
       1,
       0.5f,
       {}},
      {"x and y only, at 1 um in the common convention",
       "ImageJ=1.53t\nunit=micron\n",
       RESUNIT_NONE,
       1,
       1,
       {1.f, 1.f, 1.f},
       X | Y,
       "unit=micron\n",
       1,
       1,
       {}},
      {"x, y and z",
       "unit=micron\nspacing=0.5\n",
       RESUNIT_NONE,
       4,
       4,
       {4.f, 4.f, 2.f},
       XYZ,
       "unit=micron\nspacing=0.5\n",
       4,
       4,
       {}},
      {"OME-XML",
       Ome("PhysicalSizeX=\"0.25\" PhysicalSizeY=\"0.25\" PhysicalSizeZ=\"2\""),
       0,
       1,
       1,
       {4.f, 4.f, 0.5f},
       XYZ,
       "unit=micron\nspacing=2\n",
       4,
       4,
       {}},
      {"OME-XML under a namespace prefix",
       Ome("PhysicalSizeX=\"0.25\" PhysicalSizeY=\"0.25\" PhysicalSizeZ=\"2\"", "ome"),
       0,
       1,
       1,
       {4.f, 4.f, 0.5f},
       XYZ,
       "unit=micron\nspacing=2\n",
       4,
       4,
       {}},
      {"another program's text and keys",
       "Acquired on scope 2\nexposure=20 ms",
       0,
       0,
       0,
       {1.f, 1.f, 1.f},
       0,
       "",
       0,
       0,
       {{"description", "Acquired on scope 2"}, {"exposure", "20 ms"}}},
      {"XML of another kind",
       "<note>scope 2</note>",
       0,
       0,
       0,
       {1.f, 1.f, 1.f},
       0,
       "",
       0,
       0,
       {{"description", "<note>scope 2</note>"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qubtest::WarningRecorder warnings;
    TinyPage p = Page(2, 1, 16, 1, 1, 1, Bytes{1, 2, 3, 4});
    p.description = c.description;
    p.resolutionUnit = c.unit;
    p.xres = c.xres;
    p.yres = c.yres;
    TinyPage second = p;
    second.description.clear();
    const std::string name = dir.file("source.tif");
    qubtest::WriteBytes(name, qubtest::MakeTiff({p, second}));
    const qub::Image3d<unsigned short> im(name.c_str(), nullptr, false, -1, nullptr, nullptr);
    EXPECT_EQ(im.GetResolution().GetRes(), c.res);
    EXPECT_EQ(im.GetResolution().GivenAxes(), c.given);
    // The resolution is defined exactly when all three axes are given.
    EXPECT_EQ(im.GetResolution().IsDefined(), c.given == XYZ);

    const std::string saved = dir.file("saved.tif");
    im.SaveImage(saved.c_str());
    TIFF* tif = TIFFOpen(saved.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    char* text = nullptr;
    const std::string desc = TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &text) && text ? text : "";
    // Every save begins with its marker, images=2 and slices=2, then only the layout lines its
    // given axes allow, then the qub_ keys.
    EXPECT_EQ(desc.rfind(std::string("ImageJ=1.11a\nimages=2\nslices=2\n") + c.layout + "qub_", 0), 0u) << desc;
    // No OME-XML of the source reaches the save.
    EXPECT_EQ(desc.find("OME"), std::string::npos) << desc;
    std::uint16_t unit = 0;
    float x = 0, y = 0;
    // TIFFGetField returns 1 when the tag is present; a ResolutionUnit must be written exactly
    // when an x resolution is.
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit) == 1, c.savedX > 0);
    // An absent tag leaves x or y at 0, which the expected 0 of uncalibrated cases matches.
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y);
    EXPECT_NEAR(x, c.savedX, 1e-5f);
    EXPECT_NEAR(y, c.savedY, 1e-5f);
    TIFFClose(tif);

    const qub::Image3d<unsigned short> back(saved.c_str(), nullptr, false, -1, nullptr, nullptr);
    ASSERT_EQ(back.GetSize(), im.GetSize());
    EXPECT_TRUE(std::equal(back.begin(), back.end(), im.begin()));
    EXPECT_EQ(back.GetResolution().GetRes(), c.res);
    EXPECT_EQ(back.GetResolution().GivenAxes(), c.given);
    // Only what is neither layout nor calibration stays in the description.
    EXPECT_EQ(back.GetDescription(), c.kept);
    // The save itself claims again what it claimed.
    const std::string again = dir.file("again.tif");
    back.SaveImage(again.c_str());
    // Saving what a save read gives byte for byte the same file.
    EXPECT_EQ(qubtest::ReadBytes(again), qubtest::ReadBytes(saved));
    // The streamed text is built only when the check fails, so texts[0] is read only when a
    // warning exists.
    EXPECT_TRUE(warnings.texts.empty()) << warnings.texts[0];
  }
}

}  // namespace

// ---- storage layouts of other programs ----

namespace {

using pld::test::TempDir;

struct Layout {
  const char* what;
  // spp samples per pixel, bps bits per sample, planar the TIFF PlanarConfiguration, compression
  // the codec of every page but otherPage.
  std::uint16_t spp, bps, planar, compression;
  std::uint32_t tileW, tileH;  // 0: strips
  std::uint32_t rowsPerStrip;
  const char* mode = "w";  // "wb": big-endian file, "w8": BigTIFF
  std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
  const char* description = nullptr;
  std::uint16_t otherCompression = 0;  // when not 0, the codec of page otherPage (from 0)
  std::uint32_t otherPage = 0;
  bool palette = false;  // 8-bit indices into PaletteEntry's colours
};

// Sample value of channel c at (x, y, z): distinct everywhere, fits 8 bits when masked.
unsigned Value(std::uint32_t x, std::uint32_t y, std::uint32_t z, unsigned c) {
  // Example: x 1, y 2, z 0, channel 1 gives 7 + 262 + 61 = 330, or 74 masked to 8 bits. On the 300
  // x 260 x 2 pages values reach 2093 + 33929 + 1009 + 183 = 37214, above 32767, so signed 16-bit
  // samples come out negative.
  return (x * 7 + y * 131 + z * 1009 + c * 61) & 0xffff;
}

// Channel c of palette entry i, 8 bits: each channel another function of i.
unsigned PaletteEntry(unsigned i, unsigned c) { return c == 0 ? i : c == 1 ? 255 - i : (i * 5) & 255; }

void WriteWithLibtiff(const std::string& name, const Layout& l, std::uint32_t w, std::uint32_t h, std::uint32_t pages) {
  TIFF* t = TIFFOpen(name.c_str(), l.mode);
  ASSERT_NE(t, nullptr);
  // Samples are cut to 8 or 16 bits; 32-bit samples hold these 16-bit values too, so floats of
  // them are exact.
  const unsigned mask = l.bps == 8 ? 0xff : 0xffff;
  const size_t bytes = l.bps / 8;
  for (std::uint32_t z = 0; z < pages; ++z) {
    // Every tag is set again for each page, since each TIFFWriteDirectory leaves libtiff with a
    // fresh, empty directory for the next page.
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, l.sampleFormat);
    if (l.description && z == 0) TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, l.description);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, l.bps);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, l.spp);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
                 l.palette    ? PHOTOMETRIC_PALETTE
                 : l.spp >= 3 ? PHOTOMETRIC_RGB
                              : PHOTOMETRIC_MINISBLACK);
    // The second or fourth sample is marked unassociated alpha, which the reader drops.
    if (l.spp == 2 || l.spp == 4) {
      const std::uint16_t alpha = EXTRASAMPLE_UNASSALPHA;
      TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &alpha);
    }
    // Each 8-bit palette channel is scaled by 257 into 16 bits, 255 to 65535, so the high byte
    // gives the 8-bit value back; entry 60 is (60, 195, 44), 44 being 300 & 255.
    std::vector<std::uint16_t> colours(3 * 256);
    for (unsigned i = 0; i < 256; ++i)
      for (unsigned c = 0; c < 3; ++c) colours[c * 256 + i] = static_cast<std::uint16_t>(PaletteEntry(i, c) * 257);
    if (l.palette) TIFFSetField(t, TIFFTAG_COLORMAP, &colours[0], &colours[256], &colours[512]);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, l.planar);
    // The one page otherPage may use another codec, for the layouts that mix codecs among pages.
    const std::uint16_t compression = l.otherCompression && z == l.otherPage ? l.otherCompression : l.compression;
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    // LZW with horizontal differencing makes the reader undo the predictor; WebP is made lossless
    // so that every value reads back exactly.
    if (compression == COMPRESSION_LZW) TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    if (compression == COMPRESSION_WEBP) TIFFSetField(t, TIFFTAG_WEBP_LOSSLESS, 1);
    // With separate planes each sample is a plane of one sample per pixel; contiguous pages have
    // one plane of spp samples.
    const std::uint16_t planes = l.planar == PLANARCONFIG_SEPARATE ? l.spp : 1;
    const std::uint16_t perPixel = planes == 1 ? l.spp : 1;
    // Floats store the value as a 4-byte float; integers go low byte first, which libtiff takes as
    // host order on a little-endian host and swaps itself for a big-endian file.
    auto put = [&](std::vector<unsigned char>& buf, size_t at, unsigned v) {
      if (l.sampleFormat == SAMPLEFORMAT_IEEEFP) {
        const float f = float(v);
        std::memcpy(&buf[at * bytes], &f, 4);
        return;
      }
      for (size_t b = 0; b < bytes; ++b) buf[at * bytes + b] = static_cast<unsigned char>((v & mask) >> (8 * b));
    };
    if (l.tileW) {
      TIFFSetField(t, TIFFTAG_TILEWIDTH, l.tileW);
      TIFFSetField(t, TIFFTAG_TILELENGTH, l.tileH);
      // One tile buffer, cleared before each tile so the part past the page's right or bottom edge
      // is 0.
      std::vector<unsigned char> tile(size_t(TIFFTileSize(t)));
      // Tiles go by sample plane, then tile row, then tile column; a pixel's samples sit at (y ×
      // tile width + x) × samples per pixel within the tile.
      for (std::uint16_t p = 0; p < planes; ++p)
        for (std::uint32_t ty = 0; ty < h; ty += l.tileH)
          for (std::uint32_t tx = 0; tx < w; tx += l.tileW) {
            std::fill(tile.begin(), tile.end(), 0);
            for (std::uint32_t y = 0; y < l.tileH && ty + y < h; ++y)
              for (std::uint32_t x = 0; x < l.tileW && tx + x < w; ++x)
                for (std::uint16_t c = 0; c < perPixel; ++c)
                  put(tile, (size_t(y) * l.tileW + x) * perPixel + c, Value(tx + x, ty + y, z, planes == 1 ? c : p));
            // TIFFWriteTile finds the tile from a pixel inside it, (tx, ty), and the plane p.
            ASSERT_GE(TIFFWriteTile(t, tile.data(), tx, ty, 0, p), 0);
          }
    } else {
      TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, l.rowsPerStrip);
      // One row of w pixels of perPixel samples, each bps / 8 bytes.
      std::vector<unsigned char> row(size_t(w) * perPixel * bytes);
      for (std::uint16_t p = 0; p < planes; ++p)
        for (std::uint32_t y = 0; y < h; ++y) {
          for (std::uint32_t x = 0; x < w; ++x)
            for (std::uint16_t c = 0; c < perPixel; ++c)
              put(row, size_t(x) * perPixel + c, Value(x, y, z, planes == 1 ? c : p));
          // TIFFWriteScanline returns 1 on success; rows go in order within each plane, as
          // compressed strips require.
          ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, p), 1);
        }
    }
    ASSERT_TRUE(TIFFWriteDirectory(t));
  }
  TIFFClose(t);
}

// Compares every voxel's channels with what was written, as `channel` reads them and `want`
// gives them.
template <class T>
void Expect(const std::string& name, std::uint32_t w, std::uint32_t h, std::uint32_t pages,
            const std::function<unsigned(const T&, unsigned)>& channel, unsigned channels,
            const std::function<unsigned(std::uint32_t, std::uint32_t, std::uint32_t, unsigned)>& want) {
  qub::Image3d<T> im(name.c_str(), nullptr, false, -1, nullptr, nullptr);
  ASSERT_EQ(im.GetSize(), qub::Vector3d<size_t>(w, h, pages));
  // Mismatches are counted, so a wrong layout fails with one count rather than one failure per
  // voxel.
  size_t wrong = 0;
  for (std::uint32_t z = 0; z < pages; ++z)
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x)
        for (unsigned c = 0; c < channels; ++c)
          if (channel(im.GetVoxel(x, y, z), c) != want(x, y, z, c)) ++wrong;
  EXPECT_EQ(wrong, 0u);
}

// Every layout the reader takes, read in parts side by side where there are several; small
// pages, and pages whose strips run across the ends of the reader's file buffer or outgrow it.
TEST(TiffLayout, TilesPlanesStripsAndCodecs) {
  TempDir dir;
  const char* hyperstack = "images=3\nslices=3\nhyperstack=true\nunit=micron\nspacing=0.5\nloop=false\n";
  // 37 rows per strip is the small pages' height, one strip there; 1000 is above every height, so
  // one strip per page or plane.
  const Layout layouts[] = {
      {"one strip per page, 16-bit gray", 1, 16, PLANARCONFIG_CONTIG, COMPRESSION_NONE, 0, 0, 37},
      {"one strip per page, hyperstack description", 1, 16, PLANARCONFIG_CONTIG, COMPRESSION_NONE, 0, 0, 37, "w",
       SAMPLEFORMAT_UINT, hyperstack},
      {"one strip per page, BigTIFF, 8-bit gray", 1, 8, PLANARCONFIG_CONTIG, COMPRESSION_NONE, 0, 0, 37, "w8"},
      {"one row per strip, 8-bit gray", 1, 8, PLANARCONFIG_CONTIG, COMPRESSION_NONE, 0, 0, 1},
      {"strips of 6 rows, 32-bit float", 1, 32, PLANARCONFIG_CONTIG, COMPRESSION_NONE, 0, 0, 6, "w",
       SAMPLEFORMAT_IEEEFP},
      {"one strip per page, 32-bit signed", 1, 32, PLANARCONFIG_CONTIG, COMPRESSION_NONE, 0, 0, 37, "w",
       SAMPLEFORMAT_INT},
      {"big-endian 32-bit float", 1, 32, PLANARCONFIG_CONTIG, COMPRESSION_NONE, 0, 0, 37, "wb", SAMPLEFORMAT_IEEEFP},
      {"tiles, 8-bit gray, BigTIFF", 1, 8, PLANARCONFIG_CONTIG, COMPRESSION_NONE, 16, 16, 0, "w8"},
      {"tiles, 32-bit float", 1, 32, PLANARCONFIG_CONTIG, COMPRESSION_NONE, 32, 16, 0, "w", SAMPLEFORMAT_IEEEFP},
      {"tiles, LZW, 16-bit gray", 1, 16, PLANARCONFIG_CONTIG, COMPRESSION_LZW, 16, 16, 0},
      {"one strip per page, deflate, 16-bit gray", 1, 16, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE, 0, 0, 37},
      {"RGB16 strips", 3, 16, PLANARCONFIG_CONTIG, COMPRESSION_NONE, 0, 0, 10},
      {"tiles, 16-bit gray", 1, 16, PLANARCONFIG_CONTIG, COMPRESSION_NONE, 16, 16, 0},
      {"tiles, deflate, RGB", 3, 8, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE, 32, 16, 0},
      {"tiles, separate planes, RGB16", 3, 16, PLANARCONFIG_SEPARATE, COMPRESSION_NONE, 16, 32, 0},
      {"strips of 7 rows, separate planes, RGB", 3, 8, PLANARCONFIG_SEPARATE, COMPRESSION_NONE, 0, 0, 7},
      {"one strip per plane, separate planes, RGB16", 3, 16, PLANARCONFIG_SEPARATE, COMPRESSION_NONE, 0, 0, 1000},
      {"strips, LZW with predictor", 1, 16, PLANARCONFIG_CONTIG, COMPRESSION_LZW, 0, 0, 5},
      {"strips, packbits", 1, 8, PLANARCONFIG_CONTIG, COMPRESSION_PACKBITS, 0, 0, 4},
      {"big-endian 16-bit gray", 1, 16, PLANARCONFIG_CONTIG, COMPRESSION_NONE, 0, 0, 9, "wb"},
      {"big-endian RGB16 tiles", 3, 16, PLANARCONFIG_CONTIG, COMPRESSION_NONE, 16, 16, 0, "wb"},
      {"tiles wider and taller than small pages, LZW, 16-bit gray", 1, 16, PLANARCONFIG_CONTIG, COMPRESSION_LZW, 512,
       512, 0},
      {"tiles 64 pixels wide, LZW, 8-bit gray", 1, 8, PLANARCONFIG_CONTIG, COMPRESSION_LZW, 64, 16, 0},
      {"tiles taller than small pages, separate planes, deflate RGB", 3, 8, PLANARCONFIG_SEPARATE,
       COMPRESSION_ADOBE_DEFLATE, 16, 64, 0},
      // Samples converted on the way: separate planes, a palette, signed samples, extra samples.
      {"big-endian strips of 5 rows, separate planes, RGB16", 3, 16, PLANARCONFIG_SEPARATE, COMPRESSION_NONE, 0, 0, 5,
       "wb"},
      {"big-endian tiles, separate planes, RGB", 3, 8, PLANARCONFIG_SEPARATE, COMPRESSION_NONE, 32, 16, 0, "wb"},
      {"tiles taller than small pages, separate planes, RGBA16", 4, 16, PLANARCONFIG_SEPARATE, COMPRESSION_NONE, 16, 64,
       0},
      {"strips of 3 rows, RGBA16", 4, 16, PLANARCONFIG_CONTIG, COMPRESSION_NONE, 0, 0, 3, "wb"},
      {"one strip per plane, separate planes, gray and alpha", 2, 8, PLANARCONFIG_SEPARATE, COMPRESSION_NONE, 0, 0,
       1000},
      {"strips of 4 rows, 16-bit gray and alpha", 2, 16, PLANARCONFIG_CONTIG, COMPRESSION_NONE, 0, 0, 4},
      {"strips of 5 rows, signed 16-bit", 1, 16, PLANARCONFIG_CONTIG, COMPRESSION_NONE, 0, 0, 5, "w", SAMPLEFORMAT_INT},
      {"big-endian one strip per page, signed 16-bit", 1, 16, PLANARCONFIG_CONTIG, COMPRESSION_NONE, 0, 0, 1000, "wb",
       SAMPLEFORMAT_INT},
      {"big-endian tiles, signed 16-bit", 1, 16, PLANARCONFIG_CONTIG, COMPRESSION_NONE, 48, 16, 0, "wb",
       SAMPLEFORMAT_INT},
      {"strips, deflate, signed 16-bit", 1, 16, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE, 0, 0, 8, "w",
       SAMPLEFORMAT_INT},
      {"tiles, signed 8-bit", 1, 8, PLANARCONFIG_CONTIG, COMPRESSION_NONE, 16, 32, 0, "w", SAMPLEFORMAT_INT},
      {"signed 16-bit gray and alpha", 2, 16, PLANARCONFIG_CONTIG, COMPRESSION_NONE, 0, 0, 6, "wb", SAMPLEFORMAT_INT},
      {"strips of 3 rows, palette", 1, 8, PLANARCONFIG_CONTIG, COMPRESSION_NONE, 0, 0, 3, "w", SAMPLEFORMAT_UINT,
       nullptr, 0, 0, true},
      {"big-endian one strip per page, palette", 1, 8, PLANARCONFIG_CONTIG, COMPRESSION_NONE, 0, 0, 1000, "wb",
       SAMPLEFORMAT_UINT, nullptr, 0, 0, true},
      {"tiles, palette", 1, 8, PLANARCONFIG_CONTIG, COMPRESSION_NONE, 32, 16, 0, "w", SAMPLEFORMAT_UINT, nullptr, 0, 0,
       true},
      {"tiles, deflate, palette", 1, 8, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE, 16, 16, 0, "w",
       SAMPLEFORMAT_UINT, nullptr, 0, 0, true},
      // Codecs whose expansion has no bound: the memory budget bounds them.
      {"strips, lossless WebP, RGB", 3, 8, PLANARCONFIG_CONTIG, COMPRESSION_WEBP, 0, 0, 8},
      {"tiles, LERC, 16-bit gray", 1, 16, PLANARCONFIG_CONTIG, COMPRESSION_LERC, 16, 16, 0},
      // Pages of such a codec among pages of bounded ones: first, and in the middle or last.
      {"a LERC page, then Deflate pages", 1, 16, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE, 0, 0, 37, "w",
       SAMPLEFORMAT_UINT, nullptr, COMPRESSION_LERC, 0},
      {"Zstandard pages, the second lossless WebP", 3, 8, PLANARCONFIG_CONTIG, COMPRESSION_ZSTD, 0, 0, 8, "w",
       SAMPLEFORMAT_UINT, nullptr, COMPRESSION_WEBP, 1},
  };
  // Pages narrower than some tiles, as wide as some, and wider than all.
  for (const auto [w, h, pages] : {std::array<std::uint32_t, 3>{45, 37, 3}, {64, 37, 3}, {300, 260, 2}}) {
    // Widths 45, 64 and 300 lie below, at and above the tile widths of 16 to 64, and the 512 tiles
    // exceed all three pages.
    for (const Layout& l : layouts) {
      SCOPED_TRACE(std::string(l.what) + ", " + std::to_string(w) + " x " + std::to_string(h));
      const std::string name = dir.file("layout.tif");
      WriteWithLibtiff(name, l, w, h, pages);
      // What the page stores, masked as the writer masked it.
      const unsigned mask = l.bps == 8 ? 0xff : 0xffff;
      auto stored = [mask](std::uint32_t x, std::uint32_t y, std::uint32_t z, unsigned c) {
        return Value(x, y, z, c) & mask;
      };
      auto rgb = [](const auto& v, unsigned c) { return unsigned(v.GetComponent(int(c))); };
      auto same = [](const auto& v, unsigned) { return unsigned(v); };
      // The read type follows the layout: a palette gives RGB8 of the entry at the stored index;
      // floats stay float; signed 32-bit reads as int; signed 8 and 16 bit read as float and go
      // back to stored bits through int32 and the mask (38040 is stored as -27496, read as
      // -27496.0 and masks back to 38040); one or two samples give gray, three or four RGB, alpha
      // dropped.
      if (l.palette)
        Expect<qub::RGB_generic<unsigned char>>(name, w, h, pages, rgb, 3, [](auto x, auto y, auto z, unsigned c) {
          return PaletteEntry(Value(x, y, z, 0) & 0xff, c);
        });
      else if (l.sampleFormat == SAMPLEFORMAT_IEEEFP)
        Expect<float>(name, w, h, pages, same, 1, stored);
      else if (l.sampleFormat == SAMPLEFORMAT_INT && l.bps == 32)
        Expect<int>(name, w, h, pages, same, 1, stored);
      else if (l.sampleFormat == SAMPLEFORMAT_INT)  // as float, read back through the stored bits
        Expect<float>(
            name, w, h, pages, [mask](const float& v, unsigned) { return unsigned(std::int32_t(v)) & mask; }, 1,
            stored);
      else if (l.spp <= 2 && l.bps == 8)
        Expect<unsigned char>(name, w, h, pages, same, 1, stored);
      else if (l.spp <= 2)
        Expect<unsigned short>(name, w, h, pages, same, 1, stored);
      else if (l.bps == 8)
        Expect<qub::RGB_generic<unsigned char>>(name, w, h, pages, rgb, 3, stored);
      else
        Expect<qub::RGB_generic<unsigned short>>(name, w, h, pages, rgb, 3, stored);
      const Bytes file = qubtest::ReadBytes(name);
      // The same bytes read from memory must give the same type and voxels as the read of the
      // file.
      EXPECT_EQ(ReadRaw(name, nullptr, &file), ReadRaw(name)) << "read from memory";
    }
  }
}

// A compressed strip that claims far more pixels than its bytes can hold is refused before
// the volume is allocated.
TEST(TiffLayout, CompressedDataBoundedByTheCodec) {
  TempDir dir;
  const std::string name = dir.file("bomb.tif");
  TIFF* t = TIFFOpen(name.c_str(), "w");
  ASSERT_NE(t, nullptr);
  // 4000 × 4000 16-bit pixels in one strip: 32,000,000 bytes, about 30.5 MiB, against 4 stored
  // bytes.
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 4000u);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, 4000u);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 4000u);
  unsigned char tiny[4] = {0x81, 0, 0x81, 0};  // two runs of 128 zero bytes
  // TIFFWriteRawStrip stores the bytes unencoded, so the strip's byte count is 4.
  ASSERT_GE(TIFFWriteRawStrip(t, 0, tiny, sizeof tiny), 0);
  ASSERT_TRUE(TIFFWriteDirectory(t));
  TIFFClose(t);
  qub::Image3d<unsigned short> im;
  const std::string msg = qubtest::IOError([&] { im.ReadImage(name.c_str()); });
  // Strips and pages are counted from 1 in the message.
  EXPECT_EQ(msg, name + ": strip 1 of page 1 declares 30.5 MiB of pixels but holds 4 bytes of PackBits data");
}

// One page of w x h in strips of rowsPerStrip rows or in tiles, 1-, 8- or 16-bit samples from
// Value (1-bit: its lowest bit), with the given codec.
void WriteOnePage(const std::string& name, std::uint16_t compression, std::uint16_t spp, std::uint16_t bps,
                  std::uint32_t w, std::uint32_t h, std::uint32_t tileW, std::uint32_t tileH,
                  std::uint32_t rowsPerStrip) {
  TIFF* t = TIFFOpen(name.c_str(), "w");
  ASSERT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bps);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, spp == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  if (compression == COMPRESSION_WEBP) TIFFSetField(t, TIFFTAG_WEBP_LOSSLESS, 1);
  if (compression == COMPRESSION_JPEG) TIFFSetField(t, TIFFTAG_JPEGTABLESMODE, 0);  // each strip a whole stream
  // A strip spans the full width and rowsPerStrip rows; a tile is tileW × tileH.
  const std::uint32_t unitW = tileW ? tileW : w, unitH = tileW ? tileH : rowsPerStrip;
  // Bytes per row of one unit, rounded up for 1-bit samples: 45 pixels of 1 bit take (45 + 7) / 8
  // = 6 bytes.
  const size_t rowBytes = (size_t(unitW) * spp * bps + 7) / 8;
  if (tileW) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, tileW);
    TIFFSetField(t, TIFFTAG_TILELENGTH, tileH);
  } else {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
  }
  for (std::uint32_t y0 = 0; y0 < h; y0 += unitH)
    for (std::uint32_t x0 = 0; x0 < w; x0 += unitW) {
      // A tile buffer is always whole; a strip is cut at the page's last row, so 37 rows in strips
      // of 8 leave 5 for the last one.
      const std::uint32_t rows = tileW ? unitH : std::min(unitH, h - y0);
      std::vector<unsigned char> unit(rows * rowBytes, 0);
      for (std::uint32_t y = 0; y < rows && y0 + y < h; ++y)
        for (std::uint32_t x = 0; x < unitW && x0 + x < w; ++x)
          for (unsigned c = 0; c < spp; ++c) {
            const unsigned v = Value(x0 + x, y0 + y, 0, c);
            const size_t at = size_t(y) * rowBytes;
            // 1-bit samples are packed from the highest bit of each byte.
            if (bps == 1)
              unit[at + x / 8] |= static_cast<unsigned char>((v & 1) << (7 - x % 8));
            else if (bps == 8)
              unit[at + size_t(x) * spp + c] = static_cast<unsigned char>(v);
            else
              std::memcpy(&unit[at + (size_t(x) * spp + c) * 2], &v, 2);  // little-endian host
          }
      const tmsize_t n = tmsize_t(unit.size());
      // The strip or tile number comes from the unit's top-left pixel on plane 0; the encoded
      // calls run the codec over the raw unit bytes.
      ASSERT_GE(tileW ? TIFFWriteEncodedTile(t, TIFFComputeTile(t, x0, y0, 0, 0), unit.data(), n)
                      : TIFFWriteEncodedStrip(t, TIFFComputeStrip(t, y0, 0), unit.data(), n),
                0);
    }
  ASSERT_TRUE(TIFFWriteDirectory(t));
  TIFFClose(t);
}

// Codecs without a bound on their expansion read every page whose strips and tiles have stored
// bytes of their own: one page of each layout, exactly as the same page stored uncompressed.
TEST(TiffLayout, CodecsWithoutABoundReadStripsAndTilesOfTheirOwn) {
  TempDir dir;
  const std::uint32_t w = 45, h = 37;
  struct Case {
    const char* what;
    std::uint16_t compression, spp, bps;
    std::uint32_t tileW, tileH, rowsPerStrip;
  };
  const Case cases[] = {
      {"lossless WebP, RGB, strips of 8 rows", COMPRESSION_WEBP, 3, 8, 0, 0, 8},
      {"lossless WebP, RGB, tiles of 16 x 16", COMPRESSION_WEBP, 3, 8, 16, 16, 0},
      {"LERC, 16-bit gray, strips of 8 rows", COMPRESSION_LERC, 1, 16, 0, 0, 8},
      {"LERC, 16-bit gray, tiles of 16 x 32", COMPRESSION_LERC, 1, 16, 16, 32, 0},
      // libtiff's JBIG codec takes one strip per page, and no tiles at all.
      {"JBIG, binary, one strip", COMPRESSION_JBIG, 1, 1, 0, 0, h},
  };
  std::string absent;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A codec the linked libtiff lacks is noted and passed over; the test is marked skipped at the
    // end, after the other cases have run.
    if (!TIFFIsCODECConfigured(c.compression)) {
      absent += std::string(absent.empty() ? "" : ", ") + c.what;
      continue;
    }
    const std::string coded = dir.file("coded.tif"), plain = dir.file("plain.tif");
    WriteOnePage(coded, c.compression, c.spp, c.bps, w, h, c.tileW, c.tileH, c.rowsPerStrip);
    // The same page uncompressed in one strip is the reference for each codec.
    WriteOnePage(plain, COMPRESSION_NONE, c.spp, c.bps, w, h, 0, 0, h);
    qub::Vector3d<size_t> size;
    const auto [type, voxels] = ReadRaw(coded, &size);
    const auto [plainType, plainVoxels] = ReadRaw(plain);
    EXPECT_EQ(size, qub::Vector3d<size_t>(w, h, 1));
    EXPECT_EQ(type, plainType);
    EXPECT_TRUE(voxels == plainVoxels);
    // The reference holds the first voxel's value at least once but not everywhere, so the
    // equality above compares a varied image.
    EXPECT_GT(std::count(plainVoxels.begin(), plainVoxels.end(), plainVoxels[0]), 0);
    EXPECT_LT(std::count(plainVoxels.begin(), plainVoxels.end(), plainVoxels[0]), long(plainVoxels.size()));
  }
  if (!absent.empty()) GTEST_SKIP() << "the linked libtiff lacks the codec of: " << absent;
}

}  // namespace

// ---- what the decoders say ----

namespace {

// Pages 1 and 3 are sound; page 2 holds a JPEG image of another size than the page.
TEST(TiffDecoding, ADamagedStripThatDecodesOpensWithAWarningNamingFileAndPage) {
  TempDir dir;
  const std::string name = dir.file("damaged jpeg.tif");
  const std::uint32_t w = 2048, h = 334;
  pld::test::WriteTiffWithDamagedJpegStrip(name, dir.file("small.jpg"), 3, 2);

  std::vector<std::string> warnings;
  const qub::ReadWarningHandler previous =
      qub::SetReadWarningHandler([&](const std::string& text) { warnings.push_back(text); });
  qub::Image3d<unsigned char> im(name.c_str(), nullptr, false, -1, nullptr, nullptr);
  // The handler is put back before the checks, so no later read sends warnings to this test's
  // vector.
  qub::SetReadWarningHandler(previous);
  EXPECT_EQ(im.GetSize(), qub::Vector3d<size_t>(w, h, 3));
  EXPECT_NEAR(im.GetVoxel(w - 1, h - 1, 0), 90, 2);
  EXPECT_NEAR(im.GetVoxel(w - 1, h - 1, 2), 90, 2);
  // Exactly one warning: file, strip and page counted from 1, and libtiff's own text in
  // parentheses.
  EXPECT_EQ(warnings, std::vector<std::string>{name + ": strip 1 of page 2 was decoded with a warning "
                                                      "(JPEGPreDecode: Improper JPEG strip/tile size, expected "
                                                      "2048x334, got 16x16)"});
}

// The read warnings that f gives rise to.
template <class F>
std::vector<std::string> Warnings(F&& f) {
  std::vector<std::string> warnings;
  const qub::ReadWarningHandler previous =
      qub::SetReadWarningHandler([&](const std::string& text) { warnings.push_back(text); });
  try {
    f();
  } catch (...) {
    qub::SetReadWarningHandler(previous);
    throw;
  }
  qub::SetReadWarningHandler(previous);
  return warnings;
}

// Marks the first page of a classic TIFF stored in another compression.
void SetFirstPageCompression(Bytes& file, std::uint16_t compression) {
  // Classic little-endian layout: the first directory's offset is the 32-bit word at byte 4, and
  // the directory is a 16-bit entry count followed by 12-byte entries, tag first and value at byte
  // 8, where a SHORT lies low byte first.
  const std::uint32_t ifd = qubtest::GetLE<std::uint32_t>(file, 4);
  for (std::uint16_t i = 0; i < qubtest::GetLE<std::uint16_t>(file, ifd); ++i)
    if (qubtest::GetLE<std::uint16_t>(file, ifd + 2 + 12 * i) == TIFFTAG_COMPRESSION)
      qubtest::PutLE<std::uint16_t>(file, ifd + 2 + 12 * i + 8, compression);
}

// A failed allocation libtiff gets over (a description longer than it may allocate here, which
// it drops) says nothing of later calls: the page list still ends as it should, and a damaged
// strip of the page, read again for its data, is damaged data, not a lack of memory.
TEST(TiffDecoding, AnAllocationFailureGotOverIsForgotten) {
  TempDir dir;
  const std::string name = dir.file("long description.tif");
  std::vector<TinyPage> pages(2, Page(1, 1, 8, 1, 1, 1, Bytes{7}));
  // 17 MiB of description is more than libtiff may allocate under the budget set below, so libtiff
  // drops that tag.
  pages[0].description.assign(size_t(17) << 20, 'x');
  qubtest::WriteBytes(name, qubtest::MakeTiff(pages));
  qub::detail::SetMemoryBudgetForTest(4096);  // libtiff's own allocations then stop at 16 MiB
  qub::Vector3d<size_t> size;
  std::string msg;
  // The failure is caught into msg so the budget is reset before any check.
  try {
    ReadRaw(name, &size);
  } catch (const qub::IOException& e) {
    msg = e.what();
  }
  qub::detail::SetMemoryBudgetForTest(0);
  EXPECT_EQ(msg, "");
  // Both pages are still found: the dropped allocation did not end the page list.
  EXPECT_EQ(size, qub::Vector3d<size_t>(1, 1, 2));

  // Four bytes that are no Deflate stream; the first page is then marked Deflate in place.
  pages[0].data = {0x12, 0x34, 0x56, 0x78};  // no Deflate stream
  Bytes file = qubtest::MakeTiff(pages);
  SetFirstPageCompression(file, COMPRESSION_ADOBE_DEFLATE);
  qubtest::WriteBytes(name, file);
  qub::detail::SetMemoryBudgetForTest(4096);
  msg = qubtest::IOError([&] { ReadRaw(name); });
  qub::detail::SetMemoryBudgetForTest(0);
  // After the earlier allocation failure the message still says damaged data, not lack of memory.
  EXPECT_THAT(msg, ::testing::StartsWith(name + ": has damaged data in strip 1 of page 1 ("));
}

// Beyond the five pages named, the rest are counted, in the singular too.
TEST(TiffDecoding, PagesWarnedOfBeyondTheFirstFiveAreCounted) {
  TempDir dir;
  const std::string name = dir.file("damaged jpeg.tif");
  for (int pages : {6, 7}) {
    pld::test::WriteTiffWithDamagedJpegStrip(name, dir.file("small.jpg"), pages, 1, pages);
    const std::vector<std::string> warnings = Warnings([&] { ReadRaw(name); });
    // Five named pages and one counting line: with 6 damaged pages 1 is left, with 7 pages 2.
    ASSERT_EQ(warnings.size(), 6u);
    EXPECT_THAT(warnings[4], ::testing::StartsWith(name + ": strip 1 of page 5 was decoded with a warning"));
    EXPECT_EQ(warnings[5], name + (pages == 6 ? ": 1 more page was decoded with warnings"
                                              : ": 2 more pages were decoded with warnings"));
  }
}

// Pages whose one strip is a whole JPEG stream, as old writers stored old-style JPEG, read as the
// same strips marked new-style do; libtiff's notice that the compression is deprecated says nothing
// of the data and is not passed on.
TEST(TiffDecoding, OldStyleJpegPagesReadWithoutANotice) {
  TempDir dir;
  const std::string name = dir.file("old style.tif");
  // One 64 x 48 gray page in a single JPEG strip, each strip a whole stream.
  WriteOnePage(name, COMPRESSION_JPEG, 1, 8, 64, 48, 0, 0, 48);
  const auto [type, newStyle] = ReadRaw(name);
  ASSERT_EQ(type, qub::VT_GRAY8);

  Bytes file = qubtest::ReadBytes(name);
  // Only the compression tag changes; the strip stays the same stream.
  SetFirstPageCompression(file, COMPRESSION_OJPEG);
  qubtest::WriteBytes(name, file);
  std::pair<qub::ImgVoxelType, Bytes> oldStyle;
  // No warning comes through: libtiff's notice of the deprecated compression is not passed on.
  EXPECT_THAT(Warnings([&] { oldStyle = ReadRaw(name); }), ::testing::IsEmpty());
  EXPECT_EQ(oldStyle.first, qub::VT_GRAY8);
  EXPECT_TRUE(oldStyle.second == newStyle);
}

// A decoder that cannot have the memory it asks for says so, not that the data are damaged: a
// LERC tile of 4112 x 4096 over a page of one pixel asks for more than libtiff may take here.
TEST(TiffDecoding, AnAllocationThatFailsIsNotEnoughMemory) {
  if (!TIFFIsCODECConfigured(COMPRESSION_LERC)) GTEST_SKIP() << "the linked libtiff lacks the LERC codec";
  TempDir dir;
  const std::string name = dir.file("lerc.tif");
  // One 1 x 1 page in a single LERC tile of 4112 × 4096 bytes, 16,842,752, just over the
  // 16,777,216 of 16 MiB.
  WriteOnePage(name, COMPRESSION_LERC, 1, 8, 1, 1, 4112, 4096, 0);
  qub::detail::SetMemoryBudgetForTest(4096);  // libtiff's own allocations then stop at 16 MiB
  qub::Image3d<unsigned char> im;
  const std::string msg = qubtest::IOError([&] { im.ReadImage(name.c_str()); });
  qub::detail::SetMemoryBudgetForTest(0);
  // Tile and page counted from 1, then the decoder's text, naming LERCPreDecode.
  EXPECT_THAT(msg, ::testing::StartsWith(name + ": not enough memory to decode tile 1 of page 1 ("));
  EXPECT_THAT(msg, ::testing::HasSubstr("LERCPreDecode"));
}

}  // namespace

namespace {

// A page header longer than the reader's file buffer of 64 KiB (a BigTIFF header of 3300
// entries, most of them one private tag over and over) is read past the buffer in one piece, and
// the page after it reads as well.
TEST(TiffLayout, APageHeaderLongerThanTheFileBufferThenAnother) {
  const std::uint32_t w = 3, h = 2;
  // BigTIFF header: "II", version 43, 8-byte offsets, then at byte 8 the 64-bit offset of the
  // first directory, written by the loop.
  Bytes file = {'I', 'I', 43, 0, 8, 0, 0, 0};
  // From byte 16 the two pages' 3 x 2 8-bit pixels, 200 down to 189; page z starts at 16 + 6z.
  file.resize(16 + 2 * w * h);
  for (size_t i = 0; i < 2 * w * h; ++i) file[16 + i] = std::uint8_t(200 - i);
  // link is where the next directory's offset goes: byte 8 for the first, then the last 8 bytes of
  // each directory.
  size_t link = 8;
  for (std::uint32_t z = 0; z < 2; ++z) {
    struct Entry {
      std::uint16_t tag, type;
      std::uint64_t value;
    };
    // Tags 256 and 257 width and height, 258 bits per sample, 259 compression none, 262
    // min-is-black, 273 strip offset (LONG8), 277 samples per pixel, 278 rows per strip, 279 strip
    // bytes.
    std::vector<Entry> entries = {{256, 4, w}, {257, 4, h}, {258, 3, 8},
                                  {259, 3, 1}, {262, 3, 1}, {273, 16, 16 + z * w * h},
                                  {277, 3, 1}, {278, 4, h}, {279, 4, w * h}};
    // The first page is padded to 3300 entries of the private tag 65000, a BYTE of 7: 8 + 20 ×
    // 3300 + 8 = 66,016 bytes, over 64 KiB.
    if (z == 0) entries.resize(3300, {65000, 1, 7});
    // Each directory goes at the end of the file, and its offset is stored at link.
    qubtest::PutLE<std::uint64_t>(file, link, file.size());
    Bytes ifd(8 + 20 * entries.size() + 8, 0);
    // BigTIFF directory: a 64-bit count, 20-byte entries of tag, type, 64-bit count (1) and 64-bit
    // value, then 8 bytes for the next offset, left 0 on the last page to end the list.
    qubtest::PutLE<std::uint64_t>(ifd, 0, entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      qubtest::PutLE(ifd, 8 + 20 * i, entries[i].tag);
      qubtest::PutLE(ifd, 10 + 20 * i, entries[i].type);
      qubtest::PutLE<std::uint64_t>(ifd, 12 + 20 * i, 1);
      qubtest::PutLE(ifd, 20 + 20 * i, entries[i].value);
    }
    file.insert(file.end(), ifd.begin(), ifd.end());
    link = file.size() - 8;
  }
  ASSERT_GT(file.size(), size_t(64) << 10);
  TempDir dir;
  const std::string name = dir.file("long header.tif");
  qubtest::WriteBytes(name, file);
  qub::Vector3d<size_t> size;
  const auto [type, voxels] = ReadRaw(name, &size);
  EXPECT_EQ(type, qub::VT_GRAY8);
  EXPECT_EQ(size, qub::Vector3d<size_t>(w, h, 2));
  // The voxels must be the pixel bytes from 16 in order, both pages.
  EXPECT_TRUE(std::equal(voxels.begin(), voxels.end(), file.begin() + 16));
}

// The data of every page in one block after the page headers, as several writers lay stacks
// out: the reader takes them in long runs, cut into parts that run side by side.
TEST(TiffLayout, PagesStoredBackToBack) {
  TempDir dir;
  const std::uint32_t w = 1024, h = 1031, pages = 5;
  // 1024 × 1031 × 2 = 2,111,488 bytes per page.
  const size_t pageBytes = size_t(w) * h * 2;
  Bytes all(pageBytes * pages);
  // Values spread over the 16-bit range from the index, so a run read from the wrong place shows.
  for (size_t i = 0; i < all.size() / 2; ++i) qubtest::PutLE<std::uint16_t>(all, 2 * i, std::uint16_t(i * 40503u >> 3));
  std::vector<TinyPage> list;
  for (std::uint32_t z = 0; z < pages; ++z) {
    // The first page carries all five pages' bytes, laid after the file header; the other pages
    // carry none.
    TinyPage p = Page(w, h, 16, 1, 1, 1, z == 0 ? all : Bytes());
    p.stripOffsetOverride = 8 + z * (long long)pageBytes;  // the first page's block follows the file header
    // Each page's single strip spans its whole page.
    p.stripCountOverride = (long long)pageBytes;
    list.push_back(p);
  }
  const std::string name = dir.file("back_to_back.tif");
  qubtest::WriteBytes(name, qubtest::MakeTiff(list));
  {
    qub::Vector3d<size_t> size;
    const auto [type, voxels] = ReadRaw(name, &size);
    EXPECT_EQ(type, qub::VT_GRAY16);
    EXPECT_EQ(size, qub::Vector3d<size_t>(w, h, pages));
    EXPECT_TRUE(voxels == all);
  }
  // A file cut short between the check of its pages and the read of their data.
  {
    qubtest::WriteBytes(name, qubtest::MakeTiff(list));
    qub::detail::Source src;
    src.name = name;
    // The reader opens and checks the pages before the file is cut.
    auto reader = qub::detail::OpenReader(src, qub::FF_AUTO);
    // Cut after three pages' data, so pages 4 and 5 are gone.
    ASSERT_EQ(::truncate(name.c_str(), off_t(8 + 3 * pageBytes)), 0);
    Bytes out(pageBytes * pages);
    const std::string msg = qubtest::IOError([&] { reader->ReadVoxels(out.data(), out.size()); });
    // The read after the cut reports the file as truncated, naming it.
    EXPECT_EQ(msg, name + ": is truncated");
  }
}

}  // namespace
