// HDF5: every voxel type round trip, datasets other programs write (made here with the C API),
// and files that claim more than they store. The library must stay silent on stderr.
// Built when tests/qub/fuzz/CMakeLists.txt has given the test program the format libraries.
#ifdef QUB_FORMAT_FIXTURES
#include "format_test_support.h"
#include "io/hdf5_write_driver.h"

#include <qub/voxel_type.h>

#include <hdf5.h>
#include <zlib.h>

#include <dlfcn.h>
#include <malloc.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <csignal>
#include <filesystem>
#include <functional>
#include <limits>
#include <set>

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
    return i % 3 == 1;
  } else if constexpr (std::is_floating_point_v<T>) {
    using L = std::numeric_limits<T>;
    const T special[] = {T(0), -T(0), L::denorm_min(), L::max(), L::lowest(), L::infinity(), T(-1.5)};
    return i < std::size(special) ? special[i] : T(std::sin(double(i)) * 1e4);
  } else if constexpr (std::is_integral_v<T>) {
    if (i == 2) return std::numeric_limits<T>::min();
    return formattest::Scrambled<T>(i);
  } else if constexpr (std::is_same_v<T, std::complex<float>> || std::is_same_v<T, std::complex<double>>) {
    return T(Value<typename T::value_type>(i), Value<typename T::value_type>(i + 3));
  } else {
    using C = decltype(T().red);
    return T(Value<C>(i), Value<C>(i + 7), Value<C>(i + 1));
  }
}

template <class T>
bool SameBits(const Image3d<T>& a, const Image3d<T>& b) {
  return a.GetSize() == b.GetSize() &&
         std::memcmp(a.GetFirstVoxelAddr(), b.GetFirstVoxelAddr(), a.GetNumVoxels() * sizeof(T)) == 0;
}

template <class T>
class Hdf5RoundTrip : public ::testing::Test {};
using AllTypes =
    ::testing::Types<bool, unsigned char, unsigned short, int, float, double, std::uint64_t, RGB_generic<unsigned char>,
                     RGB_generic<unsigned short>, std::complex<float>, std::complex<double>>;
TYPED_TEST_SUITE(Hdf5RoundTrip, AllTypes);

TYPED_TEST(Hdf5RoundTrip, VoxelsGeometryAndDescriptionComeBackBitForBit) {
  using T = TypeParam;
  TempDir dir;
  const Vector3d<float> offset(1.5f, -2.25f, 1e-3f);
  // 0.21f does not survive 1/(1/r) through a float element size: the exact keys must carry it.
  const qub::Resolution res(Vector3d<float>(2.5f, 2.5f, 0.21f));
  // x = 3: a gray image three voxels wide must not come back as RGB.
  for (const Vector3d<size_t>& size : {Vector3d<size_t>(7, 5, 3), Vector3d<size_t>(3, 4, 2)}) {
    Image3d<T> img(&offset, &res);
    img.MakeRoom(size);
    for (size_t i = 0; i < img.GetNumVoxels(); ++i) img.SetVoxel(i, Value<T>(i));
    img.SetDescription({{"note", "two\nlines"}, {"a=b", "back\\slash"}, {"sample", "Zürich"}});
    const std::string path = dir.file("r.h5");
    img.SaveImage(path.c_str());

    EXPECT_EQ(qub::ReadImageType(path.c_str()), qub::VoxelTraits<T>::code);
    Image3d<T> back;
    back.ReadImage(path.c_str());
    EXPECT_TRUE(SameBits(img, back));
    EXPECT_TRUE(formattest::SameBits(back.GetOffset(), offset));
    EXPECT_TRUE(formattest::SameBits(back.GetResolution().GetRes(), res.GetRes()));
    EXPECT_TRUE(back.GetResolution().IsDefined());
    EXPECT_EQ(back.GetDescription(), img.GetDescription());
    EXPECT_TRUE(SameBits(img, formattest::ReadFromMemory<T>(qub::detail::OpenHdf5, path)));
  }
}

TEST(FormatHdf5, UnknownResolutionRoundTrips) {
  TempDir dir;
  Image3d<float> img;  // resolution (0, 0, 0), not defined
  img.MakeRoom(2, 2, 1);
  img.SaveImage(dir.file("u.h5").c_str());
  Image3d<float> back;
  back.ReadImage(dir.file("u.h5").c_str());
  EXPECT_EQ(back.GetResolution().GetRes(), Vector3d<float>(1, 1, 1));
  EXPECT_FALSE(back.GetResolution().IsDefined());
}

// The writer's own file driver straight to a path where nothing is yet, without the temporary a
// save makes first: the library's first try, which opens without creating, fails there, and that
// is no error of the write.
TEST(FormatHdf5, WriterCreatesANewPathItself) {
  TempDir dir;
  Image3d<unsigned short> img;
  img.MakeRoom(5, 4, 3);
  for (size_t i = 0; i < img.GetNumVoxels(); ++i) img.SetVoxel(i, static_cast<unsigned short>(i * 1000));
  const std::string path = dir.file("new.h5");
  qub::detail::ImageView view;
  view.type = qub::VT_GRAY16;
  view.size = img.GetSize();
  view.voxels = img.GetFirstVoxelAddr();
  EXPECT_NO_THROW(qub::detail::WriteHdf5(path, path, view));
  Image3d<unsigned short> back;
  back.ReadImage(path.c_str());
  EXPECT_TRUE(SameBits(back, img));
}

