#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "api/service_type.h"

namespace vessora {

// Where the API sees the caller, or a given address.
class GeoService final : public ServiceType {
 public:
  struct Current {
    std::string token;
  };
  struct IP {
    std::string ip;
    std::string token;
  };

  static std::shared_ptr<const GeoService> current(std::string token);
  static std::shared_ptr<const GeoService> ip(std::string ip, std::string token);

  explicit GeoService(std::variant<Current, IP> endpoint) : endpoint_(std::move(endpoint)) {}

  BaseURLOptions baseURL() const override { return BaseURLOptions::apiService(); }
  std::string path() const override { return "v1/ipgeo"; }
  HTTPMethod method() const override { return HTTPMethod::get; }
  std::optional<HTTPHeaders> headers() const override;
  Task task() const override;
  // Asked just as a tunnel comes up or goes down, a request can leave on a
  // path that vanishes under it and never be answered: its asker retries
  // within seconds, so it must not wait half a minute for an answer the
  // API gives in a fraction of one.
  double timeout() const override { return 5.0; }

 private:
  std::variant<Current, IP> endpoint_;
};

}  // namespace vessora
