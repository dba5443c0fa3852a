#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "account/session_record.h"
#include "api/service_type.h"
#include "platform/base/result.h"
#include "platform/coding/decoder.h"

namespace vessora {

// The account endpoints of the signed-in session: sign-in and renewal of the
// token pair.
class SessionService final : public ServiceType {
 public:
  struct Login {
    std::string username;
    std::string password;
    std::string key;  // the application's API key
  };
  struct Refresh {
    std::string token;    // the current access token
    std::string refresh;  // the refresh token
  };

  // The sign-in answer: one flat object whose token pair sits beside the
  // account values.
  struct Record {
    static constexpr std::string_view typeName = "Record";

    struct Token {
      std::string value;
      std::string refreshToken;
    };

    std::string username;
    std::int64_t accountType = 0;
    std::int64_t accessExpireEpoch = 0;
    std::int64_t subEpochEnd = 0;
    Token token;

    static Result<Record> decode(const coding::Decoder& decoder);
    // The record to keep for this answer and the password that was typed.
    SessionRecord sessionRecord(std::string password) const;
  };

  static std::shared_ptr<const SessionService> login(std::string username, std::string password, std::string key);
  static std::shared_ptr<const SessionService> refresh(std::string token, std::string refresh);

  explicit SessionService(std::variant<Login, Refresh> endpoint) : endpoint_(std::move(endpoint)) {}

  const std::variant<Login, Refresh>& endpoint() const { return endpoint_; }

  BaseURLOptions baseURL() const override { return BaseURLOptions::apiService(); }
  std::string path() const override;
  HTTPMethod method() const override { return HTTPMethod::post; }
  std::optional<HTTPHeaders> headers() const override;
  Task task() const override;

 private:
  std::variant<Login, Refresh> endpoint_;
};

}  // namespace vessora
