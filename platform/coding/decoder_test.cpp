/*
 * Tests decoding from JSON text to typed values and errors, and the parsers beneath it. The main
 * table runs through outcome, which reduces a decoded value or an error to one short string;
 * Account plays the part of a caller's own type. Later tests feed repeated keys, malformed text,
 * documents around the depth and value limits, and number, escape and UTF-8 edge cases, comparing
 * parseJSONTree with parseJSON and with nlohmann's own parser.
 */
#include "platform/coding/decoder.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

namespace vessora::coding {
namespace {

// Fields are read in order and the first failure returns, so a text with several faults reports
// the earliest field here, not the earliest in the text. Keys it does not ask for, such as "extra"
// in the table, are ignored.
struct Account {
  std::uint32_t id;
  std::string name;
  std::optional<std::string> email;

  static Result<Account> decode(const Decoder& decoder) {
    auto id = decoder.decode<std::uint32_t>("id");
    if (id.isFailure()) return id.error();
    auto name = decoder.decode<std::string>("name");
    if (name.isFailure()) return name.error();
    auto email = decoder.decodeIfPresent<std::string>("email");
    if (email.isFailure()) return email.error();
    return Account{*id, *name, *email};
  }
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Account's namespace. An
// account with id 1, name "n" and no email prints as 1/n/-.
void PrintTo(const Account& a, std::ostream* os) { *os << a.id << "/" << a.name << "/" << a.email.value_or("-"); }

// "ok <value>" or "<kind> at <path>", so one column of the table states both.
template <typename T>
std::string outcome(std::string_view json) {
  auto result = decodeJSON<T>(json);
  if (result.isSuccess()) {
    if constexpr (std::is_same_v<T, bool>) return *result ? "ok true" : "ok false";
    // Strings and one-byte integers return before PrintToString, which would put quotes round the
    // former and show the latter as characters. The unary plus makes the byte an int for
    // to_string.
    if constexpr (std::is_same_v<T, std::string>) return "ok " + *result;
    if constexpr (std::is_integral_v<T> && sizeof(T) == 1) return "ok " + std::to_string(+*result);
    return "ok " + testing::PrintToString(*result);
  }
  const auto* error = result.error().template as<DecodingError>();
  if (error == nullptr) return "not a DecodingError";
  const std::string text = error->description();
  // The description reads "<kind> at <path>: <detail>", so cutting at the first colon leaves kind
  // and path. Paths in the table must therefore hold no colon.
  return text.substr(0, text.find(':'));
}

struct Case {
  std::string_view json;
  std::function<std::string(std::string_view)> decode;
  std::string expected;
};

TEST(DecoderTest, StrictnessTable) {
  // Integer rows sit on both sides of a limit: 9223372036854775808 is one above the Int64 maximum
  // and fails, while -9223372036854775808 fits. Nested rows check paths: in the Account list the
  // second element lacks id, so the error is at [1].id, the element's path plus the missing key.
  // Optional rows show that null is accepted but a wrong type is still refused.
  const Case cases[] = {
      {"true", outcome<bool>, "ok true"},
      {"1", outcome<bool>, "typeMismatch at <root>"},
      {"\"true\"", outcome<bool>, "typeMismatch at <root>"},
      {"null", outcome<bool>, "valueNotFound at <root>"},

      {"-7", outcome<int>, "ok -7"},
      {"7.0", outcome<int>, "ok 7"},
      {"7.5", outcome<int>, "dataCorrupted at <root>"},
      {"\"7\"", outcome<int>, "typeMismatch at <root>"},
      {"2147483648", outcome<int>, "dataCorrupted at <root>"},
      {"-2147483649", outcome<int>, "dataCorrupted at <root>"},
      {"-9223372036854775808", outcome<std::int64_t>, "ok -9223372036854775808"},
      {"9223372036854775808", outcome<std::int64_t>, "dataCorrupted at <root>"},

      {"255", outcome<std::uint8_t>, "ok 255"},
      {"256", outcome<std::uint8_t>, "dataCorrupted at <root>"},
      {"-1", outcome<std::uint8_t>, "dataCorrupted at <root>"},
      {"0.5", outcome<std::uint8_t>, "dataCorrupted at <root>"},
      {"18446744073709551615", outcome<std::uint64_t>, "ok 18446744073709551615"},
      {"18446744073709551616", outcome<std::uint64_t>, "dataCorrupted at <root>"},

      {"1", outcome<double>, "ok 1"},
      {"-1.5e2", outcome<double>, "ok -150"},
      {"\"1.5\"", outcome<double>, "typeMismatch at <root>"},

      {"\"h\\u00e9\"", outcome<std::string>, "ok h\u00e9"},
      {"5", outcome<std::string>, "typeMismatch at <root>"},
      {"null", outcome<std::string>, "valueNotFound at <root>"},

      {"null", outcome<std::optional<int>>, "ok (nullopt)"},
      {"3", outcome<std::optional<int>>, "ok (3)"},
      {"\"3\"", outcome<std::optional<int>>, "typeMismatch at <root>"},

      {"[1,2]", outcome<std::vector<int>>, "ok { 1, 2 }"},
      {"[1,\"x\"]", outcome<std::vector<int>>, "typeMismatch at [1]"},
      {"{}", outcome<std::vector<int>>, "typeMismatch at <root>"},
      {R"({"a":1})", outcome<std::map<std::string, int>>, "ok { (\"a\", 1) }"},
      {R"({"a":1,"b":null})", outcome<std::map<std::string, int>>, "valueNotFound at b"},

      {R"({"id":1,"name":"n","extra":[true]})", outcome<Account>, "ok 1/n/-"},
      {R"({"id":1,"name":"n","email":null})", outcome<Account>, "ok 1/n/-"},
      {R"({"id":1,"name":"n","email":"e"})", outcome<Account>, "ok 1/n/e"},
      {R"({"name":"n"})", outcome<Account>, "keyNotFound at id"},
      {R"({"id":null,"name":"n"})", outcome<Account>, "valueNotFound at id"},
      {R"({"id":-1,"name":"n"})", outcome<Account>, "dataCorrupted at id"},
      {R"({"id":1,"name":2})", outcome<Account>, "typeMismatch at name"},
      {R"({"id":1,"name":"n","email":5})", outcome<Account>, "typeMismatch at email"},
      {"[1]", outcome<Account>, "typeMismatch at <root>"},
      {R"([{"id":1,"name":"a"},{"name":"b"}])", outcome<std::vector<Account>>, "keyNotFound at [1].id"},
      {R"({"x":[],"all":[{"id":1,"name":"a"},{"id":2,"name":[]}]})", outcome<std::map<std::string, std::vector<Account>>>,
       "typeMismatch at all[1].name"},

      // A repeated key counts once, with its last value.
      {R"({"id":1,"name":"a","name":"b"})", outcome<Account>, "ok 1/b/-"},
      {R"({"id":1,"name":"a","name":2})", outcome<Account>, "typeMismatch at name"},
      {R"({"b":1,"a":2,"b":3})", outcome<std::map<std::string, int>>, "ok { (\"a\", 2), (\"b\", 3) }"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.decode(c.json), c.expected) << c.json;
}

TEST(DecoderTest, RepeatedKeysOfALargeObjectKeepTheLastValue) {
  std::string text = "{";
  for (int i = 0; i < 40; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += "\"k5\":99,\"k39\":-1}";
  auto decoded = decodeJSON<std::map<std::string, int>>(text);
  ASSERT_TRUE(decoded.isSuccess());
  // Still 40 entries: the repeats of k5 and k39 replace values and add none, and k6 shows that a
  // neighbour is left alone.
  EXPECT_EQ(decoded->size(), 40u);
  EXPECT_EQ(decoded->at("k5"), 99);
  EXPECT_EQ(decoded->at("k39"), -1);
  EXPECT_EQ(decoded->at("k6"), 6);
}

TEST(DecoderTest, MalformedInputIsDataCorruptedWithoutEchoingIt) {
  // Could exhaust the stack of a parser that recursed without bound. The string must outlive the
  // view of it in the list below.
  const std::string deep(100000, '[');
  // Covers empty and cut-off text, a trailing comma, text after the value and invalid UTF-8. The
  // token row lacks its closing brace, so it is refused only after the value that must not show up
  // in the error.
  for (std::string_view bad : {std::string_view(""), std::string_view("{"), std::string_view("[1,]"),
                               std::string_view("{\"a\":1} x"), std::string_view("\xff"),
                               std::string_view("\"\xc3\x28\""), std::string_view("nul"),
                               std::string_view("{\"token\":\"s3cr3t\""), std::string_view(deep)}) {
    auto result = decodeJSON<std::map<std::string, std::string>>(bad);
    ASSERT_TRUE(result.isFailure()) << bad;
    const auto* error = result.error().template as<DecodingError>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->kind, DecodingError::Kind::dataCorrupted);
    // A text that fails to parse has no tree to point into, so the error sits at the root, the
    // empty path.
    EXPECT_TRUE(error->codingPath.empty());
    EXPECT_EQ(error->description().find("s3cr3t"), std::string::npos);
  }
}

std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// The count includes the array itself, so array(3) is "[0,0]" and array(1) is "[]".
std::string array(std::size_t values) {
  std::string text = "[";
  for (std::size_t i = 1; i < values; ++i) text += i == 1 ? "0" : ",0";
  return text + "]";
}

// Both trees, so every reader of outside JSON meets the same bounds.
std::string bounded(std::string_view text, JSONLimits limits) {
  auto tree = parseJSONTree(text, limits);
  auto plain = parseJSON(text, limits);
  if (tree.isSuccess() != plain.isSuccess()) return "the two parsers disagree";
  if (tree.isSuccess()) return "ok";
  const auto* error = tree.error().template as<DecodingError>();
  if (error == nullptr || error->kind != DecodingError::Kind::dataCorrupted) return "not dataCorrupted";
  if (!(*error == *plain.error().template as<DecodingError>())) return "the two errors differ";
  // Leaves out kind and path, which description would add; the kind has been checked above.
  return error->debugDescription;
}

TEST(DecoderTest, OutsideDocumentsAreBoundedInDepthAndValues) {
  // The default depth is pinned from both sides, by 64 and 65 levels. In the depth rows two
  // objects and an array make three levels, and the number inside adds none. In "[1," the array is
  // the first value and 1 the second, so the limit of one is reported before the missing end.
  // Error bytes count from 1: in "[1,]" the closing bracket is byte 4.
  const struct {
    std::string text;
    JSONLimits limits;
    std::string expected;
  } cases[] = {
      {nested(64), {}, "ok"},
      {nested(65), {}, "The given data nests deeper than 64 levels."},
      {nested(60000), {}, "The given data nests deeper than 64 levels."},
      {R"({"a":{"b":[1]}})", {.depth = 3}, "ok"},
      {R"({"a":{"b":[1]}})", {.depth = 2}, "The given data nests deeper than 2 levels."},
      // Containers count as values, keys do not.
      {array(10), {.values = 10}, "ok"},
      {array(11), {.values = 10}, "The given data holds more than 10 values."},
      {R"({"a":1,"b":2})", {.values = 3}, "ok"},
      {R"({"a":1,"b":2,"c":3})", {.values = 3}, "The given data holds more than 3 values."},
      {"[1,", {.values = 1}, "The given data holds more than 1 values."},
      {"[1,]", {}, "The given data was not valid JSON (error at byte 4)."},
  };
  for (const auto& c : cases) EXPECT_EQ(bounded(c.text, c.limits), c.expected) << c.text.substr(0, 40);

  // The limits must also reach the parser through decodeJSON, whose error is checked here with
  // kind and path.
  auto decoded = decodeJSON<std::vector<int>>(array(11), {.values = 10});
  ASSERT_TRUE(decoded.isFailure());
  EXPECT_EQ(decoded.error().description(), "dataCorrupted at <root>: The given data holds more than 10 values.");
}

// The tree is read by a quicker lexer than nlohmann's; it must take and
// refuse what nlohmann does, with the same number types and errors.
TEST(DecoderTest, TreeParseAgreesWithNlohmannOnEdgeTexts) {
  // Accepted forms stand beside near misses: integers at and just past the 64-bit bounds, floats
  // near the ends of the double range, lone and paired surrogate escapes, valid and ill-formed
  // UTF-8, and a byte order mark inside and outside a string. The zero character is written as a
  // JSON escape, since a string_view made from a literal would stop at a raw one.
  for (std::string_view text : {
           std::string_view("-0"), std::string_view("[-0.0,0,7,-7]"), std::string_view("18446744073709551615"),
           std::string_view("18446744073709551616"), std::string_view("-9223372036854775808"),
           std::string_view("-9223372036854775809"), std::string_view("[0.1,1e2,1E-2,4.9e-324,1.7976931348623157e308]"),
           std::string_view("[2.2250738585072011e-308,123456789012345678901234567890.5]"), std::string_view("[1e-400]"),
           std::string_view("1e400"), std::string_view("\"\\u00e9\\ud83d\\ude00\\u0000\\/\""),
           std::string_view("\"\\udc00\""), std::string_view("{\"\\udc00\":1}"), std::string_view("\"\\ud800\\u0041\""),
           std::string_view("\"\xed\xa0\x80\""), std::string_view("\"\xc0\xaf\""), std::string_view("\"\xf4\x90\x80\x80\""),
           std::string_view("\"\xef\xbb\xbf\""), std::string_view("\"\xe0\x80\xaf\""),
           std::string_view("\"\xf0\x80\x80\xaf\""), std::string_view("\"\xf4\x8f\xbf\xbf\xc2\x80\xe0\xa0\x80\""),
           std::string_view("\"\xf5\x80\x80\x80\""), std::string_view("\"long ascii run \xe2\x82\""), std::string_view("\"\x80\""),
           std::string_view("\xef\xbb\xbf[1]"), std::string_view("\"a\x01\""),
           std::string_view("{\"a\":1,}"), std::string_view("[1] x"), std::string_view("01"), std::string_view(" \t\r\n[ ] "),
           std::string_view("{\"k\":{\"n\":[true,false,null,\"s\",{}]}}"), std::string_view("[1,2"),
       }) {
    auto tree = parseJSONTree(text);
    nlohmann::ordered_json reference;
    bool accepted = true;
    try {
      reference = nlohmann::ordered_json::parse(text);
    } catch (const nlohmann::json::exception&) {
      accepted = false;
    }
    // Fatal, because the branches below read the tree or the error that this agreement guarantees.
    ASSERT_EQ(tree.isSuccess(), accepted) << text;
    if (accepted) {
      // Comparing dumped text also catches an integer read as a float, since 7 and 7.0 are written
      // differently.
      EXPECT_EQ(tree->dump(), reference.dump()) << text;
    } else {
      // nlohmann's exception is not a DecodingError, so parseJSON supplies the error to compare
      // with.
      EXPECT_EQ(*tree.error().template as<DecodingError>(), *parseJSON(text).error().template as<DecodingError>())
          << text;
    }
  }
}

TEST(DecodingErrorTest, DescriptionNamesKindPathAndDetail) {
  DecodingError error{DecodingError::Kind::keyNotFound, {std::string("items"), std::size_t{2}, std::string("id")},
                      "No value."};
  // An index takes brackets and no dot, the key after it takes a dot, and the detail follows the
  // colon.
  EXPECT_EQ(error.description(), "keyNotFound at items[2].id: No value.");
}

}  // namespace
}  // namespace vessora::coding
