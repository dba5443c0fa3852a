/*
 * Hands the gallery program and its page list to a shared helper that expects each page to be
 * drawn.
 */
#include "messaging/screens/gallery/notification_gallery_pages.h"
#include "ui/gallery/gallery_test_support.h"

namespace vessora {
namespace {

TEST(NotificationGallery, DrawsEveryPageToAPngOfItsSize) {
  gallery::expectEveryPageDrawn(VESSORA_NOTIFICATION_GALLERY_PROGRAM, gallery::notificationPages());
}

}  // namespace
}  // namespace vessora
