#include "app/main/overlays/gallery/overlay_gallery_pages.h"
#include "ui/gallery/gallery_test_support.h"

namespace vessora {
namespace {

TEST(OverlayGallery, DrawsEveryPageToAPngOfItsSize) {
  gallery::expectEveryPageDrawn(VESSORA_OVERLAY_GALLERY_PROGRAM, gallery::overlayPages());
}

}  // namespace
}  // namespace vessora
