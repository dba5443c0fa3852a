#pragma once

#include "intercomm/intercomm_firewall_type.h"
#include "intercomm/intercomm_ikev2_type.h"
#include "intercomm/intercomm_open_vpn_type.h"
#include "intercomm/intercomm_system_type.h"

namespace vessora {

// Everything the hive exports: the system, packet-filter, OpenVPN and IKEv2
// requests, in that order on the wire.
class IntercommHiveType : public IntercommSystemType,
                          public IntercommFirewallType,
                          public IntercommOpenVPNType,
                          public IntercommIKEv2Type {};

}  // namespace vessora
