#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "account/customer.h"
#include "servers/list/name_query.h"
#include "servers/list/server_list_rows.h"

namespace vessora {

// The rows of the last build, kept while the records and the plan stay as
// they were, and the matches of the last search, which a longer query
// narrows instead of looking through every city again. What it hands out
// are new country rows, closed, over the kept city rows: each answer is
// what a fresh build would give, yet the thousands of cities are built
// once. Main queue only.
class ServerListSearch {
 public:
  // Builds anew when the records or the plan differ from the last build's;
  // true when it did. The same list handed again is known without reading
  // it.
  bool update(SharedServerRecords records, const Customer::Plan& plan);
  // The build itself, never shown: its city rows are those shown.
  const ServerListRows& built() const { return built_; }
  // Every country with all its cities, in building order.
  ServerListRows all() const;
  // What the filter keeps of a fresh build for `query`, with a country
  // found by its own name alone holding all its cities.
  ServerListRows find(const std::string& query);

 private:
  // A country of the build that the last query kept: by its name, and the
  // places of the cities that hold the query.
  struct Match {
    std::size_t country;
    bool byName;
    std::vector<std::uint32_t> cities;
  };

  std::vector<Match> matchesOf(const NameQuery& query) const;
  // A closed copy of the build's country with the given cities (all of
  // them when none).
  std::shared_ptr<ServerListCountryRecord> shown(const Match& match) const;

  SharedServerRecords records_;
  std::optional<Customer::Plan> plan_;
  ServerListRows built_;
  std::optional<NameQuery> query_;
  std::vector<Match> matches_;
};

}  // namespace vessora
