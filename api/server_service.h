/*
 * Describes two GET endpoints of the API service as one class, where the alternative held in the
 * variant decides the path and the parameters, and its token fills the authorization header.
 */
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "api/service_type.h"

namespace vessora {

// The server catalogue and the protocol list.
class ServerService final : public ServiceType {
 public:
  struct Protocols {
    std::string token;
  };
  struct Servers {
    std::string token;
    bool includeGeo = false;  // asks for the caller's geolocation inside the catalogue
  };

  static std::shared_ptr<const ServerService> protocols(std::string token);
  static std::shared_ptr<const ServerService> servers(std::string token, bool includeGeo);

  // Public because std::make_shared in the factories has to reach it.
  explicit ServerService(std::variant<Protocols, Servers> endpoint) : endpoint_(std::move(endpoint)) {}

  BaseURLOptions baseURL() const override { return BaseURLOptions::apiService(); }
  std::string path() const override;
  HTTPMethod method() const override { return HTTPMethod::get; }
  std::optional<HTTPHeaders> headers() const override;
  Task task() const override;

 private:
  // Set once by the constructor; the const overrides only read it, so a shared description keeps
  // its answers.
  std::variant<Protocols, Servers> endpoint_;
};

}  // namespace vessora
