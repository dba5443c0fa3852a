/*
 * Asks the followed engine for its state through a weak reference, so an engine already gone reads
 * as absent.
 */
#include "app/main/shown_connection.h"

#include "platform/dispatch/thread_check.h"
#include "vpn/engine/vpn_assistant.h"

namespace vessora {

std::optional<VPNConnectionState> ShownConnection::state() const {
  VESSORA_ASSERT_MAIN_QUEUE();
  const auto assistant = assistant_.lock();
  if (!assistant) return std::nullopt;
  return assistant->connectionState();
}

}  // namespace vessora
