/*
 * Tests the presenter's rules for when a fetch is allowed and what is published afterwards. A fake
 * interactor records each `sync` call and hands its completion to the test, which decides when and
 * how the fetch ends. Most steps feed session records straight to `sessionChanged`; the last test
 * goes through a real Session and the main loop. The fixture collects everything the emitter
 * publishes, so both the order and the number of emissions are checked.
 */
#include "account/customer_module.h"

#include <gtest/gtest.h>

#include "account/customer_module_error.h"
#include "account/session.h"
#include "api/response.h"
#include "foundation/support/keychain_storage.h"
#include "platform/dispatch/main_run_loop.h"
#include "platform/keychain/memory_backend.h"

namespace vessora {
namespace {

// Answers `sync` from the test: each call leaves its completion for later.
class FakeInteractor final : public CustomerInteractorInput {
 public:
  FuturePtr<bool> create(const std::string&) override { return Future<bool>::withValue(true); }
  FuturePtr<Customer> sync(const std::string& username, const std::string& token) override {
    calls.emplace_back(username, token);
    // Keeping a copy of the completion leaves the future pending until the test calls it with a
    // record or an error.
    return Future<Customer>::make([&](const Future<Customer>::Complete& c) { completions.push_back(c); });
  }
  std::vector<std::pair<std::string, std::string>> calls;
  std::vector<Future<Customer>::Complete> completions;
};

SessionRecord record(std::string token) { return {"jo", "pw", 0, 0, 0, std::move(token), "r"}; }

Customer customer(std::string email) {
  Customer c;
  c.email = std::move(email);
  c.plan = Customer::Plan::freemium();
  return c;
}

class CustomerModuleTest : public ::testing::Test {
 protected:
  // Subscribed before any test body runs, so `emitted` holds every publication from the first.
  // Returning true keeps the subscription.
  CustomerModuleTest() {
    presenter->customerEmitter().subscribe([this](const std::optional<Customer>& c) {
      emitted.push_back(c);
      return true;
    });
  }

  // Meant for futures that have already failed: the flag is read straight after registering,
  // without running the loop. Errors compare by kind alone, so the underlying error does not
  // matter.
  static bool failsWith(const FuturePtr<Customer>& future, CustomerModuleError::Kind kind) {
    bool matched = false;
    future->onFailure([&](const Error& e) { matched = e.is(CustomerModuleError{kind}); });
    return matched;
  }

  std::shared_ptr<FakeInteractor> interactor = std::make_shared<FakeInteractor>();
  std::shared_ptr<CustomerPresenter> presenter = std::make_shared<CustomerPresenter>(interactor);
  std::vector<std::optional<Customer>> emitted;
};

TEST_F(CustomerModuleTest, FetchesOncePerAccessToken) {
  // A new presenter allows a fetch but has no credentials, hence `emptySession`. That check comes
  // before the permission is used up.
  EXPECT_TRUE(failsWith(presenter->loadCustomerData(), CustomerModuleError::Kind::emptySession));

  presenter->sessionChanged(record("A"));
  auto load = presenter->loadCustomerData();
  // The first fetch is still pending here; starting it was enough to use up the permission for
  // token A.
  EXPECT_TRUE(failsWith(presenter->loadCustomerData(), CustomerModuleError::Kind::notAllowed));
  // The module has stored and published the record before the caller hears.
  std::optional<Customer> seenByCaller;
  load->onSuccess([&](const Customer&) { seenByCaller = presenter->customer(); });
  interactor->completions.at(0)(customer("a@b.io"));
  EXPECT_EQ(seenByCaller, customer("a@b.io"));
  EXPECT_EQ(emitted, (std::vector<std::optional<Customer>>{customer("a@b.io")}));

  // The same token again while a record is held earns no fetch; a new one does.
  presenter->sessionChanged(record("A"));
  EXPECT_TRUE(failsWith(presenter->loadCustomerData(), CustomerModuleError::Kind::notAllowed));
  presenter->sessionChanged(record("B"));
  // The future is ignored, since the recorded call alone shows that token B earned a second fetch.
  presenter->loadCustomerData();
  EXPECT_EQ(interactor->calls, (std::vector<std::pair<std::string, std::string>>{{"jo", "A"}, {"jo", "B"}}));
}

TEST_F(CustomerModuleTest, AFailedFetchPublishesTheSubstituteAndIsNotRepeated) {
  presenter->sessionChanged(record("A"));
  auto load = presenter->loadCustomerData();
  interactor->completions.at(0)(Error(CustomerModuleError::unknown(ErrorResponse{7, "no"})));
  // The caller still gets the original error; only the module's stored record is replaced by the
  // substitute.
  EXPECT_TRUE(failsWith(load, CustomerModuleError::Kind::unknown));
  EXPECT_EQ(presenter->customer(), Customer::empty());
  EXPECT_EQ(emitted, (std::vector<std::optional<Customer>>{Customer::empty()}));
  // The substitute counts as a held record, so repeating token A does not allow another fetch.
  presenter->sessionChanged(record("A"));
  EXPECT_TRUE(failsWith(presenter->loadCustomerData(), CustomerModuleError::Kind::notAllowed));
  EXPECT_EQ(interactor->calls.size(), 1u);
}

TEST_F(CustomerModuleTest, FollowsTheSessionAndForgetsTheRecordOnSignOut) {
  // Set before the session is made, so that its storage works on memory instead of the platform's
  // keychain.
  keychain::setBackend(std::make_shared<keychain::InMemoryBackend>());
  auto session = Session::make(std::make_shared<KeychainStorage>());
  presenter->observe(*session);

  session->set(record("A"));
  // The presenter hears of session changes through the main loop, so it must run before the new
  // credentials can be used.
  dispatch::MainRunLoop::runUntilIdle();
  presenter->loadCustomerData();
  interactor->completions.at(0)(customer("a@b.io"));

  session->set(std::nullopt);
  dispatch::MainRunLoop::runUntilIdle();
  EXPECT_FALSE(presenter->customer());
  EXPECT_FALSE(presenter->credentials());
  EXPECT_EQ(emitted, (std::vector<std::optional<Customer>>{customer("a@b.io"), std::nullopt}));
  // Signing out withdraws the permission as well as the credentials, and the permission is checked
  // first, so this is `notAllowed` rather than `emptySession`.
  EXPECT_TRUE(failsWith(presenter->loadCustomerData(), CustomerModuleError::Kind::notAllowed));

  // A presenter that is gone drops its subscription instead of being called.
  std::weak_ptr<CustomerPresenter> weak = presenter;
  // Releases the fixture's reference; the expired weak pointer below shows that the session's
  // subscription did not own the presenter.
  presenter.reset();
  session->set(record("B"));
  dispatch::MainRunLoop::runUntilIdle();
  EXPECT_TRUE(weak.expired());
  keychain::setBackend(nullptr);
}

}  // namespace
}  // namespace vessora
