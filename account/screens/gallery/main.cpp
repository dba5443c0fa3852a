// Draws the sign-in window's screens to PNG files beside the kit's
// pictures: account-gallery [output folder].
#include "account/screens/gallery/account_gallery_pages.h"
#include "messaging/screens/notification_panel_banner.h"
#include "ui/gallery/gallery_runner.h"

int main(int argc, char** argv) {
  using namespace vessora;
  return gallery::drawPages("account-gallery", gallery::accountPages([] { return std::make_shared<NotificationPanelBanner>(); }), argc, argv, VESSORA_GALLERY_DIR,
                            VESSORA_RESOURCES_DIR "/en.lproj/Localizable.strings");
}
