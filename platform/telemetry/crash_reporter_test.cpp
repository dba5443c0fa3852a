/*
 * Drives the reporter end to end against a local HTTPS server, with a hand-moved clock in place of
 * real waiting. A test lines up the server's answer, starts the client, captures an event and
 * flushes, then looks at both ends: the requests that arrived and the files left in the cache
 * folder. The reporter is reached through static functions and so is shared by the whole process,
 * which is why the fixture closes it after each test and gives each one its own server, client and
 * folder.
 */
#include "platform/telemetry/crash_reporter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/net/http_client.h"
#include "testing/ended_process.h"
#include "testing/https_test_server.h"
#include "testing/temp_folder.h"

namespace vessora::telemetry {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;

constexpr const char* kKey = "0123456789abcdef0123456789abcdef";

class CrashReporterTest : public ::testing::Test {
 protected:
  CrashReporterTest() { client_.setCAFile(server_.caFile()); }
  // Runs before the members are destroyed, so the reporter is closed while the client and server
  // it was started with still exist.
  ~CrashReporterTest() override { CrashReporter::close(); }

  bool start(const std::string& host, double sampleRate = 1.0) {
    return CrashReporter::start(
        [&](CrashReporterOptions& options) {
          options.dsn = std::string("https://") + kKey + "@" + host + "/3";
          options.release = "2.1 (77)";
          options.sampleRate = sampleRate;
          options.cacheFolder = reports_;
        },
        client_);
  }

  // Throws when the folder does not exist, so call it only after a successful start. The order of
  // the files is unspecified.
  std::vector<fs::path> queued() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(reports_)) files.push_back(entry.path());
    return files;
  }

  dispatch::ManualClockScope clock_;  // 2023-11-14T22:13:20.000Z
  vessora::testing::HttpsTestServer server_;
  net::HttpClient client_;
  vessora::testing::TempFolder folder_;
  // Must stay below folder_, which its initializer reads: members are built in the order they are
  // declared.
  const fs::path reports_ = folder_ / "reports";
};

TEST_F(CrashReporterTest, AnEventIsPostedAsJSONToTheEndpointOfTheDSN) {
  server_.enqueue({.status = 200});
  ASSERT_TRUE(start(server_.host()));

  // The quotes and the non-ASCII letter must survive JSON escaping; the body is parsed again below
  // and compared with the same text.
  const std::string id = CrashReporter::capture({EventLevel::error, "Zugriff verweigert: \"Ä\""});
  ASSERT_TRUE(CrashReporter::flush(20s));

  EXPECT_EQ(id.size(), 32u);
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/api/3/store/");
  EXPECT_EQ(requests[0].header("X-Report-Auth"), std::string("key=") + kKey + ", client=vessora.telemetry/1.0");
  const Json body = Json::parse(requests[0].body);
  EXPECT_EQ(body["event_id"], id);
  EXPECT_EQ(body["level"], "error");
  EXPECT_EQ(body["message"], "Zugriff verweigert: \"Ä\"");
  EXPECT_EQ(body["timestamp"], "2023-11-14T22:13:20.000Z");
  EXPECT_EQ(body["environment"], "production");
  EXPECT_EQ(body["release"], "2.1 (77)");
  EXPECT_TRUE(queued().empty());
}

TEST_F(CrashReporterTest, UndeliveredEventsStayOnDiskUntilARetryOrTheNextLaunchDeliversThem) {
  // Nothing listens on this port, so the send fails at once and flush still succeeds: it waits for
  // the attempt, not for delivery.
  ASSERT_TRUE(start("127.0.0.1:" + std::to_string(vessora::testing::closedLocalPort())));
  const std::string id = CrashReporter::capture({EventLevel::error, "offline"});
  ASSERT_TRUE(CrashReporter::flush(20s));
  ASSERT_EQ(queued().size(), 1u);
  EXPECT_EQ(testing::modeOf(reports_), 0700u);
  EXPECT_EQ(testing::modeOf(queued()[0]), 0600u);

  // Reachable now, but refusing: the event stays and is tried again later.
  server_.enqueue({.status = 503});
  // Restarts without a close in between. The kept file goes to the server named by the new DSN,
  // though it was captured under the old one.
  ASSERT_TRUE(start(server_.host()));
  ASSERT_TRUE(CrashReporter::flush(20s));
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(queued().size(), 1u);

  server_.enqueue({.status = 200});
  // The default retry interval is 60 seconds. At 59 the request count must still be 1; one more
  // second makes the retry due.
  clock_.advance(dispatch::seconds(59));
  ASSERT_TRUE(CrashReporter::flush(20s));
  EXPECT_EQ(server_.requests().size(), 1u);
  clock_.advance(dispatch::seconds(1));
  ASSERT_TRUE(CrashReporter::flush(20s));
  ASSERT_EQ(server_.requests().size(), 2u);
  EXPECT_EQ(Json::parse(server_.requests()[1].body)["event_id"], id);
  EXPECT_TRUE(queued().empty());

  // Ten more intervals pass without a request, because the accepted event's file is gone.
  clock_.advance(dispatch::seconds(600));
  ASSERT_TRUE(CrashReporter::flush(20s));
  EXPECT_EQ(server_.requests().size(), 2u);
}

TEST_F(CrashReporterTest, StartRemovesEventsKilledProcessesLeftHalfWrittenAndNothingElse) {
  // Has the form of a queued event's name: 20 digits of milliseconds, 10 of sequence, then the
  // 32-digit event id.
  const std::string event = "00000001700000000000-0000000001-0123456789abcdef0123456789abcdef.json";
  fs::create_directories(reports_);
  // Only this name carries both the partial marker and the id of a process that has ended. The
  // others each miss one condition: a complete event, a partial file whose process (the parent)
  // still runs, and a suffix without the marker.
  const fs::path abandoned = reports_ / (event + ".vessora-partial-" + testing::endedProcessId() + "-a1B2c3");
  const fs::path others[] = {
      reports_ / event,
      reports_ / (event + ".vessora-partial-" + std::to_string(::getppid()) + "-a1B2c3"),
      reports_ / (event + ".a1B2c3"),
  };
  std::ofstream(abandoned) << "{";
  for (const auto& file : others) std::ofstream(file) << "{}";

  // An unreachable port keeps the complete event in place; a server that accepted it would have it
  // removed and spoil the check below.
  ASSERT_TRUE(start("127.0.0.1:" + std::to_string(vessora::testing::closedLocalPort())));
  ASSERT_TRUE(CrashReporter::flush(20s));
  EXPECT_FALSE(fs::exists(abandoned));
  for (const auto& file : others) EXPECT_TRUE(fs::exists(file)) << file;
}

TEST_F(CrashReporterTest, NothingIsCapturedWithoutAUsableSetupOrWhenSampledOut) {
  EXPECT_EQ(CrashReporter::capture({EventLevel::error, "not started"}), "");
  EXPECT_FALSE(CrashReporter::start([](CrashReporterOptions& options) { options.dsn = "https://reports.example/3"; },
                                    client_));
  EXPECT_FALSE(CrashReporter::isEnabled());
  // A rate of 0 still counts as a usable setup: start succeeds, but the event gets no id, no file
  // and no request.
  ASSERT_TRUE(start(server_.host(), 0.0));
  EXPECT_EQ(CrashReporter::capture({EventLevel::error, "sampled out"}), "");
  ASSERT_TRUE(CrashReporter::flush(20s));
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(queued().empty());
}

}  // namespace
}  // namespace vessora::telemetry
