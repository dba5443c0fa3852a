/*
 * Turns the API's customer JSON into a Customer and supplies the substitute record.
 * `Customer::decode` passes one shared failure slot through a run of `read` calls, so the first
 * error stops the rest and becomes the result. The plan is decoded from a bare string by its own
 * `decode`, which sorts the product name into a kind.
 */
#include "account/customer.h"

#include <algorithm>
#include <utility>

namespace vessora {
namespace {

// Reads a required key. Once `failure` is set, later calls return without decoding, so the first
// error is the one kept. The field is written only on success.
template <typename T>
bool read(const coding::Decoder& decoder, std::string_view key, T& field, std::optional<Error>& failure) {
  if (failure) return false;
  auto value = decoder.decode<T>(key);
  if (value.isFailure()) {
    failure = value.error();
    return false;
  }
  field = std::move(value).value();
  return true;
}

// Overload resolution prefers this version for optional fields, so `T` is the inner type. An
// absent or null key leaves the field empty; a value of the wrong type is still a failure.
template <typename T>
bool read(const coding::Decoder& decoder, std::string_view key, std::optional<T>& field,
          std::optional<Error>& failure) {
  if (failure) return false;
  auto value = decoder.decodeIfPresent<T>(key);
  if (value.isFailure()) {
    failure = value.error();
    return false;
  }
  field = std::move(value).value();
  return true;
}

}  // namespace

Result<Customer::Plan> Customer::Plan::decode(const coding::Decoder& decoder) {
  auto received = decoder.decodeString();
  if (received.isFailure()) return received.error();
  std::string lower = *received;
  // Only A to Z are changed, so the outcome does not depend on the locale and other bytes pass
  // through as they are.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  if (lower == "free") return freemium();
  if (lower == "overquota") return overquota();
  if (lower.starts_with("premium")) return premium(std::move(lower));
  // Returns the text as received, not the lower-cased copy: "Basic" stays "Basic".
  return unrecognized(std::move(received).value());
}

Customer Customer::empty() {
  Customer customer;
  customer.plan = Plan::premium("");
  customer.isPremium = true;
  customer.isVPNActive = true;
  return customer;
}

Result<Customer> Customer::decode(const coding::Decoder& decoder) {
  Customer c;
  std::optional<Error> failure;
  // Field order decides which missing key is reported first.
  read(decoder, "sku", c.plan, failure);
  read(decoder, "email", c.email, failure);
  read(decoder, "end_date", c.endDate, failure);
  read(decoder, "username", c.username, failure);
  read(decoder, "date_added", c.dateAdded, failure);
  read(decoder, "is_premium", c.isPremium, failure);
  read(decoder, "start_date", c.startDate, failure);
  read(decoder, "premium_date", c.premiumDate, failure);
  read(decoder, "server_group", c.serverGroup, failure);
  read(decoder, "traffic_left_mb", c.trafficLeft, failure);
  read(decoder, "traffic_total_mb", c.trafficTotal, failure);
  read(decoder, "speed_limit_mbps", c.speedLimit, failure);
  read(decoder, "connections_limit", c.connectionsLimit, failure);
  read(decoder, "login_url", c.loginUrl, failure);
  read(decoder, "active_vpn", c.isVPNActive, failure);
  read(decoder, "local_ip", c.localIp, failure);
  if (failure) return *failure;
  return c;
}

}  // namespace vessora
