// libFuzzer entry: OpenVPN configuration files as any caller of the helper
// may hand them over, through the allow-list root checks before OpenVPN
// reads them. A crash or sanitizer report is a bug; refusals are expected.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "intercomm/open_vpn_config_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vessora::intercomm::isOurOpenVPNConfig(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
