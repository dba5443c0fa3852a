#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "account/customer_module.h"
#include "account/fake_customer_module.h"
#include "account/session.h"
#include "foundation/store/core_data_coordinator.h"
#include "foundation/store/database_answer.h"
#include "foundation/store/settings.h"
#include "foundation/store/user_settings.h"
#include "foundation/support/keychain_storage.h"
#include "platform/appkit/test_support.h"
#include "platform/keychain/memory_backend.h"
#include "platform/system/login_items.h"
#include "preferences/preferences_services.h"
#include "foundation/logging/shared_log_recorder.h"
#include "testing/temp_folder.h"
#include "vpn/engine/vpn_assistant.h"
#include "vpn/engine/vpn_session.h"

namespace vessora::testing {

// A store of its own, a session nobody has signed in to yet, a recording of
// the shared logger's events and of the login-item calls, on a manual clock.
class PreferencesTest : public appkit::test::AppKitTest {
 protected:
  PreferencesTest() {
    keychain::setBackend(backend_);
    SharedLogRecorder::attached().clear();
  }
  ~PreferencesTest() override { keychain::setBackend(nullptr); }

  PreferencesServices services() {
    PreferencesServices s;
    s.settings = &settings_;
    s.session = session_;
    s.vpnAssistant = engine();
    s.store = store_;
    // Through the facade the recording listens to.
    s.events = &CometLogger::shared();
    s.navigator = navigator_;
    s.setLoginItem = [this](bool enabled) -> Result<Void> {
      loginItemCalls.push_back(enabled);
      if (loginItemFails) return Error(system::LoginItemError::cannotWrite);
      return Void{};
    };
    return s;
  }

  // Shows `view` at the top left of a window of its own.
  std::shared_ptr<appkit::Window> host(const std::shared_ptr<appkit::View>& view, appkit::Size size = {550, 450}) {
    auto window = shownWindow({100, 100, size.width, size.height});
    auto content = window->contentView();
    content->addSubview(view);
    appkit::LayoutConstraint::activate({view->topAnchor().equalTo(content->topAnchor()),
                                        view->leadingAnchor().equalTo(content->leadingAnchor())});
    window->updateIfNeeded();
    return window;
  }
  // A click in the middle of `view`, which must be in a shown window.
  void clickOn(const std::shared_ptr<appkit::View>& view) {
    view->window()->updateIfNeeded();
    const auto b = view->bounds();
    click(view->window(), view->convertPointToView({b.midX(), b.midY()}, nullptr));
    clock_.runUntilIdle();
  }

  Settings& record() { return *settings_.settings(); }

  // The engine over `vpn_`, whose states the panes read; made once, on the
  // main queue. It builds no service: the tests publish states themselves.
  const std::shared_ptr<VPNAssistant>& engine() {
    if (!engine_) {
      engine_ = VPNAssistant::make({vpn_, std::make_shared<KeychainStorage>(), &settings_, nullptr,
                                    [](VPNType) { return std::shared_ptr<VPNService>(); }, std::nullopt});
    }
    return engine_;
  }

  void signIn() {
    session_->set(SessionRecord{"jo@example.org", "pw", 1, 100, 200, "token", "refresh"});
    clock_.runUntilIdle();
  }
  void signOut() {
    session_->set(std::nullopt);
    clock_.runUntilIdle();
  }
  // The server no longer takes the token: the record goes, nobody signed out.
  void expireSignIn() {
    session_->expire();
    clock_.runUntilIdle();
  }

  // The usage events logged since the last call (other components' log
  // lines left out).
  std::vector<std::string> takeEvents() {
    std::vector<std::string> events;
    for (auto& line : SharedLogRecorder::attached().lines()) {
      if (line.starts_with("event statistic") || line.starts_with("event LoginItem")) events.push_back(line);
    }
    SharedLogRecorder::attached().clear();
    return events;
  }

  std::shared_ptr<keychain::InMemoryBackend> backend_ = std::make_shared<keychain::InMemoryBackend>();
  TempFolder folder_;
  std::shared_ptr<CoreDataCoordinator> store_ =
      DatabaseAnswer::makeCoordinator(DatabaseAnswer::storeURL(folder_.path(), "Vessora"));
  UserSettings settings_{store_};
  std::shared_ptr<Session> session_ = Session::make(std::make_shared<KeychainStorage>());
  std::shared_ptr<VPNSession> vpn_ = VPNSession::make(session_);
  std::shared_ptr<VPNAssistant> engine_;
  // Goes nowhere unless a test gives it a destination.
  const Navigator navigator_;
  std::vector<bool> loginItemCalls;
  bool loginItemFails = false;
};

}  // namespace vessora::testing
