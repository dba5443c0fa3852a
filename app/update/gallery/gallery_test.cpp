#include "app/update/gallery/update_gallery_pages.h"
#include "ui/gallery/test/gallery_test_support.h"

namespace vessora {
namespace {

TEST(UpdateGallery, DrawsEveryPageToAPngOfItsSize) {
  gallery::expectEveryPageDrawn(VESSORA_GALLERY_PROGRAM, gallery::updatePages());
}

}  // namespace
}  // namespace vessora
