/*
 * Drives an AnalyticsLogger whose factory counts its calls and hands out a tracker that only
 * stores events. Each test sends events or VPN events, then looks at what the tracker stored:
 * schema, JSON data, or nothing. The factory count shows when the logger asks for a tracker and
 * whether it keeps it. The last test checks the JSON writer on its own, without a tracker.
 */
#include "foundation/logging/analytics_logger.h"

#include <gtest/gtest.h>
#include <time.h>

#include <nlohmann/json.hpp>

#include "foundation/support/launch_values.h"
#include "platform/dispatch/clock.h"
#include "platform/telemetry/tracker.h"
#include "testing/temp_folder.h"

namespace vessora {
namespace {

using Json = nlohmann::json;

// Stores events in arrival order instead of sending them, so a test can read back exactly what the
// logger handed over.
struct RecordingTracker : telemetry::EventTracker {
  void track(const telemetry::SelfDescribingJson& event) override { events.push_back(event); }
  std::vector<telemetry::SelfDescribingJson> events;
};

class AnalyticsLoggerTest : public ::testing::Test {
 protected:
  // The lambda reads `made_` and `tracker_` through `this` on each call. Both are declared before
  // `logger_`, so they are built before it and destroyed after it.
  AnalyticsLoggerTest()
      : logger_([this] {
          ++made_;
          return tracker_;
        }) {}

  // The one event sent since the last call, its schema path and data.
  std::pair<std::string, Json> takeOne() {
    // EXPECT rather than ASSERT, because a function that returns a value cannot use ASSERT. The
    // early return then keeps `front()` off an empty vector.
    EXPECT_EQ(tracker_->events.size(), 1u);
    if (tracker_->events.empty()) return {};
    auto event = tracker_->events.front();
    // Emptied so that the next call again counts from zero; a loop can therefore check one event
    // per pass.
    tracker_->events.clear();
    return {event.schema, Json::parse(event.data)};
  }

