/*
 * Reads the push section over the defaults of a fresh PushSettings, stopping at the first value
 * that does not fit.
 */
#include "messaging/push/push_settings.h"

namespace vessora {

Result<PushSettings> PushSettings::decode(const coding::Decoder& decoder) {
  PushSettings settings;
  for (auto [name, field] : {std::pair{"endpoint", &settings.endpoint}, std::pair{"channelKey", &settings.channelKey},
                             std::pair{"channelIV", &settings.channelIV}}) {
    // Two layers: the result fails when the value does not decode, and the optional inside is
    // empty when there is none, which leaves the default.
    auto value = decoder.decodeIfPresent<std::string>(name);
    if (value.isFailure()) return value.error();
    if (*value) *field = **value;
  }
  auto caFile = decoder.decodeIfPresent<std::string>("caFile");
  if (caFile.isFailure()) return caFile.error();
  settings.caFile = *caFile;
  auto maximumMessageSize = decoder.decodeIfPresent<std::int64_t>("maximumMessageSize");
  if (maximumMessageSize.isFailure()) return maximumMessageSize.error();
  if (*maximumMessageSize) {
    // Checked before the cast, since -1 would become the largest std::size_t and lift the limit.
    if (**maximumMessageSize <= 0) {
      return decoder.error(coding::DecodingError::Kind::dataCorrupted, "maximumMessageSize must be positive");
    }
    settings.maximumMessageSize = static_cast<std::size_t>(**maximumMessageSize);
  }
  return settings;
}

}  // namespace vessora
