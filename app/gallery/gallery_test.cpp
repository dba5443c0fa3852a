#include "app/gallery/shell_gallery_pages.h"
#include "ui/gallery/test/gallery_test_support.h"

namespace vessora {
namespace {

TEST(ShellGallery, DrawsEveryPageToAPngOfItsSize) {
  gallery::expectEveryPageDrawn(VESSORA_GALLERY_PROGRAM, gallery::shellPages());
}

}  // namespace
}  // namespace vessora
