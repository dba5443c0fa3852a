#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/base/result.h"
#include "platform/coding/decoder.h"

namespace vessora {

// The "helpers" section of the deployment settings: where the helpers
// listen, where they are installed and who is asked to allow that.
struct HelperLinkSettings {
  std::string socketRoot = "/run/vessora";
  std::string systemRoot = "/";
  // Seconds a helper request waits for its reply.
  double callTimeout = 30;
  // The program (and its leading arguments) that runs the bundle's
  // installer as root once an administrator allows it.
  std::vector<std::string> authorizationPrompt = {"/usr/bin/pkexec"};
  // The group whose members may use the VPN, besides the installing user.
  std::optional<std::string> allowedGroup;

  static Result<HelperLinkSettings> decode(const coding::Decoder& decoder);
};

}  // namespace vessora
