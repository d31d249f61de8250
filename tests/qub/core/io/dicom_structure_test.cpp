// The walk over a DICOM file's elements, items and fragments, from hand-made bytes.
#include "io/dicom_structure.h"

#include <qub/exceptions.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using qub::detail::DicomStructure;
using ::testing::HasSubstr;

// Concatenates the parts in order.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Preamble, DICM and a meta group naming the transfer syntax (uid of even length).
Bytes Head(const std::string& uid) {
  // Tag (0002,0010), VR UI, a 16-bit little-endian length, then the uid; the length is held in one
  // byte, so uid must be shorter than 256.
  const Bytes syntax = Cat({{0x02, 0, 0x10, 0, 'U', 'I', static_cast<unsigned char>(uid.size()), 0}, Str(uid)});
  // The group length (0002,0000), UL of 4 bytes, counts only the syntax element that follows, so
  // the meta group ends exactly after it.
  return Cat({Bytes(128, 0),
              Str("DICM"),
              {0x02, 0, 0, 0, 'U', 'L', 4, 0, static_cast<unsigned char>(syntax.size()), 0, 0, 0},
              syntax});
}
// The trailing NUL pads the 19-character uid to an even 20 bytes.
const std::string kExplicit = std::string("1.2.840.10008.1.2.1") + '\0';
const std::string kBig = std::string("1.2.840.10008.1.2.2") + '\0';

// Rows 2 (explicit little endian), then other elements.
const Bytes kRows = {0x28, 0, 0x10, 0, 'U', 'S', 2, 0, 2, 0};

// src.data points into file, so a Walked must outlive every DicomStructure built on it, and file
// must not be resized. file is declared before src, so it is filled first.
struct Walked {
  Bytes file;
  Walked(Bytes b) : file(std::move(b)) {
    src.name = "t.dcm";
    src.data = file.data();
    src.size = file.size();
  }
  qub::detail::Source src;
};

// Returns the IOException message from walking, or from the optional after step, and "" when both
// pass. Other exception types propagate.
std::string Error(const Bytes& file, void (*after)(DicomStructure&) = nullptr) {
  Walked w(file);
  try {
    DicomStructure s("t.dcm", w.src, w.file.size());
    s.Run();
    if (after) after(s);
  } catch (const qub::IOException& e) {
    return e.what();
  }
  return "";
}

// Each file is broken in exactly one way, and the walk must throw an IOException naming that
// damage.
TEST(DicomStructure, DamagedStructuresAreRefusedBeforeGdcmSeesThem) {
  struct Case {
    const char* what;
    Bytes file;
    const char* says;
  };
  const Bytes head = Head(kExplicit);
  // Worked case: "pixel data cut short" declares OW length bytes 0,1,0,0, which is 256 little
  // endian, but only 2 bytes follow, giving the message's counts.
  const Case cases[] = {
      {"data set without meta group after DICM", Cat({Bytes(128, 0), Str("DICM"), kRows}), "no file meta information"},
      {"meta group longer than the file",
       Cat({Bytes(128, 0), Str("DICM"), {0x02, 0, 0, 0, 'U', 'L', 4, 0, 0xff, 0, 0, 0}}),
       "the file meta group is cut short"},
      {"meta element of unknown representation",
       Cat({Bytes(128, 0), Str("DICM"), {0x02, 0, 0x01, 0, 'Z', 'Z', 0, 0, 0, 0, 0, 0}}),
       "unknown value representation"},
      {"nothing after the meta group", head, "nothing follows the file meta information"},
      {"element past the end", Cat({head, {0x28, 0, 0x10, 0, 'U', 'S', 4, 0, 2, 0}}), "an element runs past the end"},
      {"no representation", Cat({head, {0x28, 0, 0x10, 0, 2, 0, 0, 0}}), "an element has no value representation"},
      {"undefined length on US", Cat({head, {0x28, 0, 0x10, 0, 'O', 'B', 0, 0, 0xff, 0xff, 0xff, 0xff}}),
       "value representation OB has an undefined length"},
      {"item delimiter at top level", Cat({head, {0xfe, 0xff, 0x0d, 0xe0, 0, 0, 0, 0}}),
       "an item delimiter is out of place"},
      {"sequence of something else",
       Cat({head, {0x08, 0, 0x15, 0x11, 'S', 'Q', 0, 0, 10, 0, 0, 0, 0x28, 0, 0x10, 0, 2, 0, 0, 0, 2, 0}}),
       "a sequence holds something other than items"},
      {"sequence without end", Cat({head, {0x08, 0, 0x15, 0x11, 'S', 'Q', 0, 0, 0xff, 0xff, 0xff, 0xff}}),
       "a sequence has no end"},
      {"pixel data cut short", Cat({head, kRows, {0xe0, 0x7f, 0x10, 0, 'O', 'W', 0, 0, 0, 1, 0, 0, 1, 2}}),
       "DICOM pixel data are cut short: 256 bytes declared, 2 bytes present"},
      {"fragments without delimiter",
       Cat({head, {0xe0, 0x7f, 0x10, 0, 'O', 'B', 0, 0, 0xff, 0xff, 0xff, 0xff, 0xfe, 0xff, 0, 0xe0, 0, 0, 0, 0}}),
       "an element is cut short"},
  };
  // Every message must start with the name given to DicomStructure.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string msg = Error(c.file);
    EXPECT_THAT(msg, ::testing::StartsWith("t.dcm: "));
    EXPECT_THAT(msg, HasSubstr(c.says));
  }
}

