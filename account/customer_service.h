/*
 * Describes one customer request as a value: a factory or the constructor settles which of two
 * argument sets it carries, and the variant keeps that choice for the overrides that depend on it.
 * Base URL and HTTP method are the same for both.
 */
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "api/service_type.h"

namespace vessora {

// The customer endpoints: free-account creation and the account's data.
class CustomerService final : public ServiceType {
 public:
  struct Create {
    std::string email;
    std::string apiKey;
  };
  struct Sync {
    std::string username;
    std::string token;  // travels in the authorization header only
    std::string apiKey;
  };

  static std::shared_ptr<const CustomerService> create(std::string email, std::string apiKey);
  static std::shared_ptr<const CustomerService> sync(std::string username, std::string token, std::string apiKey);

  explicit CustomerService(std::variant<Create, Sync> endpoint) : endpoint_(std::move(endpoint)) {}

  BaseURLOptions baseURL() const override { return BaseURLOptions::apiService(); }
  std::string path() const override;
  // Sync posts as well, although it asks for data instead of creating any.
  HTTPMethod method() const override { return HTTPMethod::post; }
  std::optional<HTTPHeaders> headers() const override;
  Task task() const override;

 private:
  std::variant<Create, Sync> endpoint_;
};

}  // namespace vessora
