#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/result.h"
#include "platform/coding/decoder.h"
#include "platform/net/http_client.h"
#include "platform/net/request.h"

namespace vessora {

// One answer of the API as the router received it, stubbed answers included.
// It has no text form: its request may carry a password or a token.
struct Response {
  std::optional<int> statusCode;
  std::string data;
  // Present only for answers over HTTP(S).
  std::optional<net::URLResponse> response;
  net::Request request;
  // Why no answer came, for a transfer that failed (status code 0).
  std::optional<net::TransferError> transportError;
};

// The API's error body; also an error value that results and futures carry.
struct ErrorResponse {
  static constexpr std::string_view typeName = "ErrorResponse";

  std::int64_t code = 0;
  std::string reason;

  static Result<ErrorResponse> decode(const coding::Decoder& decoder);
  std::string description() const;
  friend bool operator==(const ErrorResponse&, const ErrorResponse&) = default;
};

// The body of the free-account call.
struct SuccessResponse {
  static constexpr std::string_view typeName = "SuccessResponse";

  bool success = false;

  static Result<SuccessResponse> decode(const coding::Decoder& decoder);
  friend bool operator==(const SuccessResponse&, const SuccessResponse&) = default;
};

// The error a missing key-path member gives. Its text names the option
// ("keyPath"), not the path that was asked for.
coding::DecodingError keyPathNotFound(const coding::Decoder& container);

// A T picked out of the top-level member of the body named by a key path.
// The path is one whole name: a dot in it is part of the name.
template <coding::Decodable T>
struct ResponseResult {
  T result;

  static Result<ResponseResult> decode(const coding::Decoder& decoder, std::optional<std::string_view> keyPath) {
    auto members = decoder.members();
    if (members.isFailure()) return members.error();
    if (keyPath) {
      for (const auto& [key, member] : *members) {
        if (key != *keyPath) continue;
        auto value = member.template decode<T>();
        if (value.isFailure()) return value.error();
        return ResponseResult{std::move(value).value()};
      }
    }
    return Error(keyPathNotFound(decoder));
  }
};

// Decodes an answer body as T, or, when `keyPath` has at least one
// character, the top-level member it names.
template <coding::Decodable T>
Result<T> decodeBody(std::string_view data, const std::optional<std::string>& keyPath) {
  if (!keyPath || keyPath->empty()) return coding::decodeJSON<T>(data);
  auto root = coding::Decoder::parse(data);
  if (root.isFailure()) return root.error();
  auto wrapped = ResponseResult<T>::decode(*root, *keyPath);
  if (wrapped.isFailure()) return wrapped.error();
  return std::move(wrapped).value().result;
}

}  // namespace vessora
