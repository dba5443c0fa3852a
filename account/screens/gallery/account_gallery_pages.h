#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "account/screens/login_banner.h"
#include "ui/gallery/gallery_pages.h"

namespace vessora::gallery {

using BannerMaker = std::function<std::shared_ptr<LoginBanner>()>;

// The sign-in window with each of its contents in their main states, its
// errors shown in the banners `makeBanner` makes.
std::vector<Page> accountPages(const BannerMaker& makeBanner);

}  // namespace vessora::gallery
