// PNG: round trips of the five types it holds, the layouts other programs write (made here with
// libpng), and damaged files.
// Built when tests/qub/fuzz/CMakeLists.txt has given the test program the format libraries.
#ifdef QUB_FORMAT_FIXTURES
#include "format_test_support.h"

#include <qub/voxel_type.h>

#include <png.h>
#include <zlib.h>

#include <csetjmp>

namespace {

using formattest::Bytes;
using formattest::ExpectReadFails;
using pld::test::TempDir;
using qub::Image3d;
using qub::RGB_generic;
using qub::Vector3d;

template <class T>
T Value(size_t i) {
  if constexpr (std::is_same_v<T, bool>) {
    // Bools follow a false, true, false pattern, true where i % 3 == 1.
    return i % 3 == 1;
  } else if constexpr (std::is_arithmetic_v<T>) {
    return formattest::Scrambled<T>(i);
  } else {
    using C = decltype(T().red);
    // The channels take different indices, i, i + 7 and i + 1, so a swapped channel would show.
    return T(formattest::Scrambled<C>(i), formattest::Scrambled<C>(i + 7), formattest::Scrambled<C>(i + 1));
  }
}

template <class T>
class PngRoundTrip : public ::testing::Test {};
using PngTypes =
    ::testing::Types<bool, unsigned char, unsigned short, RGB_generic<unsigned char>, RGB_generic<unsigned short>>;
TYPED_TEST_SUITE(PngRoundTrip, PngTypes);

TYPED_TEST(PngRoundTrip, VoxelsGeometryAndDescriptionComeBack) {
  using T = TypeParam;
  TempDir dir;
  const Vector3d<float> offset(1.5f, -2.25f, 1e-3f);
  const qub::Resolution res(Vector3d<float>(2.5f, 1.0f / 3.0f, 0.3f));
  Image3d<T> img(&offset, &res);
  // A single 9 x 5 plane, since PNG holds only one.
  img.MakeRoom(9, 5, 1);
  for (size_t i = 0; i < img.GetNumVoxels(); ++i) img.SetVoxel(i, Value<T>(i));
  // Keys and values with a newline and non-ASCII text must come back unchanged.
  img.SetDescription({{"Author", "lab 4"}, {"note", "two\nlines"}, {"sample", "Zürich µm"}});
  const std::string path = dir.file("r.png");
  img.SaveImage(path.c_str());

  EXPECT_EQ(qub::ReadImageType(path.c_str()), qub::VoxelTraits<T>::code);
  Image3d<T> back;
  back.ReadImage(path.c_str());
  EXPECT_TRUE(formattest::SameVoxels(img, back));
  EXPECT_TRUE(formattest::SameBits(back.GetOffset(), offset));
  EXPECT_TRUE(formattest::SameBits(back.GetResolution().GetRes(), res.GetRes()));
  EXPECT_TRUE(back.GetResolution().IsDefined());
  EXPECT_EQ(back.GetDescription(), img.GetDescription());

  // Decoding from memory must give the same voxels as the saved image.
  const Image3d<T> mem = formattest::ReadFromMemory<T>(qub::detail::OpenPng, path);
  EXPECT_TRUE(formattest::SameVoxels(img, mem));
}

TEST(FormatPng, WhatPngCannotHoldIsRefusedBeforeWriting) {
  TempDir dir;
  // Takes the image by value; checks the message prefix and text, and that nothing was written to
  // the directory.
  auto refuse = [&](auto img, const char* says) {
    SCOPED_TRACE(says);
    const std::string path = dir.file("x.png");
    const std::string msg = formattest::IOError([&] { img.SaveImage(path.c_str()); });
    EXPECT_THAT(msg, testing::StartsWith(path + ": "));
    EXPECT_THAT(msg, testing::HasSubstr(says));
    EXPECT_TRUE(qubtest::Entries(dir).empty());
  };
  Image3d<float> f;
  f.MakeRoom(2, 2, 1);
  refuse(f, "PNG cannot hold 32-bit float voxels");
  Image3d<int> i32;
  i32.MakeRoom(2, 2, 1);
  refuse(i32, "PNG cannot hold 32-bit integer voxels");
  Image3d<std::complex<float>> c;
  c.MakeRoom(2, 2, 1);
  refuse(c, "PNG cannot hold complex float voxels");
  Image3d<unsigned short> stack;
  stack.MakeRoom(2, 2, 40);
  refuse(stack, "PNG holds one plane; this image has 40 slices");
  Image3d<unsigned char> empty;
  // An image never given room has no voxels.
  refuse(empty, "PNG cannot hold an empty image");
}

// ---- foreign files, written with libpng's classic API ----

struct PngSpec {
  // The members are in the order that the brace initialisers in the tests rely on: w, h, depth,
  // color, interlace, palette, trns, ppm, pixels.
  png_uint_32 w, h;
  int depth, color;
  bool interlace = false;
  std::vector<png_color> palette;
  // One alpha value per palette entry, passed to png_set_tRNS.
  Bytes trns;
  png_uint_32 ppm = 0;  // pHYs, pixels per metre; 0 = none
  Bytes pixels;         // rows as PNG stores them (16-bit big-endian, sub-byte packed)
};

int WritePngRaw(std::FILE* f, const PngSpec* s, png_bytepp rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng errors jump back here; the write structs are freed and 0 reports the failure.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return 0;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, s->w, s->h, s->depth, s->color, s->interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!s->palette.empty()) png_set_PLTE(png, info, s->palette.data(), int(s->palette.size()));
  if (!s->trns.empty()) png_set_tRNS(png, info, s->trns.data(), int(s->trns.size()), nullptr);
  // The same density for x and y, in pixels per metre.
  if (s->ppm) png_set_pHYs(png, info, s->ppm, s->ppm, PNG_RESOLUTION_METER);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return 1;
}

