#pragma once

#include <string>

#include "platform/base/result.h"
#include "platform/coding/decoder.h"

namespace vessora {

// The "preferences" section of the deployment settings: the provider's web
// sites the panes link to.
struct PreferencesSettings {
  // Terms of service and privacy policy live here.
  std::string website = "https://www.vessora.net";
  std::string supportSite = "https://support.vessora.net";

  static Result<PreferencesSettings> decode(const coding::Decoder& decoder);
};

}  // namespace vessora
