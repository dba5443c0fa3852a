#pragma once

#include <memory>

#include "account/screens/login_banner.h"

namespace vessora {

class NotificationPanelView;

// The messages' strip as the sign-in window's error banner: it grows with
// its text, since an error from the server may be a long sentence.
class NotificationPanelBanner final : public LoginBanner {
 public:
  NotificationPanelBanner();

  std::shared_ptr<appkit::View> view() const override;
  void showError(const std::optional<std::string>& text) override;

  const std::shared_ptr<NotificationPanelView>& panel() const { return panel_; }

 private:
  const std::shared_ptr<NotificationPanelView> panel_;
};

}  // namespace vessora
