/*
 * Crashes a separate program in a chosen way and examines what it leaves behind, because a fatal
 * signal here would end the test run itself. The first two tests look at the child's exit status
 * and its queue folder, with the crash handler installed and after it was removed. The last one
 * starts the reporter in this process on a folder with a crash in it and lets a local HTTPS server
 * record the delivery.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/base/file_contents.h"
#include "platform/net/http_client.h"
#include "platform/system/command_runner.h"
#include "platform/telemetry/crash_reporter.h"
#include "platform/telemetry/timestamp.h"
#include "testing/https_test_server.h"
#include "testing/temp_folder.h"

namespace vessora::telemetry {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;

// Part of each DSN used here, so a report can be searched for it to show that the key does not
// reach the disk.
constexpr const char* kCaptureKey = "0123456789abcdef0123456789abcdef";

std::string dsn(const std::string& host) { return std::string("https://") + kCaptureKey + "@" + host + "/3"; }

// The order is whatever the file system gives; callers expect one file at most.
std::vector<fs::path> queued(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
  return files;
}

// The crash test program (crash_test_program.cpp) starts the reporter with
// `folder` and a DSN that nothing answers, then dies as `how` says.
system::CommandResult crashChild(const fs::path& folder, const std::string& how) {
  return system::runCommand(VESSORA_CRASH_TEST_PROGRAM,
                            {folder.string(), dsn("127.0.0.1:" + std::to_string(testing::closedLocalPort())), how});
}

class CrashCaptureTest : public ::testing::Test {
 protected:
  // The reporter is global to the process. This body runs before folder_ is destroyed, so the
  // client is closed while its folder still exists.
  ~CrashCaptureTest() override { CrashReporter::close(); }

  testing::TempFolder folder_;
};

TEST_F(CrashCaptureTest, AFatalSignalLeavesOneFatalEventAndStillEndsTheProcessTheSameWay) {
  struct Case {
    const char* how;
    int status;  // 128 + the signal for a process the signal ended
    const char* signal;
    int number;
    const char* address;  // of the failed access, if the kernel told it
  };
  // An address is listed where it can be foretold. An abort is sent rather than raised by a fault,
  // so its event has no address, and the one of a stack overflow varies. Status 42 is the exit
  // code of the program's own earlier handler.
  const Case cases[] = {
      {"abort", 128 + SIGABRT, "SIGABRT", SIGABRT, nullptr},
      {"fault", 128 + SIGSEGV, "SIGSEGV", SIGSEGV, "0x8"},
      {"overflow", 128 + SIGSEGV, "SIGSEGV", SIGSEGV, nullptr},
      // The handler that was there before start still gets the signal.
      {"chained", 42, "SIGSEGV", SIGSEGV, "0x8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    // A folder for each case, so that the count of one file below holds.
    const fs::path folder = folder_ / c.how;
    // Taken on both sides of the child's life to bracket the event's time. The checks below
    // compare the strings, which relies on their sorting in time order.
    const std::string before = utcTimestamp(std::chrono::system_clock::now());
    const auto result = crashChild(folder, c.how);
    const std::string after = utcTimestamp(std::chrono::system_clock::now());
    EXPECT_EQ(result.status, c.status) << result.error;

    const auto files = queued(folder);
    ASSERT_EQ(files.size(), 1u);
    struct stat info {};
    ASSERT_EQ(::stat(files[0].c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string text = fileContents(files[0]).value_or("");
    EXPECT_EQ(text.find(kCaptureKey), std::string::npos);
    const Json event = Json::parse(text);
    const std::string id = event["event_id"];
    EXPECT_EQ(id.size(), 32u);
    // The same id is in the name and in the body, though the handler writes them at different
    // steps.
    EXPECT_TRUE(files[0].filename().string().ends_with("-" + id + ".json")) << files[0];
    EXPECT_EQ(event["level"], "fatal");
    // On Linux the abort case reads "Fatal signal SIGABRT (6)".
    EXPECT_EQ(event["message"], std::string("Fatal signal ") + c.signal + " (" + std::to_string(c.number) + ")");
    EXPECT_EQ(event["signal"]["name"], c.signal);
    EXPECT_EQ(event["signal"]["number"], c.number);
    if (c.address) {
      EXPECT_EQ(event["signal"]["address"], c.address);
    }
    EXPECT_EQ(event["environment"], "staging");
    EXPECT_EQ(event["release"], "2.1 (77)");
    const std::string timestamp = event["timestamp"];
    EXPECT_LE(before, timestamp);
    EXPECT_LE(timestamp, after);
    EXPECT_FALSE(event["stacktrace"]["frames"].empty());
    EXPECT_TRUE(event["stacktrace"]["frames"][0]["instruction_addr"].get<std::string>().starts_with("0x"));
  }
}

TEST_F(CrashCaptureTest, ClosingPutsTheEarlierHandlerBack) {
  const auto result = crashChild(folder_.path(), "closed");
  // 42 again shows the earlier handler at work, and the empty folder shows that the reporter's
  // handler no longer ran.
  EXPECT_EQ(result.status, 42) << result.error;
  EXPECT_TRUE(queued(folder_.path()).empty());
}

TEST_F(CrashCaptureTest, TheNextStartSendsTheCrashOnce) {
  dispatch::ManualClockScope clock;
  testing::HttpsTestServer server;
  net::HttpClient client;
  client.setCAFile(server.caFile());
  server.setHandler([](const testing::RecordedRequest&) { return testing::ScriptedResponse{.status = 200}; });
  ASSERT_EQ(crashChild(folder_.path(), "abort").status, 128 + SIGABRT);
  const auto crash = queued(folder_.path());
  ASSERT_EQ(crash.size(), 1u);
  // Read before the start below, because a delivered file is removed.
  const std::string body = fileContents(crash[0]).value_or("");

  ASSERT_TRUE(CrashReporter::start(
      [&](CrashReporterOptions& options) {
        // The same folder but a different host: the address comes from the new start's options,
        // not from the crashed process.
        options.dsn = dsn(server.host());
        options.cacheFolder = folder_.path();
      },
      client));
  // The start has already kicked the courier, so this waits for that first round.
  ASSERT_TRUE(CrashReporter::flush(20s));
  // Lets a retry that falls due within these 600 seconds run; the count of one request then shows
  // that nothing was sent twice.
  clock.advance(dispatch::seconds(600));
  ASSERT_TRUE(CrashReporter::flush(20s));

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The 3 is the last part of the DSN built by dsn().
  EXPECT_EQ(requests[0].target, "/api/3/store/");
  // The file's bytes are the request body, unchanged.
  EXPECT_EQ(requests[0].body, body);
  EXPECT_TRUE(queued(folder_.path()).empty());
}

}  // namespace
}  // namespace vessora::telemetry
