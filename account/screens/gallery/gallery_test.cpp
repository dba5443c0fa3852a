/*
 * Checks the sign-in window's gallery pages against their reference pictures, handing accountPages
 * an empty banner maker and the build's own paths.
 */
#include "account/screens/gallery/account_gallery_pages.h"
#include "ui/gallery/gallery_test_support.h"

namespace vessora {
namespace {

TEST(AccountGallery, EveryPageLooksLikeItsReference) {
  gallery::expectEveryPageLooksLikeItsReference(VESSORA_GALLERY_PROGRAM, gallery::accountPages({}),
                                                VESSORA_GALLERY_REFERENCES, VESSORA_GALLERY_CHANGED);
}

}  // namespace
}  // namespace vessora
