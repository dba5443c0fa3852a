#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/operation.h"
#include "servers/server.h"
#include "servers/stage_outputs.h"
#include "servers/vpn_servers.h"

namespace vessora::test {

// One catalogue entry with every required key; tests change what they need.
inline nlohmann::json serverJSON(const std::string& city = "Paris", const std::string& country = "FR",
                                 std::int64_t capacity = 10, nlohmann::json groups = {"premium"}) {
  return {{"id", "S-" + city},
          {"city", city},
          {"country", country},
          {"icon", "fr.png"},
          {"ip_address", "10.0.0.1"},
          {"maintenance", false},
          {"name", "node-" + city},
          {"pop", "par1"},
          {"capacity", capacity},
          {"scheduled_maintenance", 0},
          {"latitude", 48.85},
          {"longitude", 2.35},
          {"protocols",
           {{{"id", 1},
             {"name", "OpenVPN"},
             {"cipher", "AES-256-GCM"},
             {"port", 1194},
             {"capacity", 5},
             {"protocol", "TCP"},
             {"scramble_enabled", false},
             {"scramble_word", ""}}}},
          {"groups", std::move(groups)}};
}

inline std::shared_ptr<Server> server(const nlohmann::json& json) {
  auto decoded = coding::decodeJSON<std::shared_ptr<Server>>(json.dump());
  return decoded.isSuccess() ? *decoded : nullptr;
}

// Hands the ping stage a fixed record list, as the conversion would.
struct FixedConversion final : dispatch::Operation, ConvertingServersOperationOutput {
  std::optional<MainOperationsResult> converted;
  std::optional<MainOperationsResult> result() const override { return converted; }
};

// A finished conversion of `records` for the ping stage to depend on.
inline std::shared_ptr<FixedConversion> finishedConversion(std::vector<ServerRecord> records) {
  auto conversion = std::make_shared<FixedConversion>();
  conversion->converted = MainOperationsResult{std::move(records), {}};
  conversion->start();
  return conversion;
}

}  // namespace vessora::test
