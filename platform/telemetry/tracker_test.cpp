/*
 * Runs a Tracker against an HTTPS test server and checks what arrives there, with time under a
 * manual clock. The fixture builds the trackers, event() makes what they track, and sent() takes a
 * recorded request apart so that query values and the event inside can be compared. The tests set
 * the server's answers first, then track, and call flush() before they look at requests or counts,
 * because sends may still be in progress when track() returns.
 */
#include "platform/telemetry/tracker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <nlohmann/json.hpp>

#include "platform/net/http_client.h"
#include "testing/https_test_server.h"
#include "testing/temp_folder.h"

namespace vessora::telemetry {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using vessora::testing::RecordedRequest;
using vessora::testing::ScriptedResponse;

// Turns %XX back into its byte, so "%C3%BC" becomes the two UTF-8 bytes of "ü". A "+" stays a "+":
// a sender that wrote spaces as "+" would fail the comparisons below.
std::string percentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

struct Sent {
  std::string path;
  std::map<std::string, std::string> query;
  Json event;  // the self-describing event inside the envelope
};

// Cuts the query at "&" and "=" before it decodes, so an escaped separator inside a value is not
// taken for a real one.
Sent sent(const RecordedRequest& request) {
  EXPECT_EQ(request.method, "GET");
  Sent result;
  const auto mark = request.target.find('?');
  result.path = request.target.substr(0, mark);
  std::string_view rest = mark == std::string::npos ? "" : std::string_view(request.target).substr(mark + 1);
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const auto pair = rest.substr(0, amp);
    const auto eq = pair.find('=');
    result.query[percentDecoded(pair.substr(0, eq))] = percentDecoded(pair.substr(eq + 1));
    rest = amp == std::string_view::npos ? "" : rest.substr(amp + 1);
  }
  // A missing "ue_pr" reads as empty text, and the parser is told not to throw, so in that case
  // and for malformed JSON `event` stays null.
  const Json envelope = Json::parse(result.query["ue_pr"], nullptr, false);
  if (envelope.is_object() && envelope.contains("data")) result.event = envelope["data"];
  return result;
}

// The dereference relies on make() accepting this schema and data; dump() takes care of quoting
// the name.
SelfDescribingJson event(const std::string& name) {
  return *SelfDescribingJson::make("iglu:io.vessora/apps-application/jsonschema/1-0-0", Json{{"name", name}}.dump());
}

class TrackerTest : public ::testing::Test {
 protected:
  // The client needs the server's CA file before the first request, or the certificate check would
  // fail.
  TrackerTest() { client_.setCAFile(server_.caFile()); }

  // Uses the same queue path on each call within a test, so a second tracker finds what the first
  // one left. The retry interval stays at its default of 60 seconds, which the retry test counts
  // on.
  std::shared_ptr<Tracker> make() {
    TrackerConfiguration configuration;
    configuration.collectorEndpoint = server_.url("/i");
    configuration.trackerNamespace = "vessora-desktop";
    configuration.appId = "MACOS";
    configuration.userId = "6f1c0b52-5d8e-4a36-9a0e-2f7d3c1b9e44";
    configuration.userAgent = "App-Version: 2.1 (77); OS-Version: Version 14.2";
    configuration.queueFile = folder_ / "analytics" / "queue.sqlite";
    auto tracker = Tracker::make(configuration, client_);
    EXPECT_TRUE(tracker);
    return tracker ? std::move(tracker).value() : nullptr;
  }

  // Names in the order the server recorded the requests, repeats included, so a resend shows up as
  // a second entry.
  std::vector<std::string> sentNames() const {
    std::vector<std::string> names;
    for (const auto& request : server_.requests()) names.push_back(sent(request).event["data"]["name"]);
    return names;
  }

  dispatch::ManualClockScope clock_;
  vessora::testing::HttpsTestServer server_;
  net::HttpClient client_;
  vessora::testing::TempFolder folder_;
};

