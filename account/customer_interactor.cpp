#include "account/customer_interactor.h"

#include "account/customer_module_error.h"
#include "account/customer_service.h"
#include "api/network_router.h"
#include "foundation/async/either.h"

namespace vessora {
namespace {

// The customer-data answer: the record under "data", absent or null for none.
struct CustomerResponse {
  static constexpr std::string_view typeName = "CustomerResponse";

  std::optional<Customer> data;

  static Result<CustomerResponse> decode(const coding::Decoder& decoder) {
    auto data = decoder.decodeIfPresent<Customer>("data");
    if (data.isFailure()) return data.error();
    return CustomerResponse{std::move(data).value()};
  }
};

}  // namespace

CustomerInteractor::CustomerInteractor(std::shared_ptr<NetworkRouter> router, std::string apiKey)
    : router_(std::move(router)), apiKey_(std::move(apiKey)) {}

FuturePtr<bool> CustomerInteractor::create(const std::string& email) {
  using Answer = Either<SuccessResponse, ErrorResponse>;
  return Future<bool>::make([&](const Future<bool>::Complete& complete) {
    router_->request<Answer>(CustomerService::create(email, apiKey_), StubBehavior::never(), std::nullopt,
                             [complete](const Result<NetworkRouter::Decoded<Answer>>& result) {
                               if (result.isFailure()) return complete(result.error());
                               result->first.fold([&](const SuccessResponse& s) { complete(s.success); },
                                                  [&](const ErrorResponse& e) { complete(Error(e)); });
                             });
  });
}

FuturePtr<Customer> CustomerInteractor::sync(const std::string& username, const std::string& token) {
  // The error body is tried first: every member of CustomerResponse is
  // optional, so it would take an error body for an answer without a record
  // and turn a refusal into a paid account.
  using Answer = Either<ErrorResponse, CustomerResponse>;
  return Future<Customer>::make([&](const Future<Customer>::Complete& complete) {
    router_->request<Answer>(
        CustomerService::sync(username, token, apiKey_), StubBehavior::never(), std::nullopt,
        [complete](const Result<NetworkRouter::Decoded<Answer>>& result) {
          if (result.isFailure()) return complete(result.error());
          result->first.fold([&](const ErrorResponse& e) { complete(CustomerModuleError::unknown(e)); },
                             [&](const CustomerResponse& r) { complete(r.data.value_or(Customer::empty())); });
        });
  });
}

}  // namespace vessora
