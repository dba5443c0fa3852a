// Draws the server list, its sort panel and the selected-location panel to
// PNG files beside the kit's pictures: server-gallery [output folder].
#include "servers/screens/gallery/server_gallery_pages.h"
#include "ui/gallery/gallery_runner.h"

int main(int argc, char** argv) {
  using namespace vessora;
  return gallery::drawPages("server-gallery", gallery::serverPages(), argc, argv, VESSORA_GALLERY_DIR,
                            VESSORA_RESOURCES_DIR "/en.lproj/Localizable.strings");
}
