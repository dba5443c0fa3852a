/*
 * Checks which texts the formatter accepts and the instant each one gives, then that the machine's
 * time zone plays no part.
 */
#include "foundation/support/iso_date_formatter.h"

#include <gtest/gtest.h>

#include <ctime>

#include "testing/temp_folder.h"

namespace vessora {
namespace {

using std::chrono::milliseconds;

// 2024-02-29T12:34:56.789 UTC
constexpr std::int64_t kLeapDayMs = 1709210096789;

std::optional<std::int64_t> millisecondsOf(std::string_view text) {
  auto date = isoDateFormatter().date(text);
  if (!date) return std::nullopt;
  return std::chrono::duration_cast<milliseconds>(date->time_since_epoch()).count();
}

TEST(IsoDateFormatterTest, ReadsTextsWithTheirOwnOffset) {
  struct Case {
    std::string_view text;
    std::optional<std::int64_t> ms;
  };
  // The accepted texts name the same instant in different ways: 07:04 at -0530 plus 5 h 30 min is
  // 12:34, and digits past the milliseconds are dropped. The exception is ".5", which is 500 ms
  // and so lies 289 before 789.
  const Case cases[] = {
      {"2024-02-29T12:34:56.789Z", kLeapDayMs},
      {"2024-02-29T12:34:56.789GMT", kLeapDayMs},
      {"2024-02-29T14:34:56.789+02:00", kLeapDayMs},
      {"2024-02-29T14:34:56.789GMT+02:00", kLeapDayMs},
      {"2024-02-29T07:04:56.789-0530", kLeapDayMs},
      {"2024-02-29T12:34:56.7890001+00:00", kLeapDayMs},
      {"2024-02-29T12:34:56.5Z", kLeapDayMs - 289},
      {"2024-02-29T12:34:56Z", std::nullopt},      // the fraction is part of the form
      {"2024-02-29T12:34:56.789", std::nullopt},   // so is the offset
      {"2023-02-29T12:34:56.789Z", std::nullopt},  // no such day
      {"2024-02-29T24:00:00.000Z", std::nullopt},
      {"2024-02-29T12:34:56.789+24:00", std::nullopt},
      {"2024-02-29T12:34:56.789Z trailing", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(millisecondsOf(c.text), c.ms) << c.text;
}

TEST(IsoDateFormatterTest, DoesNotDependOnTheLocalTimeZone) {
  const dispatch::Date date{milliseconds(kLeapDayMs)};
  {
    // tzset makes the C library take up the changed variable, and runs again after the block for
    // the same reason. Kolkata is 5 h 30 min ahead, so a conversion through local time would write
    // 18:04:56.
    testing::ScopedEnvironment zone("TZ", "Asia/Kolkata");
    ::tzset();
    EXPECT_EQ(isoDateFormatter().string(date), "2024-02-29T12:34:56.789GMT");
    EXPECT_EQ(isoDateFormatter().date(isoDateFormatter().string(date)), date);
    EXPECT_EQ(millisecondsOf("2024-02-29T12:34:56.789+00:00"), kLeapDayMs);
  }
  ::tzset();
}

}  // namespace
}  // namespace vessora
