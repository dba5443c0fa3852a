#pragma once

#include <optional>
#include <string>

#include "api/response.h"

namespace vessora {

// Why a sign-in failed, as the sign-in form shows it.
struct LoginInteractorError {
  enum class Kind { message, response, undefined, network, decoding };

  // The API's error body with this code stands for an answer that could not
  // be decoded.
  static constexpr std::int64_t decodingCode = 100001;

  Kind kind;
  std::string message;                    // message
  std::optional<ErrorResponse> response;  // response

  static LoginInteractorError fromMessage(std::string text) { return {Kind::message, std::move(text)}; }
  static LoginInteractorError fromResponse(ErrorResponse response) { return {Kind::response, {}, std::move(response)}; }
  static LoginInteractorError decoding() { return {Kind::decoding}; }

  std::string description() const;
  friend bool operator==(const LoginInteractorError&, const LoginInteractorError&) = default;
};

}  // namespace vessora
