#pragma once

#include <memory>
#include <string>

#include "account/customer.h"
#include "foundation/async/future.h"

namespace vessora {

class NetworkRouter;

// The customer calls as the customer module and the verification screen
// make them.
class CustomerInteractorInput {
 public:
  virtual ~CustomerInteractorInput() = default;
  // Asks for a free account for `email`. Succeeds with the answer's
  // "success" value; an error body fails with its ErrorResponse.
  virtual FuturePtr<bool> create(const std::string& email) = 0;
  // The account's record; `Customer::empty()` when the answer has none. An
  // error body fails with CustomerModuleError::unknown.
  virtual FuturePtr<Customer> sync(const std::string& username, const std::string& token) = 0;
};

// Sends the customer calls through the API router; results arrive on the
// main queue. Router failures pass through unchanged.
class CustomerInteractor final : public CustomerInteractorInput {
 public:
  CustomerInteractor(std::shared_ptr<NetworkRouter> router, std::string apiKey);

  FuturePtr<bool> create(const std::string& email) override;
  FuturePtr<Customer> sync(const std::string& username, const std::string& token) override;

 private:
  const std::shared_ptr<NetworkRouter> router_;
  const std::string apiKey_;
};

}  // namespace vessora
