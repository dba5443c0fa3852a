// Draws the main screen's VPN panels to PNG files beside the kit's
// pictures: vpn-panels-gallery [output folder].
#include "ui/gallery/gallery_runner.h"
#include "vpn/screens/gallery/vpn_gallery_pages.h"

int main(int argc, char** argv) {
  using namespace vessora;
  return gallery::drawPages("vpn-panels-gallery", gallery::vpnPanelPages(), argc, argv, VESSORA_GALLERY_DIR,
                            VESSORA_RESOURCES_DIR "/en.lproj/Localizable.strings");
}
