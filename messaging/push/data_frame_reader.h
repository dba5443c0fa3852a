#pragma once

#include <optional>
#include <string_view>

#include "messaging/push/vessora_notification.h"

namespace vessora {

// Reads a frame of the private channel in one pass, straight into its
// message: no tree is built and torn down for each of a burst's frames. It
// answers only when the frame is the array of one message on `channel` and
// that message decodes, with exactly the message the general reading gives;
// at the least doubt (a malformed or unusual frame, another channel) it
// answers nothing, and the general reading has the last word, errors and
// all.
std::optional<VessoraNotification> readDataFrame(std::string_view frame, std::string_view channel);

}  // namespace vessora
