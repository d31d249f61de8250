// Numbers as text that reads back, in each type's own fewest digits.
#include <qub/number_text.h>

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

TEST(NumberText, FewestDigitsOfEachType) {
  using F = std::numeric_limits<float>;
  using D = std::numeric_limits<double>;
  const struct {
    std::string text, want;
  } cases[] = {
      {qub::ShortestText(0.1f), "0.1"},
      {qub::ShortestText(double(0.1f)), "0.10000000149011612"},  // a double's digits, not a float's
      {qub::ShortestText(0.1), "0.1"},
      {qub::ShortestText(F::max()), "3.4028235e+38"},
      {qub::ShortestText(-F::max()), "-3.4028235e+38"},
      {qub::ShortestText(F::denorm_min()), "1e-45"},
      {qub::ShortestText(1e-7f), "1e-07"},  // exponent form where it is shorter
      {qub::ShortestText(123456.f), "123456"},
      {qub::ShortestText(1e40), "1e+40"},
      {qub::ShortestText(D::denorm_min()), "5e-324"},
      {qub::ShortestText(F::quiet_NaN()), "nan"},
      {qub::ShortestText(-D::infinity()), "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.want);
}

}  // namespace