TEST(FormatHdf5, DatasetWithoutVoxelsIsRefusedNamingTheAxis) {
  // (z, y, x) extents; the others huge, so that keeping them would allocate a 10^10-voxel plane.
  struct Case {
    hsize_t dims[3];
    const char* says;
  };
  const Case cases[] = {
      {{0, 100000, 100000}, "the image has no voxels (z size is 0)"},
      {{100000, 0, 100000}, "the image has no voxels (y size is 0)"},
      {{100000, 100000, 0}, "the image has no voxels (x size is 0)"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    const std::string path = dir.file("z0.h5");
    const hid_t f = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    const hid_t space = H5Screate_simple(3, c.dims, nullptr);
    H5Dclose(H5Dcreate2(f, "image", H5T_STD_U8LE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
    H5Sclose(space);
    H5Fclose(f);
    Image3d<unsigned char> img;
    img.MakeRoom(2, 2, 2);
    try {
      img.ReadImage(path.c_str());
      ADD_FAILURE() << "read";
    } catch (const qub::IOException& e) {
      EXPECT_EQ(std::string(e.what()), path + ": " + c.says);
    }
    EXPECT_EQ(img.GetSize(), Vector3d<size_t>(2, 2, 2));
  }
}

// ---- datasets written by other programs ----

struct H5File {
  explicit H5File(const std::string& path) : id(H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT)) {}
  ~H5File() { H5Fclose(id); }
  hid_t id;
};

// A dataset of the given file type and shape; data (if any) in the matching native type.
void Dataset(hid_t file, const char* name, hid_t type, std::vector<hsize_t> dims, const void* data, hid_t memType,
             hid_t dcpl = H5P_DEFAULT) {
  const hid_t space = H5Screate_simple(int(dims.size()), dims.data(), nullptr);
  const hid_t d = H5Dcreate2(file, name, type, space, H5P_DEFAULT, dcpl, H5P_DEFAULT);
  ASSERT_GE(d, 0);
  if (data) {
    ASSERT_GE(H5Dwrite(d, memType, H5S_ALL, H5S_ALL, H5P_DEFAULT, data), 0);
  }
  H5Dclose(d);
  H5Sclose(space);
}

// A file made by `make`, and what reading it says.
struct MadeFile {
  const char* what;
  void (*make)(hid_t file);
  const char* says;
};

// Floating-point numbers stored as fileType (single precision unless said).
void FloatAttribute(hid_t file, const char* dset, const char* name, std::vector<double> v,
                    hid_t fileType = H5T_IEEE_F32LE) {
  const hid_t d = H5Dopen2(file, dset, H5P_DEFAULT);
  const hsize_t n = v.size();
  const hid_t space = H5Screate_simple(1, &n, nullptr);
  const hid_t a = H5Acreate2(d, name, fileType, space, H5P_DEFAULT, H5P_DEFAULT);
  H5Awrite(a, H5T_NATIVE_DOUBLE, v.data());
  H5Aclose(a);
  H5Sclose(space);
  H5Dclose(d);
}

// Our older saves wrote an element size for an undefined resolution too, stand-ins and all: beside
// our flag saying so, it gives no axis.
TEST(FormatHdf5, ElementSizeBesideOurUndefinedFlagGivesNoAxis) {
  TempDir dir;
  const std::string path = dir.file("older.h5");
  const std::vector<unsigned char> voxels(2 * 3 * 4, 9);
  for (const std::vector<double>& size : {std::vector<double>{0.5, 0.5, 0.5}, std::vector<double>{0.5, 0.5}}) {
    SCOPED_TRACE(size.size());
    {
      H5File f(path);
      Dataset(f.id, "image", H5T_STD_U8LE, {2, 3, 4}, voxels.data(), H5T_NATIVE_UINT8);
      FloatAttribute(f.id, "image", "element_size_um", size);
      FloatAttribute(f.id, "image", "qub_resolution_defined", {0});
    }
    Image3d<unsigned char> img;
    img.ReadImage(path.c_str());
    EXPECT_EQ(img.GetResolution().GetRes(), Vector3d<float>(2.f, 2.f, 2.f));
    EXPECT_EQ(img.GetResolution().GivenAxes(), 0u);
  }
}

TEST(FormatHdf5, ElementSizeOfAnyValue) {
  TempDir dir;
  const std::string path = dir.file("size.h5");
  const std::vector<unsigned char> voxels(2 * 3 * 4, 9);
  for (const qubtest::VoxelSizeCase& c : qubtest::kVoxelSizes) {
    SCOPED_TRACE(c.what);
    {
      H5File f(path);
      Dataset(f.id, "image", H5T_STD_U8LE, {2, 3, 4}, voxels.data(), H5T_NATIVE_UINT8);
      FloatAttribute(f.id, "image", "element_size_um", {0.5, c.value, 0.5}, H5T_IEEE_F64LE);  // z, y, x
    }
    qubtest::ExpectVoxelSizeRecord<unsigned char>(path, c, 1, 1.0, "y voxel size", " \xc2\xb5m");
  }
}

TEST(FormatHdf5, ForeignDatasetsFollowTheShapeAndTypeRules) {
  TempDir dir;
  const std::string path = dir.file("f.h5");
  std::vector<unsigned short> u16(5 * 7);
  for (size_t i = 0; i < u16.size(); ++i) u16[i] = static_cast<unsigned short>(i * 1000);

  {  // No /image: the only 2D dataset, named in the description, with a (y, x) element size.
    H5File f(path);
    Dataset(f.id, "zzz_scalar", H5T_STD_U8LE, {4}, nullptr, 0);  // rank 1: not a candidate
    Dataset(f.id, "data", H5T_STD_U16BE, {5, 7}, u16.data(), H5T_NATIVE_UINT16);
    FloatAttribute(f.id, "data", "element_size_um", {0.5f, 0.25f});
  }
  Image3d<unsigned short> plane;
  plane.ReadImage(path.c_str());
  EXPECT_EQ(plane.GetSize(), Vector3d<size_t>(7, 5, 1));
  EXPECT_EQ(std::vector<unsigned short>(plane.begin(), plane.end()), u16);
  EXPECT_EQ(plane.GetDescription().at("dataset"), "data");
  EXPECT_EQ(plane.GetResolution().GetRes(), Vector3d<float>(4.f, 2.f, 4.f));
  EXPECT_FALSE(plane.GetResolution().IsDefined());
  EXPECT_EQ(plane.GetResolution().GivenAxes(), qub::Resolution::kX | qub::Resolution::kY);

  {  // Chunked and deflated, a leading time axis of one point, signed 16-bit (read as float).
    H5File f(path);
    std::vector<short> s16(2 * 5 * 7);
    for (size_t i = 0; i < s16.size(); ++i) s16[i] = static_cast<short>(int(i) * 800 - 27000);
    const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
    const hsize_t chunk[4] = {1, 1, 3, 4};
    H5Pset_chunk(dcpl, 4, chunk);
    H5Pset_deflate(dcpl, 6);
    Dataset(f.id, "image", H5T_STD_I16LE, {1, 2, 5, 7}, s16.data(), H5T_NATIVE_SHORT, dcpl);
    H5Pclose(dcpl);
    FloatAttribute(f.id, "image", "element_size_um", {2.f, 0.5f, 0.5f});
    FloatAttribute(f.id, "image", "offset_um", {-3.f, 20.f, 10.f});
  }
  EXPECT_EQ(qub::ReadImageType(path.c_str()), qub::VT_FLOAT);
  Image3d<float> vol;
  vol.ReadImage(path.c_str());
  EXPECT_EQ(vol.GetSize(), Vector3d<size_t>(7, 5, 2));
  for (size_t i = 0; i < vol.GetNumVoxels(); ++i) ASSERT_EQ(vol.GetVoxel(i), float(int(i) * 800 - 27000)) << i;
  EXPECT_EQ(vol.GetResolution().GetRes(), Vector3d<float>(2.f, 2.f, 0.5f));
  EXPECT_TRUE(vol.GetResolution().IsDefined());
  EXPECT_EQ(vol.GetOffset(), Vector3d<float>(10.f, 20.f, -3.f));

  {  // (z, y, x, 3) unsigned bytes without our marker: RGB.
    H5File f(path);
    std::vector<unsigned char> rgb(2 * 2 * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<unsigned char>(i * 20);
    Dataset(f.id, "image", H5T_STD_U8LE, {1, 2, 2, 3}, rgb.data(), H5T_NATIVE_UINT8);
  }
  Image3d<RGB_generic<unsigned char>> colour;
  colour.ReadImage(path.c_str());
  EXPECT_EQ(colour.GetSize(), Vector3d<size_t>(2, 2, 1));
  EXPECT_EQ(colour.GetVoxel(1, 0, 0), RGB_generic<unsigned char>(60, 80, 100));

  {  // 32-bit unsigned: well formed, a type the program does not read.
    H5File f(path);
    const std::vector<unsigned> u32(4, 7);
    Dataset(f.id, "image", H5T_STD_U32LE, {2, 2}, u32.data(), H5T_NATIVE_UINT);
  }
  EXPECT_EQ(qub::ReadImageType(path.c_str()), qub::VT_UNKNOWN);
  ExpectReadFails<int>(path, "holds 32-bit unsigned integer voxels, a type this program does not read");
}

// Axes of length 1 before or after (z, y, x) are absent, and so are their values in attributes
// that give one for each axis; any other extra axis is refused. Float voxels: a last axis of 3
// is no colour axis then.
TEST(FormatHdf5, AxesOfLengthOneAroundTheImageAreAbsent) {
  struct Case {
    std::vector<hsize_t> dims;
    std::vector<double> elementSize, offset;  // attributes, when given
    Vector3d<size_t> size;                    // x, y, z read
    const char* says;                         // or the refusal
  };
  const Case cases[] = {
      {{4, 3, 2}, {}, {}, {2, 3, 4}, nullptr},
      {{3, 2}, {}, {}, {2, 3, 1}, nullptr},
      {{1, 3, 2}, {}, {}, {2, 3, 1}, nullptr},
      // Three axes are (z, y, x) whatever their lengths: the writer stores an image one voxel
      // wide so.
      {{4, 3, 1}, {2, 0.5, 0.25}, {10, 20, 30}, {1, 3, 4}, nullptr},
      {{1, 4, 3, 2}, {9, 2, 0.5, 0.25}, {-1, 10, 20, 30}, {2, 3, 4}, nullptr},
      {{4, 3, 2, 1}, {2, 0.5, 0.25, 0}, {10, 20, 30, 1e300}, {2, 3, 4}, nullptr},
      {{4, 3, 2, 1}, {2, 0.5, 0.25}, {10, 20, 30}, {2, 3, 4}, nullptr},
      {{1, 1, 4, 3, 2}, {7, 7, 2, 0.5, 0.25}, {}, {2, 3, 4}, nullptr},
      {{4, 3, 2, 1, 1}, {2, 0.5, 0.25, 7, 7}, {}, {2, 3, 4}, nullptr},
      {{1, 4, 3, 2, 1}, {7, 2, 0.5, 0.25, 7}, {}, {2, 3, 4}, nullptr},
      {{1, 3, 2, 1}, {}, {}, {2, 3, 1}, nullptr},
      {{4, 3, 2, 3}, {}, {}, {}, "dataset has shape (4, 3, 2, 3); (z, y, x) or (y, x) expected"},
      {{2, 4, 3, 2}, {}, {}, {}, "dataset has shape (2, 4, 3, 2); (z, y, x) or (y, x) expected"},
      {{4, 1, 3, 2}, {}, {}, {}, "dataset has shape (4, 1, 3, 2); (z, y, x) or (y, x) expected"},
      {{1, 4, 3, 2, 2}, {}, {}, {}, "dataset has shape (1, 4, 3, 2, 2); (z, y, x) or (y, x) expected"},
  };
  TempDir dir;
  const std::string path = dir.file("axes.h5");
  for (const Case& c : cases) {
    std::string shape;
    for (hsize_t d : c.dims) shape += std::to_string(d) + " ";
    SCOPED_TRACE(shape + std::to_string(c.elementSize.size()) + " sizes");
    size_t n = 1;
    for (hsize_t d : c.dims) n *= size_t(d);
    std::vector<float> voxels(n);
    for (size_t i = 0; i < n; ++i) voxels[i] = float(i);
    {
      H5File f(path);
      Dataset(f.id, "image", H5T_IEEE_F32LE, c.dims, voxels.data(), H5T_NATIVE_FLOAT);
      if (!c.elementSize.empty()) FloatAttribute(f.id, "image", "element_size_um", c.elementSize, H5T_IEEE_F64LE);
      if (!c.offset.empty()) FloatAttribute(f.id, "image", "offset_um", c.offset, H5T_IEEE_F64LE);
    }
    if (c.says) {
      ExpectReadFails<float>(path, c.says);
      continue;
    }
    qubtest::WarningRecorder warnings;
    Image3d<float> img;
    EXPECT_NO_THROW(img.ReadImage(path.c_str()));
    EXPECT_EQ(img.GetSize(), c.size);
    EXPECT_TRUE(std::vector<float>(img.begin(), img.end()) == voxels);
    if (!c.elementSize.empty()) {
      EXPECT_EQ(img.GetResolution().GetRes(), Vector3d<float>(4.f, 2.f, 0.5f));
      EXPECT_TRUE(img.GetResolution().IsDefined());
    }
    if (!c.offset.empty()) {
      EXPECT_EQ(img.GetOffset(), Vector3d<float>(30.f, 20.f, 10.f));
    }
    EXPECT_TRUE(warnings.texts.empty());
  }
}

// Space never written holds the fill value, as the library (and h5py on it) reads it: a
// dataset not yet allocated, chunks missing from the index, however few of them were written.
TEST(FormatHdf5, SpaceNeverWrittenReadsAsTheFillValue) {
  struct Case {
    const char* what;
    std::vector<hsize_t> dims, chunk;  // no chunk: contiguous
    bool deflate;
    unsigned short fill;
    hsize_t first, slices;  // the slices written, each voxel its index times 7
  };
  const Case cases[] = {
      {"contiguous, never written", {2, 4, 5}, {}, false, 9, 0, 0},
      {"chunked and deflated, no chunk written", {2, 4, 5}, {1, 2, 5}, true, 7, 0, 0},
      {"chunked, the middle slice written", {3, 4, 5}, {1, 4, 5}, false, 300, 1, 1},
      {"chunked, one of 2000 chunks written", {2000, 64, 64}, {1, 64, 64}, false, 5, 0, 1},
      {"chunked, no fill value given", {2, 3, 4}, {2, 3, 4}, false, 0, 0, 0},
  };
  TempDir dir;
  formattest::Budget budget(64u << 20);
  const std::string path = dir.file("fill.h5");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t plane = size_t(c.dims[1] * c.dims[2]);
    {
      H5File f(path);
      const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
      if (!c.chunk.empty()) H5Pset_chunk(dcpl, 3, c.chunk.data());
      if (c.deflate) H5Pset_deflate(dcpl, 6);
      if (c.fill) H5Pset_fill_value(dcpl, H5T_NATIVE_USHORT, &c.fill);
      Dataset(f.id, "image", H5T_STD_U16LE, c.dims, nullptr, 0, dcpl);
      H5Pclose(dcpl);
      if (c.slices) {
        std::vector<unsigned short> v(c.slices * plane);
        for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<unsigned short>((c.first * plane + i) * 7);
        const hid_t d = H5Dopen2(f.id, "image", H5P_DEFAULT);
        const hid_t fileSpace = H5Dget_space(d);
        const hsize_t start[3] = {c.first, 0, 0}, count[3] = {c.slices, c.dims[1], c.dims[2]};
        H5Sselect_hyperslab(fileSpace, H5S_SELECT_SET, start, nullptr, count, nullptr);
        const hid_t memSpace = H5Screate_simple(3, count, nullptr);
        EXPECT_GE(H5Dwrite(d, H5T_NATIVE_USHORT, memSpace, fileSpace, H5P_DEFAULT, v.data()), 0);
        H5Sclose(memSpace);
        H5Sclose(fileSpace);
        H5Dclose(d);
      }
    }
    Image3d<unsigned short> img;
    ASSERT_NO_THROW(img.ReadImage(path.c_str()));
    ASSERT_EQ(img.GetSize(), Vector3d<size_t>(c.dims[2], c.dims[1], c.dims[0]));
    for (size_t i = 0; i < img.GetNumVoxels(); ++i) {
      const size_t z = i / plane;
      const bool written = z >= c.first && z < c.first + c.slices;
      ASSERT_EQ(img.GetVoxel(i), written ? static_cast<unsigned short>(i * 7) : c.fill) << i;
    }
  }
}

TEST(FormatHdf5, DatasetsThatAreNotImagesOrLieAboutTheirSizeAreRefused) {
  TempDir dir;
  formattest::Budget budget(64u << 20);
  const std::string path = dir.file("bad.h5");
  const MadeFile cases[] = {
      {"time axis longer than 1",
       [](hid_t f) {
         Dataset(f, "image", H5T_STD_U8LE, {2, 3, 4, 5}, std::vector<unsigned char>(120).data(), H5T_NATIVE_UINT8);
       },
       "dataset has shape (2, 3, 4, 5); (z, y, x) or (y, x) expected"},
      {"strings",
       [](hid_t f) {
         const hid_t t = H5Tcopy(H5T_C_S1);
         H5Tset_size(t, 4);
         Dataset(f, "image", t, {2, 2}, "abcdefghijklmnop", t);
         H5Tclose(t);
       },
       "dataset holds string data, not image voxels"},
      {"compound other than {r, i}",
       [](hid_t f) {
         const hid_t t = H5Tcreate(H5T_COMPOUND, 8);
         H5Tinsert(t, "re", 0, H5T_NATIVE_FLOAT);
         H5Tinsert(t, "im", 4, H5T_NATIVE_FLOAT);
         Dataset(f, "image", t, {2, 2}, std::vector<float>(8).data(), t);
         H5Tclose(t);
       },
       "compound data other than complex numbers {r, i}"},
      // 10^12 voxels never written: fill values, but more than memory holds.
      {"10^12 voxels without storage",
       [](hid_t f) {
         Dataset(f, "image", H5T_STD_U8LE, {10000, 10000, 10000}, nullptr, 0);
       },
       "more than the 64.0 MiB one image may take in memory"},
      {"chunked, claiming far more than stored",
       [](hid_t f) {
         const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
         const hsize_t chunk[3] = {1, 64, 64};
         H5Pset_chunk(dcpl, 3, chunk);
         Dataset(f, "image", H5T_STD_U16LE, {4000, 4000, 4000}, nullptr, 0, dcpl);
         H5Pclose(dcpl);
       },
       "claims 4000 x 4000 x 4000 voxels"},
      {"only a soft link named image",
       [](hid_t f) {
         Dataset(f, "hidden", H5T_STD_U8LE, {1}, std::vector<unsigned char>(1).data(), H5T_NATIVE_UINT8);
         H5Lcreate_soft("/hidden", f, "image", H5P_DEFAULT, H5P_DEFAULT);
       },
       "holds no dataset 'image'"},
  };
  for (const MadeFile& c : cases) {
    SCOPED_TRACE(c.what);
    {
      H5File f(path);
      c.make(f.id);
    }
    formattest::StderrWatch watch;
    ExpectReadFails<unsigned char>(path, c.says);
    EXPECT_EQ(watch.Text(), "");
  }
}

TEST(FormatHdf5, DamagedFilesAreRefusedQuietlyAndTheErrorHandlerIsRestored) {
  TempDir dir;
  formattest::Budget budget(64u << 20);
  Image3d<unsigned short> img;
  img.MakeRoom(64, 64, 4);
  for (size_t i = 0; i < img.GetNumVoxels(); ++i) img.SetVoxel(i, static_cast<unsigned short>(i));
  img.SaveImage(dir.file("good.h5").c_str());
  const Bytes good = qubtest::ReadBytes(dir.file("good.h5"));
  Bytes badSuperblock = good;
  for (size_t i = 8; i < 48; ++i) badSuperblock[i] ^= 0x5a;
  struct Case {
    const char* what;
    Bytes file;
    const char* says;
  };
  const Case cases[] = {
      {"empty file", {}, "is empty"},
      {"signature only", Bytes(good.begin(), good.begin() + 8), "not a readable HDF5 file"},
      {"damaged superblock", badSuperblock, "not a readable HDF5 file"},
      {"cut in the middle of the data", Bytes(good.begin(), good.begin() + long(good.size() / 2)), ""},
      {"last byte missing", Bytes(good.begin(), good.end() - 1), ""},
  };
  H5E_auto2_t before = nullptr;
  void* beforeData = nullptr;
  H5Eget_auto2(H5E_DEFAULT, &before, &beforeData);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file("bad.h5");
    qubtest::WriteBytes(path, c.file);
    formattest::StderrWatch watch;
    ExpectReadFails<unsigned short>(path, c.says);
    EXPECT_EQ(watch.Text(), "");
  }
  H5E_auto2_t after = nullptr;
  void* afterData = nullptr;
  H5Eget_auto2(H5E_DEFAULT, &after, &afterData);
  EXPECT_EQ(after, before);
  EXPECT_EQ(afterData, beforeData);
}

// Structures the library would follow or allocate on the file's word, each damaged in a file
// made with the library's defaults (symbol table groups, version 1 headers, a chunk B-tree).
TEST(FormatHdf5, DamagedStructuresAreRefusedBeforeTheLibraryWalksThem) {
  TempDir dir;
  formattest::Budget budget(64u << 20);
  const std::string path = dir.file("s.h5");
  {
    H5File f(path);
    const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
    const hsize_t chunk[3] = {1, 8, 8};
    H5Pset_chunk(dcpl, 3, chunk);
    Dataset(f.id, "image", H5T_STD_U8LE, {2, 8, 8}, std::vector<unsigned char>(128, 7).data(), H5T_NATIVE_UINT8, dcpl);
    H5Pclose(dcpl);
    FloatAttribute(f.id, "image", "element_size_um", {1.f, 2.f, 3.f});
  }
  const Bytes good = qubtest::ReadBytes(path);
  // Position of the first occurrence of text whose byte at offset 'at' is 'type' (-1: any).
  const auto find = [&good](const std::string& text, int at = 0, int type = -1) {
    for (size_t i = 0; i + text.size() <= good.size(); ++i)
      if (std::equal(text.begin(), text.end(), good.begin() + long(i)) && (type < 0 || good[i + size_t(at)] == type))
        return i;
    ADD_FAILURE() << "no " << text;
    return size_t(0);
  };
  const auto put = [](Bytes b, size_t at, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + size_t(i)] = static_cast<unsigned char>(v >> (8 * i));
    return b;
  };
  constexpr std::uint64_t k39TB = 39000000000000ull;
  struct Case {
    const char* what;
    Bytes file;
    const char* says;
  };
  const Case cases[] = {
      {"local heap without signature", put(good, find("HEAP"), 0x51414548, 4), "a local heap has no signature"},
      {"local heap of 39 TB", put(good, find("HEAP") + 8, k39TB, 8), "local heap data lies beyond the end of the file"},
      {"group node overfull", put(good, find("TREE", 4, 0) + 6, 0xffff, 2), "a B-tree node holds more entries"},
      {"member name outside the heap", put(good, find("SNOD") + 8, 0x7fffffff, 8),
       "a name lies outside the local heap"},
      {"chunk of 4 GiB", put(good, find("TREE", 4, 1) + 24, 0xffffffff, 4), "a dataset chunk is implausibly large"},
      // Name (16 bytes), float type (24, padded), then the dataspace's extent at its byte 8.
      {"attribute of 39 TB", put(good, find("element_size_um") + 16 + 24 + 8, k39TB / 4, 8),
       "an attribute's value is larger than its message"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qubtest::WriteBytes(path, c.file);
    formattest::StderrWatch watch;
    ExpectReadFails<unsigned char>(path, std::string("not a readable HDF5 file (") + c.says);
    EXPECT_EQ(watch.Text(), "");
  }
  qubtest::WriteBytes(path, good);
  Image3d<unsigned char> img;
  img.ReadImage(path.c_str());
  EXPECT_EQ(img.GetSize(), Vector3d<size_t>(8, 8, 2));
}

// What reading path says: "read" or the message of the refusal.
std::string ReadSays(const std::string& path) {
  try {
    Image3d<unsigned char> img(path.c_str(), nullptr, false);
  } catch (const qub::LibException& e) {
    return e.what();
  }
  return "read";
}

// What body returns in a child process, or how the child ended.
std::string InChild(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child < 0) return "no fork";
  if (child == 0) {
    ::close(fds[0]);
    const std::string said = body();
    const bool written = ::write(fds[1], said.data(), said.size()) == ssize_t(said.size());
    ::_exit(written ? 0 : 1);
  }
  ::close(fds[1]);
  std::string said;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) said.append(buf, size_t(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "ended with " + std::to_string(WEXITSTATUS(status));
  return said;
}

// What reading path says in a child process whose allocator fills freed and fresh blocks
// (as MALLOC_PERTURB_ does; under the sanitizers, their allocator does). A free of memory the
// library never set ends the child.
std::string RefusalWithPerturbedHeap(const std::string& path) {
  return InChild([&path] {
    ::mallopt(M_PERTURB, 65);
    return ReadSays(path);
  });
}

// What reading path says in a child, then what stays open and what the library prints as it
// closes down, as at the program's exit: "<says> | <identifiers open> | <printed>".
std::string ReadAndCloseDown(const std::string& path) {
  return InChild([&path] {
    formattest::StderrWatch watch;
    const std::string said = ReadSays(path);
    const ssize_t open = H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_ALL);
    H5close();
    return said + " | " + std::to_string(open) + " | " + watch.Text();
  });
}

