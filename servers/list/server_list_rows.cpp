#include "servers/list/server_list_rows.h"

#include <algorithm>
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

const ServerListCityRecord* asCity(const ServerListRecord& row) {
  return row.isCity ? static_cast<const ServerListCityRecord*>(&row) : nullptr;
}

// A row with its latency class taken once per sort: the ping stage may
// change it meanwhile, and a comparison that changes its mind breaks the
// sort. Kept beside the row, as a sort of tens of thousands of rows
// compares each some dozens of times.
template <typename Row>
struct Keyed {
  std::shared_ptr<Row> row;
  std::optional<Latency> latency;
};

std::optional<Latency> latencyOf(const ServerListRecord& row, bool ascending) {
  if (const auto* country = asCountry(row)) return country->representativeLatency(ascending);
  if (const auto* city = asCity(row)) return city->latency();
  return std::nullopt;
}

template <typename Row>
bool latencyInIncreasingOrder(const Keyed<Row>& a, const Keyed<Row>& b, bool ascending) {
  const auto* cityA = asCity(*a.row);
  const auto* cityB = asCity(*b.row);
  const bool comparable = (asCountry(*a.row) && asCountry(*b.row)) ||
                          (cityA && cityB && cityA->serverRecord.countryCode == cityB->serverRecord.countryCode);
  if (!comparable || !a.latency || !b.latency) return false;
  return ascending ? *b.latency < *a.latency : *a.latency < *b.latency;
}

// Whether `a` goes before `b`; pairs of different kinds, and cities of
// different countries, never do.
template <typename Row>
bool inOrder(const Keyed<Row>& keyedA, const Keyed<Row>& keyedB, Order order) {
  const ServerListRecord& a = *keyedA.row;
  const ServerListRecord& b = *keyedB.row;
  switch (order) {
    case Order::defaultOrder: return false;
    case Order::nameASC:
    case Order::nameDESC: {
      const auto& [first, second] = order == Order::nameASC ? std::tie(a, b) : std::tie(b, a);
      if (asCountry(first) && asCountry(second)) return asCountry(first)->country < asCountry(second)->country;
      const auto* cityA = asCity(first);
      const auto* cityB = asCity(second);
      if (!cityA || !cityB || cityA->serverRecord.countryCode != cityB->serverRecord.countryCode) return false;
      return cityA->city() < cityB->city();
    }
    case Order::latencyASC: return latencyInIncreasingOrder(keyedA, keyedB, true);
    case Order::latencyDESC: return latencyInIncreasingOrder(keyedA, keyedB, false);
  }
  return false;
}

// A stable sort of `rows` by `before`, which compares keyed rows.
template <typename Row, typename Before>
void stableSort(std::vector<std::shared_ptr<Row>>& rows, Order order, Before before) {
  const bool byLatency = order == Order::latencyASC || order == Order::latencyDESC;
  std::vector<Keyed<Row>> keyed;
  keyed.reserve(rows.size());
  for (auto& row : rows) {
    auto latency = byLatency ? latencyOf(*row, order == Order::latencyASC) : std::nullopt;
    keyed.push_back({std::move(row), latency});
  }
  std::stable_sort(keyed.begin(), keyed.end(), before);
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = std::move(keyed[i].row);
}

}  // namespace

ServerListRows makeServerListRows(const std::vector<ServerRecord>& records, const Customer::Plan& plan) {
  ServerListRows rows;
  // Each country row by its code, paid then free (free only on the free
  // plan). Hashed: every one of tens of thousands of cities looks its up.
  std::unordered_map<std::string_view, std::shared_ptr<ServerListCountryRecord>> countries[2];
  const bool freePlan = isFreePlan(plan);
  for (const auto& record : records) {
    auto city = std::make_shared<ServerListCityRecord>(record);
    auto& country = countries[freePlan && city->isFreemium() ? 1 : 0][city->serverRecord.countryCode];
    if (!country) {
      country = std::make_shared<ServerListCountryRecord>(CountryResolver::name(record.countryCode),
                                                          record.countryCode, freePlan && city->isFreemium());
      rows.push_back(country);
    }
    city->country = country;
    country->cities.push_back(std::move(city));
  }
  return rows;
}

ServerListRows sortServerListRows(ServerListRows rows, const Customer::Plan& plan, Order order,
                                  const std::string& upgradeNotice) {
  std::erase_if(rows, [](const auto& row) { return row->isNotification; });
  const bool freePlan = isFreePlan(plan);
  stableSort(rows, order, [&](const Keyed<ServerListRecord>& a, const Keyed<ServerListRecord>& b) {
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
    stableSort(static_cast<ServerListCountryRecord&>(*row).cities, order,
               [&](const auto& a, const auto& b) { return inOrder(a, b, order); });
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
