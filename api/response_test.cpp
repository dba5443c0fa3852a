/*
 * Feeds literal answer bodies to the static NetworkRouter::decode and checks the value or the
 * error that comes back. decodeAnswer keeps only the decoded half of the pair so that tests
 * compare plain values, and innerDecodingError unwraps a router error down to the decoder's own
 * error. No request is sent and no router object is made. The last test exercises tryMap by
 * itself.
 */
#include "api/response.h"

#include <gtest/gtest.h>

#include "api/network_router.h"
#include "api/result_extensions.h"
#include "foundation/async/either.h"

namespace vessora {
namespace {

struct Item {
  // The member is required and unsigned, so a body without a usable "id" fails; the failure cases
  // below depend on that.
  static constexpr std::string_view typeName = "Item";
  std::uint32_t id = 0;
  static Result<Item> decode(const coding::Decoder& decoder) {
    auto id = decoder.decode<std::uint32_t>("id");
    if (id.isFailure()) return id.error();
    return Item{*id};
  }
};

// All members optional: any object decodes.
struct Loose {
  static constexpr std::string_view typeName = "Loose";
  std::optional<std::string> note;
  static Result<Loose> decode(const coding::Decoder& decoder) {
    // An absent "note" is a success holding an empty optional, so only a present but unreadable
    // one fails.
    auto note = decoder.decodeIfPresent<std::string>("note");
    if (note.isFailure()) return note.error();
    return Loose{*note};
  }
};

// The Result holds a Response whatever the status, so a failure seen by a test comes from decoding
// and not from the transport.
Result<Response> answer(std::string body, int status = 200) { return Response{status, std::move(body), {}, {}}; }

template <typename T>
Result<T> decodeAnswer(std::string body, std::optional<std::string> keyPath = std::nullopt) {
  // The router's error is handed on as it came, so a test can still look inside it with
  // innerDecodingError.
  auto decoded = NetworkRouter::decode<T>(answer(std::move(body)), keyPath);
  if (decoded.isFailure()) return decoded.error();
  return decoded->first;
}

// Null unless `error` is a router error of kind `decode` whose native error is a DecodingError.
// The pointer looks into `error`, so callers keep the Result in a local while they use it.
const coding::DecodingError* innerDecodingError(const Error& error) {
  const auto* routerError = error.as<NetworkRouterError>();
  if (!routerError || routerError->kind != NetworkRouterError::Kind::decode || !routerError->native) return nullptr;
  return routerError->native->as<coding::DecodingError>();
}

TEST(ResponseDecodingTest, KeyPathsPickATopLevelMemberByItsWholeName) {
  EXPECT_EQ(decodeAnswer<Item>(R"({"id": 7})")->id, 7u);
  // An empty key path reads the whole body, the same as no key path.
  EXPECT_EQ(decodeAnswer<Item>(R"({"id": 7})", "")->id, 7u);
  EXPECT_EQ(decodeAnswer<Item>(R"({"data": {"id": 8}, "meta": 1})", "data")->id, 8u);
  // The dot is part of the name: "a.b" finds the member called "a.b", while in the loop below it
  // does not reach "b" inside "a".
  EXPECT_EQ(decodeAnswer<Item>(R"({"a.b": {"id": 9}})", "a.b")->id, 9u);

  for (const auto& [body, path] : {std::pair{R"({"meta": {"id": 1}})", "data"},
                                   std::pair{R"({"a": {"b": {"id": 1}}})", "a.b"}}) {
    auto result = decodeAnswer<Item>(body, path);
    ASSERT_TRUE(result.isFailure()) << path;
    const auto* inner = innerDecodingError(result.error());
    ASSERT_TRUE(inner) << result.error().description();
    EXPECT_EQ(inner->kind, coding::DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(inner->debugDescription, "Keypath keyPath not found");
    // The path holds the literal word keyPath, as the message does, whichever path was asked for.
    EXPECT_EQ(inner->codingPath, coding::CodingPath{std::string("keyPath")});
  }
}

TEST(ResponseDecodingTest, SuccessOrErrorBodiesDecodeAsEither) {
  using Answer = Either<SuccessResponse, ErrorResponse>;
  auto success = decodeAnswer<Answer>(R"({"success": false})");
  ASSERT_TRUE(success);
  // The error branch gives true, so a body taken for the wrong type fails this check too.
  EXPECT_FALSE(success->fold([](const SuccessResponse& s) { return s.success; },
                             [](const ErrorResponse&) { return true; }));

  auto failure = decodeAnswer<Answer>(R"({"code": 1001, "reason": "expired"})");
  ASSERT_TRUE(failure);
  // The success branch gives an empty ErrorResponse, which differs from the expected one and so
  // exposes a wrong choice.
  EXPECT_EQ(failure->fold([](const SuccessResponse&) { return ErrorResponse{}; },
                          [](const ErrorResponse& e) { return e; }),
            (ErrorResponse{1001, "expired"}));

  // The first type wins whenever it decodes.
  auto loose = decodeAnswer<Either<Loose, ErrorResponse>>(R"({"code": 1001, "reason": "expired"})");
  ASSERT_TRUE(loose);
  // The body fits both types. Loose is listed first and takes it with no note, so ErrorResponse is
  // not used.
  EXPECT_TRUE(loose->fold([](const Loose& l) { return !l.note; }, [](const ErrorResponse&) { return false; }));

  // Both members are required and no text is turned into a number: "1001" in quotes fails, and so
  // does a missing reason.
  EXPECT_TRUE(decodeAnswer<ErrorResponse>(R"({"code": "1001", "reason": "x"})").isFailure());
  EXPECT_TRUE(decodeAnswer<ErrorResponse>(R"({"code": 1001})").isFailure());
}

TEST(ResponseDecodingTest, BadBodiesFailAsDecodeCarryingTheResponse) {
  const std::string bodies[] = {
      "",                                    // transport failure or empty answer
      R"({"id": 7)",                         // truncated
      "<html><body>502 Bad Gateway</body></html>",
      "{\"id\": \"\xff\"}",                  // not UTF-8
      R"({"id": -1})",                       // negative for an unsigned field
      R"({"id": 1.5})",                      // fractional
      R"({"id": "7"})",                      // wrong type
      R"([{"id": 7}])",
  };
  for (const auto& body : bodies) {
    // The 502 is there to be found again in the error, next to the raw body, so a caller can still
    // see what the server sent.
    auto result = NetworkRouter::decode<Item>(answer(body, 502), std::nullopt);
    ASSERT_TRUE(result.isFailure()) << body;
    const auto* error = result.error().as<NetworkRouterError>();
    ASSERT_TRUE(error && error->kind == NetworkRouterError::Kind::decode) << body;
    EXPECT_EQ(error->response->statusCode, 502);
    EXPECT_EQ(error->response->data, body);
  }
}

TEST(ResultExtensionsTest, TryMapTransformsSuccessesAndPassesFailuresUntouched) {
  int calls = 0;
  auto twice = [&](const int& v) -> Result<int> {
    ++calls;
    // Returning a Result selects the branch of tryMap that passes the transform's own failure on
    // instead of wrapping it in a second Result.
    if (v < 0) return NetworkRouterError::invalidUrl();
    return v * 2;
  };
  EXPECT_EQ(*tryMap(Result<int>(4), twice), 8);
  EXPECT_TRUE(tryMap(Result<int>(-1), twice).error().is(NetworkRouterError::invalidUrl()));
  const Error original = NetworkRouterError::cancelled();
  auto failed = tryMap(Result<int>(original), twice);
  // Identity, not equality: the failure must come through as the very same error object.
  EXPECT_TRUE(failed.error().isSameObject(original));
  // Two calls, for 4 and for -1; the input that had already failed never reached the lambda.
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace vessora
