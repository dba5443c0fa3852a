/*
 * Adapts the messages' panel to the sign-in banner: a text is shown as an error, and no text hides
 * the panel.
 */
#include "messaging/notifications/screens/notification_panel_banner.h"

#include "messaging/notifications/screens/notification_panel_view.h"

namespace vessora {

// The empty output means that no owner is told when the panel is attached.
NotificationPanelBanner::NotificationPanelBanner()
    : panel_(appkit::make<NotificationPanelView>(std::weak_ptr<NotificationPanelOutput>{})) {
  panel_->setPanelHidden(true);
  panel_->setGrowsWithText(true);
}

std::shared_ptr<appkit::View> NotificationPanelBanner::view() const { return panel_; }

void NotificationPanelBanner::showError(const std::optional<std::string>& text) {
  if (!text) return panel_->setPanelHidden(true);
  showPanelMessage(*panel_, NotificationPanelMessage::error(*text));
}

}  // namespace vessora
