/*
 * Checks palettes three ways: the built-in kinds that pld_CreatePalette fills in place of any
 * earlier entries, single lines parsed into a colour, and files loaded line by line. The parser
 * takes three integers split by a single space, colon or comma, wraps each into a byte and leaves
 * the colour untouched on failure. Loading stops after 256 colours and fails on a bad line, an
 * empty line or an empty file.
 */
#include "base/palette.h"

#include <gtest/gtest.h>

#include <string>

#include "test_files.h"

namespace {

using Colour = qub::RGB_generic<unsigned char>;
using pld::Palette;

TEST(Palette, StandardKinds) {
  struct Entry {
    size_t kind, size, index;
    Colour colour;
  };
  const Entry entries[] = {
      {0, 12, 0, {255, 0, 0}},      {0, 12, 11, {128, 0, 128}},     {1, 256, 0, {0, 0, 255}},
      {1, 256, 1, {1, 1, 1}},       {1, 256, 254, {254, 254, 254}}, {1, 256, 255, {255, 0, 0}},
      {2, 256, 0, {0, 0, 255}},     {2, 256, 1, {0, 6, 255}},       {2, 256, 21, {0, 127, 255}},
      {2, 256, 42, {0, 255, 255}},  {2, 256, 43, {0, 255, 255}},    {2, 256, 44, {0, 255, 248}},
      {2, 256, 130, {255, 248, 0}}, {2, 256, 170, {255, 0, 0}},     {2, 256, 255, {0, 0, 255}},
      {3, 14, 0, {255, 255, 255}},  {3, 14, 13, {128, 128, 128}},   {7, 256, 77, {77, 77, 77}},
  };
  for (const Entry& e : entries) {
    SCOPED_TRACE(testing::Message() << "kind " << e.kind << " entry " << e.index);
    Palette p(100, Colour(9, 9, 9));  // whatever was there before does not matter
    pld::pld_CreatePalette(e.kind, p);
    ASSERT_EQ(p.size(), e.size);
    EXPECT_EQ(p[e.index], e.colour);
  }
}

TEST(Palette, LineParsing) {
  struct Case {
    const char* line;
    bool ok;
    Colour colour;
  };
  // Values wrap like a byte: 300 becomes 300 - 256 = 44 and -1 becomes 255. A number too big for
  // the parser's integer, a doubled blank or text glued to the last number makes the line fail.
  const Case cases[] = {
      {"12,34,56", true, {12, 34, 56}},
      {"12, 34, 56", false, {}},
      {"255 0 0", true, {255, 0, 0}},
      {"255:0:0", true, {255, 0, 0}},
      {"  10 20 30 extra  ", true, {10, 20, 30}},
      {"300 -1 +7", true, {44, 255, 7}},
      {"1  2 3", false, {}},
      {"1 2", false, {}},
      {"", false, {}},
      {"1 2 3x", false, {}},
      {"a b c", false, {}},
      {"99999999999999999999 1 2", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Colour colour(1, 2, 3);
    EXPECT_EQ(pld::pld_ParsePaletteLine(c.line, colour), c.ok);
    // A failed parse must leave the seeded (1, 2, 3) in place rather than a partly written colour.
    EXPECT_EQ(colour, c.ok ? c.colour : Colour(1, 2, 3));
  }
}

TEST(Palette, FileReading) {
  std::string long_file;
  for (int i = 0; i < 300; ++i)  // line 257 is no colour: it is never read
    long_file += i == 256 ? std::string("not a colour\n")
                          : std::to_string(i % 256) + " 0 " + std::to_string(255 - i % 256) + "\n";
  const std::string path = pldtest::TempPath("long.pal");
  pldtest::WriteFile(path, long_file);
  Palette p;
  // Line i holds (i, 0, 255 - i), so entry 0 is blue and entry 255 red.
  ASSERT_TRUE(pld::pld_LoadPalette(p, path));
  ASSERT_EQ(p.size(), 256u);
  EXPECT_EQ(p[0], Colour(0, 0, 255));
  EXPECT_EQ(p[255], Colour(255, 0, 0));

  struct Case {
    const char* what;
    const char* content;
  };
  const Case bad[] = {
      {"comma and blank on line 3", "1 2 3\n4 5 6\n12, 34, 56\n"},
      {"empty line inside", "1 2 3\n\n4 5 6\n"},
      {"no colours", ""},
  };
  for (const Case& c : bad) {
    SCOPED_TRACE(c.what);
    const std::string badPath = pldtest::TempPath("bad.pal");
    pldtest::WriteFile(badPath, c.content);
    Palette q;
    EXPECT_FALSE(pld::pld_LoadPalette(q, badPath));
  }
  Palette kept(3, Colour(5, 5, 5));
  // A missing file fails without clearing the palette, which keeps its three entries.
  EXPECT_FALSE(pld::pld_LoadPalette(kept, pldtest::TempPath("missing.pal")));
  EXPECT_EQ(kept.size(), 3u);

  const std::string crlf = pldtest::TempPath("crlf.txt");
  pldtest::WriteFile(crlf, "12,34,56\r\n 7:8:9 \r\n");
  Palette r;
  ASSERT_TRUE(pld::pld_LoadPalette(r, crlf));
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[1], Colour(7, 8, 9));
}

}  // namespace