// libhdf5 gathers the links of a group kept in its header into a table before it lists them;
// on a link it cannot decode it frees the entries not yet filled. The fuzzer's file has a root
// group of that kind whose second link is of type 9; the others are that link (and the external
// link after it) made undecodable in the other ways.
TEST(FormatHdf5, LinksTheLibraryCannotDecodeAreRefusedBeforeItListsThem) {
  TempDir dir;
  const Bytes found = qubtest::ReadBytes(std::string(QUB_FUZZ_CORPUS_DIR) + "/hdf5/crash-free-of-unfilled-link-table.h5");
  ASSERT_EQ(found.size(), 6955u);
  constexpr size_t kSoft = 0x4a0, kExternal = 0x4c0;  // version, flags, type, name length, name, value
  ASSERT_EQ(found[kSoft + 2], 9);
  ASSERT_EQ(std::string(found.begin() + kExternal + 4, found.begin() + kExternal + 7), "ext");
  const auto patched = [](Bytes b, size_t at, Bytes bytes) {
    std::copy(bytes.begin(), bytes.end(), b.begin() + long(at));
    return b;
  };
  const Bytes soft = patched(found, kSoft + 2, {1});  // the link a soft link, as it was made
  struct Case {
    const char* what;
    Bytes file;
    const char* says;  // after "not a readable HDF5 file ("; null: no such refusal
  };
  const Case cases[] = {
      {"as found: a link of type 9", found, "a link is of unknown type 9"},
      {"a flag bit no version defines", patched(soft, kSoft + 1, {0x28}), "a link has unknown flags"},
      // The message has room for the character set's byte (2) before the name's length.
      {"a character set of 2",
       patched(soft, kSoft, {1, 0x18, 1, 2, 5, 'i', 'm', 'a', 'g', 'e', 6, 0, '/', 'i', 'm', 'a', 'g', 'e'}),
       "a link name has an unknown character set"},
      {"a soft link to an empty path", patched(soft, kSoft + 9, {0, 0}), "a soft link has no target"},
      {"an external link of no bytes", patched(soft, kExternal + 7, {0, 0}), "an external link is damaged"},
      {"the link a soft link", soft, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file("links.h5");
    qubtest::WriteBytes(path, c.file);
    const std::string said = RefusalWithPerturbedHeap(path);
    const std::string refused = path + ": not a readable HDF5 file (";
    if (c.says) {
      EXPECT_EQ(said, refused + c.says + ")");
    } else {
      EXPECT_EQ(said.rfind(path + ": ", 0), 0u) << said;
      EXPECT_EQ(said.rfind(refused, 0), std::string::npos) << said;
    }
  }
}

// Links kept in a fractal heap: listed in name order, the library gathers them into a table
// first, and when one cannot be read (a damaged link, a block whose checksum fails) frees the
// entries not yet filled. Twenty image datasets and no /image: the first in name order is read.
TEST(FormatHdf5, LinksInDenseStorageAreListedWithoutTheLibrarysTable) {
  TempDir dir;
  const std::string path = dir.file("dense.h5");
  {
    const hid_t fapl = H5Pcreate(H5P_FILE_ACCESS);
    H5Pset_libver_bounds(fapl, H5F_LIBVER_LATEST, H5F_LIBVER_LATEST);
    const hid_t f = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, fapl);
    H5Pclose(fapl);
    for (int i = 19; i >= 0; --i) {
      const std::string name = (i < 10 ? "d0" : "d") + std::to_string(i);
      Dataset(f, name.c_str(), H5T_STD_U8LE, {2, 2}, Bytes(4, static_cast<unsigned char>(i)).data(), H5T_NATIVE_UINT8);
    }
    H5Fclose(f);
  }
  Bytes file = qubtest::ReadBytes(path);
  ASSERT_NE(std::search(file.begin(), file.end(), std::begin("FRHP"), std::end("FRHP") - 1), file.end());
  Image3d<unsigned char> img;
  img.ReadImage(path.c_str());
  EXPECT_EQ(img.GetDescription().at("dataset"), "d00");
  EXPECT_EQ(img.GetVoxel(0), 0);

  // A link's flags (after its version, before its name's length) given a bit no version defines.
  const std::string link = {1, 0, 3, 'd', '0', '5'};
  const auto at = std::search(file.begin(), file.end(), link.begin(), link.end());
  ASSERT_NE(at, file.end());
  at[1] = 0x20;
  qubtest::WriteBytes(path, file);
  EXPECT_EQ(RefusalWithPerturbedHeap(path).rfind(path + ": cannot list the datasets of the root group (", 0), 0u);
}

