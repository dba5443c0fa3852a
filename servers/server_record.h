#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "servers/geo_location.h"
#include "servers/server.h"
#include "servers/server_grouping.h"

namespace vessora {

// One connectable place: a plan group, a country and a city, standing for
// the least-loaded server there.
struct ServerRecord {
  Server::Group group = Server::Group::unrecognized;
  std::string city;
  std::string countryCode;
  std::shared_ptr<Server> server;
};

// The places a screen offers, handed on without a copy: a new offer is a
// new list, never a change to one handed out.
using SharedServerRecords = std::shared_ptr<const std::vector<ServerRecord>>;

// The grouped catalogue the fetch stage hands on.
struct MainInteractorResult {
  std::vector<std::shared_ptr<ServerGroup>> serverGroups;
  std::optional<GeoLocation> geoLocation;
};

struct MainRecordsContext {
  std::optional<GeoLocation> geoLocation;
  std::optional<ServerRecord> bestRecord;
  std::optional<ServerRecord> selectedRecord;
};

// The conversion's output and the pipeline's outcome.
struct MainOperationsResult {
  std::optional<std::vector<ServerRecord>> serverRecords;
  MainRecordsContext context;
};

}  // namespace vessora
