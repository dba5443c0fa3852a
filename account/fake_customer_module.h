#pragma once

#include <functional>
#include <optional>
#include <utility>

#include "account/customer_module.h"

namespace vessora::testing {

// The customer module as the screens see it: its record published by hand,
// its loads counted and answered by `loadAnswer` (a failure unless set).
class FakeCustomerModule final : public CustomerModuleInput {
 public:
  FakeCustomerModule() = default;
  explicit FakeCustomerModule(std::optional<Customer> record) : record(std::move(record)) {}

  const std::optional<Customer>& customer() const override { return record; }
  Emitter<std::optional<Customer>>& customerEmitter() override { return emitter; }
  FuturePtr<Customer> loadCustomerData() override {
    ++loads;
    return loadAnswer ? loadAnswer() : Future<Customer>::withError(FutureError::none);
  }
  std::shared_ptr<CustomerInteractorInput> interactor() const override { return nullptr; }

  void publish(std::optional<Customer> customer) {
    record = customer;
    emitter.emit(std::move(customer));
  }

  std::optional<Customer> record;
  Emitter<std::optional<Customer>> emitter;
  int loads = 0;
  std::function<FuturePtr<Customer>()> loadAnswer;
};

// A record of the given plan, as a customer fetched with it would have.
inline Customer customerWithPlan(Customer::Plan plan) {
  Customer customer;
  customer.plan = std::move(plan);
  return customer;
}

}  // namespace vessora::testing