// A file of the latest format: every object header checksummed. "image" has attributes enough
// to need a continuation chunk; the twenty "dNN" links lie in a fractal heap, whose members the
// structure check knows only from the library's listing.
Bytes LatestFormatFile(const std::string& path, bool dense) {
  const hid_t fapl = H5Pcreate(H5P_FILE_ACCESS);
  H5Pset_libver_bounds(fapl, H5F_LIBVER_LATEST, H5F_LIBVER_LATEST);
  hid_t f = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, fapl);
  if (dense) {
    for (int i = 0; i < 20; ++i) {
      const std::string name = (i < 10 ? "d0" : "d") + std::to_string(i);
      Dataset(f, name.c_str(), H5T_STD_U8LE, {2, 2}, Bytes(4, static_cast<unsigned char>(i)).data(), H5T_NATIVE_UINT8);
    }
  } else {
    Dataset(f, "image", H5T_STD_U8LE, {2, 2}, Bytes(4, 1).data(), H5T_NATIVE_UINT8);
    H5Fclose(f);  // attributes added later no longer fit the header
    f = H5Fopen(path.c_str(), H5F_ACC_RDWR, fapl);
    for (const char* name : {"a1", "a2", "a3", "a4", "a5", "a6"}) FloatAttribute(f, "image", name, {1, 2, 3});
  }
  H5Pclose(fapl);
  H5Fclose(f);
  return qubtest::ReadBytes(path);
}

