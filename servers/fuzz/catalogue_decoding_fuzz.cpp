// The server catalogue comes from the network: any answer body must decode
// or fail without a sanitizer report, and whatever decodes must group and
// become list records.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "servers/record_choice.h"
#include "servers/server_grouping.h"
#include "servers/vpn_servers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto decoded = vessora::coding::decodeJSON<vessora::VPNServers>(
      std::string_view(reinterpret_cast<const char*>(data), size));
  if (decoded.isFailure()) {
    (void)decoded.error().description();
    return 0;
  }
  (void)vessora::buildRecords(vessora::groupServers(decoded->servers));
  return 0;
}
