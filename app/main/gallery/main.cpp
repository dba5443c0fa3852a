// Draws the main screen to PNG files beside the kit's pictures:
// main-gallery [output folder].
#include "app/main/gallery/main_gallery_pages.h"
#include "ui/gallery/gallery_runner.h"

int main(int argc, char** argv) {
  using namespace vessora;
  return gallery::drawPages("main-gallery", gallery::mainScreenPages(), argc, argv, VESSORA_GALLERY_DIR,
                            VESSORA_RESOURCES_DIR "/en.lproj/Localizable.strings");
}