// Where the n-th block with signature sig starts.
size_t Nth(const Bytes& b, const char* sig, int n) {
  auto at = b.begin();
  for (int i = 0; i <= n; ++i) {
    at = std::search(i ? at + 1 : at, b.end(), sig, sig + 4);
    if (at == b.end()) {
      ADD_FAILURE() << "fewer than " << n + 1 << " " << sig;
      return 0;
    }
  }
  return size_t(at - b.begin());
}

// libhdf5 leaks the object header it was loading when its checksum fails, and then cannot close
// down at exit ("infinite loop closing library"). Each header the reader makes it load is checked
// first; every refusal (these and the replay corpus) leaves nothing open and the library closable.
TEST(FormatHdf5, RefusalsLeaveNothingOpenAndTheLibraryClosesCleanly) {
  TempDir dir;
  const std::string path = dir.file("sum.h5");
  const Bytes plain = LatestFormatFile(path, false);
  const Bytes dense = LatestFormatFile(path, true);
  ASSERT_EQ(ReadAndCloseDown(path), "read | 0 | ");
  const auto flipped = [](Bytes b, size_t at) {
    b[at] ^= 0x01;
    return b;
  };
  const std::string image = "image";
  const size_t rootName = size_t(std::search(plain.begin(), plain.end(), image.begin(), image.end()) - plain.begin());
  struct Case {
    const char* what;
    Bytes file;
    const char* says;
  };
  const Case cases[] = {
      {"a link name in the root group's header", flipped(plain, rootName), "an object header fails its checksum"},
      {"the dataset's header", flipped(plain, Nth(plain, "OHDR", 1) + 8), "an object header fails its checksum"},
      {"the dataset's continuation chunk", flipped(plain, Nth(plain, "OCHK", 0) + 8),
       "an object header continuation fails its checksum"},
      // The root header lists no member; d00 is the first in name order.
      {"a member of dense storage", flipped(dense, Nth(dense, "OHDR", 1) + 8), "an object header fails its checksum"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qubtest::WriteBytes(path, c.file);
    EXPECT_EQ(ReadAndCloseDown(path), path + ": not a readable HDF5 file (" + c.says + ") | 0 | ");
  }
  const std::string corpus = std::string(QUB_FUZZ_CORPUS_DIR) + "/hdf5";
  for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator(corpus)) {
    SCOPED_TRACE(e.path().filename().string());
    const std::string said = ReadAndCloseDown(e.path().string());
    EXPECT_EQ(said.substr(said.find(" | ")), " | 0 | ");
  }
}

