// Draws the update window to PNG files beside the kit's pictures:
// update-gallery [output folder].
#include "app/update/gallery/update_gallery_pages.h"
#include "ui/gallery/gallery_runner.h"

int main(int argc, char** argv) {
  using namespace vessora;
  return gallery::drawPages("update-gallery", gallery::updatePages(), argc, argv, VESSORA_GALLERY_DIR,
                            VESSORA_RESOURCES_DIR "/en.lproj/Localizable.strings");
}
