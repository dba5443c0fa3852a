#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/coding/decoder.h"
#include "servers/geo_location.h"
#include "servers/server.h"

namespace vessora {

// The catalogue answer. One bad server fails the whole document.
struct VPNServers {
  static constexpr std::string_view typeName = "VPNServers";

  std::vector<std::shared_ptr<Server>> servers;
  std::optional<GeoLocation> geoLocation;  // "geodata"

  static Result<VPNServers> decode(const coding::Decoder& decoder);
  // The whole answer read without the tree where it can be; see decodeJSON.
  static std::optional<VPNServers> readQuickly(std::string_view text, const coding::JSONLimits& limits);
};

}  // namespace vessora