// Structures of the latest format that libhdf5 trusts as it reads or closes, each damaged (with
// its checksum made good) as found by hand-made variants: a fixed array of chunks looked up past
// its end, a fractal heap the library cannot close (the file then stays open and crashes it at
// exit), and chunks never written that it would visit one by one. Read in a child, as the
// program would, through to the library's close-down.
TEST(FormatHdf5, StructuresTheLibraryTrustsAreCheckedFirst) {
  struct Case {
    const char* file;
    const char* says;
  };
  const Case cases[] = {
      {"crash-fixed-chunk-array-shorter-than-the-maximum-shape.h5",
       "not a readable HDF5 file (a chunk index holds fewer chunks than the dataset's shape needs)"},
      {"crash-at-exit-fractal-heap-naming-a-tree-outside-the-file.h5",
       "not a readable HDF5 file (a B-tree lies beyond the end of the file)"},
      {"crash-at-exit-fractal-heap-block-size-not-a-power-of-two.h5",
       "not a readable HDF5 file (a fractal heap's block sizes are damaged)"},
      {"timeout-chunks-never-written-far-beyond-the-file.h5",
       "dataset has 134217728 chunks never written, more than a file of 11.8 KiB can stand for"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = std::string(QUB_FUZZ_CORPUS_DIR) + "/hdf5/" + c.file;
    EXPECT_EQ(ReadAndCloseDown(path), path + ": " + c.says + " | 0 | ");
  }
}

// Datatypes that decode to something invalid, each with its checksum made good again, as found
// by hand-made variants: libhdf5 leaks what it had decoded and cannot close down at exit, or for
// an enumeration whose base type is wider than itself reads the values past the message (a crash;
// far wider, a hang). A committed datatype's header lies outside the root group's listing: it is
// checked where a dataset refers to it.
TEST(FormatHdf5, DamagedDatatypesAreRefusedNamingTheDamage) {
  struct Case {
    const char* file;
    const char* says;
  };
  const Case cases[] = {
      {"leak-at-exit-compound-members-overlap.h5", "a datatype is damaged (its members overlap)"},
      {"leak-at-exit-compound-member-outside-the-compound.h5",
       "an attribute's datatype is damaged (a member lies outside it)"},
      {"leak-at-exit-enumeration-of-no-values.h5", "an attribute's datatype is damaged (an enumeration of no values)"},
      {"crash-enum-base-type-wider-than-the-enumeration.h5",
       "an attribute's datatype is damaged (its base type differs from it)"},
      {"timeout-enum-base-type-far-wider-than-the-enumeration.h5",
       "an attribute's datatype is damaged (its base type differs from it)"},
      {"leak-at-exit-chunk-element-size-differs-from-the-datatype.h5",
       "a chunk layout and its datatype differ in element size"},
      {"leak-at-exit-committed-datatype-failing-its-checksum.h5", "an object header continuation fails its checksum"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = std::string(QUB_FUZZ_CORPUS_DIR) + "/hdf5/" + c.file;
    EXPECT_EQ(ReadAndCloseDown(path), path + ": not a readable HDF5 file (" + c.says + ") | 0 | ");
  }
}

// A chunk index that fails its checksum: libhdf5 reports the dataset's storage as 0 bytes, which
// is no reason a reader can act on. A fixed array (fixed shape) and an extensible array (one
// unlimited axis), each header with one byte changed.
TEST(FormatHdf5, ChunkIndexFailingItsChecksumIsNamed) {
  TempDir dir;
  const std::string path = dir.file("index.h5");
  for (const char* sig : {"FAHD", "EAHD"}) {
    SCOPED_TRACE(sig);
    {
      const hid_t fapl = H5Pcreate(H5P_FILE_ACCESS);
      H5Pset_libver_bounds(fapl, H5F_LIBVER_LATEST, H5F_LIBVER_LATEST);
      const hid_t f = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, fapl);
      const hsize_t dims[3] = {4, 4, 4}, chunk[3] = {1, 4, 4}, unlimited[3] = {H5S_UNLIMITED, 4, 4};
      const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
      H5Pset_chunk(dcpl, 3, chunk);
      const hid_t space = H5Screate_simple(3, dims, std::string(sig) == "EAHD" ? unlimited : nullptr);
      const hid_t d = H5Dcreate2(f, "image", H5T_STD_U8LE, space, H5P_DEFAULT, dcpl, H5P_DEFAULT);
      H5Dwrite(d, H5T_NATIVE_UINT8, H5S_ALL, H5S_ALL, H5P_DEFAULT, Bytes(64, 7).data());
      H5Dclose(d);
      H5Sclose(space);
      H5Pclose(dcpl);
      H5Fclose(f);
      H5Pclose(fapl);
    }
    Bytes file = qubtest::ReadBytes(path);
    ASSERT_EQ(ReadAndCloseDown(path), "read | 0 | ");
    file[Nth(file, sig, 0) + 6] ^= 0x01;
    qubtest::WriteBytes(path, file);
    const std::string said = ReadAndCloseDown(path);
    EXPECT_EQ(said.rfind(path + ": dataset's chunk index is damaged (", 0), 0u) << said;
    EXPECT_EQ(said.substr(said.find(" | ")), " | 0 | ");
  }
}

// The names opened in a folder since the watch began or last asked ("/" for the folder itself).
class OpenWatch {
 public:
  explicit OpenWatch(const std::vector<std::string>& dirs) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    for (const std::string& d : dirs) inotify_add_watch(m_fd, d.c_str(), IN_OPEN);
  }
  ~OpenWatch() { ::close(m_fd); }
  std::set<std::string> Opened() {
    std::set<std::string> names;
    alignas(inotify_event) char buf[4096];
    for (ssize_t n; (n = ::read(m_fd, buf, sizeof buf)) > 0;) {
      for (char* p = buf; p < buf + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        names.insert(e->len ? std::string(e->name) : "/");
        p += sizeof(inotify_event) + e->len;
      }
    }
    return names;
  }

 private:
  int m_fd;
};

