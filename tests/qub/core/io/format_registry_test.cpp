// Which backend reads or writes a file: content first, extension where content says nothing.
#include "io_test_util.h"

namespace {

using pld::test::TempDir;
using qubtest::Bytes;

// A 3 x 2 x 2 16-bit image whose voxels are 0, 1000, ..., 11000, all different, so a misplaced
// voxel shows in the comparisons.
qub::Image3d<unsigned short> Small() {
  qub::Image3d<unsigned short> im;
  im.MakeRoom(3, 2, 2);
  for (size_t i = 0; i < im.GetNumVoxels(); ++i) im.SetVoxel(i, static_cast<unsigned short>(i * 1000));
  return im;
}

// The first n bytes of the file, or all of them when it is shorter; the cast gives the iterator a
// signed offset.
std::string Prefix(const std::string& path, size_t n) {
  const Bytes b = qubtest::ReadBytes(path);
  return std::string(b.begin(), b.begin() + long(std::min(n, b.size())));
}

TEST(FormatRegistry, WritingFollowsTheExtensionCaseInsensitivelyOrTheFormatCode) {
  TempDir dir;
  const auto im = Small();
  im.SaveImage(dir.file("A.TIF").c_str());
  // "II*\0" is the little-endian TIFF signature; the length 4 is passed because the literal ends
  // in a zero byte that would otherwise cut the string.
  EXPECT_EQ(Prefix(dir.file("A.TIF"), 4), std::string("II*\0", 4));
  im.SaveImage(dir.file("b.Tiff").c_str());
  EXPECT_EQ(Prefix(dir.file("b.Tiff"), 4), std::string("II*\0", 4));
  im.SaveImage(dir.file("labels.tif").c_str(), qub::FF_QUB);  // code 8 wins over the name
  EXPECT_EQ(Prefix(dir.file("labels.tif"), 4), "\x89QUB");
  // The format code overrides the extension the other way as well: a .ics name still gets a TIFF
  // file.
  im.SaveImage(dir.file("stack.ics").c_str(), qub::FF_TIFF);
  EXPECT_EQ(Prefix(dir.file("stack.ics"), 4), std::string("II*\0", 4));
}

TEST(FormatRegistry, SignatureWinsOverExtension) {
  TempDir dir;
  const auto im = Small();
  im.SaveImage(dir.file("labels.tif").c_str(), qub::FF_QUB);
  im.SaveImage(dir.file("stack.ics").c_str(), qub::FF_TIFF);
  // Each file's name points to another format than its content; both reading back equal shows the
  // signature chose the reader.
  for (const char* name : {"labels.tif", "stack.ics"}) {
    SCOPED_TRACE(name);
    qub::Image3d<unsigned short> back(dir.file(name).c_str(), nullptr, false, -1, nullptr, nullptr);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), im.begin()));
  }
}

TEST(FormatRegistry, ContentWithoutSignature) {
  TempDir dir;
  // An ICS data file is raw voxels: here they even start like a TIFF file.
  const std::string header =
      "\t\nics_version\t1.0\nfilename\traw\nlayout\tparameters\t4\nlayout\torder\tbits\tx\ty\tz\n"
      "layout\tsizes\t8\t4\t1\t1\nrepresentation\tformat\tinteger\nrepresentation\tsign\tunsigned\n"
      "representation\tcompression\tuncompressed\nrepresentation\tbyte_order\t1\n";
  // The header names "raw" as its data file and declares 8-bit unsigned samples, 4 x 1 x 1.
  qubtest::WriteBytes(dir.file("raw.ics"), header);
  qubtest::WriteBytes(dir.file("raw.ids"), Bytes{'I', 'I', '*', 0});
  // The .ids data begins like a TIFF file yet reads as the 8-bit gray its ICS header declares, not
  // as TIFF.
  EXPECT_EQ(qub::ReadImageType(dir.file("raw.ids").c_str()), qub::VT_GRAY8);

  struct Case {
    std::string file;
    Bytes content;
    std::string expected;
  };
  const Case cases[] = {
      {"notes.txt", Bytes(200, 'a'), "not an image file this program reads (no known signature, extension '.txt')"},
      {"noext", Bytes(10, 0), "extension ''"},
      {"empty.tif", Bytes(), "is empty"},
      {"short.png", Bytes{0x89, 'P'}, "no known signature"},
  };
  // Every refusal begins with the file name; the expected text tells which refusal it is.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string name = dir.file(c.file);
    qubtest::WriteBytes(name, c.content);
    const std::string msg = qubtest::IOError([&] { qub::ReadImageType(name.c_str()); });
    EXPECT_EQ(msg.rfind(name + ": ", 0), 0u) << msg;
    EXPECT_NE(msg.find(c.expected), std::string::npos) << msg;
  }
  // Formats that may lack a signature are handed to their backend by extension.
  for (const char* ext : {"tga", "dcm", "h5"}) {
    SCOPED_TRACE(ext);
    const std::string name = dir.file(std::string("odd.") + ext);
    qubtest::WriteBytes(name, Bytes(200, 'a'));
    const std::string msg = qubtest::IOError([&] { qub::ReadImageType(name.c_str()); });
    // For these extensions the file goes to its backend even without a signature; whatever that
    // backend says, it is not the sniffing's refusal.
    EXPECT_EQ(msg.find("no known signature"), std::string::npos) << msg;
  }
}

TEST(FormatRegistry, ExplicitFormatCodesSkipSniffing) {
  TempDir dir;
  const std::string name = dir.file("x.tif");
  Small().SaveImage(name.c_str());
  // With FF_QUB a TIFF file goes to the QUB reader and is refused there instead of being handed to
  // the TIFF reader.
  EXPECT_NE(qubtest::IOError([&] { qub::ReadImageType(name.c_str(), qub::FF_QUB); }).find("not a QUB file"),
            std::string::npos);
  EXPECT_EQ(qub::ReadImageType(name.c_str(), qub::FF_TIFF), qub::VT_GRAY16);
  // A format code that no backend has is thrown as InternalException, not as an IOException about
  // the file.
  EXPECT_THROW(qub::ReadImageType(name.c_str(), 99), qub::InternalException);
}

}  // namespace
