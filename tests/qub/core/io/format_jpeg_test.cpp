// JPEG: lossy round trips with exact geometry, files other programs write (made here with
// libjpeg), and the files libjpeg itself would decode from thin air or into huge buffers.
// Built when tests/qub/fuzz/CMakeLists.txt has given the test program the format libraries.
#ifdef QUB_FORMAT_FIXTURES
#include "baseline_jpeg_encoder.h"
#include "format_test_support.h"

#include <qub/voxel_type.h>

#include <cstdio>
#include <jpeglib.h>

#include <cmath>
#include <csetjmp>

namespace {

using formattest::Bytes;
using jpegtest::ClaimingSize;
using formattest::ExpectReadFails;
using pld::test::TempDir;
using qub::Image3d;
using qub::RGB_generic;
using qub::Vector3d;
using RGB8 = RGB_generic<unsigned char>;

// A smooth picture: JPEG at quality 95 keeps it within a few levels.
unsigned char Smooth(size_t x, size_t y, int channel) {
  // The result stays within 28..228, so it never clips; the channel shifts the phase so that the
  // colour planes differ.
  return static_cast<unsigned char>(128 + 100 * std::sin(0.11 * double(x) + 0.07 * double(y) + channel));
}

template <class T>
Image3d<T> SmoothImage(size_t w, size_t h) {
  // The offset and resolution are not round numbers, so the exact bit comparison after the round
  // trip shows that they are stored exactly.
  const Vector3d<float> offset(1.5f, -2.25f, 1e-3f);
  const qub::Resolution res(Vector3d<float>(12.5f, 1.0f / 3.0f, 0.3f));  // 12.5 px/µm exceeds JFIF density
  Image3d<T> img(&offset, &res);
  img.MakeRoom(w, h, 1);
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) {
      if constexpr (std::is_same_v<T, RGB8>)
        img.SetVoxel(x, y, 0, RGB8(Smooth(x, y, 0), Smooth(x, y, 1), Smooth(x, y, 2)));
      else
        img.SetVoxel(x, y, 0, Smooth(x, y, 0));
    }
  return img;
}

int MaxDifference(unsigned char a, unsigned char b) { return std::abs(int(a) - int(b)); }
int MaxDifference(const RGB8& a, const RGB8& b) {
  // The largest absolute difference over the three channels.
  return std::max({MaxDifference(a.red, b.red), MaxDifference(a.green, b.green), MaxDifference(a.blue, b.blue)});
}

template <class T>
class JpegRoundTrip : public ::testing::Test {};
using JpegTypes = ::testing::Types<unsigned char, RGB8>;
TYPED_TEST_SUITE(JpegRoundTrip, JpegTypes);

TYPED_TEST(JpegRoundTrip, VoxelsCloseGeometryAndDescriptionExact) {
  using T = TypeParam;
  TempDir dir;
  // Neither 37 nor 21 is a multiple of 8, so partial blocks at the right and bottom edges are
  // included.
  Image3d<T> img = SmoothImage<T>(37, 21);
  // Keys and values with a newline, '=', a backslash and non-ASCII text must come back unchanged.
  img.SetDescription({{"note", "two\nlines"}, {"a=b", "back\\slash"}, {"sample", "Zürich"}});
  const std::string path = dir.file("r.jpg");
  img.SaveImage(path.c_str());

  EXPECT_EQ(qub::ReadImageType(path.c_str()), qub::VoxelTraits<T>::code);
  Image3d<T> back;
  back.ReadImage(path.c_str());
  ASSERT_EQ(back.GetSize(), img.GetSize());
  int worst = 0;
  for (size_t i = 0; i < img.GetNumVoxels(); ++i)
    worst = std::max(worst, MaxDifference(img.GetVoxel(i), back.GetVoxel(i)));
  EXPECT_LE(worst, 12);  // chroma is subsampled
  // Geometry must match to the bit, even though the voxels only come back within 12 levels.
  EXPECT_TRUE(formattest::SameBits(back.GetOffset(), img.GetOffset()));
  EXPECT_TRUE(formattest::SameBits(back.GetResolution().GetRes(), img.GetResolution().GetRes()));
  EXPECT_TRUE(back.GetResolution().IsDefined());
  EXPECT_EQ(back.GetDescription(), img.GetDescription());

  // Decoding the same file from memory must give the same voxels as reading it from disk.
  const Image3d<T> mem = formattest::ReadFromMemory<T>(qub::detail::OpenJpeg, path);
  EXPECT_TRUE(formattest::SameVoxels(back, mem));
}

