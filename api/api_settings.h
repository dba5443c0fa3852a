#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/base/result.h"
#include "platform/coding/decoder.h"

namespace vessora {

// The API's deployment values, from the "api" section of the deployment
// settings; each key left out keeps its default here. Host lists are in
// fail-over order. The key identifies the application and is never logged.
struct ApiSettings {
  std::string apiKey = "5b27e0d1c83fa4e6b90d2c7715a8e3f4";
  std::vector<std::string> productionHosts = {"api.vessora.net", "api2.vessora.net", "api3.vessora.net",
                                              "api4.vessora.net"};
  std::vector<std::string> developmentHosts = {"dev-api.vessora.net", "dev-api2.vessora.net"};
  // Trust the authorities of this PEM file instead of the system's for the
  // API, as a local provider with its own authority needs.
  std::optional<std::string> caFile;

  // Empty host lists are refused: an environment always has a first host.
  static Result<ApiSettings> decode(const coding::Decoder& decoder);

  // Read once from the process's deployment settings.
  static const ApiSettings& shared();
};

}  // namespace vessora
