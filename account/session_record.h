#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/result.h"
#include "platform/coding/decoder.h"

namespace vessora {

// Who is signed in, with the token pair of the account. It holds the password
// and the tokens, so it has no text form.
struct SessionRecord {
  static constexpr std::string_view typeName = "SessionRecord";

  std::string username;
  std::optional<std::string> password;
  std::int64_t accountType = 0;
  std::int64_t accessExpireEpoch = 0;
  std::int64_t subEpochEnd = 0;
  std::string token;
  std::string refreshToken;

  // The keys are the field names, in field order; "password" is left out
  // when absent. Nothing when a text is not UTF-8.
  std::optional<std::string> encode() const;
  static Result<SessionRecord> decode(const coding::Decoder& decoder);

  friend bool operator==(const SessionRecord&, const SessionRecord&) = default;
};

}  // namespace vessora
