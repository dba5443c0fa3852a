/*
 * Checks the one-pass frame reader against the general JSON decoding, which serves as the
 * reference. Small builders assemble frames from shared JSON fragments, and a table lists, for
 * each frame, whether the general decoding accepts it and whether the one-pass reader answers. The
 * single test runs each row through both readers and compares the outcomes with the table, then
 * the two messages with each other. A row may decode without a quick answer, since the quick
 * reader may decline, but the reverse would break its contract.
 */
#include "messaging/push/data_frame_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace vessora {
namespace {

constexpr const char* kPrivateChannel = "/private";

// The general reading of a frame on the private channel: the text inside
// the brackets, decoded as one message.
std::optional<VessoraNotification> readGenerally(const std::string& frame) {
  // Drops the first and last byte whatever they are, without checking for brackets. That is enough
  // to refuse bad frames: a newline after the closing bracket leaves that bracket in the text, two
  // messages leave a comma between two values, and "[]" leaves nothing to decode. The frame needs
  // at least one byte, or substr would throw.
  auto message = coding::decodeJSON<VessoraNotification>(frame.substr(1, frame.size() - 2));
  if (!message || message->channel != kPrivateChannel) return std::nullopt;
  return std::move(message).value();
}

const std::string kPayload =
    R"("body":"**Hi** \"jo\"\n\u00e9\u2603","priority":2,"username":"jo","created_at":"2026-01-02T10:00:00.000+0000",)"
    R"("expires_at":"","sent_at":"2026-01-02T10:00:01.000+0000")";
// A complete object, unlike the payload, because it is used as the value of the "customer" key.
const std::string kCustomer =
    R"({"email":"jo@vessora.net","end_date":"2027-01-01","username":"jo","is_premium":false,"start_date":"2026-01-01",)"
    R"("server_group":"free","traffic_left_mb":100,"traffic_total_mb":500,"speed_limit_mbps":0,"active_vpn":true,)"
    R"("local_ip":"10.0.0.2"})";

// The extra text lands right behind the payload's last member, so it must be empty or begin with a
// comma. It may name a key the payload already has, which is how the repeated "body" is made.
std::string messageWith(const std::string& extra) {
  return R"({"channel":"/private","data":{)" + kPayload + extra + "}}";
}
std::string frameWith(const std::string& extra) { return "[" + messageWith(extra) + "]"; }
// A payload of the required keys but the priority, given here.
std::string frameWithPriority(const std::string& priority) {
  // The priority is pasted in as raw JSON, so a caller can pass a quoted text, a boolean or a
  // number too large for 64 bits.
  return R"([{"channel":"/private","data":{"priority":)" + priority +
         R"(,"body":"","username":"jo","created_at":"","expires_at":"","sent_at":""}}])";
}

