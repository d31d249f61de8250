// Every voxel type through every lossless format: voxels, geometry and description come back
// bit for bit, and ReadImageType names the type before any voxel is read.
#include "io_test_util.h"

#include <hdf5.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>

namespace {

using pld::test::TempDir;
using qub::Image3d;
using qub::RGB_generic;
using qub::Vector3d;

// Distinctive values: 0, the extremes, float oddities, then a scramble.
template <class T>
struct Values {
  static T At(size_t i) {
    using L = std::numeric_limits<T>;
    if constexpr (std::is_floating_point_v<T>) {
      const T special[] = {T(0),        -T(0),         L::denorm_min(), -L::denorm_min(), L::max(),
                           L::lowest(), L::infinity(), -L::infinity(),  T(-1.5),          T(1) / T(3)};
      if (i < std::size(special)) return special[i];
      return T(std::sin(double(i)) * 1e4);
    } else {
      const T special[] = {T(0), L::max(), L::min(), T(1)};
      if (i < std::size(special)) return special[i];
      return T(std::uint64_t(i) * 0x9E3779B97F4A7C15ull >> 17);
    }
  }
};
template <>
struct Values<bool> {
  static bool At(size_t i) { return (i * 7) % 3 == 0; }
};
template <class C>
struct Values<std::complex<C>> {
  static std::complex<C> At(size_t i) { return {Values<C>::At(i), Values<C>::At(i + 3)}; }
};
template <class C>
struct Values<RGB_generic<C>> {
  static RGB_generic<C> At(size_t i) { return {Values<C>::At(i), Values<C>::At(i + 1), Values<C>::At(i + 7)}; }
};

template <class T>
Image3d<T> Distinctive() {
  const Vector3d<float> off(1.5f, -2.25f, 1e-3f);
  const qub::Resolution res(Vector3d<float>(2.5f, 2.5f, 0.3f));
  Image3d<T> im(&off, &res);
  im.MakeRoom(7, 5, 3);
  for (size_t i = 0; i + 1 < im.GetNumVoxels(); ++i) im.SetVoxel(i, Values<T>::At(i));
  im.SetVoxel(im.GetNumVoxels() - 1, Values<T>::At(1));  // spike at the far corner
  im.SetDescription({{"author", "lab 4"}, {"note", "two\nlines\twith tab"}, {"odd key=1", "back\\slash"}});
  return im;
}

template <class T>
bool SameBits(const Image3d<T>& a, const Image3d<T>& b) {
  return a.GetNumVoxels() == b.GetNumVoxels() &&
         std::memcmp(a.GetFirstVoxelAddr(), b.GetFirstVoxelAddr(), a.GetNumVoxels() * sizeof(T)) == 0;
}

bool SameBits(const Vector3d<float>& a, const Vector3d<float>& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

template <class T>
class RoundTrip : public ::testing::Test {};

using AllTypes =
    ::testing::Types<bool, unsigned char, unsigned short, int, float, double, std::uint64_t, RGB_generic<unsigned char>,
                     RGB_generic<unsigned short>, std::complex<float>, std::complex<double>>;
TYPED_TEST_SUITE(RoundTrip, AllTypes);

TYPED_TEST(RoundTrip, LosslessFormatsKeepVoxelsGeometryAndDescription) {
  using T = TypeParam;
  TempDir dir;
  const Image3d<T> src = Distinctive<T>();
  for (const char* ext : {"tif", "ics", "qub"}) {
    SCOPED_TRACE(ext);
    const std::string name = dir.file(std::string("img.") + ext);
    src.SaveImage(name.c_str());
    EXPECT_EQ(qub::ReadImageType(name.c_str()), qub::VoxelTraits<T>::code);
    Image3d<T> back(name.c_str(), nullptr, false, -1, nullptr, nullptr);
    EXPECT_EQ(back.GetSize(), src.GetSize());
    EXPECT_TRUE(SameBits(back, src));
    EXPECT_TRUE(SameBits(back.GetOffset(), src.GetOffset()));
    EXPECT_TRUE(SameBits(back.GetResolution().GetRes(), src.GetResolution().GetRes()));
    EXPECT_TRUE(back.GetResolution().IsDefined());
    EXPECT_EQ(back.GetDescription(), src.GetDescription());
  }
  EXPECT_EQ(qubtest::Entries(dir).size(), 3u);  // no temporaries left behind
}

// Binary files read into 8-bit voxels keep what a binary read gives, set voxels as the value asked.
TEST(RoundTrip, BinaryFilesReadStraightInto8BitVoxels) {
  TempDir dir;
  const Image3d<bool> src = Distinctive<bool>();
  for (const char* ext : {"tif", "ics", "qub", "h5"}) {
    SCOPED_TRACE(ext);
    const std::string name = dir.file(std::string("b.") + ext);
    src.SaveImage(name.c_str());
    Image3d<unsigned char> back;
    qub::ReadBinaryImage(back, name.c_str(), 255);
    ASSERT_EQ(back.GetSize(), src.GetSize());
    for (size_t i = 0; i < src.GetNumVoxels(); ++i) ASSERT_EQ(back.GetVoxel(i), src.GetVoxel(i) ? 255 : 0) << i;
    EXPECT_TRUE(SameBits(back.GetOffset(), src.GetOffset()));
    EXPECT_TRUE(SameBits(back.GetResolution().GetRes(), src.GetResolution().GetRes()));
    EXPECT_EQ(back.GetDescription(), src.GetDescription());
  }
  // Another type is refused and the image stays as it was.
  const std::string gray = dir.file("g.tif");
  Distinctive<unsigned char>().SaveImage(gray.c_str());
  Image3d<unsigned char> kept;
  kept.MakeRoom(2, 1, 1);
  kept.SetVoxel(0, 7);
  const std::string msg = qubtest::IOError([&] { qub::ReadBinaryImage(kept, gray.c_str()); });
  EXPECT_NE(msg.find("holds 8-bit gray voxels"), std::string::npos) << msg;
  EXPECT_EQ(kept.GetSize(), Vector3d<size_t>(2, 1, 1));
  EXPECT_EQ(kept.GetVoxel(0), 7);
}

TEST(RoundTripGeometry, UndefinedResolutionReadsBackUsableButUndefined) {
  TempDir dir;
  for (const qub::Resolution& r : {qub::Resolution(), qub::Resolution(Vector3d<float>(3.f, 3.f, 0.7f), false)}) {
    Image3d<unsigned short> im(nullptr, &r);
    im.MakeRoom(4, 3, 2);
    for (const char* ext : {"tif", "ics", "qub"}) {
      SCOPED_TRACE(ext);
      const std::string name = dir.file(std::string("u.") + ext);
      im.SaveImage(name.c_str());
      Image3d<unsigned short> back(name.c_str(), nullptr, false, -1, nullptr, nullptr);
      EXPECT_FALSE(back.GetResolution().IsDefined());
      EXPECT_TRUE(back.GetResolution().IsValid());
      if (r.IsValid()) {
        EXPECT_EQ(back.GetResolution().GetRes(), r.GetRes());
      }
    }
  }
}

// What other programs read from a save: its calibration fields alone, our exact keys renamed (in
// an HDF5 file, whose names sit under checksums, removed).
qub::Resolution ClaimedWithoutOurKeys(const std::string& saved, const std::string& hidden) {
  qubtest::Bytes b = qubtest::ReadBytes(saved);
  const bool hdf5 = hidden.size() > 3 && hidden.compare(hidden.size() - 3, 3, ".h5") == 0;
  const std::string text(b.begin(), b.end());
  for (size_t at = text.find("qub_"); !hdf5 && at != std::string::npos; at = text.find("qub_", at + 1)) b[at] = 'x';
  qubtest::WriteBytes(hidden, b);
  if (hdf5) {
    const hid_t f = H5Fopen(hidden.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
    const hid_t d = H5Dopen2(f, "image", H5P_DEFAULT);
    EXPECT_GE(d, 0);
    EXPECT_GE(H5Adelete(d, "qub_description"), 0);
    EXPECT_GE(H5Adelete(d, "qub_resolution_defined"), 0);
    H5Dclose(d);
    H5Fclose(f);
  }
  return Image3d<unsigned short>(hidden.c_str(), nullptr, false, -1, nullptr, nullptr).GetResolution();
}

// A resolution given on any axes comes back from our own files with the same values and the same
// given axes, so that a second save is the first (byte for byte, but for the time an HDF5 file
// holds); and what other programs read from a save never goes beyond the axes the image was given.
// A TIFF's resolution tags go together: x alone stands for y as well. The HDF5 element size names
// all three axes or none.
TEST(RoundTripGeometry, CalibrationOfAnyAxesSurvivesOurOwnSaves) {
  using qub::Resolution;
  constexpr unsigned X = Resolution::kX, Y = Resolution::kY, Z = Resolution::kZ, XYZ = Resolution::kAllAxes;
  struct Case {
    const char* what;
    Vector3d<float> res;
    unsigned given;
    unsigned tif, ics, h5;  // the axes other programs read from each save
  };
  const Case cases[] = {
      {"x only", {0.5f, 0.5f, 0.5f}, X, X | Y, X, 0},
      {"y only", {1.f, 0.25f, 1.f}, Y, 0, Y, 0},
      {"z only", {1.f, 1.f, 0.4f}, Z, 0, Z, 0},
      {"x and z", {0.5f, 0.5f, 0.4f}, X | Z, X | Y, X | Z, 0},
      {"x and y at 1 um", {1.f, 1.f, 1.f}, X | Y, X | Y, X | Y, 0},
      {"x and y at 0.5 um", {2.f, 2.f, 2.f}, X | Y, X | Y, X | Y, 0},
      {"x, y and z", {2.5f, 2.5f, 0.3f}, XYZ, XYZ, XYZ, XYZ},
      {"none", {1.f, 1.f, 1.f}, 0, 0, 0, 0},
      {"none, other values kept", {3.f, 3.f, 0.7f}, 0, 0, 0, 0},
  };
  TempDir dir;
  for (const Case& c : cases) {
    Resolution res(c.res, false);
    res.SetGivenAxes(c.given);
    for (const std::string ext : {"tif", "qub", "ics", "h5", "png"}) {
      SCOPED_TRACE(std::string(c.what) + " in " + ext);
      // No other program reads a QUB file; a PNG's keys sit under a checksum, and it has no pHYs
      // unless every axis was given.
      const bool others = ext != "qub" && ext != "png";
      const unsigned claim = ext == "tif" ? c.tif : ext == "ics" ? c.ics : c.h5;
      const std::string name = dir.file("saved." + ext), hidden = dir.file("hidden." + ext);
      auto expectClaim = [&] {
        const Resolution other = ClaimedWithoutOurKeys(name, hidden);
        EXPECT_EQ(other.GivenAxes(), claim);
        const Vector3d<float> r = other.GetRes();
        for (int a = 0; a < 3; ++a) {
          if (claim & (1u << a)) EXPECT_NEAR((&r.x)[a], (&c.res.x)[a], 1e-5f) << "xyz"[a];
        }
      };
      Image3d<unsigned short> im(nullptr, &res);
      im.MakeRoom(4, 3, ext == "png" ? 1 : 2);
      im.SetVoxel(5, 4000);
      im.SaveImage(name.c_str());
      const qubtest::Bytes first = qubtest::ReadBytes(name);
      if (others) expectClaim();
      // Read back and saved again, over the first save.
      const Image3d<unsigned short> back(name.c_str(), nullptr, false, -1, nullptr, nullptr);
      EXPECT_TRUE(SameBits(back.GetResolution().GetRes(), c.res));
      EXPECT_EQ(back.GetResolution().GivenAxes(), c.given);
      EXPECT_EQ(back.GetResolution().IsDefined(), c.given == XYZ);
      back.SaveImage(name.c_str());
      // An HDF5 file holds the second it was written in.
      if (ext != "h5") EXPECT_EQ(qubtest::ReadBytes(name), first);
      if (others) expectClaim();
    }
  }
}

// Other programs see the scale and the place through the formats' own calibration: without the
// exact keys (renamed in the file) the geometry must still come out close.
TEST(RoundTripGeometry, FormatCalibrationAgreesWithExactKeys) {
  TempDir dir;
  const Image3d<unsigned char> im = Distinctive<unsigned char>();
  for (const char* ext : {"tif", "ics"}) {
    SCOPED_TRACE(ext);
    const std::string name = dir.file(std::string("k.") + ext);
    im.SaveImage(name.c_str());
    qubtest::Bytes b = qubtest::ReadBytes(name);
    std::string text(b.begin(), b.end());
    for (size_t at = text.find("qub_"); at != std::string::npos; at = text.find("qub_", at + 1)) b[at] = 'x';
    qubtest::WriteBytes(name, b);
    Image3d<unsigned char> back(name.c_str(), nullptr, false, -1, nullptr, nullptr);
    const Vector3d<float> r = back.GetResolution().GetRes();
    EXPECT_NEAR(r.x, 2.5f, 1e-4f);
    EXPECT_NEAR(r.y, 2.5f, 1e-4f);
    EXPECT_NEAR(r.z, 0.3f, 1e-4f);
    EXPECT_TRUE(back.GetResolution().IsDefined());
    EXPECT_NEAR(back.GetOffset().x, 1.5f, 1e-5f);
    EXPECT_NEAR(back.GetOffset().y, -2.25f, 1e-5f);
    EXPECT_NEAR(back.GetOffset().z, 1e-3f, 1e-8f);
  }
}

TEST(RoundTripGeometry, ReadOverridesReplaceTheFileGeometry) {
  TempDir dir;
  Image3d<unsigned char> im = Distinctive<unsigned char>();
  const std::string name = dir.file("o.qub");
  im.SaveImage(name.c_str());
  const Vector3d<float> off(9.f, 8.f, 7.f);
  const qub::Resolution res(Vector3d<float>(1.f, 1.f, 4.f));
  Image3d<unsigned char> back(name.c_str(), nullptr, false, -1, &off, &res);
  EXPECT_EQ(back.GetOffset(), off);
  EXPECT_EQ(back.GetResolution().GetRes(), res.GetRes());
}

TEST(RoundTripGeometry, ReadAndSaveWithACropBox) {
  TempDir dir;
  const Image3d<unsigned short> im = Distinctive<unsigned short>();
  const qub::VOI<qub::T_pair<int, size_t>> box({1, 1, 1}, {3, 2, 2});
  const std::string name = dir.file("c.tif");
  im.SaveImage(name.c_str(), qub::FF_AUTO, true, &box);
  Image3d<unsigned short> saved(name.c_str(), nullptr, false, -1, nullptr, nullptr);
  const Image3d<unsigned short> expected(im, &box);
  EXPECT_TRUE(SameBits(saved, expected));
  EXPECT_EQ(saved.GetOffset(), expected.GetOffset());

  const std::string whole = dir.file("w.tif");
  im.SaveImage(whole.c_str());
  Image3d<unsigned short> cropped(whole.c_str(), &box, false, -1, nullptr, nullptr);
  EXPECT_TRUE(SameBits(cropped, expected));
  EXPECT_EQ(cropped.GetOffset(), expected.GetOffset());
}

TEST(RoundTripLimits, EmptyImagesAreRefusedBeforeWritingExceptInQub) {
  TempDir dir;
  Image3d<float> empty;
  empty.MakeRoom(4, 0, 2);
  for (const char* ext : {"tif", "ics", "h5"}) {
    const std::string name = dir.file(std::string("e.") + ext);
    const std::string msg = qubtest::IOError([&] { empty.SaveImage(name.c_str()); });
    EXPECT_NE(msg.find(name), std::string::npos) << msg;
  }
  EXPECT_TRUE(qubtest::Entries(dir).empty());
  const std::string q = dir.file("e.qub");
  empty.SaveImage(q.c_str());
  Image3d<float> back(q.c_str(), nullptr, false, -1, nullptr, nullptr);
  EXPECT_EQ(back.GetSize(), Vector3d<size_t>(4, 0, 2));
}

TEST(RoundTripLimits, LongDescriptionValuesSurviveIcsHistoryLines) {
  TempDir dir;
  Image3d<unsigned char> im;
  im.MakeRoom(2, 2, 1);
  std::string big;
  for (int i = 0; i < 700; ++i) big += "ab\\c\t";  // escapes that must not be cut in half
  im.SetDescription({{"xml", big}, {"a key with spaces", " leading and trailing "}});
  const std::string name = dir.file("h.ics");
  im.SaveImage(name.c_str());
  Image3d<unsigned char> back(name.c_str(), nullptr, false, -1, nullptr, nullptr);
  EXPECT_EQ(back.GetDescription(), im.GetDescription());
}

}  // namespace
