/*
 * Checks the facade's routing, redaction and level rules with sinks that write each call they
 * receive into one shared text log. Comparing that whole log shows which sinks were reached, in
 * which order and with what data, and that nothing else arrived. Most tests build their own
 * CometLogger. The last two go through the shared one, because only making that instance installs
 * the diagnostics and store hooks; its sinks stay attached after a test ends.
 */
#include "foundation/logging/comet_logger.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "foundation/store/application_model.h"
#include "foundation/store/core_data_coordinator.h"
#include "foundation/store/log_record.h"
#include "foundation/store/test/store_test_support.h"
#include "platform/base/diagnostics.h"
#include "platform/store/error.h"
#include "foundation/logging/shared_log_recorder.h"

namespace vessora {
namespace {

using Log = std::vector<std::string>;

// Absent extra data gives "", so it can be told from data that was passed: {"b": 2} gives " extra
// b = 2".
std::string extraText(const std::optional<LogParameters>& extra) {
  return extra ? " extra " + flattenedText(*extra) : "";
}

// Writes "<name>.<call>" for every call it receives, whichever interfaces a
// subclass mixes in.
struct Recorder {
  // The log is held by reference, so it must outlive the sink. Each test therefore declares it
  // before the logger that owns the sinks.
  Recorder(std::string n, Log& l) : name(std::move(n)), log(l) {}
  void add(const std::string& text) { log.push_back(name + "." + text); }
  std::string name;
  Log& log;
};

// The sinks take the recorder's constructor as their own, and the one interface each of them adds
// decides which calls the facade gives it.
struct ErrorSink : ErrorComet, Recorder {
  using Recorder::Recorder;
  void error(const Error& e) override { add("error " + e.description()); }
};

struct EventSink : EventComet, Recorder {
  using Recorder::Recorder;
  void event(const std::string& n, const LogParameters& p, const std::optional<LogParameters>& extra) override {
    add("event " + n + " " + flattenedText(p) + extraText(extra));
  }
};

struct NetworkSink : NetworkComet, Recorder {
  using Recorder::Recorder;
  void request(const net::Request& r) override { add("request " + r.url->string()); }
  void response(const net::URLResponse& r, const std::optional<std::string>&) override {
    // Reads the status code without a check, so a test must supply one in its response.
    add("response " + std::to_string(*r.statusCode));
  }
};

struct VPNSink : VPNComet, Recorder {
  using Recorder::Recorder;
  void vpnError(const std::string& label, const Error&) override { add("vpnError " + label); }
  void vpnEvent(const std::string& label, const std::optional<LogParameters>& p,
                const std::optional<std::string>& extra) override {
    add("vpnEvent " + label + (p ? " " + flattenedText(*p) : "") + (extra ? " extra " + *extra : ""));
  }
};

// Like the analytics sink: one object, two interfaces.
struct EventAndVPNSink : EventComet, VPNComet, Recorder {
  using Recorder::Recorder;
  // Leaves the parameters out, so its lines differ from those of an EventSink that hears the same
  // call.
  void event(const std::string& n, const LogParameters&, const std::optional<LogParameters>&) override {
    add("event " + n);
  }
  void vpnError(const std::string& label, const Error&) override { add("vpnError " + label); }
  void vpnEvent(const std::string& label, const std::optional<LogParameters>&,
                const std::optional<std::string>&) override {
    add("vpnEvent " + label);
  }
};

// An error type of the test's own; its `description()` is the text that the crash sink writes.
struct Failure {
  std::string description() const { return "broken"; }
};

// Sinks are spread over two appends to show that the second adds to the first. Where two sinks
// share a kind, the earlier one in the list must write first: "analytics" before "events" and
// before "vpn". The analytics sink has two interfaces but must hear each call once.
TEST(CometLoggerTest, EachCallReachesTheSinksOfItsKindInListOrder) {
  Log log;
  CometLogger logger;
  logger.event("ignored", {}, std::nullopt);  // no sinks yet: reaches nobody
  logger.append({std::make_shared<ErrorSink>("crash", log), std::make_shared<EventAndVPNSink>("analytics", log)});
  logger.append({std::make_shared<NetworkSink>("network", log), std::make_shared<VPNSink>("vpn", log),
                 std::make_shared<EventSink>("events", log)});

  logger.error(Failure{});
  logger.event("Connect", {{"Server", "A"}}, std::nullopt);
  logger.request(net::Request(*net::URL::parse("https://api.example/v1")));
  logger.response({*net::URL::parse("https://api.example/v1"), 404, {}}, std::nullopt);
  logger.vpnError("tunnel", Failure{});
  logger.vpnEvent("statistic.vpnConnect", LogParameters{{"city", "Oslo"}}, std::nullopt);

  EXPECT_EQ(log, (Log{
                     "crash.error broken",
                     "analytics.event Connect",
                     "events.event Connect Server = A",
                     "network.request https://api.example/v1",
                     "network.response 404",
                     "analytics.vpnError tunnel",
                     "vpn.vpnError tunnel",
                     "analytics.vpnEvent statistic.vpnConnect",
                     "vpn.vpnEvent statistic.vpnConnect city = Oslo",
                 }));
  // Two sinks from the first append and three from the second.
  EXPECT_EQ(logger.loggers().size(), 5u);
}

// Runs through all four levels to show that `off` and `error` silence nothing: the event and its
// parameters arrive each time, and only the extra part depends on the level.
TEST(CometLoggerTest, ExtraDataReachesTheSinksOnlyAtLevelDebug) {
  for (auto level : {CometLogLevel::off, CometLogLevel::error, CometLogLevel::info, CometLogLevel::debug}) {
    Log log;
    CometLogger logger;
    logger.setLevel(level);
    logger.append({std::make_shared<EventSink>("events", log), std::make_shared<VPNSink>("vpn", log)});

    logger.event("Login", {{"a", 1}}, LogParameters{{"b", 2}});
    logger.vpnEvent("state", LogParameters{{"a", 1}}, "T");

    const bool debug = level == CometLogLevel::debug;
    EXPECT_EQ(log, (Log{debug ? "events.event Login a = 1 extra b = 2" : "events.event Login a = 1",
                        debug ? "vpn.vpnEvent state a = 1 extra T" : "vpn.vpnEvent state a = 1"}))
        << static_cast<int>(level);
  }
}

// Covers secret names in several spellings, in a nested dictionary and in the extra data.
// "Credentials" must keep its value, as it says here where something came from and holds no secret
// itself.
TEST(CometLoggerTest, SecretsAreRedactedBeforeAnySinkSeesThemAndLabelsAboutThemAreNot) {
  Log log;
  CometLogger logger;
  // Without level debug the extra data would be dropped, and its redaction could not be seen.
  logger.setLevel(CometLogLevel::debug);
  logger.append({std::make_shared<EventSink>("events", log), std::make_shared<VPNSink>("vpn", log)});

  logger.event("Login", {{"username", "u"}, {"Password", "hunter2"}, {"info", LogParameters{{"auth_token", "t0k"}}}},
               LogParameters{{"api_key", "k3y"}});
  logger.vpnEvent("ikev2", LogParameters{{"ikev2.passwd", "s3cret"}, {"private-key", "MC4C"}}, std::nullopt);
  for (const char* source : {"Keychain", "Session", "Failed"}) logger.event("source", {{"Credentials", source}}, {});

  // The flattened text follows key order, in which capitals sort before lower case: "Password",
  // "info", "username". The nested dictionary shows up as its bracketed content, without the key
  // "info".
  EXPECT_EQ(log, (Log{"events.event Login Password = <redacted>; [auth_token = <redacted>]; username = u extra "
                      "api_key = <redacted>",
                      "vpn.vpnEvent ikev2 ikev2.passwd = <redacted>; private-key = <redacted>",
                      "events.event source Credentials = Keychain", "events.event source Credentials = Session",
                      "events.event source Credentials = Failed"}));
}

// At level info three of the four lines arrive, at level debug all four. The error sink is
// attached to prove that even an error line stays an event: any "crash." entry would break the
// comparison.
TEST(CometLoggerTest, DiagnosticLinesBecomeEventsNamedForTheirSubsystemAndDebugLinesNeedLevelDebug) {
  for (auto level : {CometLogLevel::info, CometLogLevel::debug}) {
    Log log;
    CometLogger logger;
    logger.setLevel(level);
    logger.append({std::make_shared<ErrorSink>("crash", log), std::make_shared<EventSink>("events", log)});

    logger.diagnostic(diagnostics::Level::error, "store", "cannot open");
    logger.diagnostic(diagnostics::Level::warning, "settings", "using defaults");
    logger.diagnostic(diagnostics::Level::info, "ipc", "peer refused");
    logger.diagnostic(diagnostics::Level::debug, "telemetry", "report sent");

    // Never a crash report: the crash reporter reports its own trouble here.
    Log expected{"events.event store level = error; message = cannot open",
                 "events.event settings level = warning; message = using defaults",
                 "events.event ipc level = info; message = peer refused"};
    if (level == CometLogLevel::debug) {
      expected.push_back("events.event telemetry level = debug; message = report sent");
    }
    EXPECT_EQ(log, expected) << static_cast<int>(level);
  }
}

TEST(CometLoggerTest, ADiagnosticLineNoSinkTakesGoesToStandardError) {
  Log log;
  CometLogger logger;
  // There is a sink, but not one for events, so the line counts as not taken.
  logger.append({std::make_shared<ErrorSink>("crash", log)});
  ::testing::internal::CaptureStderr();
  logger.diagnostic(diagnostics::Level::warning, "settings", "using defaults");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "settings: using defaults\n");
  EXPECT_TRUE(log.empty());
}

TEST(CometLoggerTest, DiagnosticsReportedBelowTheFacadeReachTheSharedLoggersSinks) {
  auto& recorder = testing::SharedLogRecorder::attached();
  // The shared logger and its sinks live on between tests, so lines recorded earlier must go
  // first.
  recorder.clear();
  // Goes in through the diagnostics layer instead of calling the facade, so it passes only if the
  // hook is installed.
  diagnostics::report(diagnostics::Level::warning, "settings", "using defaults");
  EXPECT_EQ(recorder.lines(), Log{"event settings level = warning; message = using defaults"});
}

TEST(CometLoggerTest, StoreSaveFailuresReachTheSharedLoggerAsErrors) {
  // The shared logger outlives the test, so the sink keeps what it heard.
  struct Collecting : ErrorComet {
    // The lock allows the failure to be reported on a different thread from the one that reads the
    // list.
    void error(const Error& e) override {
      std::lock_guard lock(mutex);
      errors.push_back(e);
    }
    std::mutex mutex;
    std::vector<Error> errors;
  };
  auto sink = std::make_shared<Collecting>();
  // Asking for the shared logger also installs the save-failure hook, so this has to come before
  // the save below.
  CometLogger::shared().append({sink});

  testing::TempFolder folder;
  auto coordinator = CoreDataCoordinator::create(applicationModel(), folder.path() / "vsett.sql", false);
  auto child = coordinator->newChildContext();
  child->insert<LogRecord>()->setTag("Event");  // the other required values are missing
  // The save runs inside the context's own block, and the call returns only when that block has
  // finished.
  child->performAndWait([&] { saveOrPrintError(*child); });
  // Work still pending in the coordinator is flushed before the sink is read.
  testing::flush(*coordinator);

  std::lock_guard lock(sink->mutex);
  const auto& errors = sink->errors;
  // ASSERT, because the next line reads the first element. Exactly one error also shows that a
  // single failed save is not reported twice.
  ASSERT_EQ(errors.size(), 1u);
  // The error keeps its concrete type on the way through hook and facade, so a sink can still tell
  // a validation failure from other store errors.
  const auto* failure = errors[0].as<store::StoreError>();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind, store::StoreError::Kind::validation);
}

}  // namespace
}  // namespace vessora
