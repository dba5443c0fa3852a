#pragma once

#include <memory>
#include <optional>
#include <string>

#include "account/customer.h"
#include "account/customer_interactor.h"
#include "account/session_record.h"
#include "foundation/async/emitter.h"
#include "foundation/async/future.h"

namespace vessora {

class NetworkRouter;
class Session;

// What the application holds of the customer module. Main queue only.
class CustomerModuleInput {
 public:
  virtual ~CustomerModuleInput() = default;
  virtual const std::optional<Customer>& customer() const = 0;
  // Fires on the main queue.
  virtual Emitter<std::optional<Customer>>& customerEmitter() = 0;
  // Fetches the record once per access token. Fails at once with
  // CustomerModuleError::notAllowed or ::emptySession.
  virtual FuturePtr<Customer> loadCustomerData() = 0;
  // The calls behind the module, for the free-account screen.
  virtual std::shared_ptr<CustomerInteractorInput> interactor() const = 0;
};

// Follows the session to know whose record to fetch, keeps the record and
// publishes every change of it. A failed fetch leaves `Customer::empty()`
// in place, so the same token is not fetched again.
class CustomerPresenter final : public CustomerModuleInput, public std::enable_shared_from_this<CustomerPresenter> {
 public:
  struct Credentials {
    std::string token;
    std::string username;
  };

  explicit CustomerPresenter(std::shared_ptr<CustomerInteractorInput> interactor);

  // Follows the session's records for as long as this presenter lives.
  void observe(Session& session);
  void sessionChanged(const std::optional<SessionRecord>& record);

  const std::optional<Customer>& customer() const override { return customer_; }
  Emitter<std::optional<Customer>>& customerEmitter() override { return customerEmitter_; }
  FuturePtr<Customer> loadCustomerData() override;
  std::shared_ptr<CustomerInteractorInput> interactor() const override { return interactor_; }

  bool allowLoadCustomerData() const { return allowLoadCustomerData_; }
  const std::optional<Credentials>& credentials() const { return credentials_; }

 private:
  void store(std::optional<Customer> customer);

  const std::shared_ptr<CustomerInteractorInput> interactor_;
  std::optional<Credentials> credentials_;
  bool allowLoadCustomerData_ = true;
  Emitter<std::optional<Customer>> customerEmitter_;
  std::optional<Customer> customer_;
};

struct CustomerModuleBuilder {
  // The module over `router` and the API key, following `session` when there
  // is one.
  static std::shared_ptr<CustomerModuleInput> build(std::shared_ptr<NetworkRouter> router, std::string apiKey,
                                                    const std::shared_ptr<Session>& session);
};

}  // namespace vessora
