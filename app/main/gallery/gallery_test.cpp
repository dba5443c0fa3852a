#include "app/main/gallery/main_gallery_pages.h"
#include "ui/gallery/test/gallery_test_support.h"

namespace vessora {
namespace {

TEST(MainScreenGallery, DrawsEveryPageToAPngOfItsSize) {
  gallery::expectEveryPageDrawn(VESSORA_GALLERY_PROGRAM, gallery::mainScreenPages());
}

}  // namespace
}  // namespace vessora
