/*
 * Draws a service's id once, at construction, so it stays stable.
 */
#include "vpn/engine/wire_guard_service.h"

#include "platform/base/uuid.h"

namespace vessora {

WireGuardService::WireGuardService() : id_(UUID().string()) {}

}  // namespace vessora
