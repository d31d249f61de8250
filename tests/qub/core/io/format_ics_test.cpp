// ICS files as other programs write them (headers made by hand): both versions, any
// dimension order, and headers that lie.
#include "io_test_util.h"

#include <cstring>
#include <sys/stat.h>

namespace {

using pld::test::TempDir;
using qubtest::Bytes;

// Describes a hand-made ICS file. The defaults give a 3 x 2 x 2 image of unsigned 16-bit voxels
// with x fastest, written as one version 2 file.
struct IcsLayout {
  int version = 2;
  // Dimension names in file order, the first varying fastest; Header puts the "bits" column in
  // front of them itself.
  std::vector<std::string> order{"x", "y", "z"};
  // One size per name in order; it must have the same length as order, because Header counts
  // parameters from order alone.
  std::vector<size_t> sizes{3, 2, 2};
  int bits = 16;
  std::string format = "integer", sign = "unsigned";
  // Whole lines with their trailing newline, placed after byte_order and before the version 2
  // "end" line.
  std::string extra;  // further header lines
};

// Builds the header text. The opening "\t\n" line declares tab as the field separator and newline
// as the line separator. The parameter count is order.size() + 1 because the first layout column
// is always bits. With the defaults it writes "layout parameters 4", "order bits x y z", "sizes 16
// 3 2 2" and byte_order "1 2".
std::string Header(const IcsLayout& s) {
  std::string h = "\t\nics_version\t" + std::string(s.version == 2 ? "2.0" : "1.0") + "\nfilename\thand\n";
  h += "layout\tparameters\t" + std::to_string(s.order.size() + 1) + "\nlayout\torder\tbits";
  for (const auto& o : s.order) h += "\t" + o;
  h += "\nlayout\tsizes\t" + std::to_string(s.bits);
  for (size_t n : s.sizes) h += "\t" + std::to_string(n);
  h += "\nlayout\tsignificant_bits\t" + std::to_string(s.bits) + "\nrepresentation\tformat\t" + s.format +
       "\nrepresentation\tsign\t" + s.sign + "\nrepresentation\tcompression\tuncompressed\nrepresentation\tbyte_order";
  // One byte_order entry per byte of a voxel, 1 to bits/8, so 8-bit layouts get a single "1".
  for (int i = 1; i <= s.bits / 8; ++i) h += "\t" + std::to_string(i);
  h += "\n" + s.extra;
  // Only version 2 ends the header with "end", since its voxel bytes follow in the same file;
  // version 1 keeps them in a separate .ids file.
  if (s.version == 2) h += "end\t\n";
  return h;
}

// Writes name.ics (and name.ids for version 1); returns the .ics path.
std::string WriteIcs(const TempDir& dir, const std::string& name, const IcsLayout& s, const Bytes& data) {
  const std::string ics = dir.file(name + ".ics");
  std::string h = Header(s);
  if (s.version == 2) {
    // The raw voxel bytes follow "end\t\n" directly, with no padding.
    h.append(data.begin(), data.end());
    qubtest::WriteBytes(ics, h);
  } else {
    qubtest::WriteBytes(ics, h);
    qubtest::WriteBytes(dir.file(name + ".ids"), data);
  }
  return ics;
}

template <class T>
Bytes AsBytes(const std::vector<T>& v) {
  // Copies the values in host byte order as the raw voxel bytes.
  Bytes b(v.size() * sizeof(T));
  std::memcpy(b.data(), v.data(), b.size());
  return b;
}

TEST(IcsFormat, VersionOneThroughEitherNameWithUnits) {
  TempDir dir;
  IcsLayout s;
  // Version 1 puts the data in v1.ids next to v1.ics, so both names are tried below.
  s.version = 1;
  s.sign = "signed";
  // Each parameter line has a first column for bits, then x, y and z. Traced: an x scale of 0.5 mm
  // is 500 µm per voxel, giving 0.002 per µm; y at 0.25 mm gives 0.004; z at 2 nm gives 500.
  // Origins of 1 mm, -2 mm and 0.5 nm give offsets of 1000, -2000 and 0.0005 µm.
  s.extra = "parameter\torigin\t0\t1\t-2\t0.5\nparameter\tscale\t1\t0.5\t0.25\t2\nparameter\tunits\tbits\tmm\tmm\tnm\n";
  std::vector<std::int16_t> v;
  // Values run from -6000 to 5000 in steps of 1000, so the negatives show that the signed
  // representation is honoured.
  for (int i = 0; i < 12; ++i) v.push_back(std::int16_t(i * 1000 - 6000));
  const std::string ics = WriteIcs(dir, "v1", s, AsBytes(v));
  // Opening either the header or the data file must find the same image.
  for (const std::string& name : {ics, dir.file("v1.ids")}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(qub::ReadImageType(name.c_str()), qub::VT_FLOAT);  // signed 16-bit opens as float
    qub::Image3d<float> im(name.c_str(), nullptr, false, -1, nullptr, nullptr);
    ASSERT_EQ(im.GetNumVoxels(), 12u);
    for (size_t i = 0; i < 12; ++i) EXPECT_EQ(im.GetVoxel(i), float(v[i]));
    EXPECT_EQ(im.GetResolution().GetRes(), qub::Vector3d<float>(0.002f, 0.004f, 500.f));
    EXPECT_TRUE(im.GetResolution().IsDefined());
    EXPECT_EQ(im.GetOffset(), qub::Vector3d<float>(1000.f, -2000.f, 0.0005f));
  }
}

TEST(IcsFormat, ScaleOfAnyValue) {
  TempDir dir;
  // Each case writes only the z scale, in nm, and checks what comes back.
  for (const qubtest::VoxelSizeCase& c : qubtest::kVoxelSizes) {
    SCOPED_TRACE(c.what);
    IcsLayout s;
    s.extra = "parameter\tscale\t1\t0.5\t0.5\t" + qubtest::NumberText(c.value) +
              "\nparameter\tunits\tbits\tmicrometer\tmicrometer\tnm\n";
    // 24 bytes: 3 x 2 x 2 voxels of 2 bytes.
    const std::string ics = WriteIcs(dir, "scale", s, Bytes(24, 0));
    qubtest::ExpectVoxelSizeRecord<unsigned short>(ics, c, 2, 1e-3, "z voxel size", " nm");
  }
}

TEST(IcsFormat, AnyDimensionOrderIsPlacedXFastest) {
  TempDir dir;
  {  // z fastest in the file
    IcsLayout s;
    // The first name varies fastest, so the bytes run z, then y, then x.
    s.order = {"z", "y", "x"};
    s.sizes = {2, 2, 3};
    std::vector<std::uint16_t> v;
    // x is outermost and z innermost, so z changes fastest as the file order demands; each value
    // 100x + 10y + z names its own position.
    for (int x = 0; x < 3; ++x)
      for (int y = 0; y < 2; ++y)
        for (int z = 0; z < 2; ++z) v.push_back(std::uint16_t(100 * x + 10 * y + z));
    const std::string name = WriteIcs(dir, "zyx", s, AsBytes(v));
    qub::Image3d<unsigned short> im(name.c_str(), nullptr, false, -1, nullptr, nullptr);
    ASSERT_EQ(im.GetSize(), qub::Vector3d<size_t>(3, 2, 2));
    // Read back in x-fastest order, each voxel must still hold its coordinates, e.g. (2,1,0) holds
    // 210.
    for (size_t z = 0; z < 2; ++z)
      for (size_t y = 0; y < 2; ++y)
        for (size_t x = 0; x < 3; ++x) EXPECT_EQ(im.GetVoxel(x, y, z), 100 * x + 10 * y + z);
  }
  {  // planar RGB: channel slowest
    IcsLayout s;
    // ch is slowest, so the file holds a whole red plane, then green, then blue.
    s.order = {"x", "y", "ch"};
    s.sizes = {2, 1, 3};
    s.bits = 8;
    // With 2 x 1 pixels the planes are {1,2}, {10,20} and {100,200}, so pixel 0 gathers 1, 10,
    // 100.
    const std::string name = WriteIcs(dir, "planar", s, {1, 2, 10, 20, 100, 200});
    EXPECT_EQ(qub::ReadImageType(name.c_str()), qub::VT_RGB8);
    qub::Image3d<qub::RGB_generic<unsigned char>> im(name.c_str(), nullptr, false, -1, nullptr, nullptr);
    ASSERT_EQ(im.GetSize(), qub::Vector3d<size_t>(2, 1, 1));
    EXPECT_EQ(im.GetVoxel(0), qub::RGB_generic<unsigned char>(1, 10, 100));
    EXPECT_EQ(im.GetVoxel(1), qub::RGB_generic<unsigned char>(2, 20, 200));
  }
}

TEST(IcsFormat, RefusedLayouts) {
  TempDir dir;
  struct Case {
    const char* what;
    IcsLayout layout;
    size_t dataBytes;
    const char* expected;
  };
  IcsLayout time;
  time.order = {"x", "y", "t"};
  time.sizes = {2, 2, 2};
  IcsLayout channels;
  channels.order = {"x", "y", "ch"};
  channels.sizes = {2, 2, 2};
  IcsLayout lying;
  // Each size fits its field, but the claimed data are far larger than the 4 bytes supplied.
  lying.sizes = {100000, 100000, 100000};
  IcsLayout tooMany;
  tooMany.order = {"x", "y", "z", "w"};
  tooMany.sizes = {2, 2, 2, 2};
  IcsLayout noSlices;
  noSlices.sizes = {1000000, 1000000, 0};
  IcsLayout noRows;
  // y is 0 while z is large; the message must name the zero axis.
  noRows.sizes = {5, 0, 3000000000};
  IcsLayout noTime;
  noTime.order = {"x", "y", "t"};
  noTime.sizes = {2, 2, 0};
  // The product of the sizes wraps a signed 64-bit stride, though each fits.
  IcsLayout wrapping;
  // 2^40 x 2^22 x 2 = 2^63 voxels of 1 byte.
  wrapping.sizes = {size_t(1) << 40, size_t(1) << 22, 2};
  wrapping.bits = 8;
  // Where the refusal is about the layout itself, dataBytes matches the claimed size: 16 = 2 x 2 x
  // 2 voxels of 2 bytes, and 32 for four axes. Only the cut case is one byte short, 23 of 24.
  const Case cases[] = {
      {"zero slices", noSlices, 4, "the image has no voxels (z size is 0)"},
      {"zero rows", noRows, 4, "the image has no voxels (y size is 0)"},
      {"zero time points", noTime, 4, "the image has no voxels (t size is 0)"},
      {"sizes wrap", wrapping, 4, "more voxels than can be addressed"},
      {"time axis", time, 16, "2 time points"},
      {"two channels", channels, 16, "2 channels"},
      {"lying sizes", lying, 4, "claims 100000 x 100000 x 100000 voxels"},
      {"four spatial axes", tooMany, 32, "more than three spatial dimensions"},
      {"data cut short", IcsLayout{}, 23, "claims 3 x 2 x 2 voxels (24 bytes) but holds 23 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases reuse bad.ics, overwritten each time, with every data byte set to 1.
    const std::string name = WriteIcs(dir, "bad", c.layout, Bytes(c.dataBytes, 1));
    qub::Image3d<unsigned short> im;
    const std::string msg = qubtest::IOError([&] { im.ReadImage(name.c_str()); });
    // rfind at position 0 checks that the message starts with the file name and ": ".
    EXPECT_EQ(msg.rfind(name + ": ", 0), 0u) << msg;
    EXPECT_NE(msg.find(c.expected), std::string::npos) << msg;
  }
}

TEST(IcsFormat, MalformedHeaderLinesNeverReachTheLibrary) {
  TempDir dir;
  const std::string start = "\t\nics_version\t2.0\nfilename\tx\n";
  struct Case {
    const char* what;
    std::string header;
    const char* expected;
  };
  // The zero-byte header is built with an explicit length of 12, so the '\0' and the "b\n" after
  // it stay in the string. The "sizes and order disagree" case gives four parameters, four order
  // names and only three sizes, so the counts must be compared before any size is used.
  const Case cases[] = {
      // 50 bytes: the library read this keyword's missing value through a null pointer.
      {"keyword without value at the end", start + "representation\ts_params",
       "keyword without a value in ICS header line 4"},
      {"keyword without value", start + "layout\tsizes\nend\t\n", "keyword without a value"},
      {"value of empty fields", start + "representation\ts_params\t\t", "keyword without a value"},
      {"value of blanks", start + "representation\ts_params\t \t\r\n", "keyword without a value"},
      {"sensor parameter without value", start + "sensor\tparameter\tPinholeRadius\n", "keyword without a value"},
      {"unknown category", start + "colour\tmap\tx\n", "unknown category 'colour'"},
      {"no separators", "ics_version\t2.0\n", "separator characters"},
      {"zero byte", start + std::string("history\ta\0b\n", 12), "zero byte in ICS header line 4"},
      {"line too long", start + "history\t" + std::string(1100, 'a') + "\n", "longer than 1022 bytes"},
      {"no layout", start + "end\t\n", "no layout parameters"},
      {"too many dimensions", start + "layout\tparameters\t40\n", "2 to 11 layout parameters expected"},
      {"sizes and order disagree",
       start + "layout\tparameters\t4\nlayout\torder\tbits\tx\ty\tz\nlayout\tsizes\t8\t2\t2\nend\t\n",
       "4 layout parameters but 3 sizes and 4 order names"},
      {"size not a count", start + "layout\tparameters\t3\nlayout\torder\tbits\tx\ty\nlayout\tsizes\t8\t2\t-2\nend\t\n",
       "layout size '-2' that is not a count"},
      {"odd bits", start + "layout\tparameters\t3\nlayout\torder\tbits\tx\ty\nlayout\tsizes\t12\t2\t2\nend\t\n",
       "12 bits per element"},
      {"product wraps",
       start +
           "layout\tparameters\t4\nlayout\torder\tbits\tx\ty\tz\nlayout\tsizes\t64\t4294967296\t4294967296\t2\nend\t\n",
       "cannot be addressed"},
  };
  // Each case writes only a header and no data, so reading must fail while parsing it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = dir.file("bad.ics");
    qubtest::WriteBytes(name, c.header);
    qub::Image3d<unsigned short> im;
    const std::string msg = qubtest::IOError([&] { im.ReadImage(name.c_str()); });
    EXPECT_EQ(msg.rfind(name + ": ", 0), 0u) << msg;
    EXPECT_NE(msg.find(c.expected), std::string::npos) << msg;
  }
}

TEST(IcsFormat, UnknownTypesAndMissingDataFiles) {
  TempDir dir;
  IcsLayout u32;
  u32.bits = 32;
  // 48 bytes = 12 voxels of 4 bytes.
  const std::string name = WriteIcs(dir, "u32", u32, Bytes(48, 0));
  // An unsigned 32-bit layout maps to no voxel type. It can still be described by name, and
  // reading it into any image reports that name.
  EXPECT_EQ(qub::ReadImageType(name.c_str()), qub::VT_UNKNOWN);
  EXPECT_EQ(qub::DescribeImageType(name.c_str()), "32-bit unsigned integer");
  qub::Image3d<int> im;
  EXPECT_NE(qubtest::IOError([&] { im.ReadImage(name.c_str()); }).find("32-bit unsigned integer"), std::string::npos);

  IcsLayout v1;
  v1.version = 1;
  // Removing the data file leaves only the version 1 header, so reading must report the data as
  // missing.
  const std::string orphan = WriteIcs(dir, "orphan", v1, Bytes(24, 0));
  std::remove(dir.file("orphan.ids").c_str());
  qub::Image3d<unsigned short> im16;
  EXPECT_NE(qubtest::IOError([&] { im16.ReadImage(orphan.c_str()); }).find("missing"), std::string::npos);
}

TEST(IcsFormat, OverlongPathsAreRefusedWithAReason) {
  TempDir dir;
  std::string path = dir.path();
  // Nests 60-character directories until the path is at least 560 characters long; the mkdir
  // results are not checked, and the save and read below decide.
  while (path.size() < 560) {
    path += "/" + std::string(60, 'd');
    mkdir(path.c_str(), 0700);
  }
  const std::string name = path + "/x.ics";
  qub::Image3d<unsigned char> im;
  im.MakeRoom(2, 2, 1);
  std::string msg = qubtest::IOError([&] { im.SaveImage(name.c_str()); });
  EXPECT_NE(msg.find("ICS allows at most"), std::string::npos) << msg;
  // A valid version 2 file is made by hand under the same long path, as a header plus 24 zero
  // bytes. Reading is therefore refused on the path alone, not on the content.
  qubtest::WriteBytes(name, Header(IcsLayout{}) + std::string(24, '\0'));
  msg = qubtest::IOError([&] { im.ReadImage(name.c_str()); });
  EXPECT_NE(msg.find("ICS allows at most"), std::string::npos) << msg;
}

}  // namespace

