#include "servers/server_grouping.h"

#include <algorithm>

namespace vessora {

ServerLocation::ServerLocation(std::string country, const std::shared_ptr<Server>& first)
    : country(std::move(country)), cities{first->city}, points{{first->city, {first}}} {}

void ServerLocation::add(const std::shared_ptr<Server>& server) {
  if (auto found = points.find(server->city); found != points.end()) {
    found->second.push_back(server);
    return;
  }
  cities.push_back(server->city);
  points[server->city] = {server};
}

ServerGroup::ServerGroup(Server::Group group, const std::shared_ptr<Server>& first)
    : group(group), locations{std::make_shared<ServerLocation>(first->country, first)} {}

std::vector<std::shared_ptr<ServerGroup>> groupServers(const std::vector<std::shared_ptr<Server>>& servers) {
  std::vector<std::shared_ptr<ServerGroup>> groups;
  for (const auto& server : servers) {
    for (auto group : server->groups) {
      if (group == Server::Group::unrecognized) continue;
      auto serverGroup = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g->group == group; });
      if (serverGroup == groups.end()) {
        groups.push_back(std::make_shared<ServerGroup>(group, server));
        continue;
      }
      auto& locations = (*serverGroup)->locations;
      auto location = std::find_if(locations.begin(), locations.end(),
                                   [&](const auto& l) { return l->country == server->country; });
      if (location == locations.end()) {
        locations.push_back(std::make_shared<ServerLocation>(server->country, server));
      } else {
        (*location)->add(server);
      }
    }
  }
  return groups;
}

}  // namespace vessora
