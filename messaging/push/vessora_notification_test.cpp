/*
 * Checks which provider messages decode and what they decode to. The tests start from one valid
 * message, change it as JSON and decode the dumped text, so the real parser takes part. Most of
 * them go through decodeFrame(), which expects an array of messages, the shape in which one bad
 * entry affects its neighbors.
 */
#include "messaging/push/vessora_notification.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vessora {
namespace {

using nlohmann::json;

// Holds every payload field except the customer, which tests add from customer() where they need
// it. The table relies on this message being valid: a row that expects failure proves something
// only if its own change is the cause.
json message() {
  return json::parse(R"({"channel":"/private","data":{
    "body":"**Hi**","email":"jo@vessora.net","actions":["PASSRESET"],"subject":"Hello",
    "priority":2,"username":"jo","created_at":"2026-01-02T10:00:00.000+0000",
    "expires_at":"2026-02-02T10:00:00.000+0000","sent_at":"2026-01-02T10:00:01.000+0000",
    "styling":{"cta_text":"Go","cta_text_color":"#fff","cta_text_bgcolor":"#000"},
    "slug":"spring","url":"https://vessora.net"}})");
}

json customer() {
  return json::parse(R"({"email":"jo@vessora.net","end_date":"2027-01-01","username":"jo","is_premium":false,
    "start_date":"2026-01-01","server_group":"free","traffic_left_mb":100,"traffic_total_mb":500,
    "speed_limit_mbps":0,"login_url":"https://vessora.net/login","active_vpn":true,"local_ip":"10.0.0.2"})");
}

// The frame must be a JSON array; a single message has to be wrapped first.
Result<std::vector<VessoraNotification>> decodeFrame(const json& frame) {
  return coding::decodeJSON<std::vector<VessoraNotification>>(frame.dump());
}

TEST(VessoraNotification, DecodesEveryField) {
  auto decoded = coding::decodeJSON<VessoraNotification>(message().dump());
  ASSERT_TRUE(decoded) << decoded.error().description();
  const auto& p = decoded->payload;
  EXPECT_EQ(decoded->channel, "/private");
  EXPECT_EQ(p.body, "**Hi**");
  EXPECT_EQ(p.email, "jo@vessora.net");
  EXPECT_EQ(p.actions, std::vector<std::string>{"PASSRESET"});
  EXPECT_EQ(p.subject, "Hello");
  EXPECT_EQ(p.priority, 2);
  EXPECT_EQ(p.username, "jo");
  EXPECT_EQ(p.created, "2026-01-02T10:00:00.000+0000");
  EXPECT_EQ(p.expires, "2026-02-02T10:00:00.000+0000");
  EXPECT_EQ(p.sentDate, "2026-01-02T10:00:01.000+0000");
  // The extra parentheses keep the macro from splitting the braced value at its commas.
  EXPECT_EQ(p.styling, (VessoraNotification::Payload::Styling{"Go", "#fff", "#000"}));
  EXPECT_EQ(p.slug, "spring");
  EXPECT_EQ(p.url, "https://vessora.net");
  EXPECT_FALSE(p.customer);
}

// Each row makes one change to the valid message and says whether the result still decodes. The
// rows mark the line between absent and wrong: a null subject passes while a numeric one fails,
// and a null body fails because the body is required. Numbers are not converted, so "2", 2.5 and
// true are all refused as a priority, while unknown keys are ignored.
TEST(VessoraNotification, DecodingTable) {
  struct Case {
    const char* what;
    std::function<void(json&)> change;
    bool decodes;
  };
  const Case cases[] = {
      {"unchanged", [](json&) {}, true},
      {"no priority", [](json& m) { m["data"].erase("priority"); }, false},
      {"priority as text", [](json& m) { m["data"]["priority"] = "2"; }, false},
      {"priority with a fraction", [](json& m) { m["data"]["priority"] = 2.5; }, false},
      {"priority as boolean", [](json& m) { m["data"]["priority"] = true; }, false},
      {"null subject", [](json& m) { m["data"]["subject"] = nullptr; }, true},
      {"subject as number", [](json& m) { m["data"]["subject"] = 3; }, false},
      {"null body", [](json& m) { m["data"]["body"] = nullptr; }, false},
      {"no username", [](json& m) { m["data"].erase("username"); }, false},
      {"empty sent_at", [](json& m) { m["data"]["sent_at"] = ""; }, true},
      {"no expires_at", [](json& m) { m["data"].erase("expires_at"); }, false},
      {"actions not texts", [](json& m) { m["data"]["actions"] = {1, 2}; }, false},
      {"complete customer", [](json& m) { m["data"]["customer"] = customer(); }, true},
      {"customer without email", [](json& m) { m["data"]["customer"] = customer(); m["data"]["customer"].erase("email"); }, false},
      {"styling without background", [](json& m) { m["data"]["styling"].erase("cta_text_bgcolor"); }, false},
      {"no styling", [](json& m) { m["data"].erase("styling"); }, true},
      {"extra keys", [](json& m) { m["id"] = "x"; m["data"]["extra"] = {1}; }, true},
      {"no data", [](json& m) { m.erase("data"); }, false},
      {"no channel", [](json& m) { m.erase("channel"); }, false},
  };
  for (const auto& c : cases) {
    // A fresh copy for each row, so that no change carries over into the next.
    json m = message();
    c.change(m);
    EXPECT_EQ(decodeFrame(json::array({m})).isSuccess(), c.decodes) << c.what;
  }
}

TEST(VessoraNotification, OneUnfitMessageDropsTheWholeFrame) {
  json bad = message();
  bad["data"].erase("priority");
  // The first message is valid, yet the frame fails as a whole and nothing of it is delivered.
  EXPECT_FALSE(decodeFrame(json::array({message(), bad})));
  // A bare object is refused even though the message in it is valid, because the frame is not an
  // array.
  EXPECT_FALSE(decodeFrame(message()));
  auto customerMessage = message();
  customerMessage["data"]["customer"] = customer();
  auto decoded = decodeFrame(json::array({customerMessage}));
  ASSERT_TRUE(decoded);
  // Reading a nested field shows that the customer record is really filled in, not just accepted.
  EXPECT_EQ(decoded->at(0).payload.customer->localIp, "10.0.0.2");
}

}  // namespace
}  // namespace vessora