  dispatch::ManualClockScope clock_;  // 2023-11-14T22:13:20.000Z
  std::shared_ptr<RecordingTracker> tracker_ = std::make_shared<RecordingTracker>();
  int made_ = 0;
  AnalyticsLogger logger_;
};

// The logger's constants hold the path without the "iglu:" prefix, while the event that is sent
// carries it.
const std::string kApplication = std::string("iglu:") + AnalyticsLogger::applicationSchema;
const std::string kAccount = std::string("iglu:") + AnalyticsLogger::accountSchema;
const std::string kConnection = std::string("iglu:") + AnalyticsLogger::vpnConnectionSchema;

TEST_F(AnalyticsLoggerTest, KnownStatisticEventsMapToTheirSchemaAndData) {
  // Local time far from UTC: the timestamp must not follow it.
  testing::ScopedEnvironment zone("TZ", "Asia/Tokyo");
  ::tzset();
  // Expected in each event of this test, so it is merged into every case's own data below.
  const Json common = {{"appversion", bundleShortVersion()}, {"timestamp", "2023-11-14T22:13:20.000Z"}};
  struct Case {
    std::string name;
    LogParameters parameters;
    std::string schema;
    Json data;
  };
  // A missing "Value" or "extradata" arrives as "". A dictionary under "extradata" becomes JSON
  // text in application events but stays an object in account events. Account events also turn the
  // boolean "Value" into "success" or "failure".
  const Case cases[] = {
      {"statistic.start", {{"Value", 3}}, kApplication,
       {{"name", "AppStartupTrackEvent"}, {"value", 3}, {"extradata", ""}}},
      {"statistic.killswitch", {{"Value", true}, {"extradata", "on"}}, kApplication,
       {{"name", "KillSwitchExecuteTrackEvent"}, {"value", true}, {"extradata", "on"}}},
      {"statistic.settings", {{"extradata", LogParameters{{"protocol", "Open VPN"}, {"city", "Zürich"}}}},
       kApplication,
       {{"name", "SaveSettingsTrackEvent"}, {"value", ""}, {"extradata", R"({"city":"Zürich","protocol":"Open VPN"})"}}},
      {"statistic.premiumServer", {}, kApplication, {{"name", "PremiumServerClick"}, {"value", ""}, {"extradata", ""}}},
      {"statistic.upgradeButton", {{"Value", "menu"}}, kApplication,
       {{"name", "CTAButtonClick"}, {"value", "menu"}, {"extradata", ""}}},
      {"statistic.login", {{"Value", true}, {"extradata", 2}}, kAccount,
       {{"name", "LoginTrackEvent"}, {"value", "success"}, {"extradata", 2}}},
      {"statistic.create", {{"Value", false}}, kAccount,
       {{"name", "CreateFreemiumTrackEvent"}, {"value", "failure"}, {"extradata", ""}}},
      {"statistic.logout", {{"Value", true}, {"extradata", LogParameters{{"a", 1}}}}, kAccount,
       {{"name", "LogoutTrackEvent"}, {"value", "success"}, {"extradata", {{"a", 1}}}}},
  };
  for (const auto& c : cases) {
    // The extra argument must leave no trace: the data is compared whole, so a stray "ignored" key
    // would fail the case.
    logger_.event(c.name, c.parameters, LogParameters{{"ignored", 1}});
    auto [schema, data] = takeOne();
    Json expected = c.data;
    expected.update(common);
    EXPECT_EQ(schema, c.schema) << c.name;
    EXPECT_EQ(data, expected) << c.name;
  }

  const std::pair<std::string, std::string> connection[] = {
      {"statistic.vpnConnect", "ConnectTrackEvent"},
      {"statistic.ErrorConnectExecute", "ErrorConnectEvent"},
      {"statistic.vpnDisconnect", "DisconnectEvent"},
      {"statistic.vpnReconnect", "ReconnectEvent"},
  };
  for (const auto& [label, name] : connection) {
    // The keys are matched as spelled here, "city" in lower case and the others capitalised. The
    // number under "Error" comes out as `extradata`, still a number.
    logger_.vpnEvent(label, LogParameters{{"city", "Oslo"}, {"Server", "no-1"}, {"Protocol", "IKEv2"}, {"Error", 809}},
                     "ignored");
    auto [schema, data] = takeOne();
    Json expected = {{"name", name}, {"vpnlocation", "Oslo"}, {"vpnserver", "no-1"}, {"vpnprotocol", "IKEv2"},
                     {"extradata", 809}};
    expected.update(common);
    EXPECT_EQ(schema, kConnection) << label;
    EXPECT_EQ(data, expected) << label;
  }
  ::unsetenv("TZ");
  ::tzset();
}

// Login and logout need a real boolean under "Value": a missing value, the text "true" and the
// number 1 are each dropped. A known name sent through the wrong call, or without its "statistic."
// prefix, is dropped too.
TEST_F(AnalyticsLoggerTest, OtherCallsSendNothingAndMakeNoTracker) {
  logger_.event("Connect", {{"Value", true}}, std::nullopt);
  logger_.event("statistic.unknown", {{"Value", true}}, std::nullopt);
  logger_.event("statistic.login", {}, std::nullopt);
  logger_.event("statistic.login", {{"Value", "true"}}, std::nullopt);
  logger_.event("statistic.logout", {{"Value", 1}}, std::nullopt);
  logger_.event("statistic.vpnConnect", {{"Value", true}}, std::nullopt);  // a VPN name as a plain event
  // Absent parameters drop a VPN event, whereas a dictionary lacking the expected keys is still
  // sent, as the next test shows.
  logger_.vpnEvent("statistic.vpnConnect", std::nullopt, "T");
  logger_.vpnEvent("statistic.start", LogParameters{}, std::nullopt);
  logger_.vpnEvent("vpnConnect", LogParameters{}, std::nullopt);
  logger_.vpnError("statistic.ErrorConnectExecute", Error(std::string("failed")));

  EXPECT_TRUE(tracker_->events.empty());
  // Zero calls prove that the filtering comes before the factory is asked for a tracker.
  EXPECT_EQ(made_, 0);
}

TEST_F(AnalyticsLoggerTest, MissingConnectionValuesAreEmptyTextsAndTheTrackerIsMadeOnce) {
  logger_.vpnEvent("statistic.vpnDisconnect", LogParameters{{"other", 1}}, std::nullopt);
  auto [schema, data] = takeOne();
  for (const char* key : {"vpnlocation", "vpnserver", "vpnprotocol", "extradata"}) EXPECT_EQ(data[key], "") << key;
  logger_.event("statistic.start", {}, std::nullopt);
  takeOne();
  // Two events were sent through two different calls, yet the factory ran once: the logger keeps
  // its tracker.
  EXPECT_EQ(made_, 1);
}

TEST(AnalyticsCompactJSONTest, KeepsTextValuesWhole) {
  EXPECT_EQ(AnalyticsLogger::compactJSON({{"b", "two words\nand a line"}, {"a", "Ünïcödé ✓"}, {"n", 1.5}}),
            "{\"a\":\"Ünïcödé ✓\",\"b\":\"two words\\nand a line\",\"n\":1.5}");
  // The byte 0xff is never valid UTF-8, so the dictionary cannot be written and the result is the
  // empty text, not a partial object.
  EXPECT_EQ(AnalyticsLogger::compactJSON({{"bad", "\xff"}}), "");
  EXPECT_EQ(AnalyticsLogger::compactJSON({}), "{}");
}

}  // namespace
}  // namespace vessora
