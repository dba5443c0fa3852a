/*
 * Hands the sign-in pages to the shared gallery comparison, whose other three arguments come from
 * build macros.
 */
#include "app/gallery/sign_in/sign_in_gallery_pages.h"
#include "ui/gallery/test/gallery_test_support.h"

namespace vessora {
namespace {

TEST(AccountGallery, EveryPageLooksLikeItsReference) {
  gallery::expectEveryPageLooksLikeItsReference(VESSORA_GALLERY_PROGRAM, gallery::signInPages(),
                                                VESSORA_GALLERY_REFERENCES, VESSORA_GALLERY_CHANGED);
}

}  // namespace
}  // namespace vessora
