// Draws the sign-in window's screens to PNG files beside the kit's
// pictures: account-gallery [output folder].
#include "app/gallery/sign_in/sign_in_gallery_pages.h"
#include "ui/gallery/gallery_runner.h"

int main(int argc, char** argv) {
  using namespace vessora;
  return gallery::drawPages("account-gallery", gallery::signInPages(), argc, argv, VESSORA_GALLERY_DIR,
                            VESSORA_RESOURCES_DIR "/en.lproj/Localizable.strings");
}