// Positions are byte offsets into the whole file, preamble included.
TEST(DicomStructure, RecordsWherePixelDataAndFragmentsLie) {
  {  // Native, big endian: lengths read high byte first.
    // The meta group stays little endian, but the data set is big endian. Rows has length 0,2 = 2,
    // and pixel data has length 0,0,0,4 = 4, so its value is the last 4 bytes.
    Walked w(Cat({Head(kBig), {0,    0x28, 0,   0x10, 'U', 'S', 0, 2, 0, 2, 0x7f, 0xe0, 0,
                               0x10, 'O',  'W', 0,    0,   0,   0, 0, 4, 1, 2,    3,    4}}));
    DicomStructure s("t.dcm", w.src, w.file.size());
    s.Run();
    EXPECT_EQ(s.pixelLength, 4u);
    EXPECT_EQ(s.pixelAt, w.file.size() - 4);
    EXPECT_EQ(std::string(s.pixelVr, 2), "OW");
  }
  {  // Encapsulated: offset table, two fragments, delimiter.
    // Pixel data of undefined length: an empty offset table item, an item of 2 bytes (7,7), an
    // item of 4 bytes (8,8,8,8), then the sequence delimiter.
    Walked w(Cat({Head(kExplicit), kRows, {0xe0, 0x7f, 0x10, 0,    'O',  'B',  0,    0,    0xff, 0xff, 0xff, 0xff, 0xfe,
                                           0xff, 0,    0xe0, 0,    0,    0,    0,    0xfe, 0xff, 0,    0xe0, 2,    0,
                                           0,    0,    7,    7,    0xfe, 0xff, 0,    0xe0, 4,    0,    0,    0,    8,
                                           8,    8,    8,    0xfe, 0xff, 0xdd, 0xe0, 0,    0,    0,    0}}));
    DicomStructure s("t.dcm", w.src, w.file.size());
    s.Run();
    // Counting back over the delimiter, 4 data bytes, an item header, 2 data bytes and another
    // item header reaches the offset table's value. FragmentList holds (value offset, length)
    // pairs, so the next values start at table + 8 and table + 8 + 2 + 8.
    const std::uint64_t table = w.file.size() - 8 - 4 - 8 - 2 - 8;  // back from the delimiter
    EXPECT_EQ(s.FragmentList(),
              (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{table, 0}, {table + 8, 2}, {table + 18, 4}}));
  }
  {  // Deflated: the meta group is walked, the compressed data set is not.
    // 22 characters, already even, so Head needs no pad.
    const std::string deflated = "1.2.840.10008.1.2.1.99";
    Walked w(Cat({Head(deflated), Bytes(10, 0xff)}));
    DicomStructure s("t.dcm", w.src, w.file.size());
    s.Run();
    EXPECT_EQ(s.deflatedAt, w.file.size() - 10);
    // 128 preamble + 4 for DICM + 8 for the tag, VR and length puts the group length value at 140.
    // The syntax element starts at 144 and spans 8 header bytes plus the uid.
    EXPECT_EQ(s.groupLengthAt, 140u);
    EXPECT_EQ(s.syntaxAt, 144u);
    EXPECT_EQ(s.syntaxEnd, 144u + 8 + deflated.size());
  }
}

