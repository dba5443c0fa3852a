#include "ui/gallery/test/gallery_test_support.h"
#include "vpn/screens/gallery/vpn_gallery_pages.h"

namespace vessora {
namespace {

TEST(VPNPanelsGallery, DrawsEveryPageToAPngOfItsSize) {
  gallery::expectEveryPageDrawn(VESSORA_GALLERY_PROGRAM, gallery::vpnPanelPages());
}

}  // namespace
}  // namespace vessora
