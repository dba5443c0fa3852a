#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/main/overlays/tutorial_interfaces.h"
#include "ui/navigation/view_controllers_stack_manager.h"
#include "ui/routes/coordinator_protocol.h"

namespace vessora {

namespace system {
class UserDefaults;
}

class TutorialPresenter;

// Where the tutorial reads the two addresses it compares.
struct TutorialParts {
  // Holds "verifiedEmail", stored by the e-mail verification.
  std::shared_ptr<system::UserDefaults> defaults;
  // The loaded customer's e-mail; empty when no record is loaded.
  std::function<std::string()> customerEmail;
};

// Shows the welcome sheet after a new account's address was verified and
// the user signed in automatically. The last priority handler; it never
// becomes current. A route that comes again while the sheet is up is
// absorbed by it. Main thread only.
class TutorialCoordinator final : public CoordinatorProtocol,
                                  public TutorialOutputProtocol,
                                  public std::enable_shared_from_this<TutorialCoordinator> {
 public:
  static constexpr const char* verifiedEmailKey = "verifiedEmail";

  TutorialCoordinator(std::weak_ptr<ViewControllersStackManager> stackManager, TutorialParts parts)
      : stackManager_(std::move(stackManager)), parts_(std::move(parts)) {}

  bool canHandle(const Route& route) override { return route.is(Route::Case::tutorial); }
  void navigate(const Route& route) override;
  void finish(bool animated, const std::function<void()>& completion) override;

  const std::shared_ptr<TutorialPresenter>& tutorialModule() const { return tutorialModule_; }

  void clearModule() override { tutorialModule_.reset(); }
  std::string customerEmail() const override;
  std::string verifiedEmail() const override;
  void forgetVerifiedEmail() override;

 private:
  std::weak_ptr<ViewControllersStackManager> stackManager_;
  TutorialParts parts_;
  std::shared_ptr<TutorialPresenter> tutorialModule_;
};

}  // namespace vessora
