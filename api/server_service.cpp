/*
 * Answers for two endpoints from one variant: the factories store the alternative with its token,
 * and path, headers and task each look at which one is held.
 */
#include "api/server_service.h"

namespace vessora {

std::shared_ptr<const ServerService> ServerService::protocols(std::string token) {
  return std::make_shared<const ServerService>(Protocols{std::move(token)});
}

std::shared_ptr<const ServerService> ServerService::servers(std::string token, bool includeGeo) {
  return std::make_shared<const ServerService>(Servers{std::move(token), includeGeo});
}

std::string ServerService::path() const {
  return std::holds_alternative<Servers>(endpoint_) ? "v1/servers" : "v1/protocols";
}

std::optional<HTTPHeaders> ServerService::headers() const {
  // Both alternatives have a `token`, so one generic lambda serves; the spelled-out reference
  // return avoids a copy.
  const auto& token = std::visit([](const auto& e) -> const std::string& { return e.token; }, endpoint_);
  return HTTPHeaders{{"authorization", "Bearer " + token}};
}

Task ServerService::task() const {
  const auto* servers = std::get_if<Servers>(&endpoint_);
  if (!servers) return Task::request();
  Parameters parameters{{"nodes", "all"}};
  // Left out altogether when not wanted, rather than sent as 0.
  if (servers->includeGeo) parameters["includegeo"] = 1;
  return Task::requestParameters(std::move(parameters), ParameterEncoding::query);
}

}  // namespace vessora
