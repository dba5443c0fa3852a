#pragma once

#include <string>

namespace vessora::pf::testing {

// The two rule sets our kill switch writes, as its rule-set writer words
// them: tunnel up (with a VPN server) and no tunnel (one allowed address).
std::string activateRules(const std::string& tunnel, const std::string& server);
std::string disconnectedRules(const std::string& allowed);

}  // namespace vessora::pf::testing
