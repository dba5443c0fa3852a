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

// What serves the hive's requests on one connection: a part per family.
// The exported hive hands each request straight to its part.
class IntercommHiveParts {
 public:
  virtual ~IntercommHiveParts() = default;
  virtual IntercommSystemType& system() = 0;
  virtual IntercommFirewallType& firewall() = 0;
  virtual IntercommOpenVPNType& openVPN() = 0;
  virtual IntercommIKEv2Type& ikev2() = 0;
};

}  // namespace vessora
