#pragma once

#include <optional>
#include <string>

#include "messaging/push/reconnect_backoff.h"
#include "platform/base/result.h"
#include "platform/coding/decoder.h"

namespace vessora {

// The push channel's deployment values, from the "push" section of the
// deployment settings; each key left out keeps its default here. The key
// text and the vector only scramble channel names, they guard no secret,
// but a deployment may still rotate them with its server.
struct PushSettings {
  std::string endpoint = "wss://push.vessora.net/faye";
  std::string channelKey = "3f9a1c7e5b2d8046";
  std::string channelIV = "Vx7qLm2Rt9KpW4sZ";
  // Authorities to trust for the endpoint instead of the system's.
  std::optional<std::string> caFile;
  // The largest push frame taken, in bytes. A provider message with its
  // customer record is a few kilobytes; a server that sends more is broken
  // or hostile, and its socket is given up and opened anew.
  std::size_t maximumMessageSize = 256 * 1024;
  // How long the client waits for a handshake or subscribe reply. Not a
  // deployment key: only a rig that needs a quicker verdict changes it.
  dispatch::Duration replyDeadline = ReconnectBackoff::replyDeadline;

  static Result<PushSettings> decode(const coding::Decoder& decoder);

  // Read once from the process's deployment settings.
};

}  // namespace vessora
