// What other programs see in the files the writers make: each file is opened with the format's
// own library (libtiff, libpng, the HDF5 C API) or, for ICS, read as header text, never with
// our readers, whose round trips cannot see a tag that both sides get wrong alike.
// Built when tests/qub/fuzz/CMakeLists.txt has given the test program the format libraries.
#ifdef QUB_FORMAT_FIXTURES
#include "format_test_support.h"

#include <qub/voxel_type.h>

#include <hdf5.h>
#include <png.h>
#include <tiffio.h>

#include <cmath>
#include <complex>
#include <csetjmp>
#include <cstring>
#include <sstream>

namespace {

using pld::test::TempDir;
using qub::Image3d;
using qub::RGB_generic;
using qub::Vector3d;

// Width and height of every written image. A bool row of 7 voxels packs into (7 + 7) / 8 = 1 byte
// in TIFF and PNG.
constexpr size_t kW = 7, kH = 5;

// Voxel value from its linear index alone, so each check can predict row 0 without reading the
// image back. For bool, row 0 (i = 0..6) is 0,1,0,0,1,0,0.
template <class T>
T Value(size_t i) {
  if constexpr (std::is_same_v<T, bool>) {
    return i % 3 == 1;
  } else if constexpr (std::is_integral_v<T>) {
    return formattest::Scrambled<T>(i + 1);  // voxel 0 holds the type's largest value
  } else if constexpr (std::is_floating_point_v<T>) {
    // Fractional values of both signs, so a float written as an integer would show. For example, i
    // = 2 gives -2.5 + 1/3 ≈ -2.1667.
    return T(i) * T(-1.25) + T(1) / T(3);
  } else if constexpr (std::is_same_v<T, std::complex<float>> || std::is_same_v<T, std::complex<double>>) {
    using C = typename T::value_type;
    // The imaginary part is the real part's value five voxels on, so swapped parts differ.
    return T(Value<C>(i), Value<C>(i + 5));
  } else {
    using C = decltype(T().red);
    // Each channel uses a different index shift (+1, +7, +2), so exchanged channels change the
    // bytes.
    return T(formattest::Scrambled<C>(i + 1), formattest::Scrambled<C>(i + 7), formattest::Scrambled<C>(i + 2));
  }
}

// What a writer was given: the voxels of row 0 of slice 0 as they lie in memory (bool as one
// byte per voxel), and the file it made.
struct Written {
  std::string path;
  // Exactly kW * sizeof(T) bytes, compared byte for byte with what each library reads.
  std::vector<unsigned char> row0;
  // When set, the TIFF and PNG checks repack row0 as bits, and the ICS check expects the
  // qub_voxel_type key.
  bool binary = false;
};

// 7 x 5 x slices voxels at 2.5 voxels per micrometre in x and y and 0.5 in z, from (1.5, -2.25, 1).
template <class T>
Written Save(const TempDir& dir, const char* ext, size_t slices) {
  const Vector3d<float> offset(1.5f, -2.25f, 1.f);
  const qub::Resolution res(Vector3d<float>(2.5f, 2.5f, 0.5f));
  Image3d<T> im(&offset, &res);
  im.MakeRoom(kW, kH, slices);
  for (size_t i = 0; i < im.GetNumVoxels(); ++i) im.SetVoxel(i, Value<T>(i));
  // Every check looks for this pair in the format's description text or attribute.
  im.SetDescription({{"note", "lab 4"}});
  Written w;
  w.path = dir.file(std::string("w.") + ext);
  im.SaveImage(w.path.c_str());
  // Row 0 is copied after SaveImage, from the same buffer the writer was given.
  const auto* first = reinterpret_cast<const unsigned char*>(im.GetFirstVoxelAddr());
  w.row0.assign(first, first + kW * sizeof(T));
  w.binary = std::is_same_v<T, bool>;
  return w;
}

// --- TIFF through libtiff ----------------------------------------------------------------------

std::string TiffLayout(TIFF* tif) {
  // Fields missing from the directory keep libtiff's defaults through TIFFGetFieldDefaulted. The
  // result reads like "min-is-black uint 16x1": photometric, sample format, bits x samples.
  std::uint16_t photo = 99, format = 0, bits = 0, samples = 0;
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photo)) return "no photometric";
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  const char* photoName = photo == PHOTOMETRIC_MINISWHITE   ? "min-is-white"
                          : photo == PHOTOMETRIC_MINISBLACK ? "min-is-black"
                          : photo == PHOTOMETRIC_RGB        ? "rgb"
                                                            : "other";
  const char* formatName = format == SAMPLEFORMAT_UINT            ? "uint"
                           : format == SAMPLEFORMAT_INT           ? "int"
                           : format == SAMPLEFORMAT_IEEEFP        ? "float"
                           : format == SAMPLEFORMAT_COMPLEXIEEEFP ? "complex"
                                                                  : "other";
  return std::string(photoName) + " " + formatName + " " + std::to_string(bits) + "x" + std::to_string(samples);
}

