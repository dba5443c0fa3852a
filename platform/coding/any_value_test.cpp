/*
 * Checks jsonOf and hasOnlyFiniteNumbers through tables whose rows lean on AnyValue's implicit
 * conversions, so those are exercised too.
 */
#include "platform/coding/any_value.h"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

namespace vessora::coding {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(AnyValueTest, ConvertsToJSONKeepingIntegersApartFromFractionsAndNonFiniteNumbersAsNull) {
  struct Case {
    AnyValue value;
    const char* json;
  };
  const Case cases[] = {
      {nullptr, "null"},
      {true, "true"},
      {std::uint16_t{7}, "7"},
      {-3, "-3"},
      {2.0, "2.0"},
      {"text", R"("text")"},
      {AnyArray{1, 1.5, kNaN, AnyArray{}}, "[1,1.5,null,[]]"},
      {AnyDictionary{{"b", -kInfinity}, {"a", AnyDictionary{{"c", false}}}}, R"({"a":{"c":false},"b":null})"},
  };
  for (const auto& c : cases) {
    const auto json = jsonOf(c.value);
    EXPECT_EQ(json.dump(), c.json);
    // Compares kinds as well as text: 7 held as std::int64_t must be a JSON integer, while 2.0
    // held as a double must not.
    EXPECT_EQ(json.is_number_integer(), c.value.as<std::int64_t>() != nullptr) << c.json;
  }
}

TEST(AnyValueTest, FindsNonFiniteNumbersAtAnyDepth) {
  struct Case {
    AnyValue value;
    bool finite;
  };
  // The string "inf" is no number and passes; one infinity two containers down fails the whole
  // value.
  const Case cases[] = {
      {1.5, true},
      {"inf", true},
      {kNaN, false},
      {AnyArray{1, AnyArray{kInfinity}}, false},
      {AnyDictionary{{"a", AnyDictionary{{"b", -kInfinity}}}}, false},
      {AnyDictionary{{"a", AnyArray{0.5, nullptr}}}, true},
  };
  // The message goes through jsonOf, so a non-finite number shows there as null.
  for (const auto& c : cases) EXPECT_EQ(hasOnlyFiniteNumbers(c.value), c.finite) << jsonOf(c.value).dump();
}

}  // namespace
}  // namespace vessora::coding
