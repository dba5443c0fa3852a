/*
 * Gathers links, default route and, when needed, the resolver control into a `ServiceSystem`, then
 * runs the command line against it and returns its exit status.
 */
#include <filesystem>
#include <iostream>
#include <string_view>

#include "platform/net/default_route.h"
#include "platform/networksetup/networksetup_tool.h"
#include "platform/networksetup/resolved_link.h"

int main(int argc, char** argv) {
  using namespace vessora;
  // A failed query counts as no links: the listing then shows its heading alone, and any service
  // name is refused.
  const auto links = netsetup::readLinks().value_or(std::vector<netsetup::LinkFacts>{});
  const auto isWireless = [](const std::string& name) {
    // With an error code, a failed lookup means not wireless instead of throwing.
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::path("/sys/class/net") / name / "wireless", ignored);
  };
  // Asking whether resolved runs costs a `resolvectl` run: only the DNS
  // commands need the answer.
  const bool touchesDNS = argc > 1 && std::string_view(argv[1]) != "-listnetworkserviceorder";
  netsetup::ServiceSystem system{
      netsetup::networkServices(netsetup::hardwareLinks(links, isWireless),
                                net::readDefaultRouteInterface()),
      "/etc/resolv.conf", touchesDNS ? netsetup::resolvedControl({}) : std::nullopt};
  return netsetup::runNetworksetup(std::vector<std::string>(argv + 1, argv + argc), system, std::cout, std::cerr);
}
