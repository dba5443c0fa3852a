#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "account/customer.h"
#include "app/main/main_interfaces.h"
#include "foundation/store/preferred_server_type.h"
#include "servers/server_record.h"

namespace vessora {

using PlanKind = Customer::Plan::Kind;

// The records a plan may list, at most one per group and city: a paid plan
// its paid places, a free plan the free ones, and the paid or over-quota
// place of a city only where the city has no place of the plan's own.
std::vector<ServerRecord> availableRecords(const std::vector<ServerRecord>& records, PlanKind plan);

// The listed records a plan may connect to.
std::vector<ServerRecord> connectableRecords(const std::vector<ServerRecord>& available, PlanKind plan);

// The nearest of `candidates` to the location (to 0, 0 when it is absent or
// does not read as numbers).
std::optional<ServerRecord> nearestRecord(const std::vector<ServerRecord>& candidates,
                                          const std::optional<GeoLocation>& location);

struct RecordPreference {
  std::optional<PreferredServerType> preference;
  std::shared_ptr<Server> lastUsedServer;
  // The place chosen so far, kept by `random` while it stays connectable.
  std::optional<ServerRecord> current;
  // An index below the count it is given.
  std::function<std::size_t(std::size_t count)> randomIndex;
};

// The place to connect by the user's preference, among `candidates`: the
// last used one while the plan still allows it, a random one, else the
// nearest.
std::optional<ServerRecord> preferredRecord(const std::vector<ServerRecord>& candidates,
                                            const std::optional<ServerRecord>& nearest,
                                            const RecordPreference& preference);

// The panels a plan shows, top to bottom.
std::vector<MainControllerComponent> components(PlanKind plan);

}  // namespace vessora
