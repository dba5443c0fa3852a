/*
 * Makes environments that share a host list and differ by their index into it. The two lists are
 * copied from the API settings, and `production` and `development` both go through `make`, which
 * alone checks the index.
 */
#include "api/vessora_network_environment.h"

#include "api/api_settings.h"

namespace vessora {
namespace {

// Made once, on first use; the lists never change while the process runs.
const VessoraNetworkEnvironment::Hosts& hostsOf(VessoraNetworkEnvironment::Case which) {
  static const auto production = std::make_shared<const std::vector<std::string>>(ApiSettings::shared().productionHosts);
  static const auto development =
      std::make_shared<const std::vector<std::string>>(ApiSettings::shared().developmentHosts);
  return which == VessoraNetworkEnvironment::Case::production ? production : development;
}

}  // namespace

std::shared_ptr<const VessoraNetworkEnvironment> VessoraNetworkEnvironment::make(Case which, Hosts hosts,
                                                                                 std::size_t index) {
  // With two hosts, 0 and 1 pass and 2 gives null; an empty list has no valid index. host()
  // indexes without a check because of this, and next() on the last host gives null.
  if (!hosts || index >= hosts->size()) return nullptr;
  return std::make_shared<const VessoraNetworkEnvironment>(which, std::move(hosts), index);
}

std::shared_ptr<const VessoraNetworkEnvironment> VessoraNetworkEnvironment::production(std::size_t index) {
  return make(Case::production, hostsOf(Case::production), index);
}

std::shared_ptr<const VessoraNetworkEnvironment> VessoraNetworkEnvironment::development(std::size_t index) {
  return make(Case::development, hostsOf(Case::development), index);
}

}  // namespace vessora
