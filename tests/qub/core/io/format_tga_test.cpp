// TGA: our writer and header check, the stb decoder behind it, and the files stb alone would
// decode from thin air.
// Built when tests/qub/fuzz/CMakeLists.txt has given the test program the format libraries.
#ifdef QUB_FORMAT_FIXTURES
#include "format_test_support.h"

#include <qub/voxel_type.h>

namespace {

using formattest::Bytes;
using formattest::ExpectReadFails;
using pld::test::TempDir;
using qub::Image3d;
using qub::RGB_generic;
using RGB8 = RGB_generic<unsigned char>;

// An 18-byte header followed by the given bytes.
Bytes Tga(int type, int w, int h, int bits, int descriptor, const Bytes& body, int mapType = 0, int mapLength = 0,
          int mapBits = 0, int idLength = 0) {
  // The 18 header bytes in file order: ID length, colour map type, image type, colour map first
  // entry and length (two bytes each, low byte first), map entry bits, x and y origin, width and
  // height low byte first, pixel bits and the descriptor.
  const int fields[18] = {idLength,       mapType, type,     0,      0,    mapLength & 0xff,
                          mapLength >> 8, mapBits, 0,        0,      0,    0,
                          w & 0xff,       w >> 8,  h & 0xff, h >> 8, bits, descriptor};
  Bytes b(18 + body.size());
  // Each field becomes one byte; values over 255 are already split into low and high fields in the
  // list above.
  for (int i = 0; i < 18; ++i) b[size_t(i)] = static_cast<unsigned char>(fields[i]);
  std::copy(body.begin(), body.end(), b.begin() + 18);
  return b;
}

TEST(FormatTga, GrayAndRgbRoundTripExactly) {
  TempDir dir;
  Image3d<unsigned char> gray;
  gray.MakeRoom(7, 5, 1);
  // Scrambled gives 0, then 255, then mixed values, so both ends of the 8-bit range are written.
  for (size_t i = 0; i < gray.GetNumVoxels(); ++i) gray.SetVoxel(i, formattest::Scrambled<unsigned char>(i));
  Image3d<RGB8> rgb;
  rgb.MakeRoom(6, 4, 1);
  for (size_t i = 0; i < rgb.GetNumVoxels(); ++i)
    rgb.SetVoxel(i, RGB8(formattest::Scrambled<unsigned char>(i), formattest::Scrambled<unsigned char>(i + 5),
                         static_cast<unsigned char>(i)));

  gray.SaveImage(dir.file("g.tga").c_str());
  // An upper-case extension selects TGA just as the lower-case one does.
  rgb.SaveImage(dir.file("c.TGA").c_str());
  // The type query reads these back as 8-bit gray and RGB, the two kinds this TGA writer produces.
  EXPECT_EQ(qub::ReadImageType(dir.file("g.tga").c_str()), qub::VT_GRAY8);
  EXPECT_EQ(qub::ReadImageType(dir.file("c.TGA").c_str()), qub::VT_RGB8);
  Image3d<unsigned char> g2;
  g2.ReadImage(dir.file("g.tga").c_str());
  Image3d<RGB8> c2;
  c2.ReadImage(dir.file("c.TGA").c_str());
  ASSERT_EQ(g2.GetSize(), gray.GetSize());
  ASSERT_EQ(c2.GetSize(), rgb.GetSize());
  for (size_t i = 0; i < gray.GetNumVoxels(); ++i) ASSERT_EQ(g2.GetVoxel(i), gray.GetVoxel(i)) << i;
  for (size_t i = 0; i < rgb.GetNumVoxels(); ++i) ASSERT_EQ(c2.GetVoxel(i), rgb.GetVoxel(i)) << i;
  // TGA has no calibration: the reader's "unknown" resolution.
  EXPECT_FALSE(g2.GetResolution().IsDefined());
  // The unknown resolution reads as one voxel per unit on each axis.
  EXPECT_EQ(g2.GetResolution().GetRes(), qub::Vector3d<float>(1.f, 1.f, 1.f));
}

TEST(FormatTga, WhatTgaCannotHoldIsRefusedBeforeWriting) {
  TempDir dir;
  // The image is passed by value so one lambda takes every voxel type; the directory must still be
  // empty afterwards, which shows the check ran before any file was created.
  auto refuse = [&](auto img, const char* says) {
    SCOPED_TRACE(says);
    const std::string path = dir.file("x.tga");
    const std::string msg = formattest::IOError([&] { img.SaveImage(path.c_str()); });
    EXPECT_THAT(msg, testing::StartsWith(path + ": "));
    EXPECT_THAT(msg, testing::HasSubstr(says));
    EXPECT_TRUE(qubtest::Entries(dir).empty());
  };
  Image3d<unsigned short> u16;
  u16.MakeRoom(2, 2, 1);
  refuse(u16, "TGA cannot hold 16-bit gray voxels");
  Image3d<float> f;
  f.MakeRoom(2, 2, 1);
  refuse(f, "TGA cannot hold 32-bit float voxels");
  Image3d<bool> b;
  b.MakeRoom(2, 2, 1);
  refuse(b, "TGA cannot hold binary voxels");
  Image3d<unsigned char> stack;
  stack.MakeRoom(2, 2, 40);
  refuse(stack, "TGA holds one plane; this image has 40 slices");
  Image3d<unsigned char> wide;
  // A width of 65536 does not fit the header's 16-bit width field.
  wide.MakeRoom(65536, 1, 1);
  refuse(wide, "at most 65535 x 65535");
}

// Files other programs write: orientation, run-length packets, colour maps, 16 and 32 bits.
TEST(FormatTga, ForeignLayoutsDecodeToTheSamePicture) {
  TempDir dir;
  // The picture, top row first: (10,20,30) (40,50,60) / (70,80,90) (100,110,120).
  const std::vector<RGB8> want = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {100, 110, 120}};
  struct Case {
    const char* what;
    Bytes file;
  };
  // Pixels are stored blue, green, red. Descriptor 0x20 puts the top row first and 0x10 right to
  // left, so 0x00 starts at the bottom and 0x30 runs right to left from the top; 0x28 adds 8 alpha
  // bits, dropped on reading. In type 10, the byte 0x03 has its top bit clear: a raw packet of 3 +
  // 1 = 4 pixels. The colour-mapped case stores four 24-bit entries before the indices 0 to 3.
  const Case cases[] = {
      {"24-bit, bottom row first", Tga(2, 2, 2, 24, 0x00, {90, 80, 70, 120, 110, 100, 30, 20, 10, 60, 50, 40})},
      {"24-bit, right to left", Tga(2, 2, 2, 24, 0x30, {60, 50, 40, 30, 20, 10, 120, 110, 100, 90, 80, 70})},
      {"32-bit with alpha", Tga(2, 2, 2, 32, 0x28, {30, 20, 10, 0, 60, 50, 40, 9, 90, 80, 70, 99, 120, 110, 100, 255})},
      // One repeat packet for nothing but a raw packet of 4 pixels spanning both rows.
      {"run-length raw packet", Tga(10, 2, 2, 24, 0x20, {0x03, 30, 20, 10, 60, 50, 40, 90, 80, 70, 120, 110, 100})},
      {"colour-mapped, 24-bit map",
       Tga(1, 2, 2, 8, 0x20, {30, 20, 10, 60, 50, 40, 90, 80, 70, 120, 110, 100, /* indices */ 0, 1, 2, 3}, 1, 4, 24)},
      {"id field skipped",
       Tga(2, 2, 2, 24, 0x20, {'a', 'b', 'c', 30, 20, 10, 60, 50, 40, 90, 80, 70, 120, 110, 100}, 0, 0, 0, 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file("f.tga");
    qubtest::WriteBytes(path, c.file);
    Image3d<RGB8> img;
    img.ReadImage(path.c_str());
    ASSERT_EQ(img.GetSize(), qub::Vector3d<size_t>(2, 2, 1));
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(img.GetVoxel(i), want[i]) << i;
  }

  // A repeat packet; 16-bit colour (5 bits per channel, stored x1rrrrrgggggbbbbb).
  qubtest::WriteBytes(dir.file("r.tga"), Tga(11, 3, 1, 8, 0x20, {0x82, 77}));
  Image3d<unsigned char> gray;
  // Type 11 is run-length gray; the packet byte 0x82 has its top bit set, a repeat of 2 + 1 = 3
  // pixels of 77.
  gray.ReadImage(dir.file("r.tga").c_str());
  EXPECT_EQ(std::vector<unsigned char>(gray.begin(), gray.end()), (std::vector<unsigned char>{77, 77, 77}));
  qubtest::WriteBytes(dir.file("h.tga"), Tga(2, 1, 1, 16, 0x20, {0x1f, 0x7c}));  // red 31, green 0, blue 31
  Image3d<RGB8> c16;
  c16.ReadImage(dir.file("h.tga").c_str());
  // The two bytes read low first as 0x7c1f; a 5-bit channel of 31 is scaled to 255 and 0 stays 0.
  EXPECT_EQ(c16.GetVoxel(0), RGB8(255, 0, 255));
}

TEST(FormatTga, DamagedOrLyingFilesAreRefusedNamingTheFile) {
  TempDir dir;
  // With the budget at 64 MiB, a size the file only claims is refused as too large instead of
  // being allocated.
  formattest::Budget budget(64u << 20);
  const Bytes good = Tga(2, 2, 2, 24, 0x20, Bytes(12, 7));
  // A copy of the valid 2 x 2 file with one header byte replaced: byte 0 is the ID length, 1 the
  // colour map type, 2 the image type and 16 the pixel size.
  auto patched = [&](size_t at, unsigned char v) {
    Bytes b = good;
    b[at] = v;
    return b;
  };
  struct Case {
    const char* what;
    Bytes file;
    const char* says;
  };
  // 17 bytes is one short of the header. 4000 x 4000 RGB claims 48,000,000 bytes against 22
  // stored. In the run-length case, 0x80 | 9 is one repeat packet of 10 pixels, after which the
  // data end: 10 of 4 x 4 = 16. An ID length of 200 or a map of 200 three-byte entries reaches
  // past the end.
  const Case cases[] = {
      {"empty file", {}, "is empty"},
      {"17 bytes", Bytes(good.begin(), good.begin() + 17), "too short for a TGA header"},
      // The case stb decodes: 4000 x 4000 RGB claimed by a 40-byte file.
      {"header that lies", Tga(2, 4000, 4000, 24, 0x20, Bytes(22, 1)), "claims 4000 x 4000 x 1 voxels"},
      {"65535 x 65535 run-length", Tga(10, 65535, 65535, 24, 0x20, Bytes(40, 0xff)), "claims 65535 x 65535"},
      {"pixel data one byte short", Bytes(good.begin(), good.end() - 1), "claims 2 x 2 x 1 voxels"},
      {"run-length data cut short", Tga(10, 4, 4, 8 * 3, 0x20, {0x80 | 9, 1, 2, 3}),
       "run-length data end after 10 of 16"},
      {"id field beyond the end", patched(0, 200), "TGA header and colour map need"},
      {"colour map beyond the end", Tga(1, 2, 2, 8, 0x20, {1, 2, 3}, 1, 200, 24), "TGA header and colour map need"},
      {"image type 0", patched(2, 0), "holds no image"},
      {"image type 5", patched(2, 5), "TGA image type 5 is not valid"},
      {"pixel size 7", patched(16, 7), "TGA pixel size is 7 bits"},
      {"zero width", Tga(2, 0, 2, 24, 0x20, Bytes(12, 7)), "TGA image is 0 x 2 pixels"},
      {"colour map type 9", patched(1, 9), "colour map type 9"},
      {"colour-mapped without a map", Tga(1, 2, 2, 8, 0x20, Bytes(4, 0)), "has no colour map"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file("bad.tga");
    qubtest::WriteBytes(path, c.file);
    // Every case is read as RGB8; each refusal must name the file and leave the image with no
    // voxels.
    ExpectReadFails<RGB8>(path, c.says);
  }
}

TEST(FormatTga, TypeQueryReadsTheHeaderOnly) {
  TempDir dir;
  // Truncated run-length data: the type is known from the header, reading then fails.
  const std::string path = dir.file("t.tga");
  // Type 11 is run-length gray; 0x80 | 3 repeats 9 four times and the data end there, after 4 of
  // the 16 pixels.
  qubtest::WriteBytes(path, Tga(11, 4, 4, 8, 0x20, {0x80 | 3, 9}));
  // The type comes from the header alone, so the query succeeds on a file whose pixels cannot be
  // read.
  EXPECT_EQ(qub::ReadImageType(path.c_str()), qub::VT_GRAY8);
  ExpectReadFails<unsigned char>(path, "run-length data end after 4 of 16");
}

}  // namespace

#endif  // QUB_FORMAT_FIXTURES
