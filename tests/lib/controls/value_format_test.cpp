#include "controls/value_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "controls/validators.h"

namespace {

using pld::FormatRoundTrip;

TEST(RoundTripText, FormatWhereItReadsBackElseTheShortestText) {
  const float big = std::numeric_limits<float>::max(), tiny = std::numeric_limits<float>::denorm_min();
  const struct {
    const char* format;
    float value;
    const char* text;
  } cases[] = {
      {"%f", 0.5f, "0.500000"},
      {"%f", 255.f, "255.000000"},
      {"%f", -1e6f, "-1000000.000000"},  // 15 characters: as long as the longest shortest text
      {"%f", 1e8f, "1e+08"},             // "100000000.000000" says nothing its 16 characters more
      {"%f", 123456792.f, "123456792"},  // plain where that is shorter
      {"%f", big, "3.4028235e+38"},      // not 39 digits
      {"%f", -big, "-3.4028235e+38"},
      {"%f", tiny, "1e-45"},                    // a denormal that six decimals show as 0
      {"%f", 1.1754942e-38f, "1.1754942e-38"},  // the largest denormal
      {"%f", 9.602308e-05f, "9.602308e-05"},    // six decimals round it
      {"%2.2f", 0.5f, "0.50"},
      {"%2.2f", 1.f / 256, "0.00390625"},
      {"%2.2f", -big, "-3.4028235e+38"},
      {"%f", std::numeric_limits<float>::infinity(), "inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatRoundTrip(c.format, c.value), c.text) << c.format << " " << c.text;
  EXPECT_EQ(FormatRoundTrip("%g", 0.1 + 0.2), "0.30000000000000004");
  EXPECT_EQ(FormatRoundTrip("%f", std::numeric_limits<double>::max()), "1.7976931348623157e+308");
}

// Every text reads back, through the fields' own reading (a double, then the float), as the value
// it shows, and is never longer than "-1.17549435e-38": floats across the whole range, the
// denormals among them.
TEST(RoundTripText, FloatsOfEveryMagnitudeReadBackAndStayShort) {
  int checked = 0;
  for (std::uint64_t bits = 0; bits < (std::uint64_t(1) << 32); bits += 65521) {
    const std::uint32_t b = static_cast<std::uint32_t>(bits);
    float v;
    std::memcpy(&v, &b, sizeof v);
    if (!std::isfinite(v)) continue;
    for (const char* format : {"%f", "%2.2f"}) {
      const wxString text = FormatRoundTrip(format, v);
      char* end = nullptr;
      const double d = std::strtod(text.c_str(), &end);
      ASSERT_EQ(*end, '\0') << text;
      ASSERT_EQ(pld::ToFloat(d), v) << text;
      ASSERT_LE(text.length(), 15u) << text;
    }
    ++checked;
  }
  EXPECT_GT(checked, 60000);
}

}  // namespace
