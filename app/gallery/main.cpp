// Draws the shell's containers, header and status menu to PNG files beside
// the kit's pictures: app-gallery [output folder].
#include "app/gallery/shell_gallery_pages.h"
#include "ui/gallery/gallery_runner.h"

int main(int argc, char** argv) {
  using namespace vessora;
  // The entries' titles are the application's own texts.
  return gallery::drawPages("app-gallery", gallery::shellPages(), argc, argv, VESSORA_GALLERY_DIR,
                            VESSORA_RESOURCES_DIR "/en.lproj/Localizable.strings");
}
