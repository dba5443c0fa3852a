/*
 * Runs the shared gallery check on the VPN panel pages, with the drawing program and the reference
 * pictures named by macros.
 */
#include "ui/gallery/test/gallery_test_support.h"
#include "vpn/screens/gallery/vpn_gallery_pages.h"

namespace vessora {
namespace {

TEST(VPNPanelsGallery, EveryPageLooksLikeItsReference) {
  gallery::expectEveryPageLooksLikeItsReference(VESSORA_GALLERY_PROGRAM, gallery::vpnPanelPages(),
                                                VESSORA_GALLERY_REFERENCES, VESSORA_GALLERY_CHANGED);
}

}  // namespace
}  // namespace vessora
