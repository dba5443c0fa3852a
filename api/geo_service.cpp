/*
 * Builds location lookups for the caller's own address or a given one. Both share a path and a
 * bearer header; only the query differs.
 */
#include "api/geo_service.h"

namespace vessora {

std::shared_ptr<const GeoService> GeoService::current(std::string token) {
  return std::make_shared<const GeoService>(Current{std::move(token)});
}

std::shared_ptr<const GeoService> GeoService::ip(std::string ip, std::string token) {
  return std::make_shared<const GeoService>(IP{std::move(ip), std::move(token)});
}

std::optional<HTTPHeaders> GeoService::headers() const {
  // Works because both alternatives have a `token`; the explicit reference return type avoids
  // copying it.
  const auto& token = std::visit([](const auto& e) -> const std::string& { return e.token; }, endpoint_);
  return HTTPHeaders{{"authorization", "Bearer " + token}};
}

Task GeoService::task() const {
  if (const auto* ip = std::get_if<IP>(&endpoint_)) {
    return Task::requestParameters({{"ip", ip->ip}}, ParameterEncoding::query);
  }
  return Task::request();
}

}  // namespace vessora
