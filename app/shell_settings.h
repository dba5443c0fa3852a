#pragma once

#include "platform/base/result.h"
#include "platform/coding/decoder.h"

namespace vessora {

// The "application" section of the deployment settings.
struct ShellSettings {
  // How long quitting waits for the helper to lift the kill switch.
  double quitTimeoutSeconds = 10.0;

  static Result<ShellSettings> decode(const coding::Decoder& decoder);
};

}  // namespace vessora
