#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/customer_interactor.h"
#include "account/screens/login_interfaces.h"
#include "account/session.h"
#include "foundation/store/database_answer.h"
#include "foundation/store/user_settings.h"
#include "foundation/support/keychain_storage.h"
#include "platform/appkit/test_support.h"
#include "platform/keychain/memory_backend.h"
#include "platform/system/user_defaults.h"
#include "foundation/logging/shared_log_recorder.h"
#include "testing/temp_folder.h"
#include "ui/routes/navigator.h"

namespace vessora::testing {

// Answers the free-account call from the test; each call waits for it.
class FakeCustomerInteractor final : public CustomerInteractorInput {
 public:
  FuturePtr<bool> create(const std::string& email) override {
    created.push_back(email);
    return Future<bool>::make([&](const Future<bool>::Complete& c) { completions.push_back(c); });
  }
  FuturePtr<Customer> sync(const std::string&, const std::string&) override {
    return Future<Customer>::withValue(Customer::empty());
  }
  std::vector<std::string> created;
  std::vector<Future<bool>::Complete> completions;
};

// A fresh application on a manual clock with an in-memory keychain, a
// session, a settings store and defaults of its own, the shared log
// recorded and every posted route kept as its text.
class AccountScreensTest : public appkit::test::AppKitTest {
 protected:
  AccountScreensTest() {
    log.clear();
    keychain::setBackend(backend);
  }
  ~AccountScreensTest() override { keychain::setBackend(nullptr); }

  void advance(double seconds) {
    clock_.advance(dispatch::seconds(seconds));
    clock_.runUntilIdle();
  }
  std::vector<std::string> routeTexts() const {
    std::vector<std::string> texts;
    for (const auto& route : routes) texts.push_back(route.description());
    return texts;
  }
  // A window of the application's content size holding `view` at its full
  // size.
  std::shared_ptr<appkit::Window> windowWith(const std::shared_ptr<appkit::View>& view) {
    auto window = shownWindow({100, 100, 300, 400});
    view->setTranslatesAutoresizingMaskIntoConstraints(true);
    view->setFrame(window->contentView()->bounds());
    window->contentView()->addSubview(view);
    window->updateIfNeeded();
    return window;
  }

  TempFolder folder;
  SharedLogRecorder& log = SharedLogRecorder::attached();
  // The screens log through the facade the recorder listens to.
  EventComet* events = &CometLogger::shared();
  std::shared_ptr<keychain::InMemoryBackend> backend = std::make_shared<keychain::InMemoryBackend>();
  std::shared_ptr<KeychainStorage> keychain = std::make_shared<KeychainStorage>();
  std::shared_ptr<Session> session = Session::make(keychain, events);
  UserSettings settings{DatabaseAnswer::makeCoordinator(DatabaseAnswer::storeURL(folder.path(), "Vessora"))};
  std::shared_ptr<system::UserDefaults> defaults =
      std::make_shared<system::UserDefaults>(folder.path() / "defaults.json");
  std::vector<Route> routes;
  const Navigator navigator{[this](const Route& route) { routes.push_back(route); }};
};

}  // namespace vessora::testing
