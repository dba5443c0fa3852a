#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "servers/server.h"

namespace vessora {

// One country of one plan group: its cities in first-met order, each with
// its servers in catalogue order.
class ServerLocation {
 public:
  ServerLocation(std::string country, const std::shared_ptr<Server>& first);

  // The server's country must be this location's.
  void add(const std::shared_ptr<Server>& server);

  std::string country;
  std::vector<std::string> cities;
  std::map<std::string, std::vector<std::shared_ptr<Server>>> points;
};

// One plan group of the catalogue: its countries in first-met order.
class ServerGroup {
 public:
  ServerGroup(Server::Group group, const std::shared_ptr<Server>& first);

  Server::Group group;
  std::vector<std::shared_ptr<ServerLocation>> locations;
};

// Places every server in each of its recognised groups, so a server of two
// groups is shared by both.
std::vector<std::shared_ptr<ServerGroup>> groupServers(const std::vector<std::shared_ptr<Server>>& servers);

}  // namespace vessora