extern "C" size_t PassThrough(unsigned, size_t, const unsigned[], size_t bytes, size_t*, void**) { return bytes; }

// Reading an image opens no file but the one read: data kept in other files (external storage,
// a virtual dataset, an external link) are refused unopened, and a filter the library lacks is
// refused without loading a plug-in from a folder the environment adds to its search.
TEST(FormatHdf5, DataInOtherFilesAndPlugInsAreNeitherOpenedNorLoaded) {
  TempDir dir;
  const std::string plugins = dir.file("plugins");
  std::filesystem::create_directory(plugins);
  Dl_info zlib{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&zlibVersion), &zlib), 0);
  std::filesystem::copy_file(zlib.dli_fname, plugins + "/libfilter.so");
  {
    H5File other(dir.file("other.h5"));
    Dataset(other.id, "image", H5T_STD_U8LE, {2, 2}, Bytes(4, 5).data(), H5T_NATIVE_UINT8);
  }
  constexpr H5Z_filter_t kFilter = 32123;
  const MadeFile cases[] = {
      {"external storage",
       [](hid_t f) {
         const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
         H5Pset_external(dcpl, "other.bin", 0, 4);
         Dataset(f, "image", H5T_STD_U8LE, {2, 2}, Bytes(4, 5).data(), H5T_NATIVE_UINT8, dcpl);
         H5Pclose(dcpl);
       },
       "dataset keeps its data in other files; not read"},
      {"a virtual dataset",
       [](hid_t f) {
         const hsize_t dims[2] = {2, 2};
         const hid_t space = H5Screate_simple(2, dims, nullptr);
         const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
         H5Pset_virtual(dcpl, space, "other.h5", "/image", space);
         Dataset(f, "image", H5T_STD_U8LE, {2, 2}, nullptr, 0, dcpl);
         H5Pclose(dcpl);
         H5Sclose(space);
       },
       "dataset layout 3 is not supported (virtual datasets are not read)"},
      {"an external link",
       [](hid_t f) { H5Lcreate_external("other.h5", "/image", f, "image", H5P_DEFAULT, H5P_DEFAULT); },
       "holds no dataset 'image' and no other 2D to 5D dataset in its root group"},
      {"a filter not built in",
       [](hid_t f) {
         const H5Z_class2_t filter = {H5Z_CLASS_T_VERS, kFilter, 1, 1, "test filter", nullptr, nullptr, PassThrough};
         H5Zregister(&filter);
         const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
         const hsize_t chunk[2] = {2, 2};
         H5Pset_chunk(dcpl, 2, chunk);
         H5Pset_filter(dcpl, kFilter, H5Z_FLAG_MANDATORY, 0, nullptr);
         Dataset(f, "image", H5T_STD_U8LE, {2, 2}, Bytes(4, 5).data(), H5T_NATIVE_UINT8, dcpl);
         H5Pclose(dcpl);
         H5Zunregister(kFilter);
       },
       "dataset is stored through filter 32123 ('test filter'), which this program does not have"},
  };
  ASSERT_GE(H5PLprepend(plugins.c_str()), 0);
  const std::string path = dir.file("read.h5");
  for (const MadeFile& c : cases) {
    SCOPED_TRACE(c.what);
    {
      const hid_t fapl = H5Pcreate(H5P_FILE_ACCESS);
      H5Pset_libver_bounds(fapl, H5F_LIBVER_LATEST, H5F_LIBVER_LATEST);
      const hid_t f = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, fapl);
      H5Pclose(fapl);
      c.make(f);
      H5Fclose(f);
    }
    OpenWatch watch({dir.path(), plugins});
    formattest::StderrWatch quiet;
    EXPECT_EQ(ReadSays(path), path + ": " + c.says);
    EXPECT_EQ(quiet.Text(), "");
    EXPECT_EQ(watch.Opened(), std::set<std::string>({"read.h5"}));
  }
  H5PLremove(0);
}

