#include "servers/list/server_list_rows.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string_view>
#include <optional>
#include <unordered_map>

#include "platform/system/bundle.h"
#include "servers/list/country_resolver.h"

namespace vessora {

namespace {

using Order = ServerListRecord::Order;
using Latency = ServerListCityRecord::LatencyType;

bool isFreePlan(const Customer::Plan& plan) { return plan.kind == Customer::Plan::Kind::freemium; }

const ServerListCountryRecord* asCountry(const ServerListRecord& row) {
  return row.isCountry ? static_cast<const ServerListCountryRecord*>(&row) : nullptr;
}

// A country row with its latency class taken once per sort: the ping stage
// may change it meanwhile, and a comparison that changes its mind breaks
// the sort.
struct Keyed {
  std::shared_ptr<ServerListRecord> row;
  std::optional<Latency> latency;
};

// Whether `a` goes before `b`; only two countries ever do.
bool inOrder(const Keyed& keyedA, const Keyed& keyedB, Order order) {
  const auto* a = asCountry(*keyedA.row);
  const auto* b = asCountry(*keyedB.row);
  if (!a || !b) return false;
  switch (order) {
    case Order::defaultOrder: return false;
    case Order::nameASC: return a->country < b->country;
    case Order::nameDESC: return b->country < a->country;
    case Order::latencyASC:
    case Order::latencyDESC:
      if (!keyedA.latency || !keyedB.latency) return false;
      return order == Order::latencyASC ? *keyedB.latency < *keyedA.latency : *keyedA.latency < *keyedB.latency;
  }
  return false;
}

// A stable sort of the country rows by `before`, which compares keyed rows.
template <typename Before>
void sortCountries(ServerListRows& rows, Order order, Before before) {
  const bool byLatency = order == Order::latencyASC || order == Order::latencyDESC;
  std::vector<Keyed> keyed;
  keyed.reserve(rows.size());
  for (auto& row : rows) {
    const auto* country = asCountry(*row);
    auto latency = byLatency && country ? country->representativeLatency(order == Order::latencyASC) : std::nullopt;
    keyed.push_back({std::move(row), latency});
  }
  std::stable_sort(keyed.begin(), keyed.end(), before);
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = std::move(keyed[i].row);
}

// A stable sort of one country's cities, which all share its code: only
// their names or latency classes count. Tens of thousands of cities are
// sorted by moving their places, not their rows, and by latency in one pass
// over its three classes.
void sortCities(std::vector<std::shared_ptr<ServerListCityRecord>>& cities, Order order) {
  std::vector<std::uint32_t> places(cities.size());
  if (order == Order::nameASC || order == Order::nameDESC) {
    std::iota(places.begin(), places.end(), 0u);
    const bool ascending = order == Order::nameASC;
    std::stable_sort(places.begin(), places.end(), [&](std::uint32_t a, std::uint32_t b) {
      return ascending ? cities[a]->city() < cities[b]->city() : cities[b]->city() < cities[a]->city();
    });
  } else {
    // The fastest class first ascending, the slowest first descending; the
    // class is read once per city, as the ping stage may change it.
    constexpr int kClasses = 3;
    std::vector<std::uint8_t> rank(cities.size());
    std::size_t starts[kClasses + 1] = {};
    for (std::size_t i = 0; i < cities.size(); ++i) {
      const auto latency = static_cast<int>(cities[i]->latency());
      rank[i] = static_cast<std::uint8_t>(order == Order::latencyASC ? kClasses - 1 - latency : latency);
      ++starts[rank[i] + 1];
    }
    for (int c = 0; c < kClasses; ++c) starts[c + 1] += starts[c];
    for (std::size_t i = 0; i < cities.size(); ++i) places[starts[rank[i]]++] = static_cast<std::uint32_t>(i);
  }
  std::vector<std::shared_ptr<ServerListCityRecord>> sorted;
  sorted.reserve(cities.size());
  for (auto place : places) sorted.push_back(std::move(cities[place]));
  cities = std::move(sorted);
}

}  // namespace

ServerListRows makeServerListRows(const SharedServerRecords& records, const Customer::Plan& plan) {
  ServerListRows rows;
  if (!records) return rows;
  // Each country row by its code, paid then free (free only on the free
  // plan). Hashed: every one of tens of thousands of cities looks its up,
  // unless it is in the country of the city before it, as most are.
  std::unordered_map<std::string_view, std::shared_ptr<ServerListCountryRecord>> countries[2];
  const bool freePlan = isFreePlan(plan);
  std::shared_ptr<ServerListCountryRecord> last;
  for (const auto& record : *records) {
    const bool free = freePlan && record.group == Server::Group::freemium;
    // Shares the list's ownership, so the record is not copied.
    auto city = std::make_shared<ServerListCityRecord>(std::shared_ptr<const ServerRecord>(records, &record));
    if (!last || last->isFreemium != free || last->code != record.countryCode) {
      auto& country = countries[free ? 1 : 0][record.countryCode];
      if (!country) {
        country = std::make_shared<ServerListCountryRecord>(CountryResolver::name(record.countryCode),
                                                            record.countryCode, free);
        rows.push_back(country);
      }
      last = country;
    }
    city->country = last;
    last->cities.push_back(std::move(city));
  }
  return rows;
}

ServerListRows sortServerListRows(ServerListRows rows, const Customer::Plan& plan, Order order,
                                  const std::string& upgradeNotice) {
  std::erase_if(rows, [](const auto& row) { return row->isNotification; });
  const bool freePlan = isFreePlan(plan);
  sortCountries(rows, order, [&](const Keyed& a, const Keyed& b) {
    const auto* countryA = asCountry(*a.row);
    const auto* countryB = asCountry(*b.row);
    if (freePlan && countryA && countryB && countryA->isFreemium != countryB->isFreemium) {
      return countryA->isFreemium;
    }
    return inOrder(a, b, order);
  });
  // In the default order no two cities change places.
  for (const auto& row : rows) {
    if (!row->isCountry || order == Order::defaultOrder) continue;
    sortCities(static_cast<ServerListCountryRecord&>(*row).cities, order);
  }
  if (freePlan) {
    auto firstPaid = std::find_if(rows.begin(), rows.end(), [](const auto& row) {
      const auto* country = asCountry(*row);
      return country && !country->isFreemium;
    });
    if (firstPaid != rows.end()) rows.insert(firstPaid, std::make_shared<ServerListNotificationRecord>(upgradeNotice));
  }
  return rows;
}

std::string upgradeNoticeText() { return system::Bundle::main()->localizedString("serverlist.upgrade.text"); }

}  // namespace vessora
