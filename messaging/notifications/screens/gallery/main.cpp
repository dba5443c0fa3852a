// Draws the message list and the banner to PNG files beside the kit's
// pictures: notification-gallery [output folder].
#include "messaging/notifications/screens/gallery/notification_gallery_pages.h"
#include "ui/gallery/gallery_runner.h"

int main(int argc, char** argv) {
  using namespace vessora;
  // The empty list's text is one of the application's own texts.
  return gallery::drawPages("notification-gallery", gallery::notificationPages(), argc, argv, VESSORA_GALLERY_DIR,
                            VESSORA_RESOURCES_DIR "/en.lproj/Localizable.strings");
}
