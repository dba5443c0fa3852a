/*
 * Hands the server pages to the shared gallery check, which compares them with their references;
 * macros supply its other settings.
 */
#include "servers/screens/gallery/server_gallery_pages.h"
#include "ui/gallery/test/gallery_test_support.h"

namespace vessora {
namespace {

TEST(ServerGallery, EveryPageLooksLikeItsReference) {
  gallery::expectEveryPageLooksLikeItsReference(VESSORA_GALLERY_PROGRAM, gallery::serverPages(), VESSORA_GALLERY_REFERENCES,
                                                VESSORA_GALLERY_CHANGED);
}

}  // namespace
}  // namespace vessora