TEST_F(TrackerTest, EachEventGoesToTheCollectorAsOneGETWithItsSettings) {
  server_.setHandler([](const RecordedRequest&) { return ScriptedResponse{.status = 200}; });
  auto tracker = make();
  // The name holds characters that mean something in a URL, and one outside ASCII; unescaped, "&"
  // would split the value and "#" would end the query.
  tracker->track(event("first & second = #1 + Zürich"));
  tracker->track(event("next"));
  ASSERT_TRUE(tracker->flush(20s));

  ASSERT_EQ(server_.requests().size(), 2u);
  const Sent one = sent(server_.requests()[0]);
  EXPECT_EQ(one.path, "/i");
  EXPECT_EQ(one.query.at("e"), "ue");
  EXPECT_EQ(one.query.at("tna"), "vessora-desktop");
  EXPECT_EQ(one.query.at("aid"), "MACOS");
  EXPECT_EQ(one.query.at("p"), "pc");
  EXPECT_EQ(one.query.at("uid"), "6f1c0b52-5d8e-4a36-9a0e-2f7d3c1b9e44");
  EXPECT_EQ(one.query.at("ua"), "App-Version: 2.1 (77); OS-Version: Version 14.2");
  // Both times are equal because the manual clock has not moved between queueing and sending.
  EXPECT_EQ(one.query.at("dtm"), "1700000000000");
  EXPECT_EQ(one.query.at("stm"), "1700000000000");
  EXPECT_EQ(one.event, (Json{{"schema", "iglu:io.vessora/apps-application/jsonschema/1-0-0"},
                             {"data", {{"name", "first & second = #1 + Zürich"}}}}));
  EXPECT_NE(one.query.at("eid"), sent(server_.requests()[1]).query.at("eid"));
  EXPECT_EQ(sentNames(), (std::vector<std::string>{"first & second = #1 + Zürich", "next"}));
  EXPECT_EQ(tracker->queuedCount(), 0u);
}

TEST_F(TrackerTest, AFailedSendKeepsTheEventsQueuedUntilTheRetryDeliversThemOnce) {
  // The queued 500 answers the first request; later ones fall through to the handler's 200.
  server_.enqueue({.status = 500});
  server_.setHandler([](const RecordedRequest&) { return ScriptedResponse{.status = 200}; });
  auto tracker = make();
  tracker->track(event("a"));
  tracker->track(event("b"));
  ASSERT_TRUE(tracker->flush(20s));
  // "b" was not attempted: after the failure of "a" the rest of the queue waits too, which keeps
  // the order.
  EXPECT_EQ(sentNames(), (std::vector<std::string>{"a"}));
  EXPECT_EQ(tracker->queuedCount(), 2u);

  // Exactly the default retry interval, so the retry becomes due without any real waiting.
  clock_.advance(dispatch::seconds(60));
  ASSERT_TRUE(tracker->flush(20s));
  EXPECT_EQ(sentNames(), (std::vector<std::string>{"a", "a", "b"}));
  EXPECT_EQ(tracker->queuedCount(), 0u);
  // A resend is the same event: the collector can drop the repeat by its id.
  const auto requests = server_.requests();
  EXPECT_EQ(sent(requests[1]).query.at("eid"), sent(requests[0]).query.at("eid"));
  EXPECT_EQ(sent(requests[1]).query.at("dtm"), sent(requests[0]).query.at("dtm"));

  // Ten more intervals pass, and only "c" is added: delivered events are not sent again.
  clock_.advance(dispatch::seconds(600));
  tracker->track(event("c"));
  ASSERT_TRUE(tracker->flush(20s));
  EXPECT_EQ(sentNames(), (std::vector<std::string>{"a", "a", "b", "c"}));
}

TEST_F(TrackerTest, ATrackerOverTheSameQueueSendsWhatTheLastLaunchLeft) {
  server_.setHandler([](const RecordedRequest&) { return ScriptedResponse{.dropConnection = true}; });
  {
    // The inner scope destroys this tracker before another one opens the same file, as a restart
    // of the program would.
    auto tracker = make();
    tracker->track(event("left over"));
    ASSERT_TRUE(tracker->flush(20s));
    EXPECT_EQ(tracker->queuedCount(), 1u);
  }
  struct stat info {};
  ASSERT_EQ(::stat((folder_ / "analytics" / "queue.sqlite").c_str(), &info), 0);
  // The mask drops the file type bits; what remains must be read and write for the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  server_.setHandler([](const RecordedRequest&) { return ScriptedResponse{.status = 200}; });
  auto relaunched = make();
  // Nothing is tracked and the clock is not advanced here, so the leftover event is sent because
  // the new tracker was made.
  ASSERT_TRUE(relaunched->flush(20s));
  EXPECT_EQ(sentNames(), (std::vector<std::string>{"left over", "left over"}));
  EXPECT_EQ(sent(server_.requests()[1]).query.at("eid"), sent(server_.requests()[0]).query.at("eid"));
  EXPECT_EQ(relaunched->queuedCount(), 0u);
}

}  // namespace
}  // namespace vessora::telemetry
