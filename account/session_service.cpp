/*
 * Describes the sign-in and token renewal requests and decodes the sign-in answer. A factory
 * stores one of two endpoint values in a variant, and path, headers and task each look at which
 * one it holds. After sign-in, the decoded answer is combined with the typed password into the
 * record that the session keeps.
 */
#include "account/session_service.h"

#include <utility>

namespace vessora {

Result<SessionService::Record> SessionService::Record::decode(const coding::Decoder& decoder) {
  Record record;
  auto username = decoder.decode<std::string>("username");
  if (username.isFailure()) return username.error();
  record.username = std::move(username).value();
  // The server's keys use underscores and differ from those of the stored record: "sub_end_epoch"
  // here fills the field that `SessionRecord` writes as "subEpochEnd".
  for (auto [key, field] : {std::pair{"account_type", &record.accountType},
                            std::pair{"access_expire_epoch", &record.accessExpireEpoch},
                            std::pair{"sub_end_epoch", &record.subEpochEnd}}) {
    auto value = decoder.decode<std::int64_t>(key);
    if (value.isFailure()) return value.error();
    *field = *value;
  }
  for (auto [key, field] : {std::pair{"access_token", &record.token.value},
                            std::pair{"refresh_token", &record.token.refreshToken}}) {
    auto value = decoder.decode<std::string>(key);
    if (value.isFailure()) return value.error();
    *field = std::move(value).value();
  }
  return record;
}

SessionRecord SessionService::Record::sessionRecord(std::string password) const {
  // The values are matched by position, so they must follow the field order of `SessionRecord`.
  // Swapping two of the integers or the two tokens would still compile.
  return SessionRecord{username, std::move(password), accountType, accessExpireEpoch, subEpochEnd, token.value,
                       token.refreshToken};
}

std::shared_ptr<const SessionService> SessionService::login(std::string username, std::string password,
                                                            std::string key) {
  return std::make_shared<const SessionService>(Login{std::move(username), std::move(password), std::move(key)});
}

std::shared_ptr<const SessionService> SessionService::refresh(std::string token, std::string refresh) {
  return std::make_shared<const SessionService>(Refresh{std::move(token), std::move(refresh)});
}

std::string SessionService::path() const {
  // The two endpoints sit under different API versions, so the prefix belongs to each path.
  return std::holds_alternative<Login>(endpoint_) ? "v1/login" : "v3/refresh";
}

std::optional<HTTPHeaders> SessionService::headers() const {
  if (const auto* refresh = std::get_if<Refresh>(&endpoint_)) {
    return HTTPHeaders{{"authorization", "Bearer " + refresh->token}};
  }
  // Sign-in has no token yet, so it adds no authorization header.
  return std::nullopt;
}

Task SessionService::task() const {
  if (const auto* login = std::get_if<Login>(&endpoint_)) {
    return Task::requestParameters(
        {{"api_key", login->key}, {"username", login->username}, {"password", login->password}},
        ParameterEncoding::json);
  }
  // Only `Refresh` is left here, so `std::get` cannot throw. The access token travels in the
  // header and the refresh token in the body.
  return Task::requestParameters({{"refresh_token", std::get<Refresh>(endpoint_).refresh}}, ParameterEncoding::json);
}

}  // namespace vessora
