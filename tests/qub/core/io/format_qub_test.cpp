// The layer's own format, from bytes laid out by hand: the layout is a contract with files
// already on disk, so it is checked independently of the writer.
#include "io_test_util.h"

#include "io/backend.h"

#include <cmath>
#include <cstring>

namespace {

using pld::test::TempDir;
using qubtest::Bytes;
using qubtest::PutLE;

// Stores the float's bit pattern as a little-endian 32-bit word, so the header holds the exact
// value; the reads below compare with EXPECT_EQ, which needs the bits unchanged.
void PutF32(Bytes& b, size_t at, float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, 4);
  PutLE(b, at, u);
}

// A 2 x 2 x 1 16-bit image with a description, exactly as the format defines it.
Bytes HandMade() {
  // Escaped as the format stores it: a line break inside a value is backslash-n and a backslash is
  // doubled, so "multi" reads back as "one\ntwo" and "back" as a single backslash. The text is 27
  // bytes long.
  const std::string desc = "a=b\nmulti=one\\ntwo\nback=\\\\\n";
  // The description follows the 128-byte header, padded to a multiple of 64: the 27 bytes round up
  // to 64, so the voxels start at 192 and the buffer is 200 bytes, the last 8 for four 16-bit
  // voxels.
  const size_t dataOffset = 128 + (desc.size() + 63) / 64 * 64;
  Bytes b(dataOffset + 8, 0);
  const unsigned char magic[8] = {0x89, 'Q', 'U', 'B', '\r', '\n', 0x1a, '\n'};
  std::memcpy(b.data(), magic, 8);
  // Major version 1; EveryHeaderFieldIsChecked shows that 2 is refused.
  PutLE<std::uint16_t>(b, 8, 1);
  PutLE<std::uint16_t>(b, 10, 3);  // a later minor version still reads
  // Header size 128, then type code 3, which the bytes-per-voxel message below names 16-bit gray,
  // 2 bytes per voxel, and the three 64-bit sizes 2, 2 and 1.
  PutLE<std::uint32_t>(b, 12, 128);
  PutLE<std::uint32_t>(b, 16, 3);
  PutLE<std::uint32_t>(b, 20, 2);
  PutLE<std::uint64_t>(b, 24, 2);
  PutLE<std::uint64_t>(b, 32, 2);
  PutLE<std::uint64_t>(b, 40, 1);
  // Offset x, y, z, then resolution x, y, z, each a little-endian float.
  PutF32(b, 48, 1.5f);
  PutF32(b, 52, -2.25f);
  PutF32(b, 56, 0.001f);
  PutF32(b, 60, 2.5f);
  PutF32(b, 64, 2.5f);
  PutF32(b, 68, 0.3f);
  // Flags 1: the resolution is defined, as IsDefined checks below.
  PutLE<std::uint32_t>(b, 72, 1);
  PutLE<std::uint32_t>(b, 76, std::uint32_t(desc.size()));
  PutLE<std::uint64_t>(b, 80, dataOffset);
  PutLE<std::uint64_t>(b, 88, 8);
  // The checksum covers bytes 0 to 95, so every change to those bytes made by the tests is
  // followed by a new checksum.
  PutLE<std::uint32_t>(b, 96, qubtest::Crc32(b.data(), 96));
  std::memcpy(b.data() + 128, desc.data(), desc.size());
  // Voxel i is 0x0102 * (i + 1): 0x0102, 0x0204, 0x0306 and 0x0408, each stored low byte first.
  for (int i = 0; i < 4; ++i) PutLE<std::uint16_t>(b, dataOffset + 2 * i, std::uint16_t(0x0102 * (i + 1)));
  return b;
}