void WritePng(const std::string& path, PngSpec s) {
  // All rows have the same length, so the bytes per row are the total divided by h; pixels must
  // hold exactly h rows.
  const size_t rowBytes = s.pixels.size() / s.h;
  std::vector<png_bytep> rows(s.h);
  for (size_t y = 0; y < s.h; ++y) rows[y] = s.pixels.data() + y * rowBytes;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // ASSERT returns from this void helper only; the calling test carries on after it.
  ASSERT_TRUE(f);
  const int ok = WritePngRaw(f, &s, rows.data());
  std::fclose(f);
  ASSERT_TRUE(ok);
}

TEST(FormatPng, ForeignLayoutsAreDeliveredAsTheNearestType) {
  TempDir dir;
  const std::string p = dir.file("f.png");
  using RGB8 = RGB_generic<unsigned char>;
  using RGB16 = RGB_generic<unsigned short>;

  // Palette with transparency: colours, no alpha.
  WritePng(p, {2, 1, 8, PNG_COLOR_TYPE_PALETTE, false, {{10, 20, 30}, {200, 100, 0}}, {0, 255}, 0, {1, 0}});
  // The pixel indices 1 then 0 pick (200,100,0) then (10,20,30). tRNS makes entry 0 fully
  // transparent, yet its colour is still delivered.
  Image3d<RGB8> pal;
  pal.ReadImage(p.c_str());
  EXPECT_EQ(pal.GetVoxel(0), RGB8(200, 100, 0));
  EXPECT_EQ(pal.GetVoxel(1), RGB8(10, 20, 30));

  // Gray + alpha: the alpha is dropped.
  WritePng(p, {2, 1, 8, PNG_COLOR_TYPE_GRAY_ALPHA, false, {}, {}, 0, {7, 0, 250, 9}});
  EXPECT_EQ(qub::ReadImageType(p.c_str()), qub::VT_GRAY8);
  // The bytes 7,0 and 250,9 are gray-alpha pairs; only 7 and 250 remain.
  Image3d<unsigned char> ga;
  ga.ReadImage(p.c_str());
  EXPECT_EQ(std::vector<unsigned char>(ga.begin(), ga.end()), (std::vector<unsigned char>{7, 250}));

  // 16-bit RGBA, stored big-endian: native values, alpha dropped.
  WritePng(p, {1, 1, 16, PNG_COLOR_TYPE_RGB_ALPHA, false, {}, {}, 0, {0x12, 0x34, 0xff, 0xfe, 0, 1, 0xab, 0xcd}});
  // The bytes 12 34, ff fe and 00 01 become 0x1234, 0xfffe and 1; ab cd is the alpha.
  Image3d<RGB16> rgba;
  rgba.ReadImage(p.c_str());
  EXPECT_EQ(rgba.GetVoxel(0), RGB16(0x1234, 0xfffe, 1));

  // 2-bit gray expands to the 8-bit scale.
  WritePng(p, {4, 1, 2, PNG_COLOR_TYPE_GRAY, false, {}, {}, 0, {0x1b}});  // 0 1 2 3
  // 0x1b packs 00 01 10 11; each 2-bit value times 85 spans 0..255.
  Image3d<unsigned char> g2;
  g2.ReadImage(p.c_str());
  EXPECT_EQ(std::vector<unsigned char>(g2.begin(), g2.end()), (std::vector<unsigned char>{0, 85, 170, 255}));

  // 1-bit gray is binary: 0 and 1, never 255.
  WritePng(p, {10, 1, 1, PNG_COLOR_TYPE_GRAY, false, {}, {}, 0, {0xa0, 0x40}});  // 1010000001
  // 10 pixels need 2 bytes; the last 6 bits of the second byte are padding.
  Image3d<bool> bits;
  bits.ReadImage(p.c_str());
  // The raw bytes of the bools, to see 1 rather than any other true value.
  const std::vector<unsigned char> raw(reinterpret_cast<unsigned char*>(bits.begin()),
                                       reinterpret_cast<unsigned char*>(bits.end()));
  EXPECT_EQ(raw, (std::vector<unsigned char>{1, 0, 1, 0, 0, 0, 0, 0, 0, 1}));

  // Interlaced 16-bit gray, every Adam7 pass present.
  PngSpec inter{9, 9, 16, PNG_COLOR_TYPE_GRAY, true, {}, {}, 0, Bytes(9 * 9 * 2)};
  // The high byte is i * 3, cut to 8 bits, and the low byte is 255 - i, stored big-endian. Voxel i
  // must therefore read (i * 3 % 256) << 8 | (255 - i), e.g. 0x5728 for i = 87... no: for i = 10,
  // 0x1ef5.
  for (size_t i = 0; i < 81; ++i) {
    inter.pixels[2 * i] = static_cast<unsigned char>(i * 3);
    inter.pixels[2 * i + 1] = static_cast<unsigned char>(255 - i);
  }
  WritePng(p, inter);
  Image3d<unsigned short> il;
  il.ReadImage(p.c_str());
  ASSERT_EQ(il.GetNumVoxels(), 81u);
  for (size_t i = 0; i < 81; ++i) ASSERT_EQ(il.GetVoxel(i), (i * 3 % 256) << 8 | (255 - i)) << i;

  // pHYs alone: x and y from the file, z follows x, not defined (z was not in the file).
  WritePng(p, {1, 1, 8, PNG_COLOR_TYPE_GRAY, false, {}, {}, 2500000, {5}});
  // 2500000 pixels per metre is 2.5 per µm; the offset stays zero because the file holds none.
  Image3d<unsigned char> phys;
  phys.ReadImage(p.c_str());
  EXPECT_EQ(phys.GetResolution().GetRes(), Vector3d<float>(2.5f, 2.5f, 2.5f));
  EXPECT_FALSE(phys.GetResolution().IsDefined());
  EXPECT_EQ(phys.GetResolution().GivenAxes(), qub::Resolution::kX | qub::Resolution::kY);
  EXPECT_EQ(phys.GetOffset(), Vector3d<float>(0, 0, 0));
}

