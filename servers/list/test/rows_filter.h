#pragma once

#include <algorithm>
#include <string>

#include "servers/list/name_query.h"
#include "servers/list/server_list_rows.h"

namespace vessora::testing {

// What a search keeps of a fresh build, the plain way: countries whose name
// or some city contains the query, keeping only the matching cities, and
// top-level cities that match; case-insensitive. The rows themselves are
// changed, so run it on a fresh build. The list's kept search is held
// against it.
inline ServerListRows filterServerListRows(const ServerListRows& rows, const std::string& query) {
  if (query.empty()) return rows;
  const NameQuery lowered(query);
  ServerListRows kept;
  for (const auto& row : rows) {
    if (auto* country = row->isCountry ? static_cast<ServerListCountryRecord*>(row.get()) : nullptr) {
      const bool cityMatches = std::any_of(country->cities.begin(), country->cities.end(),
                                           [&](const auto& city) { return lowered.isIn(city->city()); });
      if (lowered.isIn(country->country) || cityMatches) kept.push_back(row);
    } else if (row->isCity && lowered.isIn(static_cast<const ServerListCityRecord&>(*row).city())) {
      kept.push_back(row);
    }
  }
  for (const auto& row : kept) {
    if (!row->isCountry) continue;
    auto& cities = static_cast<ServerListCountryRecord&>(*row).cities;
    std::erase_if(cities, [&](const auto& city) { return !lowered.isIn(city->city()); });
  }
  return kept;
}

}  // namespace vessora::testing
