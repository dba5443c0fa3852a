#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/logging/comet_logger.h"
#include "foundation/logging/event_logger.h"
#include "foundation/logging/network_logger.h"
#include "foundation/logging/vpn_logger.h"
#include "foundation/store/application_model.h"
#include "foundation/store/core_data_coordinator.h"
#include "foundation/store/log_record.h"
#include "foundation/store/test/store_test_support.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_run_loop.h"

namespace vessora {
namespace {

using namespace std::chrono_literals;

struct Row {
  std::string tag, label, payload;
  friend bool operator==(const Row&, const Row&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Row& r) {
    return out << r.tag << " | " << r.label << " | " << r.payload;
  }
};

struct TunnelFailure {
  std::string description() const { return "The tunnel could not start."; }
};

TEST(FlattenTest, RendersEntriesInDictionaryOrderAndNestedDictionariesInBrackets) {
  struct Case {
    LogParameters parameters;
    std::string text;
  };
  const Case cases[] = {
      {{}, ""},
      {{{"server", "x"}, {"state", 3}}, "server = x; state = 3"},
      {{{"state", 3}, {"server", "x"}}, "server = x; state = 3"},
      {{{"info", LogParameters{{"a", 1}}}}, "[a = 1]"},
      {{{"info", LogParameters{{"b", true}, {"a", 1.5}}}, {"z", false}}, "[a = 1.5; b = true]; z = false"},
      {{{"info", LogParameters{{"deep", LogParameters{{"c", "d"}}}}}}, "[deep = [c: d]]"},
      {{{"list", coding::AnyArray{1, "two"}}, {"none", nullptr}, {"n", -7}}, "list = [1, two]; n = -7; none = nil"},
  };
  for (const auto& c : cases) EXPECT_EQ(flattenedText(c.parameters), c.text);
}

class LogStoreSinksTest : public ::testing::Test {
 protected:
  LogStoreSinksTest() {
    coordinator_ = CoreDataCoordinator::create(applicationModel(), folder_.path() / "vsett.sql", false);
  }
  // The file is written on the root's queue; it must be done before the
  // folder goes.
  ~LogStoreSinksTest() override {
    if (coordinator_) testing::flush(*coordinator_);
  }

  std::vector<Row> rows() {
    auto request = LogRecord::fetchRequest();
    request.sortDescriptors = {{"date", true}};
    std::vector<Row> result;
    const auto records = coordinator_->mainContext().fetch<LogRecord>(request).value();
    for (const auto& record : records) {
      EXPECT_EQ(record->uuid(), "LAUNCH");
      result.push_back({record->tag(), record->label(), record->payload()});
    }
    return result;
  }

