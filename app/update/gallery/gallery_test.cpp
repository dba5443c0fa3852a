/*
 * Compares each page of the update gallery with its stored reference picture, using the gallery
 * program and folders named by build-time macros.
 */
#include "app/update/gallery/update_gallery_pages.h"
#include "ui/gallery/test/gallery_test_support.h"

namespace vessora {
namespace {

TEST(UpdateGallery, EveryPageLooksLikeItsReference) {
  gallery::expectEveryPageLooksLikeItsReference(VESSORA_GALLERY_PROGRAM, gallery::updatePages(),
                                                VESSORA_GALLERY_REFERENCES, VESSORA_GALLERY_CHANGED);
}

}  // namespace
}  // namespace vessora
