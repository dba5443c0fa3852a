/*
 * Holds every page of gallery::overlayPages() against its reference picture in a single test, with
 * its paths and program handed in as macros.
 */
#include "app/main/overlays/gallery/overlay_gallery_pages.h"
#include "ui/gallery/test/gallery_test_support.h"

namespace vessora {
namespace {

TEST(OverlayGallery, EveryPageLooksLikeItsReference) {
  gallery::expectEveryPageLooksLikeItsReference(VESSORA_GALLERY_PROGRAM, gallery::overlayPages(), VESSORA_GALLERY_REFERENCES,
                                                VESSORA_GALLERY_CHANGED);
}

}  // namespace
}  // namespace vessora