// Walks every page, checking the strip layout and calibration, then checks description and row 0
// on page 0. Returns the layout string for the table.
std::string CheckTiff(const Written& w) {
  TIFF* tif = TIFFOpen(w.path.c_str(), "r");
  if (!tif) {
    ADD_FAILURE() << "libtiff cannot open the file";
    return "";
  }
  const std::string layout = TiffLayout(tif);
  int pages = 0;
  // The stack's voxels are one run from the file header on, the page headers after them: readers
  // of the common description convention read it so.
  std::uint64_t nextStrip = 8;
  do {
    SCOPED_TRACE("page " + std::to_string(pages));
    // Every page must have the same layout as the first.
    EXPECT_EQ(TiffLayout(tif), layout);
    for (tstrile_t s = 0; s < TIFFNumberOfStrips(tif); ++s) {
      // Each strip must begin where the previous one ended. The first begins at 8, just past the
      // classic TIFF header.
      EXPECT_EQ(TIFFGetStrileOffset(tif, s), nextStrip) << "strip " << s;
      nextStrip += TIFFGetStrileByteCount(tif, s);
    }
    // This page's strips must all end before its directory, so directories follow the voxel data.
    EXPECT_LT(nextStrip, std::uint64_t(TIFFCurrentDirOffset(tif)));
    std::uint32_t width = 0, height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    EXPECT_EQ(width, kW);
    EXPECT_EQ(height, kH);
    std::uint16_t unit = 0;
    float xres = 0, yres = 0;
    EXPECT_TRUE(TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit));
    // No unit, with 2.5 per unit, matches the common description convention's way of storing
    // calibration.
    EXPECT_EQ(unit, RESUNIT_NONE);
    EXPECT_TRUE(TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres));
    EXPECT_TRUE(TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres));
    EXPECT_NEAR(xres, 2.5f, 1e-5f);
    EXPECT_NEAR(yres, 2.5f, 1e-5f);
    ++pages;
  } while (TIFFReadDirectory(tif));
  // One page per slice: Save3 writes 3.
  EXPECT_EQ(pages, 3);

  // Reading the directories moved libtiff to the last page. The description and row 0 are read
  // from page 0.
  TIFFSetDirectory(tif, 0);
  const char* text = nullptr;
  EXPECT_TRUE(TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &text));
  const std::string desc = text ? text : "";
  // The common convention's order, which its readers need: the marker line first, then the layout
  // keys (the origin in voxels); ours and the image's own after.
  EXPECT_EQ(desc.rfind("ImageJ=1.11a\nimages=3\nslices=3\nunit=micron\nspacing=2\n"
                       "xorigin=-3.75\nyorigin=5.625\nzorigin=-0.5\nqub_",
                       0),
            0u)
      << desc;
  // The image's own key is written with the qub keys, after the convention's keys.
  EXPECT_NE(desc.find("\nnote=lab 4\n"), std::string::npos) << desc;

  // Row 0 as libtiff hands it out: bool packed eight to a byte, the first voxel in the top bit.
  std::vector<unsigned char> row(size_t(TIFFScanlineSize(tif)));
  // TIFFReadScanline returns 1 on success.
  EXPECT_EQ(TIFFReadScanline(tif, row.data(), 0, 0), 1);
  std::vector<unsigned char> expected = w.row0;
  if (w.binary) {
    // Packs row0 into bits, with voxel x at bit 0x80 >> x. Row 0,1,0,0,1,0,0 sets 0x40 and 0x08,
    // giving the single byte 0x48.
    expected.assign((kW + 7) / 8, 0);
    for (size_t x = 0; x < kW; ++x)
      if (w.row0[x]) expected[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
  }
  EXPECT_EQ(row, expected);
  // Closes the handle before returning the layout.
  TIFFClose(tif);
  return layout;
}

