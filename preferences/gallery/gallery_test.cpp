/*
 * Hands the gallery program and the list of preference pages to the shared drawing check.
 */
#include "preferences/gallery/preferences_gallery_pages.h"
#include "ui/gallery/gallery_test_support.h"

namespace vessora {
namespace {

TEST(PreferencesGallery, DrawsEveryPageToAPngOfItsSize) {
  gallery::expectEveryPageDrawn(VESSORA_PREFERENCES_GALLERY_PROGRAM, gallery::preferencesPages());
}

}  // namespace
}  // namespace vessora
