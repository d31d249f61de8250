// Damaged and lying files: each is an IOException that names the file, never a crash, a hang
// or an allocation on the header's word.
#include "io_test_util.h"

#include "io/io_util.h"

#ifdef QUB_FORMAT_FIXTURES
#include "dicom_bytes.h"

#include <hdf5.h>
#endif

#include <functional>
#include <numeric>

namespace {

using pld::test::TempDir;
using qub::Image3d;
using qubtest::Bytes;
using qubtest::IOError;

Image3d<unsigned short> Stack() {
  Image3d<unsigned short> im;
  im.MakeRoom(6, 5, 4);
  std::iota(im.begin(), im.end(), static_cast<unsigned short>(100));
  return im;
}

struct BudgetGuard {
  explicit BudgetGuard(std::uint64_t b) { qub::detail::SetMemoryBudgetForTest(b); }
  ~BudgetGuard() { qub::detail::SetMemoryBudgetForTest(0); }
};

// Reading must fail with the file name at the start of the message; the type query must fail
// too unless the header itself is intact.
void ExpectUnreadable(const std::string& name, bool headerIntact, const std::string& expectedPart = "") {
  Image3d<unsigned short> im;
  const std::string msg = IOError([&] { im.ReadImage(name.c_str()); });
  EXPECT_EQ(msg.rfind(name + ": ", 0), 0u) << msg;
  if (!expectedPart.empty()) {
    EXPECT_NE(msg.find(expectedPart), std::string::npos) << msg;
  }
  EXPECT_EQ(im.GetNumVoxels(), 0u);
  if (!headerIntact) {
    const std::string t = IOError([&] { qub::ReadImageType(name.c_str()); });
    EXPECT_EQ(t.rfind(name + ": ", 0), 0u) << t;
  }
}

TEST(CorruptFiles, CutsAndGarbageInEveryFormat) {
  TempDir dir;
  const Image3d<unsigned short> im = Stack();
  struct Cut {
    const char* what;
    std::function<Bytes(const Bytes&)> mutate;
    bool headerIntact;
  };
  const Cut cuts[] = {
      {"empty", [](const Bytes&) { return Bytes(); }, false},
      {"header cut", [](const Bytes& b) { return Bytes(b.begin(), b.begin() + 6); }, false},
      {"mid-data cut", [](const Bytes& b) { return Bytes(b.begin(), b.end() - 200); }, true},
      {"last byte cut", [](const Bytes& b) { return Bytes(b.begin(), b.end() - 1); }, true},
      {"garbage",
       [](const Bytes& b) {
         Bytes g(b.size());
         for (size_t i = 0; i < g.size(); ++i) g[i] = static_cast<unsigned char>(i * 131 + 7);
         return g;
       },
       false},
  };
  for (const char* ext : {"tif", "ics", "qub"}) {
    const std::string good = dir.file(std::string("good.") + ext);
    im.SaveImage(good.c_str());
    const Bytes valid = qubtest::ReadBytes(good);
    for (const Cut& c : cuts) {
      SCOPED_TRACE(std::string(ext) + ": " + c.what);
      const std::string name = dir.file(std::string("bad.") + ext);
      qubtest::WriteBytes(name, c.mutate(valid));
      ExpectUnreadable(name, c.headerIntact);
    }
  }
}

TEST(CorruptFiles, QubOneByteLongIsRefused) {
  TempDir dir;
  const std::string name = dir.file("long.qub");
  Stack().SaveImage(name.c_str());
  Bytes b = qubtest::ReadBytes(name);
  b.push_back(0);
  qubtest::WriteBytes(name, b);
  ExpectUnreadable(name, true, "unexpected data after the voxels");
}

TEST(CorruptFiles, HeadersClaimingHugeSizes) {
  TempDir dir;
  const Image3d<unsigned short> im = Stack();
  {  // QUB: consistent size fields and a valid CRC, but no data behind them
    const std::string name = dir.file("huge.qub");
    im.SaveImage(name.c_str());
    Bytes b = qubtest::ReadBytes(name);
    qubtest::PutLE<std::uint64_t>(b, 24, 60000);
    qubtest::PutLE<std::uint64_t>(b, 32, 60000);
    qubtest::PutLE<std::uint64_t>(b, 40, 400);
    qubtest::PutLE<std::uint64_t>(b, 88, std::uint64_t(60000) * 60000 * 400 * 2);
    qubtest::PutLE<std::uint32_t>(b, 96, qubtest::Crc32(b.data(), 96));
    qubtest::WriteBytes(name, b);
    ExpectUnreadable(name, true, "60000 x 60000 x 400");
  }
  {  // QUB: sizes whose product overflows
    const std::string name = dir.file("overflow.qub");
    im.SaveImage(name.c_str());
    Bytes b = qubtest::ReadBytes(name);
    qubtest::PutLE<std::uint64_t>(b, 24, std::uint64_t(1) << 40);
    qubtest::PutLE<std::uint64_t>(b, 32, std::uint64_t(1) << 40);
    qubtest::PutLE<std::uint32_t>(b, 96, qubtest::Crc32(b.data(), 96));
    qubtest::WriteBytes(name, b);
    ExpectUnreadable(name, false, "more than can be addressed");
  }
  {  // ICS: a layout that lies about the sizes
    const std::string name = dir.file("huge.ics");
    im.SaveImage(name.c_str());
    Bytes b = qubtest::ReadBytes(name);
    std::string text(b.begin(), b.end());
    const std::string from = "sizes\t16\t6\t5\t4", to = "sizes\t16\t100000\t100000\t100000";
    ASSERT_NE(text.find(from), std::string::npos);
    text.replace(text.find(from), from.size(), to);
    qubtest::WriteBytes(name, text);
    ExpectUnreadable(name, true, "claims 100000 x 100000 x 100000 voxels");
  }
  {  // TIFF: a page of 60000 x 60000 in a few bytes
    qubtest::TinyPage p;
    p.w = p.h = 60000;
    p.bps = 16;
    p.data = Bytes(64, 1);
    p.stripCountOverride = 60000ll * 60000 * 2 % 0xffffffffll;
    const std::string name = dir.file("huge.tif");
    qubtest::WriteBytes(name, qubtest::MakeTiff({p}));
    ExpectUnreadable(name, true);
  }
}

TEST(CorruptFiles, TiffPageChecks) {
  TempDir dir;
  auto page = [](std::uint32_t w, std::uint32_t h, std::uint16_t bps) {
    qubtest::TinyPage p;
    p.w = w;
    p.h = h;
    p.bps = bps;
    p.data = Bytes(size_t(w) * h * bps / 8, 3);
    return p;
  };
  struct Case {
    const char* what;
    std::vector<qubtest::TinyPage> pages;
    const char* expected;
  };
  std::vector<Case> cases = {
      {"other height", {page(6, 5, 16), page(6, 5, 16), page(6, 4, 16)}, "page 3 is 6 x 4, page 1 is 6 x 5"},
      {"other depth", {page(6, 5, 16), page(6, 5, 8)}, "page 2"},
      {"strip past the end", {page(6, 5, 8)}, "beyond the end of the file"},
      {"short strip", {page(6, 5, 8)}, "is truncated"},
      {"no pixels", {page(0, 5, 8)}, ""},
  };
  cases[2].pages[0].stripOffsetOverride = 1000000;
  cases[3].pages[0].dataLast = true;  // the strip ends the file, one byte short
  cases[3].pages[0].data.pop_back();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = dir.file("pages.tif");
    qubtest::WriteBytes(name, qubtest::MakeTiff(c.pages));
    Image3d<unsigned short> im16;
    Image3d<unsigned char> im8;
    const std::string msg = IOError([&] {
      if (c.pages[0].bps == 16)
        im16.ReadImage(name.c_str());
      else
        im8.ReadImage(name.c_str());
    });
    EXPECT_EQ(msg.rfind(name + ": ", 0), 0u) << msg;
    EXPECT_NE(msg.find(c.expected), std::string::npos) << msg;
  }
}