// --- PNG through libpng ------------------------------------------------------------------------

struct PngFacts {
  // pHYs values are in pixels per unit; unit is -1 until libpng sets it.
  png_uint_32 width = 0, height = 0, physX = 0, physY = 0;
  int bitDepth = 0, colourType = -1, physUnit = -1;
  bool hasPhys = false;
  std::vector<unsigned char> row0;
};

// A frame without C++ objects: libpng leaves it by longjmp on an error.
bool ReadPngFacts(std::FILE* f, PngFacts* out) {
  // Error and warning callbacks are left null, so libpng's own handlers run and errors return
  // through setjmp.
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Reached both when setup fails and, with a nonzero setjmp value, when libpng aborts later; both
  // paths free the structs and report failure.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  png_get_IHDR(png, info, &out->width, &out->height, &out->bitDepth, &out->colourType, nullptr, nullptr, nullptr);
  out->hasPhys = png_get_pHYs(png, info, &out->physX, &out->physY, &out->physUnit) != 0;
  // PNG stores 16-bit samples most significant byte first, so swapping matches row0 on a
  // little-endian host.
  if (out->bitDepth == 16) png_set_swap(png);  // samples in host order, as in memory
  out->row0.resize(png_get_rowbytes(png, info));
  // Only the first row is read; the rest of the file is never decoded.
  png_read_row(png, out->row0.data(), nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// Returns colour type and bit depth, such as "gray 16", after checking size, calibration and row
// 0.
std::string CheckPng(const Written& w) {
  std::FILE* f = std::fopen(w.path.c_str(), "rb");
  PngFacts facts;
  // Short-circuiting skips libpng when fopen failed. The file is closed whatever the read's
  // outcome.
  const bool ok = f && ReadPngFacts(f, &facts);
  if (f) std::fclose(f);
  if (!ok) {
    ADD_FAILURE() << "libpng cannot read the file";
    return "";
  }
  EXPECT_EQ(facts.width, kW);
  EXPECT_EQ(facts.height, kH);
  EXPECT_TRUE(facts.hasPhys);
  EXPECT_EQ(facts.physUnit, PNG_RESOLUTION_METER);
  // 2.5 pixels per micrometre times 1,000,000 micrometres per metre.
  EXPECT_EQ(facts.physX, 2500000u);  // 2.5 pixels per micrometre
  EXPECT_EQ(facts.physY, 2500000u);
  std::vector<unsigned char> expected = w.row0;
  if (w.binary) {
    expected.assign((kW + 7) / 8, 0);
    for (size_t x = 0; x < kW; ++x)
      if (w.row0[x]) expected[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
  }
  EXPECT_EQ(facts.row0, expected);
  const char* colour = facts.colourType == PNG_COLOR_TYPE_GRAY  ? "gray"
                       : facts.colourType == PNG_COLOR_TYPE_RGB ? "rgb"
                                                                : "other";
  return std::string(colour) + " " + std::to_string(facts.bitDepth);
}

// --- HDF5 through its C API --------------------------------------------------------------------

// "u16le", "f32le", "{r:f32le,i:f32le}".
std::string TypeName(hid_t t) {
  // Recursive for compound members. Output includes each member's byte offset, as in
  // "{r@0:f32le,i@4:f32le}".
  const H5T_class_t cls = H5Tget_class(t);
  const std::string order = H5Tget_order(t) == H5T_ORDER_LE ? "le" : "be";
  const std::string bits = std::to_string(H5Tget_size(t) * 8);
  if (cls == H5T_INTEGER) return (H5Tget_sign(t) == H5T_SGN_2 ? "i" : "u") + bits + order;
  if (cls == H5T_FLOAT) return "f" + bits + order;
  if (cls == H5T_COMPOUND) {
    std::string out = "{";
    for (int i = 0; i < H5Tget_nmembers(t); ++i) {
      char* name = H5Tget_member_name(t, unsigned(i));
      const hid_t m = H5Tget_member_type(t, unsigned(i));
      out += std::string(i ? "," : "") + name + "@" + std::to_string(H5Tget_member_offset(t, unsigned(i))) + ":" +
             TypeName(m);
      H5Tclose(m);
      // Member names are allocated by HDF5 and freed with its own call.
      H5free_memory(name);
    }
    return out + "}";
  }
  return "class " + std::to_string(int(cls));
}

std::vector<float> FloatAttribute(hid_t obj, const char* name) {
  std::vector<float> v;
  // An absent attribute, or an error from H5Aexists, gives an empty vector.
  if (H5Aexists(obj, name) <= 0) return v;
  const hid_t a = H5Aopen(obj, name, H5P_DEFAULT);
  const hid_t space = H5Aget_space(a);
  v.resize(size_t(H5Sget_simple_extent_npoints(space)));
  // HDF5 converts the stored type to native float on read.
  H5Aread(a, H5T_NATIVE_FLOAT, v.data());
  H5Sclose(space);
  H5Aclose(a);
  return v;
}

std::string StringAttribute(hid_t obj, const char* name) {
  if (H5Aexists(obj, name) <= 0) return "";
  const hid_t a = H5Aopen(obj, name, H5P_DEFAULT);
  const hid_t t = H5Aget_type(a);
  // A buffer of the fixed string size. strlen then trims the trailing padding; a non-string
  // attribute is left all zeros and gives "".
  std::string s(H5Tget_size(t), '\0');
  if (H5Tget_class(t) == H5T_STRING) H5Aread(a, t, s.data());
  s.resize(std::strlen(s.c_str()));
  H5Tclose(t);
  H5Aclose(a);
  return s;
}

// Returns the dataset's type and shape, plus the qub_voxel_type tag when present. Also checks
// calibration attributes and row 0.
std::string CheckHdf5(const Written& w) {
  const hid_t file = H5Fopen(w.path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  const hid_t dset = file >= 0 ? H5Dopen2(file, "/image", H5P_DEFAULT) : -1;
  if (dset < 0) {
    ADD_FAILURE() << "no dataset /image";
    if (file >= 0) H5Fclose(file);
    return "";
  }
  const hid_t type = H5Dget_type(dset), space = H5Dget_space(dset);
  hsize_t dims[8] = {};
  // The shape is slowest first: "3x5x7" is z, y, x, and RGB adds a trailing x3.
  const int rank = H5Sget_simple_extent_dims(space, dims, nullptr);
  std::string shape;
  for (int i = 0; i < rank; ++i) shape += (i ? "x" : "") + std::to_string(dims[i]);
  std::string layout = TypeName(type) + " " + shape;
  if (H5Aexists(dset, "qub_voxel_type") > 0) layout += " " + StringAttribute(dset, "qub_voxel_type");

  // Spacing is the reciprocal of the resolution: 1 / 0.5 = 2 in z and 1 / 2.5 = 0.4 in x and y.
  // Offsets are in the same z, y, x order.
  EXPECT_EQ(FloatAttribute(dset, "element_size_um"), (std::vector<float>{2.f, 0.4f, 0.4f}));  // z, y, x
  EXPECT_EQ(FloatAttribute(dset, "offset_um"), (std::vector<float>{1.f, -2.25f, 1.5f}));
  EXPECT_NE(StringAttribute(dset, "qub_description").find("note=lab 4"), std::string::npos);

  // Row 0 in memory order through the file's own type converted to the native one.
  const hid_t native = H5Tget_native_type(type, H5T_DIR_ASCEND);
  // Rank 4 means a trailing channel axis of 3 samples per voxel. Complex types are one compound
  // sample.
  const size_t samples = rank == 4 ? 3 : 1;
  std::vector<unsigned char> all(size_t(H5Sget_simple_extent_npoints(space)) * H5Tget_size(native));
  EXPECT_GE(H5Dread(dset, native, H5S_ALL, H5S_ALL, H5P_DEFAULT, all.data()), 0);
  // With x fastest, the first kW * samples elements are row 0 of slice 0.
  std::vector<unsigned char> row(all.begin(), all.begin() + long(kW * samples * H5Tget_size(native)));
  EXPECT_EQ(row, w.row0);
  H5Tclose(native);
  H5Sclose(space);
  H5Tclose(type);
  H5Dclose(dset);
  H5Fclose(file);
  return layout;
}

// --- ICS header text ---------------------------------------------------------------------------

// The tab-separated header line whose first fields are key, without them ("" when absent).
std::string IcsLine(const std::string& header, const std::string& key) {
  // Key may span several fields, as in "layout\torder". The match requires a tab after it, so keys
  // that are prefixes of one another do not collide.
  std::istringstream in(header);
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, key.size() + 1, key + "\t") == 0) {
      // For example, "layout\torder\tbits\tx\ty\tz" gives "bits x y z".
      std::string rest = line.substr(key.size() + 1);
      for (char& c : rest)
        if (c == '\t') c = ' ';
      return rest;
    }
  return "";
}

std::string CheckIcs(const Written& w) {
  const qubtest::Bytes bytes = qubtest::ReadBytes(w.path);
  std::string text(bytes.begin(), bytes.end());
  // The header ends at the line that starts with "end" and a tab. The substring keeps the newline
  // before it, so IcsLine sees whole lines.
  const size_t end = text.find("\nend\t");
  EXPECT_NE(end, std::string::npos) << "no end of header";
  const std::string header = text.substr(0, end + 1);
  EXPECT_EQ(IcsLine(header, "ics_version"), "2.0");
  EXPECT_EQ(IcsLine(header, "representation\tcompression"), "uncompressed");
  const std::string order = IcsLine(header, "layout\torder");
  // An RGB image has a "ch" axis in its order.
  const bool rgb = order.find("ch") != std::string::npos;
  // Scales follow the order line: 1 for bits and for ch, 0.4 for x and y, and 2 for z.
  EXPECT_EQ(IcsLine(header, "parameter\tscale"),
            rgb ? "1.000000 1.000000 0.400000 0.400000 2.000000" : "1.000000 0.400000 0.400000 2.000000");
  EXPECT_NE(IcsLine(header, "parameter\tunits").find("micrometer micrometer micrometer"), std::string::npos)
      << IcsLine(header, "parameter\tunits");
  // Only bool needs the extra key, since it is written as 8-bit unsigned like gray8.
  EXPECT_EQ(header.find("qub_voxel_type") != std::string::npos, w.binary);
  EXPECT_NE(header.find("note"), std::string::npos);
  // For example, "integer unsigned bits x y z / 8 7 5 3".
  return IcsLine(header, "representation\tformat") + " " + IcsLine(header, "representation\tsign") + " " + order +
         " / " + IcsLine(header, "layout\tsizes");
}

// --- the table ---------------------------------------------------------------------------------

struct Case {
  const char* ext;
  // Takes the directory and extension and returns the written file with its row 0.
  Written (*save)(const TempDir&, const char*);
  const char* type;
  // Compared with the string that CheckTiff, CheckPng, CheckHdf5 or CheckIcs returns.
  const char* layout;  // as the format's own reader reports it
};

// Three slices give three TIFF pages and a z size of 3 elsewhere.
template <class T>
Written Save3(const TempDir& dir, const char* ext) {
  return Save<T>(dir, ext, 3);
}
template <class T>
Written Save1(const TempDir& dir, const char* ext) {  // PNG holds one plane
  return Save<T>(dir, ext, 1);
}

using RGB8 = RGB_generic<unsigned char>;
using RGB16 = RGB_generic<unsigned short>;
using CF = std::complex<float>;
using CD = std::complex<double>;

// One row per format and voxel type that format writes.
const Case kCases[] = {
    {"tif", Save3<bool>, "binary", "min-is-black uint 1x1"},
    {"tif", Save3<unsigned char>, "gray8", "min-is-black uint 8x1"},
    {"tif", Save3<unsigned short>, "gray16", "min-is-black uint 16x1"},
    {"tif", Save3<int>, "int32", "min-is-black int 32x1"},
    {"tif", Save3<float>, "float", "min-is-black float 32x1"},
    {"tif", Save3<double>, "double", "min-is-black float 64x1"},
    {"tif", Save3<std::uint64_t>, "uint64", "min-is-black uint 64x1"},
    {"tif", Save3<RGB8>, "rgb8", "rgb uint 8x3"},
    {"tif", Save3<RGB16>, "rgb16", "rgb uint 16x3"},
    {"tif", Save3<CF>, "complex float", "min-is-black complex 64x1"},
    {"tif", Save3<CD>, "complex double", "min-is-black complex 128x1"},

    {"png", Save1<bool>, "binary", "gray 1"},
    {"png", Save1<unsigned char>, "gray8", "gray 8"},
    {"png", Save1<unsigned short>, "gray16", "gray 16"},
    {"png", Save1<RGB8>, "rgb8", "rgb 8"},
    {"png", Save1<RGB16>, "rgb16", "rgb 16"},

    {"h5", Save3<bool>, "binary", "u8le 3x5x7 binary"},
    {"h5", Save3<unsigned char>, "gray8", "u8le 3x5x7 gray"},
    {"h5", Save3<unsigned short>, "gray16", "u16le 3x5x7 gray"},
    {"h5", Save3<int>, "int32", "i32le 3x5x7"},
    {"h5", Save3<float>, "float", "f32le 3x5x7"},
    {"h5", Save3<double>, "double", "f64le 3x5x7"},
    {"h5", Save3<std::uint64_t>, "uint64", "u64le 3x5x7"},
    {"h5", Save3<RGB8>, "rgb8", "u8le 3x5x7x3 rgb"},
    {"h5", Save3<RGB16>, "rgb16", "u16le 3x5x7x3 rgb"},
    {"h5", Save3<CF>, "complex float", "{r@0:f32le,i@4:f32le} 3x5x7"},
    {"h5", Save3<CD>, "complex double", "{r@0:f64le,i@8:f64le} 3x5x7"},

    {"ics", Save3<bool>, "binary", "integer unsigned bits x y z / 8 7 5 3"},
    {"ics", Save3<unsigned char>, "gray8", "integer unsigned bits x y z / 8 7 5 3"},
    {"ics", Save3<unsigned short>, "gray16", "integer unsigned bits x y z / 16 7 5 3"},
    {"ics", Save3<int>, "int32", "integer signed bits x y z / 32 7 5 3"},
    {"ics", Save3<float>, "float", "real signed bits x y z / 32 7 5 3"},
    {"ics", Save3<double>, "double", "real signed bits x y z / 64 7 5 3"},
    {"ics", Save3<std::uint64_t>, "uint64", "integer unsigned bits x y z / 64 7 5 3"},
    {"ics", Save3<RGB8>, "rgb8", "integer unsigned bits ch x y z / 8 3 7 5 3"},
    {"ics", Save3<RGB16>, "rgb16", "integer unsigned bits ch x y z / 16 3 7 5 3"},
    {"ics", Save3<CF>, "complex float", "complex signed bits x y z / 64 7 5 3"},
    {"ics", Save3<CD>, "complex double", "complex signed bits x y z / 128 7 5 3"},
};

TEST(WrittenFiles, OtherReadersSeeTheTypeLayoutAndCalibration) {
  TempDir dir;
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.ext) + " " + c.type);
    // Cases of one extension all write "w.<ext>" in the same directory, so each overwrites the
    // last before it is checked.
    const Written w = c.save(dir, c.ext);
    const std::string ext = c.ext;
    // Any extension other than tif, png or h5 is checked as ICS.
    const std::string layout = ext == "tif"   ? CheckTiff(w)
                               : ext == "png" ? CheckPng(w)
                               : ext == "h5"  ? CheckHdf5(w)
                                              : CheckIcs(w);
    EXPECT_EQ(layout, c.layout);
  }
}

}  // namespace

#endif  // QUB_FORMAT_FIXTURES
