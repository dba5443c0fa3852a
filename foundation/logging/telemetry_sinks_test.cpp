#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "foundation/logging/analytics_logger.h"
#include "foundation/logging/comet_logger.h"
#include "foundation/logging/crash_report_logger.h"
#include "foundation/logging/telemetry_settings.h"
#include "foundation/support/launch_values.h"
#include "platform/net/http_client.h"
#include "platform/settings/deployment_settings.h"
#include "platform/telemetry/crash_reporter.h"
#include "platform/telemetry/tracker.h"
#include "testing/https_test_server.h"
#include "testing/temp_folder.h"

namespace vessora {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using testing::RecordedRequest;
using testing::ScriptedResponse;

struct Described {
  std::string text;
  std::string description() const { return text; }
};

class TelemetrySinksTest : public ::testing::Test {
 protected:
  TelemetrySinksTest() {
    client_.setCAFile(server_.caFile());
    server_.setHandler([](const RecordedRequest&) { return ScriptedResponse{.status = 200}; });
  }
  ~TelemetrySinksTest() override { telemetry::CrashReporter::close(); }

  dispatch::ManualClockScope clock_;
  testing::HttpsTestServer server_;
  net::HttpClient client_;
  testing::TempFolder folder_;
  testing::ScopedEnvironment caches_{"XDG_CACHE_HOME", folder_.path().string()};
};

TEST_F(TelemetrySinksTest, EveryErrorAndNothingElseBecomesOneCrashReport) {
  ASSERT_TRUE(startCrashReporting({"https://0123456789abcdef0123456789abcdef@" + server_.host() + "/3"}, client_));
  EXPECT_TRUE(std::filesystem::is_directory(folder_ / bundleName() / "CrashReports"));
  CometLogger logger;
  logger.append({std::make_shared<CrashReportLogger>()});

  logger.error(Described{"The session expired."});
  logger.event("Connect", {{"Server", "A"}}, std::nullopt);
  logger.vpnEvent("statistic.vpnConnect", LogParameters{}, "T");
  logger.vpnError("tunnel", Described{"vpn failed"});
  logger.error(Described{""});
  ASSERT_TRUE(telemetry::CrashReporter::flush(20s));

  std::vector<Json> messages;
  for (const auto& request : server_.requests()) {
    const Json body = Json::parse(request.body);
    EXPECT_EQ(body["level"], "error");
    messages.push_back(body["message"]);
  }
  EXPECT_EQ(messages, (std::vector<Json>{"The session expired.", ""}));
}

TEST_F(TelemetrySinksTest, AStatisticEventReachesTheCollectorAsASelfDescribingEvent) {
  std::shared_ptr<telemetry::Tracker> tracker;
  auto analytics = std::make_shared<AnalyticsLogger>([&]() -> std::shared_ptr<telemetry::EventTracker> {
    telemetry::TrackerConfiguration configuration;
    configuration.collectorEndpoint = server_.url("/i");
    configuration.queueFile = folder_ / "queue.sqlite";
    tracker = telemetry::Tracker::make(configuration, client_).value();
    return tracker;
  });
  CometLogger logger;
  logger.append({analytics});

  logger.event("statistic.login", {{"Value", true}, {"extradata", LogParameters{{"auth_token", "t0k3n"}}}}, std::nullopt);
  ASSERT_TRUE(tracker);
  ASSERT_TRUE(tracker->flush(20s));

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target.find("t0k3n"), std::string::npos);
  EXPECT_NE(requests[0].target.find("apps-account"), std::string::npos);
  EXPECT_NE(requests[0].target.find("LoginTrackEvent"), std::string::npos);
  EXPECT_EQ(tracker->queuedCount(), 0u);
}

TEST(TelemetrySettingsTest, AddressesComeFromTheDeploymentSettings) {
  auto settings = settings::DeploymentSettings::parse(R"({
    "crashReports": {"dsn": "https://ab12@reports.example/3"},
    "analytics": {"collectorEndpoint": "https://collector.example/i"}
  })");
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->sectionOr<CrashReportSettings>("crashReports", {}).dsn, "https://ab12@reports.example/3");
  const auto analytics = settings->sectionOr<AnalyticsSettings>("analytics", {});
  EXPECT_EQ(analytics.collectorEndpoint, "https://collector.example/i");
  EXPECT_EQ(analytics.trackerNamespace, "vessora-desktop");

  const settings::DeploymentSettings none;
  EXPECT_EQ(none.sectionOr<CrashReportSettings>("crashReports", {}).dsn, "");
  EXPECT_FALSE(makeAnalyticsTracker(none.sectionOr<AnalyticsSettings>("analytics", {})));
}

}  // namespace
}  // namespace vessora
