#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/result.h"
#include "platform/coding/decoder.h"

namespace vessora {

// The signed-in user's account as the API reports it.
struct Customer {
  static constexpr std::string_view typeName = "Customer";

  // The subscription product. Only `freemium` and `overquota` are free
  // plans; every other plan, and an absent one, counts as paid.
  struct Plan {
    enum class Kind { premium, unrecognized, freemium, overquota };

    Kind kind = Kind::freemium;
    // The product name: lower-cased for `premium`, as received for
    // `unrecognized`, empty otherwise.
    std::string name;

    static Plan premium(std::string name) { return {Kind::premium, std::move(name)}; }
    static Plan unrecognized(std::string name) { return {Kind::unrecognized, std::move(name)}; }
    static Plan freemium() { return {Kind::freemium, {}}; }
    static Plan overquota() { return {Kind::overquota, {}}; }

    static Result<Plan> decode(const coding::Decoder& decoder);
    friend bool operator==(const Plan&, const Plan&) = default;
  };

  std::optional<Plan> plan;
  std::string email;
  std::string endDate;
  std::string username;
  std::optional<std::string> dateAdded;
  bool isPremium = false;
  std::string startDate;
  std::optional<std::string> premiumDate;
  std::string serverGroup;
  std::uint64_t trafficLeft = 0;
  std::uint64_t trafficTotal = 0;
  std::int64_t speedLimit = 0;
  std::optional<std::int64_t> connectionsLimit;
  std::optional<std::string> loginUrl;
  std::optional<bool> isVPNActive;
  std::optional<std::string> localIp;

  // Stands in when no record can be had: a paid account without limits.
  static Customer empty();

  static Result<Customer> decode(const coding::Decoder& decoder);
  friend bool operator==(const Customer&, const Customer&) = default;
};

}  // namespace vessora