// nested(2) gives "[[]]". With the outer brackets gone, the message and its data object add two
// levels of their own, so nested(62) reaches 64 levels and decodes, while nested(64) reaches 66
// and is refused.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Each frame is read both ways. Where the one-pass reading answers, its
// message must be the general reading's; it must answer for the frames a
// burst is made of, and must never answer where the general reading
// refuses.
TEST(DataFrameReader, AnswersOnlyWithTheGeneralReadingsMessage) {
  struct Case {
    const char* what;
    std::string frame;
    bool decodes;  // by the general reading
    bool answers;  // by the one-pass reading
  };
  // Rows with true and false are frames the quick reader may decline; no row has false and true.
  // Byte-level cases need care with literals: the NUL row gives its length of 2, since the string
  // would otherwise end at the NUL, and \xC3\x28 is not UTF-8 because 0x28 cannot continue the
  // sequence 0xC3 starts.
  const Case cases[] = {
      {"the required keys", frameWith(""), true, true},
      {"every key",
       frameWith(R"(,"email":"jo@vessora.net","actions":["PASSRESET","OPEN"],"subject":"Hello","customer":)" +
                 kCustomer +
                 R"(,"styling":{"cta_text":"Go","x":[1,{"y":2}],"cta_text_color":"#fff","cta_text_bgcolor":"#000"},)"
                 R"("slug":"spring","url":"https://vessora.net")"),
       true, true},
      {"nulls for the optional keys",
       frameWith(R"(,"email":null,"actions":null,"subject":null,"customer":null,"styling":null,"slug":null,)"
                 R"("url":null)"),
       true, true},
      {"keys nobody names, at every level",
       R"([ {"id":"7","ext":{"a":[null,true,1.5]},"data":{"more":{"b":[]},)" + kPayload +
           R"(},"channel":"/private"} ])",
       true, true},
      {"the largest priority", frameWithPriority("9223372036854775807"), true, true},
      {"the smallest priority", frameWithPriority("-9223372036854775808"), true, true},
      {"another channel", R"([{"channel":"/other","data":{)" + kPayload + "}}]", false, false},
      {"no priority",
       R"([{"channel":"/private","data":{"body":"","username":"jo","created_at":"","expires_at":"","sent_at":""}}])",
       false, false},
      {"priority as text", frameWithPriority(R"("2")"), false, false},
      {"priority as boolean", frameWithPriority("true"), false, false},
      {"priority with a fraction", frameWithPriority("2.5"), false, false},
      {"priority past 64 bits", frameWithPriority("9223372036854775808"), false, false},
      {"null body",
       R"([{"channel":"/private","data":{"body":null,"priority":2,"username":"jo","created_at":"","expires_at":"",)"
       R"("sent_at":""}}])",
       false, false},
      {"subject as number", frameWith(R"(,"subject":3)"), false, false},
      {"actions not texts", frameWith(R"(,"actions":["a",1])"), false, false},
      {"actions as text", frameWith(R"(,"actions":"a")"), false, false},
      {"styling without background", frameWith(R"(,"styling":{"cta_text":"Go","cta_text_color":"#fff"})"), false,
       false},
      {"customer without email", frameWith(R"(,"customer":{"username":"jo"})"), false, false},
      {"customer as text", frameWith(R"(,"customer":"jo")"), false, false},
      {"data as array", R"([{"channel":"/private","data":[]}])", false, false},
      {"channel as number", R"([{"channel":1,"data":{)" + kPayload + "}}]", false, false},
      {"no channel", R"([{"data":{)" + kPayload + "}}]", false, false},
      {"two messages", "[" + messageWith("") + "," + messageWith("") + "]", false, false},
      {"no message", "[]", false, false},
      {"a newline after the bracket", frameWith("") + "\n", false, false},
      {"a NUL after the message", frameWith("") + std::string("\0]", 2), false, false},
      {"a raw control character deep in a string",
       frameWith(R"(,"subject":")" + std::string(40, 'x') + "\x1A" + std::string(40, 'x') + "\""), false, false},
      {"a raw control character in a key", frameWith(",\"cust\x1Fomer\":1"), false, false},
      {"nested past the limit", frameWith(R"(,"x":)" + nested(64)), false, false},
      {"not UTF-8", frameWith(R"(,"x":")" + std::string("\xC3\x28") + "\""), false, false},
      {"an escaped lone surrogate", frameWith(R"(,"subject":"\udc00")"), false, false},
      // Rare shapes the one-pass reading leaves to the general one.
      {"a repeated key", frameWith(R"(,"body":"again")"), true, false},
      {"a whole priority with a fraction", frameWithPriority("2.0"), true, false},
      {"nested just within the limit", frameWith(R"(,"x":)" + nested(62)), true, true},
  };
  for (const auto& c : cases) {
    const auto general = readGenerally(c.frame);
    const auto quick = readDataFrame(c.frame, kPrivateChannel);
    EXPECT_EQ(general.has_value(), c.decodes) << c.what;
    // Compared for both values, so a reader that declined everything would fail here as well, not
    // just one that answers too much.
    EXPECT_EQ(quick.has_value(), c.answers) << c.what;
    // Needs both messages. If only the quick reader answered, one of the two checks above has
    // already failed, as no row expects that pairing.
    if (quick && general) EXPECT_EQ(*quick, *general) << c.what;
  }
}

}  // namespace
}  // namespace vessora
