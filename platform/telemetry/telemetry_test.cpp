/*
 * Checks the pieces of telemetry that need neither network nor disk: reading a DSN, writing a UTC
 * timestamp, and validating self-describing JSON. Each test pairs accepted input with its exact
 * result, or runs forms that must be refused.
 */
#include <gtest/gtest.h>

#include "platform/telemetry/dsn.h"
#include "platform/telemetry/timestamp.h"
#include "platform/telemetry/tracker.h"

namespace vessora::telemetry {
namespace {

TEST(DsnTest, ReadsKeyHostAndProjectAndRefusesOtherForms) {
  auto dsn = Dsn::parse("https://0123456789abcdef0123456789abcdef@reports.example:8443/3");
  ASSERT_TRUE(dsn);
  EXPECT_EQ(dsn->publicKey, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(dsn->authority, "reports.example:8443");
  EXPECT_EQ(dsn->storeEndpoint(), "https://reports.example:8443/api/3/store/");
  EXPECT_EQ(Dsn::parse("https://ab12@reports.example/3/")->project, "3");

  // Each entry breaks one part of the form, such as the scheme, key, host or project. The last has
  // two '@' signs, so its host part would contain one.
  for (const char* bad : {"", "http://ab12@reports.example/3", "https://reports.example/3", "https://ab12@/3",
                          "https://ab12@reports.example", "https://ab12@reports.example/x", "https://zz@host/3",
                          "https://ab12@host/3/store", "https://a@b@host/3"}) {
    EXPECT_FALSE(Dsn::parse(bad)) << bad;
  }
}

TEST(UtcTimestampTest, WritesMillisecondsInUTCWithAZ) {
  using std::chrono::milliseconds;
  // The cases sit on calendar edges: 2000 has a leap day, 2100 has none, and times before 1970
  // must round down to the earlier day.
  const std::pair<long long, const char*> cases[] = {
      {1'700'000'000'000, "2023-11-14T22:13:20.000Z"},
      {951'782'400'123, "2000-02-29T00:00:00.123Z"},
      {-1, "1969-12-31T23:59:59.999Z"},
      {4'107'628'799'999, "2100-03-01T23:59:59.999Z"},
      {-2'145'960'000'000, "1901-12-31T12:00:00.000Z"},
  };
  for (const auto& [ms, text] : cases) EXPECT_EQ(utcTimestamp(dispatch::Date{milliseconds{ms}}), text);
}

TEST(SelfDescribingJsonTest, NeedsASchemaURIAndAnObject) {
  // The data is stored reserialized, so spaces between tokens vanish while the one inside "b c"
  // stays.
  auto made = SelfDescribingJson::make("iglu:io.vessora/x/jsonschema/1-0-0", R"({ "a" : "b c" })");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->data, R"({"a":"b c"})");
  EXPECT_FALSE(SelfDescribingJson::make("io.vessora/x/jsonschema/1-0-0", "{}"));
  EXPECT_FALSE(SelfDescribingJson::make("iglu:", "{}"));
  EXPECT_FALSE(SelfDescribingJson::make("iglu:io.vessora/x/jsonschema/1-0-0", "[1]"));
  EXPECT_FALSE(SelfDescribingJson::make("iglu:io.vessora/x/jsonschema/1-0-0", "{"));
}

}  // namespace
}  // namespace vessora::telemetry