namespace {

// The header's filename line as written.
std::string FilenameLine(const std::string& path) {
  const Bytes b = qubtest::ReadBytes(path);
  const std::string text(b.begin(), b.end());
  const size_t at = text.find("\nfilename\t");
  // Returns the line from "filename" up to but not including its newline, or empty text when the
  // header has no such line.
  return at == std::string::npos ? "" : text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

// The header names the saved file itself (also when saved through a link), never the temporary
// it was written as; a name the header cannot hold is refused before anything is written.
TEST(IcsFormat, HeaderNamesTheSavedFile) {
  TempDir dir;
  qub::Image3d<unsigned char> im;
  im.MakeRoom(3, 2, 2);
  const std::string name = dir.file("my data.ics");
  // The name holds a space; the filename line must keep it and drop the .ics extension.
  im.SaveImage(name.c_str());
  EXPECT_EQ(FilenameLine(name), "filename\tmy data");
  qub::Image3d<unsigned char> back(name.c_str(), nullptr, false, -1, nullptr, nullptr);
  EXPECT_EQ(back.GetSize(), im.GetSize());
  // A relative link in the same directory, pointing at "my data.ics".
  ASSERT_EQ(::symlink("my data.ics", dir.file("link.ics").c_str()), 0);
  // After saving through the link, the header reached by the real name must still say "my data",
  // neither the link's name nor a temporary one.
  im.SaveImage(dir.file("link.ics").c_str());
  EXPECT_EQ(FilenameLine(name), "filename\tmy data");

  // A newline, carriage return or tab would clash with the header's line and field separators.
  for (const std::string bad : {"two\nlines.ics", "cr\r.ics", "tab\there.ics"}) {
    SCOPED_TRACE(bad);
    const std::string msg = qubtest::IOError([&] { im.SaveImage(dir.file(bad).c_str()); });
    EXPECT_EQ(msg.rfind(dir.file(bad) + ": ", 0), 0u) << msg;
    EXPECT_NE(msg.find("control character"), std::string::npos) << msg;
  }
  // Only the two names remain: no temporary files and nothing from the refused names.
  EXPECT_EQ(qubtest::Entries(dir), (std::set<std::string>{"link.ics", "my data.ics"}));
}

}  // namespace
