/*
 * Turns a session record into JSON text and reads one back through a decoder, using the same key
 * names in both directions. A key changed on one side has to change on the other.
 */
#include "account/session_record.h"

#include <nlohmann/json.hpp>

namespace vessora {

std::optional<std::string> SessionRecord::encode() const {
  // The ordered type keeps insertion order; the plain `json` type would sort the keys by name.
  nlohmann::ordered_json json;
  json["username"] = username;
  if (password) json["password"] = *password;
  json["accountType"] = accountType;
  json["accessExpireEpoch"] = accessExpireEpoch;
  json["subEpochEnd"] = subEpochEnd;
  json["token"] = token;
  json["refreshToken"] = refreshToken;
  try {
    // With its default error handler, `dump` throws on a byte sequence that is not UTF-8.
    return json.dump();
  } catch (const nlohmann::json::exception&) {
    // Invalid UTF-8 in a text: the error names the byte, never the text.
    return std::nullopt;
  }
}

Result<SessionRecord> SessionRecord::decode(const coding::Decoder& decoder) {
  SessionRecord record;
  auto username = decoder.decode<std::string>("username");
  if (username.isFailure()) return username.error();
  record.username = std::move(username).value();
  // A missing password is not a failure, which matches `encode` leaving the key out.
  auto password = decoder.decodeIfPresent<std::string>("password");
  if (password.isFailure()) return password.error();
  record.password = std::move(password).value();
  // Each key is paired with a pointer to its field. The first failure returns its error, and the
  // partly filled record is dropped.
  for (auto [key, field] : {std::pair{"accountType", &record.accountType},
                            std::pair{"accessExpireEpoch", &record.accessExpireEpoch},
                            std::pair{"subEpochEnd", &record.subEpochEnd}}) {
    auto value = decoder.decode<std::int64_t>(key);
    if (value.isFailure()) return value.error();
    *field = *value;
  }
  for (auto [key, field] : {std::pair{"token", &record.token}, std::pair{"refreshToken", &record.refreshToken}}) {
    auto value = decoder.decode<std::string>(key);
    if (value.isFailure()) return value.error();
    *field = std::move(value).value();
  }
  return record;
}

}  // namespace vessora