  dispatch::ManualClockScope clock_;
  testing::TempFolder folder_;
  std::shared_ptr<CoreDataCoordinator> coordinator_;
};

TEST_F(LogStoreSinksTest, EachSinkWritesItsRecords) {
  EventLogger events(coordinator_, "LAUNCH");
  VPNLogger vpn(coordinator_, "LAUNCH");
  NetworkLogger network(coordinator_, "LAUNCH");
  auto step = [&] { clock_.advance(dispatch::seconds(1)); };  // keeps the rows in call order

  events.event("statistic.start", {{"Value", 1}}, std::nullopt);
  events.event("Connect", {{"Server", "A"}}, std::nullopt);
  step();
  events.event("Merge", {{"k", "parameter"}, {"p", 1}}, LogParameters{{"k", "extra"}, {"e", 2}});
  step();
  vpn.vpnEvent("statistic.vpnConnect", std::nullopt, "T");
  step();
  vpn.vpnEvent("state", LogParameters{{"a", 1}}, "T");
  step();
  vpn.vpnError("start", TunnelFailure{});
  step();
  net::Request withoutURL;
  network.request(withoutURL);
  network.request(net::Request(*net::URL::parse("https://api.example/v1/servers")));
  step();
  network.response({*net::URL::parse("https://api.example/v1/servers"), 404, {}}, "{\"body\":1}");
  network.response({*net::URL::parse("file:///tmp/x"), std::nullopt, {}}, "file");

  EXPECT_EQ(rows(), (std::vector<Row>{
                        {"Event", "Connect", "Server = A"},
                        {"Event", "Merge", "e = 2; k = parameter; p = 1"},
                        {"VPN", "statistic.vpnConnect", "T"},
                        {"VPN", "state", "a = 1T"},
                        {"VPN", "start", "The tunnel could not start."},
                        {"NETWORK", "REQ", "https://api.example/v1/servers"},
                        {"NETWORK", "RESP", "(404)\n-"},
                    }));
  auto request = LogRecord::fetchRequest();
  request.sortDescriptors = {{"date", true}};
  const auto stored = coordinator_->mainContext().fetch<LogRecord>(request).value();
  ASSERT_EQ(stored.size(), 7u);
  EXPECT_EQ(stored.front()->date(), dispatch::Date{std::chrono::seconds{1'700'000'000}});
  EXPECT_EQ(stored.back()->date(), clock_.clock().date());
}

TEST_F(LogStoreSinksTest, NetworkRecordsCarryNoCredentials) {
  NetworkLogger network(coordinator_, "LAUNCH");
  net::Request request(*net::URL::parse("https://user:pa55@api.example/v1/login?token=abc&x=1#frag"));
  request.httpMethod = "POST";
  request.headers.set("Authorization", "Bearer s3cret");
  request.body = R"({"password":"hunter2"})";
  network.request(request);
  network.response({*request.url, 200, {}}, R"({"token":"t0k"})");

  const auto written = rows();
  EXPECT_EQ(written, (std::vector<Row>{{"NETWORK", "REQ", "https://api.example/v1/login?token=<redacted>&x=1"},
                                       {"NETWORK", "RESP", "(200)\n-"}}));
}

TEST(NetworkLoggerTest, TheLoggedURLKeepsItsQueryButNoCredential) {
  struct Case {
    const char* name;
    const char* url;
    const char* logged;
  };
  const Case cases[] = {
      {"plain query", "https://api.example/v1/servers?nodes=all&page=2",
       "https://api.example/v1/servers?nodes=all&page=2"},
      {"no query", "https://api.example/v1/servers", "https://api.example/v1/servers"},
      {"credentials", "https://api.example/v1/login?username=u&Password=p&access_token=t&api_key=k&client-secret=s",
       "https://api.example/v1/login?username=u&Password=<redacted>&access_token=<redacted>&api_key=<redacted>"
       "&client-secret=<redacted>"},
      {"encoded", "https://api.example/v1/find?q=caf%C3%A9%20bar&pass%77ord=x&api%5Fkey=y%26z",
       "https://api.example/v1/find?q=caf%C3%A9%20bar&pass%77ord=<redacted>&api%5Fkey=<redacted>"},
      {"bare and empty items", "https://api.example/v1/x?flag&token=&=v&&last",
       "https://api.example/v1/x?flag&token=<redacted>&=v&&last"},
      {"user part and fragment", "https://user:pa55@api.example/v1/login?token=abc#frag",
       "https://api.example/v1/login?token=<redacted>"},
  };
  for (const auto& c : cases) {
    const auto url = net::URL::parse(c.url);
    ASSERT_TRUE(url) << c.name;
    EXPECT_EQ(NetworkLogger::loggableURL(*url), c.logged) << c.name;
  }
}

TEST_F(LogStoreSinksTest, AWriteFromAWorkerThreadCompletesOnceTheMainQueueSaves) {
  EventLogger events(coordinator_, "LAUNCH");
  std::atomic<bool> done = false;
  std::thread worker([&] {
    events.event("Worker", {{"n", 1}}, std::nullopt);
    done = true;
  });
  ASSERT_TRUE(dispatch::MainRunLoop::runUntil([&] { return done.load(); }, 20s));
  worker.join();
  testing::flush(*coordinator_);

  auto reopened = CoreDataCoordinator::create(applicationModel(), folder_.path() / "vsett.sql", false);
  const auto saved = reopened->mainContext().fetch<LogRecord>().value();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0]->payload(), "n = 1");
}

TEST_F(LogStoreSinksTest, RecordsWrittenBeforeACleanQuitAreInTheFile) {
  {
    EventLogger events(coordinator_, "LAUNCH");
    for (int i = 0; i < 50; ++i) events.event("Burst", {{"n", i}}, std::nullopt);
  }
  // Quitting releases the store, which waits for the writes still queued.
  coordinator_.reset();
  auto reopened = CoreDataCoordinator::create(applicationModel(), folder_.path() / "vsett.sql", false);
  EXPECT_EQ(reopened->mainContext().fetch<LogRecord>().value().size(), 50u);
}

TEST_F(LogStoreSinksTest, CallsAfterTheStoreIsGoneWriteNothing) {
  EventLogger events(coordinator_, "LAUNCH");
  VPNLogger vpn(coordinator_, "LAUNCH");
  NetworkLogger network(coordinator_, "LAUNCH");
  coordinator_.reset();

  events.event("Connect", {}, std::nullopt);
  vpn.vpnError("start", TunnelFailure{});
  network.request(net::Request(*net::URL::parse("https://api.example/")));

  coordinator_ = CoreDataCoordinator::create(applicationModel(), folder_.path() / "vsett.sql", false);
  EXPECT_TRUE(rows().empty());
}

}  // namespace
}  // namespace vessora
