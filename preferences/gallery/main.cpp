// Draws the preferences window's panes and the toolbar-style container to
// PNG files beside the kit's pictures: preferences-gallery [output folder].
#include "preferences/gallery/preferences_gallery_pages.h"
#include "ui/gallery/gallery_runner.h"

int main(int argc, char** argv) {
  using namespace vessora;
  return gallery::drawPages("preferences-gallery", gallery::preferencesPages(), argc, argv, VESSORA_GALLERY_DIR,
                            VESSORA_RESOURCES_DIR "/en.lproj/Localizable.strings");
}