TEST(QubFormat, ReadsTheDefinedLayout) {
  TempDir dir;
  const std::string name = dir.file("hand.qub");
  qubtest::WriteBytes(name, HandMade());
  // Nothing but the content tells the reader what this file is.
  qub::Image3d<unsigned short> im(name.c_str(), nullptr, false, -1, nullptr, nullptr);
  ASSERT_EQ(im.GetSize(), qub::Vector3d<size_t>(2, 2, 1));
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(im.GetVoxel(i), 0x0102 * (i + 1));
  EXPECT_EQ(im.GetOffset(), qub::Vector3d<float>(1.5f, -2.25f, 0.001f));
  EXPECT_EQ(im.GetResolution().GetRes(), qub::Vector3d<float>(2.5f, 2.5f, 0.3f));
  EXPECT_TRUE(im.GetResolution().IsDefined());
  // The description comes back as keys and values with the escapes undone.
  EXPECT_EQ(im.GetDescription(), (qub::Description{{"a", "b"}, {"multi", "one\ntwo"}, {"back", "\\"}}));

  // The writer produces the same bytes for the same image (minor version aside).
  const std::string again = dir.file("again.qub");
  im.SaveImage(again.c_str());
  Bytes expected = HandMade(), written = qubtest::ReadBytes(again);
  // The writer puts minor version 0, so the expected copy takes 0 and its checksum is recomputed
  // over the changed header.
  PutLE<std::uint16_t>(expected, 10, 0);
  PutLE<std::uint32_t>(expected, 96, qubtest::Crc32(expected.data(), 96));
  // Description lines come out sorted by key.
  const std::string sorted = "a=b\nback=\\\\\nmulti=one\\ntwo\n";
  // The sorted text is the same 27 bytes long, so it replaces the description in place and the
  // data offset of 192 stays right.
  std::memset(expected.data() + 128, 0, sorted.size());
  std::memcpy(expected.data() + 128, sorted.data(), sorted.size());
  EXPECT_EQ(written, expected);
}

