/*
 * Builds the account pages once, on the first call, with a factory that makes a new notification
 * banner each time, and returns that same list afterwards.
 */
#include "app/gallery/sign_in/sign_in_gallery_pages.h"

#include "account/screens/gallery/account_gallery_pages.h"
#include "messaging/notifications/screens/notification_panel_banner.h"

namespace vessora::gallery {

const std::vector<Page>& signInPages() {
  static const std::vector<Page> pages = accountPages([] { return std::make_shared<NotificationPanelBanner>(); });
  return pages;
}

}  // namespace vessora::gallery
