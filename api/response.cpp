/*
 * Decodes the API's small JSON bodies member by member, returning the first failure as it is, and
 * builds the error for a missing key path.
 */
#include "api/response.h"

namespace vessora {

Result<ErrorResponse> ErrorResponse::decode(const coding::Decoder& decoder) {
  auto code = decoder.decode<std::int64_t>("code");
  if (code.isFailure()) return code.error();
  auto reason = decoder.decode<std::string>("reason");
  if (reason.isFailure()) return reason.error();
  return ErrorResponse{*code, std::move(reason).value()};
}

std::string ErrorResponse::description() const { return "API error " + std::to_string(code) + ": " + reason; }

Result<SuccessResponse> SuccessResponse::decode(const coding::Decoder& decoder) {
  auto success = decoder.decode<bool>("success");
  if (success.isFailure()) return success.error();
  return SuccessResponse{*success};
}

// The text reads "Keypath keyPath not found". The same word is appended to the container's coding
// path, so the error points one level below the container.
coding::DecodingError keyPathNotFound(const coding::Decoder& container) {
  static constexpr std::string_view kUserInfoKey = "keyPath";
  auto error = container.error(coding::DecodingError::Kind::dataCorrupted,
                               "Keypath " + std::string(kUserInfoKey) + " not found");
  error.codingPath.emplace_back(std::string(kUserInfoKey));
  return error;
}

}  // namespace vessora
