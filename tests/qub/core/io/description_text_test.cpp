// The key=value text of descriptions in both conventions files already use.
#include "io/description_text.h"

#include <gtest/gtest.h>

namespace {

using qub::Description;
using qub::detail::EscapeStyle;

// A key and a value holding everything that needs escaping.
const std::string kKey = "a=b\\c\nd\te\r";
const std::string kValue = "x=y\\z\n\tw\r";

TEST(DescriptionText, EachStyleWritesWhatItsFormatAlwaysWrote) {
  struct Case {
    EscapeStyle style;
    const char* line;
  };
  const Case cases[] = {
      {EscapeStyle::EqualsSign, "a\\=b\\\\c\\nd\te\r=x=y\\\\z\\n\tw\r\n"},
      {EscapeStyle::LetterE, "a\\eb\\\\c\\nd\te\r=x=y\\\\z\\n\tw\r\n"},
      {EscapeStyle::Fields, "a\\=b\\\\c\\nd\\te\\r=x=y\\\\z\\n\\tw\\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(qub::detail::DescriptionToLines({{kKey, kValue}}, c.style), c.line);
    Description back;
    qub::detail::LinesToDescription(c.line, c.style, back);
    EXPECT_EQ(back, (Description{{kKey, kValue}}));
  }
}

TEST(DescriptionText, BothConventionsReadAsWritten) {
  // As TIFF and QUB files hold them ("\=" in keys) and as HDF5 and JPEG files do ("\e").
  const std::string equalsSign = "unit\\=x=\\\\server\\\\share\nnote=two\\nlines\nplain=a=b\n";
  const std::string letterE =
      "unit\\ex=\\\\server\\\\share\nnote=two\\nlines\nplain=a=b\nfree text of another program\n";
  const Description want = {{"unit=x", "\\server\\share"}, {"note", "two\nlines"}, {"plain", "a=b"}};

  Description fromEquals;
  qub::detail::LinesToDescription(equalsSign, EscapeStyle::EqualsSign, fromEquals);
  EXPECT_EQ(fromEquals, want);

  Description fromE;
  qub::detail::LinesToDescription(letterE, EscapeStyle::LetterE, fromE);
  Description wantE = want;
  wantE["comment"] = "free text of another program";
  EXPECT_EQ(fromE, wantE);
  // "\e" means '=' only where it was written so; elsewhere it is a plain 'e'.
  EXPECT_EQ(qub::detail::Unescape("\\e", EscapeStyle::EqualsSign), "e");
  EXPECT_EQ(qub::detail::Unescape("\\t\\r", EscapeStyle::LetterE), "tr");
}

TEST(DescriptionText, KeySeparatorSkipsEscapesOnlyWhereEqualsCanBeEscaped) {
  struct Case {
    const char* line;
    EscapeStyle style;
    size_t at;
  };
  const Case cases[] = {
      {"a\\=b=c", EscapeStyle::EqualsSign, 4},
      {"a\\\\=b", EscapeStyle::EqualsSign, 3},  // an escaped backslash, then the separator
      {"a\\=", EscapeStyle::Fields, std::string::npos},
      {"a\\=b=c", EscapeStyle::LetterE, 2},  // no '=' is ever escaped in this style
      {"trailing\\", EscapeStyle::EqualsSign, std::string::npos},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(qub::detail::KeySeparator(c.line, c.style), c.at);
  }
}

}  // namespace
