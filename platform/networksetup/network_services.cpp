#include "platform/networksetup/network_services.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

namespace vessora::netsetup {

std::vector<LinkInfo> hardwareLinks(std::string_view linkListingJson,
                                    const std::function<bool(const std::string&)>& isWireless) {
  std::vector<LinkInfo> links;
  const auto listing = nlohmann::json::parse(linkListingJson, nullptr, false);
  if (!listing.is_array()) return links;
  for (const auto& link : listing) {
    if (!link.is_object() || link.value("link_type", "") != "ether") continue;
    const std::string kind = link.contains("linkinfo") && link["linkinfo"].is_object()
                                 ? link["linkinfo"].value("info_kind", "")
                                 : "";
    if (!kind.empty() && kind != "veth") continue;
    const std::string name = link.value("ifname", "");
    if (name.empty()) continue;
    links.push_back({name, isWireless(name)});
  }
  return links;
}

std::vector<NetworkService> networkServices(const std::vector<LinkInfo>& links,
                                            const std::optional<std::string>& defaultRoute) {
  std::vector<LinkInfo> ordered = links;
  std::stable_partition(ordered.begin(), ordered.end(),
                        [&](const LinkInfo& link) { return defaultRoute && link.name == *defaultRoute; });
  std::vector<NetworkService> services;
  std::map<std::string, int> count;
  for (const LinkInfo& link : ordered) {
    const std::string port = link.wireless ? "Wi-Fi" : "Ethernet";
    const int number = ++count[port];
    services.push_back({number == 1 ? port : port + " " + std::to_string(number), port, link.name});
  }
  return services;
}

std::string serviceOrderListing(const std::vector<NetworkService>& services) {
  std::string text = "An asterisk (*) denotes that a network service is disabled.\n";
  for (std::size_t i = 0; i < services.size(); ++i) {
    text += "(" + std::to_string(i + 1) + ") " + services[i].name + "\n";
    text += "(Hardware Port: " + services[i].port + ", Device: " + services[i].device + ")\n\n";
  }
  return text;
}

}  // namespace vessora::netsetup
