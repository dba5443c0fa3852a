#include "account/screens/gallery/account_gallery_pages.h"
#include "ui/gallery/gallery_test_support.h"

namespace vessora {
namespace {

TEST(AccountGallery, DrawsEveryPageToAPngOfItsSize) {
  gallery::expectEveryPageDrawn(VESSORA_ACCOUNT_GALLERY_PROGRAM, gallery::accountPages());
}

}  // namespace
}  // namespace vessora
