#include "app/shell_settings.h"

namespace vessora {

Result<ShellSettings> ShellSettings::decode(const coding::Decoder& decoder) {
  ShellSettings settings;
  auto timeout = decoder.decodeIfPresent<double>("quitTimeoutSeconds");
  if (timeout.isFailure()) return timeout.error();
  if (*timeout) {
    // A quit that never ends is what the time-out is there to prevent.
    if (!(**timeout > 0 && **timeout <= 300)) {
      return Error(decoder.error(coding::DecodingError::Kind::dataCorrupted, "quitTimeoutSeconds is out of range"));
    }
    settings.quitTimeoutSeconds = **timeout;
  }
  return settings;
}

}  // namespace vessora