// One frame of encapsulated 8-bit data whose only fragment is the given code stream start.
Bytes OneFrame(const Bytes& stream) {
  // Appends the two-byte end marker; an odd frame gets a zero inserted before that marker, keeping
  // the fragment length even.
  Bytes frame = Cat({stream, {0xff, 0xd9}});
  if (frame.size() % 2) frame.insert(frame.end() - 2, 0);
  // The fragment length is written as one byte, so frames must stay under 256 bytes.
  const auto n = static_cast<unsigned char>(frame.size());
  return Cat({Head(kExplicit),
              kRows,
              {0xe0, 0x7f, 0x10, 0, 'O', 'B', 0,    0,    0xff, 0xff, 0xff, 0xff, 0xfe, 0xff,
               0,    0xe0, 0,    0, 0,   0,   0xfe, 0xff, 0,    0xe0, n,    0,    0,    0},
              frame,
              {0xfe, 0xff, 0xdd, 0xe0, 0, 0, 0, 0}});
}

TEST(DicomStructure, FrameHeadersAreComparedWithTheDataSet) {
  // A JPEG 2000 SIZ of 64 x 48 at offset (0, 0), one 8-bit component.
  const Bytes j2k = {0xff, 0x4f, 0xff, 0x51, 0,  41, 0, 0, 0,  0, 0, 64, 0, 0, 0, 48, 0, 0, 0, 0, 0, 0, 0,
                     0,    0,    0,    0,    64, 0,  0, 0, 48, 0, 0, 0,  0, 0, 0, 0,  0, 0, 1, 7, 1, 1};
  // A JPEG frame header (FFCn) of one 8-bit component.
  auto sof = [](unsigned char marker, unsigned rows, unsigned columns) {
    // Start marker, then the given frame marker with segment length 11, precision 8, rows and
    // columns high byte first, and one component. With the end marker that is 17 bytes, padded to
    // 18.
    return Bytes{0xff, 0xd8, 0xff, marker, 0, 11, 8, static_cast<unsigned char>(rows >> 8),
                 static_cast<unsigned char>(rows), static_cast<unsigned char>(columns >> 8),
                 static_cast<unsigned char>(columns), 1, 1, 0x11, 0};
  };
  const Bytes jpeg = sof(0xc0, 48, 64);
  struct Case {
    const char* what;
    Bytes stream;
    unsigned rows, columns, bits;
    // A non-empty text only needs to appear within the message.
    const char* says;  // "" when consistent
    bool sequentialOnly = false;
  };
  // Lossless needs at least a bit per pixel: 18 bytes are 144 bits, so 1 x 144 passes and 1 x 145
  // fails.
  const Case cases[] = {
      {"JPEG 2000 as declared", j2k, 48, 64, 8, ""},
      {"JPEG 2000 of another size", j2k, 64, 64, 8, "a compressed frame is 64 x 48 with 1 components of 8 bits"},
      {"JPEG 2000 of more bits", j2k, 48, 64, 1, "the data set says 64 x 48 with 1 of 1"},
      {"JPEG 2000 whose header segment runs past the frame", Cat({j2k, {0xff, 0x52, 1, 0, 0, 0}}), 48, 64, 8,
       "no readable frame header"},
      {"JPEG 2000 whose header segments lie within the frame", Cat({j2k, {0xff, 0x52, 0, 4, 0, 0, 0xff, 0x90}}), 48,
       64, 8, ""},
      {"JPEG as declared", jpeg, 48, 64, 8, ""},
      {"JPEG of another size", jpeg, 48, 65, 8, "a compressed frame is 64 x 48"},
      {"no frame header", {0xff, 0xd8, 0xff, 0xda, 0, 2}, 48, 64, 8, "no readable frame header"},
      {"not a code stream", {1, 2, 3, 4}, 48, 64, 8, "the first fragment does not start a code stream"},
      // A sample of a lossless frame takes at least a bit; a block of a sequential one two.
      {"lossless JPEG of too few bytes", sof(0xc3, 48, 64), 48, 64, 8,
       "frame 1 of 1 holds 18 bytes, too few for 64 x 48 pixels"},
      {"lossless JPEG of just enough bytes", sof(0xc3, 1, 144), 1, 144, 8, ""},
      {"lossless JPEG of a byte too few", sof(0xc3, 1, 145), 1, 145, 8, "holds 18 bytes, too few for 145 x 1 pixels"},
      {"sequential JPEG of just enough bytes", sof(0xc1, 48, 768), 48, 768, 8, ""},
      {"sequential JPEG of too few bytes", sof(0xc0, 48, 769), 48, 769, 8, "holds 18 bytes, too few for 769 x 48"},
      {"progressive JPEG unbounded", sof(0xc2, 4800, 6400), 4800, 6400, 8, ""},
      {"progressive JPEG where only sequential may be", sof(0xc2, 48, 64), 48, 64, 8,
       "frame 1 of 1 is coded as FFC2; its transfer syntax holds sequential Huffman-coded frames (FFC0, FFC1) only",
       true},
      {"JPEG 2000 where only sequential may be", j2k, 48, 64, 8, "frame 1 of 1 is coded as JPEG 2000", true},
  };
  // Each case is walked as a single-frame file, then checked against the rows, columns and bits it
  // declares. A mismatch must surface as an IOException.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Walked w(OneFrame(c.stream));
    DicomStructure s("t.dcm", w.src, w.file.size());
    s.Run();
    std::string msg;
    try {
      s.CheckCodeStreams(1, c.rows, c.columns, 1, c.bits, c.sequentialOnly);
    } catch (const qub::IOException& e) {
      msg = e.what();
    }
    if (*c.says)
      EXPECT_THAT(msg, HasSubstr(c.says));
    else
      EXPECT_EQ(msg, "");
  }
}

