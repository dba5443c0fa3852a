#include "api/parameter_encoder.h"

#include <string_view>

#include "api/network_router_error.h"
#include "platform/net/url.h"

namespace vessora {
namespace {

// The characters a URL host may hold unescaped, less the ones that separate
// query items ("&", "=", ";") or stand for a space ("+"): a value holding
// one of those would otherwise add or split parameters.
bool isAllowedInValue(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!$'()*,-.:[]_~").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

Result<Void> URLParameterEncoder::encode(const Parameters& parameters, net::Request& request) const {
  if (!request.url) return NetworkRouterError::invalidUrl();
  std::vector<net::QueryItem> items;
  items.reserve(parameters.size());
  for (const auto& [name, value] : parameters) items.push_back({name, net::percentEncoded(queryText(value), isAllowedInValue)});
  auto url = net::settingQueryItems(*request.url, items);
  if (!url) return NetworkRouterError::invalidUrl();
  request.url = std::move(*url);
  return Void{};
}

Result<Void> JSONParameterEncoder::encode(const Parameters& parameters, net::Request& request) const {
  auto body = jsonText(parameters);
  if (!body) return NetworkRouterError::encoding(parameters);
  request.body = std::move(*body);
  request.headers.set("Content-Type", "application/json");
  return Void{};
}

}  // namespace vessora
