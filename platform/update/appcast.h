#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace vessora::update {

// The XML namespace of the feed's own elements and attributes.
inline constexpr const char* kFeedNamespace = "https://vessora.net/xml/update";

struct Enclosure {
  std::string url;
  std::uint64_t length = 0;
  // Base64 signature of the whole archive.
  std::string signature;
};

// One release the feed offers.
struct AppcastItem {
  std::string title;
  std::string build;
  std::string shortVersion;
  std::string minimumSystemVersion;  // empty: any system
  std::string date;
  std::string releaseNotesLink;  // empty: none
  Enclosure enclosure;
};

// Version texts are dot-separated decimal numbers ("12", "1.4.2").
bool isVersionText(std::string_view text);
// Negative, zero or positive as `a` is below, equal to or above `b`; missing
// trailing components count as zero. Both must be version texts.
int compareVersions(std::string_view a, std::string_view b);

// The items of an RSS 2.0 feed. Items that lack what a release needs (a
// version build, an HTTPS enclosure with a length and a signature) are left
// out rather than failing the feed; a document that is not such a feed fails.
Result<std::vector<AppcastItem>> parseAppcast(std::string_view xml);

// The release to offer: the highest build above `currentBuild` whose minimum
// system version `systemVersion` meets. Never the same build, never a lower
// one.
std::optional<AppcastItem> bestUpdate(const std::vector<AppcastItem>& items, std::string_view currentBuild,
                                      std::string_view systemVersion);

}  // namespace vessora::update