// ---- damaged files ----

Bytes GoodPng(const TempDir& dir) {
  // A 40 x 30 16-bit image saved by this program, giving a valid file to damage.
  Image3d<unsigned short> img;
  img.MakeRoom(40, 30, 1);
  for (size_t i = 0; i < img.GetNumVoxels(); ++i) img.SetVoxel(i, formattest::Scrambled<unsigned short>(i));
  img.SaveImage(dir.file("good.png").c_str());
  return qubtest::ReadBytes(dir.file("good.png"));
}

// IHDR sits at byte 8: length, "IHDR", width, height, depth, colour, ..., CRC at 29.
Bytes WithIhdrSize(Bytes b, std::uint32_t w, std::uint32_t h) {
  // Width at bytes 16-19 and height at bytes 20-23, big-endian as PNG stores them.
  for (int i = 0; i < 4; ++i) {
    b[16 + i] = static_cast<unsigned char>(w >> (24 - 8 * i));
    b[20 + i] = static_cast<unsigned char>(h >> (24 - 8 * i));
  }
  // The CRC covers the chunk type and its 13 data bytes, 17 bytes from offset 12, so the changed
  // size passes libpng's check.
  const std::uint32_t crc = std::uint32_t(crc32(0, b.data() + 12, 17));
  for (int i = 0; i < 4; ++i) b[29 + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
  return b;
}

TEST(FormatPng, DamagedOrLyingFilesAreRefusedNamingTheFile) {
  TempDir dir;
  // Reads are limited to 64 MiB, so a claim of 100000 x 100000 voxels is refused.
  formattest::Budget budget(64u << 20);
  const Bytes good = GoodPng(dir);
  // The first n bytes of the good file.
  auto cut = [&](size_t n) { return Bytes(good.begin(), good.begin() + long(n)); };
  Bytes badCrc = good;
  badCrc[18] ^= 0x01;  // a bit of the width, CRC left as it was
  Bytes badData = good;
  // Flips bits in a byte in the middle of the file, which this case treats as image data.
  badData[good.size() / 2] ^= 0x55;
  struct Case {
    const char* what;
    Bytes file;
    const char* says;
  };
  const Case cases[] = {
      {"empty file", {}, "is empty"},
      {"signature only", cut(8), "PNG file is cut short: no end chunk"},
      {"cut inside IHDR", cut(20), "PNG file is cut short: chunk 'IHDR'"},
      {"cut in the middle of the data", cut(good.size() / 2), "PNG file is cut short: chunk 'IDAT'"},
      {"last byte missing", cut(good.size() - 1), "PNG file is cut short: chunk 'IEND'"},
      // libpng alone allocates the declared length of a text chunk before it reads a byte.
      {"text chunk claiming 1.5 GB",
       [&] {
         // 33 bytes are the signature plus the complete IHDR chunk (8 + 4 + 4 + 13 + 4). The tEXt
         // chunk after it declares, in its four length bytes, far more than the 3 data bytes that
         // follow.
         Bytes b = cut(33);
         const Bytes text = {0x5b, 0x00, 0x00, 0x00, 't', 'E', 'X', 't', 'a', 0, 'b'};
         b.insert(b.end(), text.begin(), text.end());
         return b;
       }(),
       "PNG file is cut short: chunk 'tEXt' (1.4 GiB)"},
      {"CRC error in IHDR", badCrc, "not a readable PNG file"},
      {"damaged image data", badData, "PNG data are damaged or cut short"},
      {"1 plane claiming 2^31-1 x 2^31-1", WithIhdrSize(good, 0x7fffffff, 0x7fffffff),
       "claims 2147483647 x 2147483647"},
      {"claiming 100000 x 100000", WithIhdrSize(good, 100000, 100000), "claims 100000 x 100000 x 1 voxels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file("bad.png");
    qubtest::WriteBytes(path, c.file);
    ExpectReadFails<unsigned short>(path, c.says);
  }
  // Plain text, which is not a PNG at all.
  qubtest::WriteBytes(dir.file("text.png"), Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
  ExpectReadFails<unsigned char>(dir.file("text.png"), "not an image file this program reads");
}

}  // namespace

#endif  // QUB_FORMAT_FIXTURES
