/*
 * Describes the two customer requests for the router. The factories store the parameters as one
 * alternative of `endpoint_`, and the path, headers and body are each derived from the alternative
 * held.
 */
#include "account/customer_service.h"

namespace vessora {

std::shared_ptr<const CustomerService> CustomerService::create(std::string email, std::string apiKey) {
  return std::make_shared<const CustomerService>(Create{std::move(email), std::move(apiKey)});
}

std::shared_ptr<const CustomerService> CustomerService::sync(std::string username, std::string token,
                                                             std::string apiKey) {
  return std::make_shared<const CustomerService>(Sync{std::move(username), std::move(token), std::move(apiKey)});
}

std::string CustomerService::path() const {
  // The paths have no leading slash, yet the server sees one; the trailing slash of the second is
  // part of the path.
  return std::holds_alternative<Create>(endpoint_) ? "v1/create_freemium" : "v1/get_customer_data/";
}

std::optional<HTTPHeaders> CustomerService::headers() const {
  // Only here does the token enter the request; the body carries the API key and username.
  if (const auto* sync = std::get_if<Sync>(&endpoint_)) return HTTPHeaders{{"authorization", "Bearer " + sync->token}};
  return std::nullopt;
}

Task CustomerService::task() const {
  if (const auto* create = std::get_if<Create>(&endpoint_)) {
    return Task::requestParameters({{"api_key", create->apiKey}, {"email", create->email}}, ParameterEncoding::json);
  }
  // `std::get` throws if the variant does not hold a Sync, so a further alternative would need its
  // own branch above.
  const auto& sync = std::get<Sync>(endpoint_);
  return Task::requestParameters({{"api_key", sync.apiKey}, {"username", sync.username}}, ParameterEncoding::json);
}

}  // namespace vessora
