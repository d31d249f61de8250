/*
 * Tests the histogram text file format and the rules for reading it back. A file has the type's
 * name, then "size first last" for the stretch from the first to the last non-empty bin, then the
 * centres of the end bins, then the counts of that stretch only. A file that Load refuses leaves
 * the histogram exactly as it was, and Save returns false when nothing could be written.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/histogram.h"
#include "test_files.h"

namespace {

using pld::Histogram;
using pldtest::ReadFile;
using pldtest::TempPath;
using pldtest::WriteFile;

TEST(HistogramFile, WritesTheNonEmptyStretchAndReadsItBack) {
  Histogram<unsigned char> h;
  h.Init(0, 255, 256);
  h[10] = 5;
  h[12] = 7;
  const std::string path = TempPath("h8.txt");
  ASSERT_TRUE(h.Save(path));
  // Counts are written only for bins 10..12, so bin 11's 0 appears between them; the centres line
  // holds the outer bin centres 0 and 255.
  EXPECT_EQ(ReadFile(path), "unsigned char\n256 10 12 \n0 255\n5 0 7 ");

  Histogram<unsigned char> back;
  ASSERT_TRUE(back.Load(path));
  ASSERT_EQ(back.size(), 256u);
  EXPECT_TRUE(back == h);
  for (size_t i = 0; i < 256; ++i) EXPECT_EQ(back[i], h[i]) << i;
}

TEST(HistogramFile, HeaderOfEachType) {
  Histogram<int> zeros;
  zeros.Init(-2, 1, 4);
  const std::string p1 = TempPath("zeros.txt");
  ASSERT_TRUE(zeros.Save(p1));
  // With no non-empty bin the stretch is the last bin alone, 3..3, and its one count 0 is written.
  EXPECT_EQ(ReadFile(p1), "int\n4 3 3 \n-2 1\n0 ");

  Histogram<float> f;
  f.Init(0.125f, 1234567.f, 3);
  f[1] = 2;
  const std::string p2 = TempPath("float.txt");
  ASSERT_TRUE(f.Save(p2));
  // Float centres are printed with six significant digits, so 1234567 is written as 1.23457e+06.
  EXPECT_EQ(ReadFile(p2), "float\n3 1 1 \n0.125 1.23457e+06\n2 ");

  Histogram<unsigned short> u;
  u.Init(0, 65535, 65536);
  // A count above 32 bits must survive a save and load unchanged.
  u[65535] = 1234567890123456789ull;
  const std::string p3 = TempPath("u16.txt");
  ASSERT_TRUE(u.Save(p3));
  Histogram<unsigned short> back;
  ASSERT_TRUE(back.Load(p3));
  EXPECT_EQ(back[65535], 1234567890123456789ull);
  EXPECT_EQ(back.GetRightCenter(), 65535);
}

TEST(HistogramFile, CountsMayBreakAcrossLines) {
  const std::string path = TempPath("split.txt");
  // The line breaks inside the counts, a CRLF and an LF, are dropped, so "12" and "34" join into
  // the single count 1234.
  WriteFile(path, "unsigned char\n4 0 1 \n0 3\r\n12\n34 5 ");
  Histogram<unsigned char> h;
  ASSERT_TRUE(h.Load(path));
  EXPECT_EQ(h[0], 1234u);
  EXPECT_EQ(h[1], 5u);
  EXPECT_EQ(h.GetBinCenter(3), 3);
}

// A refused file leaves the histogram exactly as it was.
TEST(HistogramFile, RefusesBadFilesAndKeepsTheHistogram) {
  struct Case {
    const char* what;
    const char* content;
  };
  const Case cases[] = {
      {"other type", "float\n4 0 0 \n0 3\n1 "},
      {"20 digits", "unsigned char\n4 0 0 \n0 3\n12345678901234567890 "},
      {"letter in a count", "unsigned char\n4 0 1 \n0 3\n12 3x "},
      {"too few counts", "unsigned char\n4 0 3 \n0 3\n1 2 "},
      {"empty count", "unsigned char\n4 0 1 \n0 3\n1  2 "},
      {"first beyond size", "unsigned char\n4 4 4 \n0 3\n1 "},
      {"last beyond size", "unsigned char\n4 0 9 \n0 3\n1 1 1 1 1 1 1 1 1 1 "},
      {"first above last", "unsigned char\n4 2 1 \n0 3\n1 "},
      {"no bins", "unsigned char\n0 0 0 \n0 3\n1 "},
      {"huge size", "unsigned char\n99999999999 0 0 \n0 3\n1 "},
      {"centre out of type", "unsigned char\n4 0 0 \n0 300\n1 "},
      {"missing centres", "unsigned char\n4 0 0 \n"},
      {"empty file", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = TempPath("bad.txt");
    WriteFile(path, c.content);
    Histogram<unsigned char> h;
    // A known state, 10 bins over 0..9 with 42 in bin 2, so each check can tell whether a refused
    // Load changed anything.
    h.Init(0, 9, 10);
    h[2] = 42;
    EXPECT_FALSE(h.Load(path));
    ASSERT_EQ(h.size(), 10u);
    EXPECT_EQ(h.GetRightCenter(), 9);
    EXPECT_EQ(h[2], 42u);
    EXPECT_EQ(h.GetSum(), 42u);
  }
  Histogram<unsigned char> h;
  EXPECT_FALSE(h.Load(TempPath("missing.txt")));
}

TEST(HistogramFile, SaveReportsFailedWrites) {
  Histogram<unsigned char> h;
  h.Init(0, 255, 256);
  h[3] = 1;
  EXPECT_FALSE(h.Save(TempPath("no/such/dir/h.txt")));
  // Opening /dev/full succeeds but every write to it fails, so Save must check the writes as well
  // as the open.
  EXPECT_FALSE(h.Save("/dev/full"));  // opens, but nothing can be written
  Histogram<unsigned char> empty;
  // A histogram that was never initialised has no bins to write, and Save refuses it.
  EXPECT_FALSE(empty.Save(TempPath("empty.txt")));
}

}  // namespace
