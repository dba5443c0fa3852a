/*
 * Hands the whole list from notificationPages() to one comparison, so a page added there is
 * covered without a change here.
 */
#include "messaging/notifications/screens/gallery/notification_gallery_pages.h"
#include "ui/gallery/test/gallery_test_support.h"

namespace vessora {
namespace {

TEST(NotificationGallery, EveryPageLooksLikeItsReference) {
  gallery::expectEveryPageLooksLikeItsReference(VESSORA_GALLERY_PROGRAM, gallery::notificationPages(), VESSORA_GALLERY_REFERENCES,
                                                VESSORA_GALLERY_CHANGED);
}

}  // namespace
}  // namespace vessora
