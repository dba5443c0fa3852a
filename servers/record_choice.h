#pragma once

#include <optional>
#include <string>
#include <vector>

#include "account/customer.h"
#include "foundation/store/preferred_server_type.h"
#include "servers/server_grouping.h"
#include "servers/server_record.h"

namespace vessora {

// One record per group, country and city, each for the city's least-loaded
// server (the later one on equal load); cities in plain byte order.
std::vector<ServerRecord> buildRecords(const std::vector<std::shared_ptr<ServerGroup>>& groups);

// The group a customer's plan may use: free without a customer, otherwise by
// plan, paid when the plan is unknown or absent.
Server::Group allowedGroup(const std::optional<Customer>& customer);
std::vector<ServerRecord> allowedRecords(const std::vector<ServerRecord>& records,
                                         const std::optional<Customer>& customer);

// A coordinate text read as C `strtod` would, but only when the whole text
// is a number and does not start with white space.
std::optional<double> readCoordinate(const std::string& text);

// The allowed record nearest to the location.
std::optional<ServerRecord> bestRecord(const std::vector<ServerRecord>& records,
                                       const std::optional<GeoLocation>& location,
                                       const std::optional<Customer>& customer);

struct SelectionInputs {
  std::optional<PreferredServerType> preference;
  std::shared_ptr<Server> lastUsedServer;
  std::optional<Customer> customer;
};

// The place to connect to by the stored preference; `last` looks through
// every record, not only the allowed ones.
std::optional<ServerRecord> selectedRecord(const std::vector<ServerRecord>& records,
                                           const std::optional<ServerRecord>& best, const SelectionInputs& inputs);

}  // namespace vessora
