/*
 * Declares the controller that owns the sign-in window's views and stands between the presenter
 * and the screen. The presenter drives it through present and showError, and hears from it once
 * the view has loaded. Views for the content come from the creator, so the controller needs no
 * knowledge of the individual forms.
 */
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "account/screens/login_banner.h"
#include "account/screens/login_interfaces.h"
#include "platform/appkit/layout_constraint.h"
#include "platform/appkit/view_controller.h"

namespace vessora {

// The sign-in window: the map, the error banner, the logo and, below them,
// one exchangeable piece of content that the presenter chooses.
class LoginController final : public appkit::ViewController, public LoginControllerInput {
 public:
  using Creator = std::function<std::shared_ptr<appkit::View>(const LoginSubmoduleType&)>;

  // In seconds; it covers the old content's fade, while the new content appears without one.
  static constexpr double fadeOutDuration = 0.1;

  // Without a banner errors are not shown.
  LoginController(std::shared_ptr<LoginControllerOutput> output, Creator creator,
                  std::shared_ptr<LoginBanner> banner);

  const std::shared_ptr<LoginControllerOutput>& output() const { return output_; }
  const std::shared_ptr<LoginBanner>& banner() const { return banner_; }
  const std::shared_ptr<appkit::View>& logotype() const { return logotype_; }
  const std::shared_ptr<appkit::View>& content() const { return content_; }
  std::shared_ptr<ImageView> backgroundView() const override { return backgroundView_; }

  void present(const LoginSubmoduleType& type) override;
  void showError(const std::optional<std::string>& text) override;

  void loadView() override;
  void viewDidLoad() override;
  void viewDidAppear() override;

 private:
  void install(const LoginSubmoduleType& type);

  // A strong reference: the window keeps its presenter alive, while the presenter refers back
  // weakly.
  const std::shared_ptr<LoginControllerOutput> output_;
  const Creator creator_;
  const std::shared_ptr<LoginBanner> banner_;
  // Null until viewDidLoad; install does nothing before then.
  std::shared_ptr<appkit::View> logotype_;
  // Null before the first install and while the old content fades out.
  std::shared_ptr<appkit::View> content_;
  std::shared_ptr<ImageView> backgroundView_;
  // The constraints to the superview, kept so viewDidAppear can release them before tying new
  // ones.
  std::vector<appkit::ConstraintPtr> edges_;
};

}  // namespace vessora