// The 64-byte header holds a segment count (1) and the first segment's offset (64), both little
// endian.
TEST(DicomStructure, RunLengthSegmentsMustYieldExactlyOnePlane) {
  // A 64-byte header with one segment at 64, then the segment's packets for a 4-byte plane.
  auto frame = [](const Bytes& packets) {
    Bytes f(64, 0);
    f[0] = 1;
    f[4] = 64;
    return Cat({f, packets});
  };
  struct Case {
    const char* what;
    Bytes packets;
    const char* says;
  };
  // A count byte n below 128 copies n + 1 literal bytes, and a negative n repeats the next byte 1
  // - n times. So 3 gives 4 literals, -3 gives four 9s, 2 gives only 3, 4 gives 5, and 7 asks for
  // 8 bytes where 2 exist.
  const Case cases[] = {
      {"literal run of 4", {3, 1, 2, 3, 4}, ""},
      {"replicate 4", {static_cast<unsigned char>(-3), 9, 0x80, 0}, ""},
      {"one byte short", {2, 1, 2, 3, 0x80}, "a run-length segment ends early"},
      {"one byte too many", {4, 1, 2, 3, 4, 5}, "a run-length segment does not match the frame"},
      {"literal past the segment", {7, 1, 2}, "a run-length segment does not match the frame"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes f = frame(c.packets);
    // For example, 64 + 5 = 69 bytes becomes 70; 0x80 adds no output.
    if (f.size() % 2) f.push_back(0x80);  // a no-op packet as pad
    const auto n = static_cast<unsigned char>(f.size());
    Walked w(Cat({Head(kExplicit),
                  kRows,
                  {0xe0, 0x7f, 0x10, 0, 'O', 'B', 0,    0,    0xff, 0xff, 0xff, 0xff, 0xfe, 0xff,
                   0,    0xe0, 0,    0, 0,   0,   0xfe, 0xff, 0,    0xe0, n,    0,    0,    0},
                  f,
                  {0xfe, 0xff, 0xdd, 0xe0, 0, 0, 0, 0}}));
    DicomStructure s("t.dcm", w.src, w.file.size());
    s.Run();
    std::string msg;
    try {
      // The segment must decode to exactly the 4-byte plane these arguments describe, neither
      // shorter nor longer.
      s.CheckRunLength(1, 4, 1);
    } catch (const qub::IOException& e) {
      msg = e.what();
    }
    if (*c.says)
      EXPECT_THAT(msg, HasSubstr(c.says));
    else
      EXPECT_EQ(msg, "");
  }
}

}  // namespace
