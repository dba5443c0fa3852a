/*
 * Decodes JSON into an Either of two small structs and checks which shape is picked and what error
 * is left when neither fits. Both structs read one required key and ignore the rest of the object,
 * so a text can satisfy one, both or neither. `describe` folds an answer into a string, which lets
 * one comparison check the case and its payload together.
 */
#include "foundation/async/either.h"

#include <gtest/gtest.h>

namespace vessora {
namespace {

using coding::Decoder;
using coding::DecodingError;

struct SuccessResponse {
  static constexpr std::string_view typeName = "SuccessResponse";
  std::string token;
  static Result<SuccessResponse> decode(const Decoder& decoder) {
    auto token = decoder.decode<std::string>("token");
    if (token.isFailure()) return token.error();
    return SuccessResponse{*token};
  }
};

struct ErrorResponse {
  static constexpr std::string_view typeName = "ErrorResponse";
  int code;
  static Result<ErrorResponse> decode(const Decoder& decoder) {
    auto code = decoder.decode<int>("code");
    if (code.isFailure()) return code.error();
    return ErrorResponse{*code};
  }
};

using Answer = Either<SuccessResponse, ErrorResponse>;

std::string describe(const Answer& answer) {
  return answer.fold([](const SuccessResponse& s) { return "success " + s.token; },
                     [](const ErrorResponse& e) { return "error " + std::to_string(e.code); });
}

TEST(EitherTest, FirstTypeWinsWhenBothDecode) {
  auto answer = coding::decodeJSON<Answer>(R"({"token":"t","code":3})");
  ASSERT_TRUE(answer.isSuccess());
  EXPECT_EQ(describe(*answer), "success t");
  EXPECT_EQ(std::any_cast<SuccessResponse>(answer->value()).token, "t");
}

TEST(EitherTest, SecondTypeWhenOnlyItDecodes) {
  // The token is present but is a number, so reading it as a string fails and the ErrorResponse
  // attempt gets its turn: a wrong type counts like a missing key.
  auto answer = coding::decodeJSON<Answer>(R"({"code":3,"token":7})");
  ASSERT_TRUE(answer.isSuccess());
  EXPECT_EQ(describe(*answer), "error 3");
  EXPECT_EQ(std::any_cast<ErrorResponse>(answer->value()).code, 3);
}

TEST(EitherTest, NeitherFailsWithDataCorruptedAtTheDecodersPath) {
  auto root = Decoder::parse(R"({"answer":{"message":"nope"}})");
  ASSERT_TRUE(root.isSuccess());
  // Decoding below a key makes the combined error carry the path to that key, here the single
  // element "answer".
  auto answer = root->decode<Answer>("answer");
  ASSERT_TRUE(answer.isFailure());
  const auto* error = answer.error().as<DecodingError>();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(*error, (DecodingError{DecodingError::Kind::dataCorrupted, {std::string("answer")},
                                   "Cannot decode SuccessResponse or ErrorResponse"}));
}

}  // namespace
}  // namespace vessora