TEST(CorruptFiles, TiffPageLoopEnds) {
  TempDir dir;
  qubtest::TinyPage p;
  p.w = 4;
  p.h = 3;
  p.data = Bytes(12, 9);
  Bytes b = qubtest::MakeTiff({p, p});
  // Point the second page's link back at the first page.
  const std::uint32_t first = qubtest::GetLE<std::uint32_t>(b, 4);
  const std::uint16_t n1 = qubtest::GetLE<std::uint16_t>(b, first);
  const std::uint32_t second = qubtest::GetLE<std::uint32_t>(b, first + 2 + 12 * n1);
  const std::uint16_t n2 = qubtest::GetLE<std::uint16_t>(b, second);
  qubtest::PutLE<std::uint32_t>(b, second + 2 + 12 * n2, first);
  const std::string name = dir.file("loop.tif");
  qubtest::WriteBytes(name, b);
  Image3d<unsigned char> im;
  try {
    im.ReadImage(name.c_str());
    EXPECT_EQ(im.GetSizeZ(), 2u);  // libtiff may also just stop at the repeated page
  } catch (const qub::IOException& e) {
    EXPECT_EQ(std::string(e.what()).rfind(name, 0), 0u);
  }
}

TEST(CorruptFiles, MemoryBudgetRefusesBeforeAllocating) {
  TempDir dir;
  const Image3d<unsigned short> im = Stack();  // 240 bytes of voxels
  BudgetGuard budget(200);
  for (const char* ext : {"tif", "ics", "qub"}) {
    SCOPED_TRACE(ext);
    const std::string name = dir.file(std::string("b.") + ext);
    im.SaveImage(name.c_str());
    ExpectUnreadable(name, true, "one image may take in memory");
  }
}

