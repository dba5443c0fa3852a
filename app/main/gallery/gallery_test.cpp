/*
 * Hands the main screen's pages, with paths set by build macros, to the shared check against
 * reference pictures.
 */
#include "app/main/gallery/main_gallery_pages.h"
#include "ui/gallery/test/gallery_test_support.h"

namespace vessora {
namespace {

TEST(MainScreenGallery, EveryPageLooksLikeItsReference) {
  gallery::expectEveryPageLooksLikeItsReference(VESSORA_GALLERY_PROGRAM, gallery::mainScreenPages(),
                                                VESSORA_GALLERY_REFERENCES, VESSORA_GALLERY_CHANGED);
}

}  // namespace
}  // namespace vessora