// The writer's file driver reads what the file holds and zeros past its end, in space the
// library has allocated but not yet written (as the library's own drivers do); a read past the
// allocated space is refused, never filled.
TEST(FormatHdf5, TheWritersDriverReadsZerosPastTheEndOfTheFile) {
  TempDir dir;
  const std::string path = dir.file("driver.bin");
  Bytes file(1000);
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<unsigned char>(i % 251 + 1);
  qubtest::WriteBytes(path, file);
  H5E_auto2_t printer = nullptr;
  void* printerData = nullptr;
  H5Eget_auto2(H5E_DEFAULT, &printer, &printerData);
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  {
    qub::detail::WriteFailureScope io;
    const hid_t fapl = H5Pcreate(H5P_FILE_ACCESS);
    ASSERT_GE(H5Pset_driver(fapl, qub::detail::LatchDriver(), nullptr), 0);
    H5FD_t* f = H5FDopen(path.c_str(), H5F_ACC_RDONLY, fapl, haddr_t(std::numeric_limits<off_t>::max()));
    H5Pclose(fapl);
    ASSERT_NE(f, nullptr);
    ASSERT_GE(H5FDset_eoa(f, H5FD_MEM_DRAW, 1500), 0);
    struct Case {
      const char* what;
      haddr_t at;
      size_t n, fromFile;
      bool refused;
    };
    const Case cases[] = {
        {"within the file", 100, 200, 200, false},
        {"across its end", 900, 300, 100, false},
        {"past its end", 1000, 200, 0, false},
        {"past the allocated space", 1400, 200, 0, true},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      Bytes out(c.n, 0xee);
      const herr_t r = H5FDread(f, H5FD_MEM_DRAW, H5P_DEFAULT, c.at, c.n, out.data());
      if (c.refused) {
        EXPECT_LT(r, 0);
        continue;
      }
      EXPECT_GE(r, 0);
      const auto fileEnd = out.begin() + std::ptrdiff_t(c.fromFile);
      EXPECT_TRUE(std::equal(out.begin(), fileEnd, file.begin() + std::ptrdiff_t(c.at)));
      EXPECT_TRUE(std::all_of(fileEnd, out.end(), [](unsigned char b) { return b == 0; }));
    }
    EXPECT_FALSE(io.failed());
    EXPECT_GE(H5FDclose(f), 0);
  }
  H5Eclear2(H5E_DEFAULT);
  H5Eset_auto2(H5E_DEFAULT, printer, printerData);
}

// A save that fails at the file-size limit, wherever the limit falls: in the superblock, in the
// voxels, or in the last metadata written as the file closes. The library must then still close
// down cleanly, as it does at the process's exit; a file it half closed crashed it there.
TEST(FormatHdf5, SavesFailingAtTheFileSizeLimitLeaveTheLibraryClosable) {
  TempDir dir;
  Image3d<unsigned short> img;
  img.MakeRoom(64, 64, 16);  // 128 KiB
  img.SetDescription({{"note", std::string(2000, 'n')}});
  const std::string whole = dir.file("whole.h5");
  img.SaveImage(whole.c_str());
  const rlim_t size = rlim_t(qubtest::ReadBytes(whole).size());
  for (const rlim_t limit : {rlim_t(0), rlim_t(4096), size / 2, size - 1}) {
    SCOPED_TRACE(limit);
    const std::string path = dir.file("cut.h5");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit low{limit, limit};
      ::setrlimit(RLIMIT_FSIZE, &low);
      std::string error;
      try {
        img.SaveImage(path.c_str());
      } catch (const qub::IOException& e) {
        error = e.what();
      }
      // 10: no error; 11: another message; 12: something of the file left open. A crash (or the
      // sanitizer's report of one): the library could not close down.
      const bool named = error.rfind(path + ": cannot ", 0) == 0 && error.find("(File too large)") != std::string::npos;
      const int code = error.empty() ? 10 : !named ? 11 : H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_ALL) != 0 ? 12 : 0;
      H5close();
      ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_EQ(dir.list(), std::vector<std::string>({"whole.h5"}));
  }
}

}  // namespace

#endif  // QUB_FORMAT_FIXTURES
