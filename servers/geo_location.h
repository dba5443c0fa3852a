#pragma once

#include <optional>
#include <string>

#include "platform/base/result.h"
#include "platform/coding/decoder.h"

namespace vessora {

// Where the API sees the user's public address. The coordinates stay texts
// as sent; the nearest-server search reads them as numbers.
struct GeoLocation {
  std::string ip;
  std::string lat;
  std::string long_;  // "longitude"
  std::optional<std::string> city;
  std::optional<std::string> country;

  static Result<GeoLocation> decode(const coding::Decoder& decoder);
  friend bool operator==(const GeoLocation&, const GeoLocation&) = default;
};

}  // namespace vessora