// Past the budget the pages are no longer checked, only counted: the message gives what the file
// holds, or what it holds at least when its page list breaks off.
TEST(CorruptFiles, TiffPageWalkStopsAtTheBudget) {
  TempDir dir;
  qubtest::TinyPage p;
  p.w = p.h = 10;
  p.data = Bytes(100, 5);
  std::vector<qubtest::TinyPage> pages(50, p);
  pages[30].stripOffsetOverride = 1 << 30;  // beyond the end of the file
  Bytes bytes = qubtest::MakeTiff(pages);
  const std::string name = dir.file("many.tif");
  BudgetGuard budget(1000);
  Image3d<unsigned char> im;
  qubtest::WriteBytes(name, bytes);
  EXPECT_EQ(IOError([&] { im.ReadImage(name.c_str()); }),
            name + ": claims 10 x 10 x 50 voxels (4.9 KiB), more than the 1000 bytes one image may take in memory");
  // The last page header links to a page beyond the end of the file.
  qubtest::PutLE(bytes, bytes.size() - 4, std::uint32_t(bytes.size() + 100));
  qubtest::WriteBytes(name, bytes);
  EXPECT_EQ(
      IOError([&] { im.ReadImage(name.c_str()); }),
      name + ": claims at least 10 x 10 x 50 voxels (4.9 KiB), more than the 1000 bytes one image may take in memory");
}

#ifdef QUB_FORMAT_FIXTURES
// Two sizes a message sets side by side that read alike rounded are given in bytes.
TEST(CorruptFiles, SizesThatRoundAlikeAreGivenInBytes) {
  TempDir dir;
  // TGA: an 8-bit colour-mapped 2 x 2 image whose map of 1000 entries of 24 bits needs 3018
  // bytes with the header; the file ends at 3000.
  Bytes tga(3000, 0);
  const unsigned char tgaHeader[18] = {0, 1, 1, 0, 0, 0xe8, 0x03, 24, 0, 0, 0, 0, 2, 0, 2, 0, 8, 0x20};
  std::copy(std::begin(tgaHeader), std::end(tgaHeader), tga.begin());

  // HDF5: two chunks of a dataset whose index says they hold the whole file and a byte more.
  const std::string h5 = dir.file("made.h5");
  {
    const hid_t f = H5Fcreate(h5.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    const hsize_t dims[3] = {2, 40, 40}, chunk[3] = {1, 40, 40};
    const hid_t space = H5Screate_simple(3, dims, nullptr);
    const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
    H5Pset_chunk(dcpl, 3, chunk);
    const hid_t d = H5Dcreate2(f, "image", H5T_STD_U8LE, space, H5P_DEFAULT, dcpl, H5P_DEFAULT);
    const Bytes voxels(3200, 3);
    H5Dwrite(d, H5T_NATIVE_UINT8, H5S_ALL, H5S_ALL, H5P_DEFAULT, voxels.data());
    H5Dclose(d);
    H5Pclose(dcpl);
    H5Sclose(space);
    H5Fclose(f);
  }
  Bytes hdf5 = qubtest::ReadBytes(h5);
  const std::uint64_t fileBytes = hdf5.size();
  size_t node = 0;
  while (node + 8 < hdf5.size() && !(std::equal(hdf5.begin() + long(node), hdf5.begin() + long(node) + 4, "TREE") &&
                                     hdf5[node + 4] == 1))
    ++node;
  ASSERT_LT(node + 8, hdf5.size()) << "no chunk index";
  // After the node's 24 bytes, each entry: a key of 40 bytes (its first 4 the chunk's size) and
  // the chunk's address; both chunks placed at the start of the file.
  qubtest::PutLE(hdf5, node + 24, std::uint32_t(fileBytes));
  qubtest::PutLE(hdf5, node + 24 + 40, std::uint64_t(0));
  qubtest::PutLE(hdf5, node + 24 + 48, std::uint32_t(1));
  qubtest::PutLE(hdf5, node + 24 + 48 + 40, std::uint64_t(0));

  // DICOM: 60 KiB of samples, the first of two Pixel Data elements (the one read) two bytes short.
  const Bytes dicom = dicomtest::DicomBytes("1.2.840.10008.1.2.1", false)
                          .Image(160, 192, 1, 1, 16, 16, "MONOCHROME2")
                          .Native("OW", Bytes(61438, 7))
                          .Native("OW", Bytes(61440, 7))
                          .File();
  struct Case {
    const char* file;
    Bytes bytes;
    std::string says;
  };
  const Case cases[] = {
      {"map.tga", tga, "TGA header and colour map need 3018 bytes; the file has 3000 bytes"},
      {"chunks.h5", hdf5,
       "dataset claims " + std::to_string(fileBytes + 1) + " bytes of storage in a file of " +
           std::to_string(fileBytes) + " bytes"},
      {"twice.dcm", dicom, "DICOM pixel data are cut short: 61440 bytes expected, 61438 bytes present"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string name = dir.file(c.file);
    qubtest::WriteBytes(name, c.bytes);
    Image3d<unsigned short> im;
    EXPECT_EQ(IOError([&] { im.ReadImage(name.c_str()); }), name + ": " + c.says);
  }
}
#endif  // QUB_FORMAT_FIXTURES

}  // namespace
