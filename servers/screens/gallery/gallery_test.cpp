#include "servers/screens/gallery/server_gallery_pages.h"
#include "ui/gallery/gallery_test_support.h"

namespace vessora {
namespace {

TEST(ServerGallery, DrawsEveryPageToAPngOfItsSize) {
  gallery::expectEveryPageDrawn(VESSORA_SERVER_GALLERY_PROGRAM, gallery::serverPages());
}

}  // namespace
}  // namespace vessora
