/*
 * Checks the rounding of the remaining allowance and the clamping of provider figures at their
 * edge values.
 */
#include "vpn/traffic/traffic_text.h"

#include <gtest/gtest.h>

#include <limits>

namespace vessora {
namespace {

TEST(TrafficTextTest, LeftTextAtTheGigabyteBoundaries) {
  // Ten gigabytes exactly, so the untouched allowance gives 10 without rounding.
  constexpr std::uint64_t allowed = 10'000'000'000;
  struct Case {
    std::uint64_t left;
    TrafficText expected;
  };
  const Case cases[] = {
      {999'999'999, {TrafficText::lessThanOneGB, std::nullopt}},
      {1, {TrafficText::lessThanOneGB, std::nullopt}},
      {1'000'000'000, {TrafficText::gigaBytesLeft, 1}},
      {1'499'999'999, {TrafficText::gigaBytesLeft, 1}},
      {1'500'000'000, {TrafficText::gigaBytesLeft, 2}},
      {0, {TrafficText::gigaBytesLeft, 0}},
      {allowed, {TrafficText::gigaBytesLeft, 10}},
  };
  // Each case states what is left, so the used count is derived: 1'500'000'000 left of ten
  // gigabytes means 8'500'000'000 used and rounds to 2.
  for (const auto& c : cases) EXPECT_EQ(TrafficText::left(allowed, allowed - c.left), c.expected) << c.left;
  // More used than allowed: nothing left, not a huge remainder.
  EXPECT_EQ(TrafficText::left(allowed, allowed + 1), (TrafficText{TrafficText::gigaBytesLeft, 0}));
}

TEST(TrafficTextTest, ProviderFiguresSaturateInsteadOfWrapping) {
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(bytesOfMegabytes(3), 3'000'000u);
  EXPECT_EQ(bytesOfMegabytes(max / 1'000'000), max / 1'000'000 * 1'000'000);
  // One megabyte more than the largest count whose byte value fits gives the maximum.
  EXPECT_EQ(bytesOfMegabytes(max / 1'000'000 + 1), max);
  EXPECT_EQ(megabytesUsed(100, 40), 60u);
  EXPECT_EQ(megabytesUsed(100, 140), 0u);
}

}  // namespace
}  // namespace vessora
