// Draws the dialog's kinds, the menu page and the welcome sheet to PNG
// files beside the kit's pictures: overlay-gallery [output folder].
#include "app/main/overlays/gallery/overlay_gallery_pages.h"
#include "ui/gallery/gallery_runner.h"

int main(int argc, char** argv) {
  using namespace vessora;
  // The rows and the sheet show the application's own texts.
  return gallery::drawPages("overlay-gallery", gallery::overlayPages(), argc, argv, VESSORA_GALLERY_DIR,
                            VESSORA_RESOURCES_DIR "/en.lproj/Localizable.strings");
}