// The flags say whether the resolution is defined, and else which axes were given; saves from
// before that record say nothing of the axes, and their values tell what they can.
TEST(QubFormat, FlagsNameTheGivenAxes) {
  TempDir dir;
  using qub::Resolution;
  const struct {
    std::uint32_t flags;
    unsigned given;
    const char* what;
  } cases[] = {
      {1, Resolution::kAllAxes, "defined"},
      {2, 0, "none given"},
      {2 | Resolution::kZ << 2, Resolution::kZ, "z given"},
      {2 | (Resolution::kX | Resolution::kY) << 2, Resolution::kX | Resolution::kY, "x and y given"},
      {0, Resolution::kX | Resolution::kY, "an older save's, of values other than 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the valid file and changes only the flags word, with a new checksum,
    // so the flags alone decide what is read.
    Bytes b = HandMade();
    PutLE<std::uint32_t>(b, 72, c.flags);
    PutLE<std::uint32_t>(b, 96, qubtest::Crc32(b.data(), 96));
    const std::string name = dir.file("flags.qub");
    qubtest::WriteBytes(name, b);
    const qub::Image3d<unsigned short> im(name.c_str(), nullptr, false, -1, nullptr, nullptr);
    // The stored values come through whatever the flags say; only the given axes and definedness
    // depend on them.
    EXPECT_EQ(im.GetResolution().GetRes(), qub::Vector3d<float>(2.5f, 2.5f, 0.3f));
    EXPECT_EQ(im.GetResolution().GivenAxes(), c.given);
    // Written back as read, but for an older save's flags.
    const std::string again = dir.file("again.qub");
    im.SaveImage(again.c_str());
    const std::uint32_t written = qubtest::GetLE<std::uint32_t>(qubtest::ReadBytes(again), 72);
    // A flags word of 0 is written back in the newer form: the value 2 plus the given axes shifted
    // up by 2, so X | Y taken from the older save's values becomes 2 | (X | Y) << 2.
    EXPECT_EQ(written, c.flags ? c.flags : 2 | c.given << 2);
  }
}

TEST(QubFormat, EveryHeaderFieldIsChecked) {
  TempDir dir;
  struct Case {
    const char* what;
    void (*mutate)(Bytes&);
    bool fixCrc;
    const char* expected;
  };
  // Each mutation breaks one header field of the otherwise valid file; the expected text is the
  // part of the message that names that field.
  const Case cases[] = {
      {"magic", [](Bytes& b) { b[3] = 'X'; }, true, "bad signature"},
      {"major version", [](Bytes& b) { PutLE<std::uint16_t>(b, 8, 2); }, true, "version 2"},
      {"crc", [](Bytes& b) { b[30] ^= 1; }, false, "checksum"},
      {"header size", [](Bytes& b) { PutLE<std::uint32_t>(b, 12, 64); }, true, "header size 64"},
      {"type code", [](Bytes& b) { PutLE<std::uint32_t>(b, 16, 12); }, true, "voxel type code 12"},
      {"bytes per voxel", [](Bytes& b) { PutLE<std::uint32_t>(b, 20, 3); }, true,
       "bytes per voxel 3 does not match type 16-bit gray"},
      {"offset", [](Bytes& b) { PutF32(b, 52, NAN); }, true, "offset"},
      {"resolution", [](Bytes& b) { PutF32(b, 64, 0.f); }, true, "resolution"},
      {"flags", [](Bytes& b) { PutLE<std::uint32_t>(b, 72, 3); }, true, "flags 3"},
      {"axes without their flag", [](Bytes& b) { PutLE<std::uint32_t>(b, 72, 4); }, true, "flags 4"},
      {"an unknown flag", [](Bytes& b) { PutLE<std::uint32_t>(b, 72, 32); }, true, "flags 32"},
      {"description length", [](Bytes& b) { PutLE<std::uint32_t>(b, 76, 2u << 20); }, true, "description"},
      {"data offset", [](Bytes& b) { PutLE<std::uint64_t>(b, 80, 256); }, true, "data offset 256"},
      {"data length", [](Bytes& b) { PutLE<std::uint64_t>(b, 88, 6); }, true, "data length 6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b = HandMade();
    c.mutate(b);
    // Every case but the checksum one gets a new checksum after its mutation, so it is refused by
    // its own field's check; the checksum case flips a bit of the y size at byte 30 and keeps the
    // old checksum.
    if (c.fixCrc) PutLE<std::uint32_t>(b, 96, qubtest::Crc32(b.data(), 96));
    const std::string name = dir.file("bad.qub");
    qubtest::WriteBytes(name, b);
    // The type query is enough: each field checked here is in the header, read before any voxel.
    const std::string msg = qubtest::IOError([&] { qub::ReadImageType(name.c_str()); });
    // rfind from position 0 matches only at the start, so this holds when the message begins with
    // the file name and ": ".
    EXPECT_EQ(msg.rfind(name + ": ", 0), 0u) << msg;
    EXPECT_NE(msg.find(c.expected), std::string::npos) << msg;
  }
}

TEST(QubFormat, ReadsFromMemoryAndNormalisesBinaryVoxels) {
  Bytes b = HandMade();
  // Binary voxels of 1 byte and a data length of 4; the checksum is recomputed because these
  // fields lie in bytes 0 to 95.
  PutLE<std::uint32_t>(b, 16, qub::VT_BINARY);
  PutLE<std::uint32_t>(b, 20, 1);
  PutLE<std::uint64_t>(b, 88, 4);
  PutLE<std::uint32_t>(b, 96, qubtest::Crc32(b.data(), 96));
  b.resize(b.size() - 4);  // 4 one-byte voxels: 0x02, 0x01, 0x04, 0x02
  // Zeroing the first voxel leaves 0, 1, 4, 2; the reader turns each non-zero byte into 1, hence
  // 0, 1, 1, 1 below.
  b[b.size() - 4] = 0;
  // No file is written: the reader takes its bytes from data and size.
  qub::detail::Source src;
  src.name = "memory.qub";
  src.data = b.data();
  src.size = b.size();
  auto reader = qub::detail::OpenReader(src, qub::FF_AUTO);
  ASSERT_EQ(reader->Header().type, qub::VT_BINARY);
  unsigned char out[4];
  reader->ReadVoxels(out, 4);
  EXPECT_EQ(Bytes(out, out + 4), (Bytes{0, 1, 1, 1}));
}

}  // namespace