TEST(FormatJpeg, WhatJpegCannotHoldIsRefusedBeforeWriting) {
  TempDir dir;
  // Takes the image by value so each type can be passed in. It checks the message prefix and text,
  // and that the directory is still empty, so nothing was written.
  auto refuse = [&](auto img, const char* says) {
    SCOPED_TRACE(says);
    const std::string path = dir.file("x.jpeg");
    const std::string msg = formattest::IOError([&] { img.SaveImage(path.c_str()); });
    EXPECT_THAT(msg, testing::StartsWith(path + ": "));
    EXPECT_THAT(msg, testing::HasSubstr(says));
    EXPECT_TRUE(qubtest::Entries(dir).empty());
  };
  Image3d<unsigned short> u16;
  u16.MakeRoom(2, 2, 1);
  refuse(u16, "JPEG cannot hold 16-bit gray voxels");
  Image3d<bool> b;
  b.MakeRoom(2, 2, 1);
  refuse(b, "JPEG cannot hold binary voxels");
  Image3d<RGB_generic<unsigned short>> rgb16;
  rgb16.MakeRoom(2, 2, 1);
  refuse(rgb16, "JPEG cannot hold 16-bit RGB voxels");
  Image3d<RGB8> stack;
  stack.MakeRoom(2, 2, 3);
  refuse(stack, "JPEG holds one plane; this image has 3 slices");
  Image3d<unsigned char> wide;
  // 70000 exceeds the 65500 limit on one axis only.
  wide.MakeRoom(70000, 1, 1);
  refuse(wide, "JPEG holds at most 65500 x 65500 pixels");
}

// ---- foreign files, written with libjpeg ----

struct JpegSpec {
  // Width, height, samples per pixel and libjpeg colour space of the file to make.
  int w, h, components;
  J_COLOR_SPACE space;
  bool progressive = false;
  // Written into the JFIF header. Unit 0 means no physical unit; unit 2 means dots per cm.
  int densityUnit = 0, density = 1;
  // Interleaved samples, row after row, w x components bytes per row.
  Bytes pixels;
};

// pub must stay the first member, because TestJpegExit turns libjpeg's pointer to it back into the
// whole struct.
struct TestJpegError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};
// Replaces libjpeg's default error exit, which ends the process, with a jump back to the setjmp in
// WriteJpegRaw.
extern "C" void TestJpegExit(j_common_ptr c) { std::longjmp(reinterpret_cast<TestJpegError*>(c->err)->jump, 1); }

int WriteJpegRaw(std::FILE* f, const JpegSpec* s) {
  jpeg_compress_struct c;
  TestJpegError err;
  c.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = TestJpegExit;
  // After a libjpeg error, control returns here with a nonzero value; the compressor is destroyed
  // and 0 reports the failure.
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&c);
    return 0;
  }
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = JDIMENSION(s->w);
  c.image_height = JDIMENSION(s->h);
  c.input_components = s->components;
  c.in_color_space = s->space;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  if (s->progressive) jpeg_simple_progression(&c);
  // Set after jpeg_set_defaults, which would otherwise overwrite them.
  c.density_unit = UINT8(s->densityUnit);
  c.X_density = c.Y_density = UINT16(s->density);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    // Each row starts at scanline x w x components. libjpeg's row type is non-const, although
    // writing only reads the samples.
    JSAMPROW row = const_cast<JSAMPROW>(s->pixels.data() + size_t(c.next_scanline) * s->w * s->components);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return 1;
}

Bytes MakeJpeg(const TempDir& dir, const JpegSpec& s) {
  const std::string path = dir.file("made.jpg");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // EXPECT rather than ASSERT, because gtest's ASSERT needs a void function; a failure is recorded
  // and the function still returns.
  EXPECT_TRUE(f);
  const int ok = f ? WriteJpegRaw(f, &s) : 0;
  if (f) std::fclose(f);
  EXPECT_TRUE(ok);
  return qubtest::ReadBytes(path);
}

