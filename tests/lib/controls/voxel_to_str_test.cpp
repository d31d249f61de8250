/*
 * Tests for VoxelToStr on integer, float, RGB and complex voxels, and for
 * SavewxString/LoadwxString, which write and read blank-separated words with optional quotes.
 */
#include "controls/voxel_to_str.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using pld::VoxelToStr;

TEST(VoxelToStr, FormatsOfEveryType) {
  using RGB8 = qub::RGB_generic<unsigned char>;
  using RGB16 = qub::RGB_generic<unsigned short>;
  struct Case {
    const char* what;
    wxString text, expected;
  };
  const std::complex<float> cf(1.5f, -2.f);
  const std::complex<double> cd(1.5, -2.0);
  // The complex modes follow from 1.5 - 2i: mode 2 adds the phase atan2(-2, 1.5) = -0.927295, and
  // mode 3 adds the amplitude sqrt(1.5^2 + 2^2) = 2.5. Modes 0, 1 and 9 leave a blank second line.
  // The float parts print with six decimals, the double parts shorter.
  const Case cases[] = {
      {"u8", VoxelToStr<unsigned char>(7), "7"},
      {"u16", VoxelToStr<unsigned short>(65535), "65535"},
      {"int", VoxelToStr<int>(-12), "-12"},
      {"float", VoxelToStr<float>(0.1f), "0.1"},
      {"small float", VoxelToStr<float>(1e-05f), "1e-05"},
      {"rgb8", VoxelToStr<RGB8>(RGB8(1, 22, 255)), "  1  22 255"},
      {"rgb16", VoxelToStr<RGB16>(RGB16(1000, 2, 65535)), "1000   2 65535"},
      {"complex float, real part", VoxelToStr<float>(cf, 0), "1.500000 + -2.000000i\n "},
      {"complex float, imaginary part", VoxelToStr<float>(cf, 1), "1.500000 + -2.000000i\n "},
      {"complex float, phase", VoxelToStr<float>(cf, 2), "1.500000 + -2.000000i\nPhase: -0.927295 rad"},
      {"complex float, amplitude", VoxelToStr<float>(cf, 3), "1.500000 + -2.000000i\nAmplitude: 2.500000"},
      {"complex float, other mode", VoxelToStr<float>(cf, 9), "1.500000 + -2.000000i\n "},
      {"complex double, phase", VoxelToStr<double>(cd, 2), "1.5 +  -2i\nPhase: -0.927295 rad"},
      {"complex double, amplitude", VoxelToStr<double>(cd, 3), "1.5 +  -2i\nAmplitude: 2.5"},
      {"complex double, real part", VoxelToStr<double>(cd, 0), "1.5 +  -2i\n "},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, c.expected) << c.what;
}

TEST(StringStreaming, WordsWithAndWithoutQuotes) {
  std::ostringstream out;
  wxString spaced = "a b", tabbed = "x\ty", empty, plain = "plain";
  // Only the text with a space is quoted; the tab stays bare. With true each word is followed by a
  // blank, so the empty string leaves just its blank.
  pld::SavewxString(spaced, out, true);
  pld::SavewxString(tabbed, out, true);
  pld::SavewxString(empty, out, true);
  pld::SavewxString(plain, out, false);
  EXPECT_EQ(out.str(), "\"a b\" x\ty  plain");

  // Reading back the joined text shows how the written words split again.
  std::istringstream in(out.str());
  wxString s;
  pld::LoadwxString(s, in);
  EXPECT_EQ(s, "a b");
  EXPECT_EQ(in.peek(), ' ');  // the closing quote is consumed, the blank stays
  pld::LoadwxString(s, in);
  EXPECT_EQ(s, "x");  // a tab ends an unquoted word
  pld::LoadwxString(s, in);
  EXPECT_EQ(s, "y");
  pld::LoadwxString(s, in);
  EXPECT_EQ(s, "plain");  // the empty string left no word of its own; the last word ends the stream
  pld::LoadwxString(s, in);
  EXPECT_EQ(s, "");
}

TEST(StringStreaming, LineEndsAndQuotes) {
  // Leading newlines and blanks are skipped before the first word.
  std::istringstream in("\n\n  \"open quote\nnext say\"s\r\n");
  wxString s;
  pld::LoadwxString(s, in);
  EXPECT_EQ(s, "open quote");  // an unclosed quote ends at the newline, which stays
  EXPECT_EQ(in.peek(), '\n');
  pld::LoadwxString(s, in);
  EXPECT_EQ(s, "next");
  pld::LoadwxString(s, in);
  EXPECT_EQ(s, "say\"s\r");  // quotes inside a word are plain characters, as is a carriage return
}

}  // namespace
