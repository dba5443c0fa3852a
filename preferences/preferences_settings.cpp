/*
 * Reads the two site addresses from the deployment settings and refuses any that is not a parsable
 * https URL.
 */
#include "preferences/preferences_settings.h"

#include "platform/net/url.h"

namespace vessora {

Result<PreferencesSettings> PreferencesSettings::decode(const coding::Decoder& decoder) {
  PreferencesSettings settings;
  // The first bad field ends the decoding with its error, so no half-read settings are returned.
  // An absent field keeps its default.
  for (auto [name, site] : {std::pair{"website", &settings.website}, std::pair{"supportSite", &settings.supportSite}}) {
    auto value = decoder.decodeIfPresent<std::string>(name);
    if (value.isFailure()) return value.error();
    if (!*value) continue;
    // Only pages of the provider's own secure sites are opened.
    if (!(*value)->starts_with("https://") || !net::URL::parse(**value)) {
      return Error(decoder.error(coding::DecodingError::Kind::dataCorrupted, std::string(name) + " is not an https URL"));
    }
    *site = **value;
  }
  return settings;
}

}  // namespace vessora
