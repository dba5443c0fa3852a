// Draws every control of the kit, in its states, to PNG files so a person
// can look at them: ui-gallery [output folder].
#include "ui/gallery/gallery_runner.h"

int main(int argc, char** argv) {
  using namespace vessora;
  return gallery::drawPages("ui-gallery", gallery::pages(), argc, argv, VESSORA_GALLERY_DIR);
}
