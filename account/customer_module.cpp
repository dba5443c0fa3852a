/*
 * Keeps the customer record in step with the session. Session records set the credentials and
 * decide whether a fetch is allowed; `loadCustomerData` uses up that permission, and its outcome
 * goes through `store`, which keeps the record and publishes it. The builder wires the interactor,
 * presenter and session together.
 */
#include "account/customer_module.h"

#include "account/customer_module_error.h"
#include "account/session.h"

namespace vessora {

CustomerPresenter::CustomerPresenter(std::shared_ptr<CustomerInteractorInput> interactor)
    : interactor_(std::move(interactor)) {}

void CustomerPresenter::observe(Session& session) {
  // The weak pointer keeps the subscription from extending the presenter's life; returning false
  // ends the subscription. `weak_from_this` needs an owning shared_ptr, so this cannot be called
  // from the constructor.
  session.sessionEmitter().subscribe([weak = weak_from_this()](const std::optional<SessionRecord>& record) {
    auto self = weak.lock();
    if (!self) return false;
    self->sessionChanged(record);
    return true;
  });
}

void CustomerPresenter::sessionChanged(const std::optional<SessionRecord>& record) {
  if (!record) {
    credentials_.reset();
    allowLoadCustomerData_ = false;
    store(std::nullopt);
    return;
  }
  // A new token (a new sign-in or renewed tokens) earns one more fetch.
  allowLoadCustomerData_ = !credentials_ || credentials_->token != record->token || !customer_;
  // Replaced only after the comparison above, which needs the previous token.
  credentials_ = Credentials{record->token, record->username};
}

FuturePtr<Customer> CustomerPresenter::loadCustomerData() {
  if (!allowLoadCustomerData_) return Future<Customer>::withError(CustomerModuleError::notAllowed());
  if (!credentials_) return Future<Customer>::withError(CustomerModuleError::emptySession());
  // Cleared before the request goes out, so a second call while it is pending fails with
  // `notAllowed`.
  allowLoadCustomerData_ = false;
  auto future = interactor_->sync(credentials_->username, credentials_->token);
  // Registered before the caller's own observers, so the record is stored and
  // published by the time they run.
  future->observe([weak = weak_from_this()](const Result<Customer>& result) {
    if (auto self = weak.lock()) self->store(result.isSuccess() ? result.value() : Customer::empty());
  });
  return future;
}

void CustomerPresenter::store(std::optional<Customer> customer) {
  // Set before emitting, so an observer that calls `customer()` sees the new record.
  customer_ = customer;
  customerEmitter_.emit(std::move(customer));
}

std::shared_ptr<CustomerModuleInput> CustomerModuleBuilder::build(std::shared_ptr<NetworkRouter> router,
                                                                  std::string apiKey,
                                                                  const std::shared_ptr<Session>& session) {
  auto interactor = std::make_shared<CustomerInteractor>(std::move(router), std::move(apiKey));
  auto presenter = std::make_shared<CustomerPresenter>(std::move(interactor));
  if (session) presenter->observe(*session);
  return presenter;
}

}  // namespace vessora
