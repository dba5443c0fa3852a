/*
 * Sorts a flat catalogue into plan groups, then countries, then cities, each in first-met order.
 * The servers are shared, not copied. Paris (FR) and Berlin (DE), both of one group, give one
 * ServerGroup with the locations FR and DE.
 */
#include "servers/server_grouping.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace vessora {

ServerLocation::ServerLocation(std::string country, const std::shared_ptr<Server>& first)
    : country(std::move(country)), cities{first->city}, points{{first->city, {first}}} {}

void ServerLocation::add(const std::shared_ptr<Server>& server) {
  if (auto found = points.find(server->city); found != points.end()) {
    found->second.push_back(server);
    return;
  }
  // A new city goes into both members: cities keeps the first-met order, which the map, sorted by
  // name, would lose.
  cities.push_back(server->city);
  points[server->city] = {server};
}

ServerGroup::ServerGroup(Server::Group group, const std::shared_ptr<Server>& first)
    : group(group), locations{std::make_shared<ServerLocation>(first->country, first)} {}

std::vector<std::shared_ptr<ServerGroup>> groupServers(const std::vector<std::shared_ptr<Server>>& servers) {
  std::vector<std::shared_ptr<ServerGroup>> groups;
  // Each group's locations by country: a catalogue may hold hundreds of
  // countries. The keys view the locations' own country texts.
  std::vector<std::unordered_map<std::string_view, ServerLocation*>> byCountry;
  for (const auto& server : servers) {
    for (auto group : server->groups) {
      if (group == Server::Group::unrecognized) continue;
      auto serverGroup = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g->group == group; });
      if (serverGroup == groups.end()) {
        groups.push_back(std::make_shared<ServerGroup>(group, server));
        const auto& first = *groups.back()->locations.front();
        // The location is held by pointer, so its country text stays in place, and the key valid,
        // when the vectors grow.
        byCountry.push_back({{first.country, groups.back()->locations.front().get()}});
        continue;
      }
      auto& locations = (*serverGroup)->locations;
      // Both vectors grow together, so the group at position 1 has its index in byCountry[1].
      auto& index = byCountry[static_cast<std::size_t>(serverGroup - groups.begin())];
      if (auto location = index.find(server->country); location != index.end()) {
        location->second->add(server);
        continue;
      }
      locations.push_back(std::make_shared<ServerLocation>(server->country, server));
      index.emplace(locations.back()->country, locations.back().get());
    }
  }
  return groups;
}

}  // namespace vessora