JpegSpec Picture(int w, int h, int components, J_COLOR_SPACE space) {
  JpegSpec s;
  s.w = w;
  s.h = h;
  s.components = components;
  s.space = space;
  // One Smooth sample per byte, for pixel i / components. For w = 16 and 3 components, byte 50 is
  // pixel 16: x 0, y 1, channel 2.
  s.pixels.resize(size_t(w) * h * components);
  for (size_t i = 0; i < s.pixels.size(); ++i)
    s.pixels[i] = Smooth(i / components % w, i / components / w, int(i % components));
  return s;
}

TEST(FormatJpeg, ForeignFilesReadWithTheirDensityOrAreNamedUnknown) {
  TempDir dir;
  const std::string path = dir.file("f.jpg");

  // JFIF density alone, 20000 dots per cm = 2 px/µm: x and y known, z follows, not defined.
  JpegSpec density = Picture(16, 8, 3, JCS_RGB);
  density.densityUnit = 2;
  density.density = 20000;
  // Progressive encoding also checks that the density is read from such files.
  density.progressive = true;
  qubtest::WriteBytes(path, MakeJpeg(dir, density));
  Image3d<RGB8> img;
  img.ReadImage(path.c_str());
  EXPECT_EQ(img.GetSize(), Vector3d<size_t>(16, 8, 1));
  // z takes the x value, and IsDefined is false because the file gives no z.
  EXPECT_EQ(img.GetResolution().GetRes(), Vector3d<float>(2.f, 2.f, 2.f));
  EXPECT_FALSE(img.GetResolution().IsDefined());
  EXPECT_EQ(img.GetResolution().GivenAxes(), qub::Resolution::kX | qub::Resolution::kY);
  EXPECT_LE(MaxDifference(img.GetVoxel(5, 3, 0), RGB8(Smooth(5, 3, 0), Smooth(5, 3, 1), Smooth(5, 3, 2))), 8);

  // CMYK is a well-formed JPEG of a type the program does not read.
  qubtest::WriteBytes(path, MakeJpeg(dir, Picture(8, 8, 4, JCS_CMYK)));
  // CMYK maps to no known type, and reading names it in the error.
  EXPECT_EQ(qub::ReadImageType(path.c_str()), qub::VT_UNKNOWN);
  ExpectReadFails<RGB8>(path, "holds CMYK JPEG voxels, a type this program does not read");
}

TEST(FormatJpeg, DamagedOrLyingFilesAreRefusedNamingTheFile) {
  TempDir dir;
  // Limits the reads below to 64 MiB. The 4000 x 4000 case is 48 MB of RGB output, which fits
  // within it.
  formattest::Budget budget(64u << 20);
  const Bytes baseline = MakeJpeg(dir, Picture(64, 48, 3, JCS_RGB));
  JpegSpec p = Picture(64, 48, 3, JCS_RGB);
  p.progressive = true;
  const Bytes progressive = MakeJpeg(dir, p);
  // The first half of the bytes: the whole header and part of the scan data.
  auto half = [](const Bytes& b) { return Bytes(b.begin(), b.begin() + long(b.size() / 2)); };
  struct Case {
    const char* what;
    Bytes file;
    const char* says;
  };
  const Case cases[] = {
      {"empty file", {}, "is empty"},
      {"markers only", Bytes{0xff, 0xd8, 0xff, 0xd9}, "not a readable JPEG file"},
      {"cut inside the header", Bytes(baseline.begin(), baseline.begin() + 100), "not a readable JPEG file"},
      // libjpeg warns and fills the missing half with gray.
      {"baseline cut in half", half(baseline), "Premature end of JPEG file"},
      {"progressive cut in half", half(progressive), "Premature end of JPEG file"},
      {"baseline claiming 60000 x 60000", ClaimingSize(baseline, 60000, 60000), "claims 60000 x 60000 x 1 voxels"},
      {"progressive claiming 60000 x 60000", ClaimingSize(progressive, 60000, 60000),
       "claims 60000 x 60000 x 1 voxels"},
      // Fits the budget as RGB output, but libjpeg's coefficient buffer for it would not.
      {"progressive claiming 4000 x 4000", ClaimingSize(progressive, 4000, 4000), "needs more memory than allowed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case overwrites bad.jpg and must fail with the file's name and the given text.
    const std::string path = dir.file("bad.jpg");
    qubtest::WriteBytes(path, c.file);
    ExpectReadFails<RGB8>(path, c.says);
  }
}

}  // namespace

#endif  // QUB_FORMAT_FIXTURES
