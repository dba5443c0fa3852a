#include "servers/list/server_list_rows.h"

#include <algorithm>
#include <clocale>
#include <cwctype>
#include <map>
#include <string_view>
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

// Latencies taken once per sort: the ping stage may change them meanwhile,
// and a comparison that changes its mind breaks the sort.
class LatencySnapshot {
 public:
  std::optional<Latency> of(const ServerListRecord& row, bool ascending) {
    auto [taken, isNew] = taken_[ascending ? 1 : 0].try_emplace(&row);
    if (!isNew) return taken->second;
    if (const auto* country = asCountry(row)) taken->second = country->representativeLatency(ascending);
    if (const auto* city = asCity(row)) taken->second = city->latency();
    return taken->second;
  }

 private:
  // By direction: a sort of tens of thousands of rows looks each up some
  // dozens of times.
  std::unordered_map<const ServerListRecord*, std::optional<Latency>> taken_[2];
};

bool latencyInIncreasingOrder(const ServerListRecord& a, const ServerListRecord& b, bool ascending,
                              LatencySnapshot& snapshot) {
  const auto* cityA = asCity(a);
  const auto* cityB = asCity(b);
  const bool comparable = (asCountry(a) && asCountry(b)) ||
                          (cityA && cityB && cityA->serverRecord.countryCode == cityB->serverRecord.countryCode);
  if (!comparable) return false;
  const auto latencyA = snapshot.of(a, ascending);
  const auto latencyB = snapshot.of(b, ascending);
  if (!latencyA || !latencyB) return false;
  return ascending ? *latencyB < *latencyA : *latencyA < *latencyB;
}

// Whether `a` goes before `b`; pairs of different kinds, and cities of
// different countries, never do.
bool inOrder(const ServerListRecord& a, const ServerListRecord& b, Order order, LatencySnapshot& snapshot) {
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
    case Order::latencyASC: return latencyInIncreasingOrder(a, b, true, snapshot);
    case Order::latencyDESC: return latencyInIncreasingOrder(a, b, false, snapshot);
  }
  return false;
}

std::u32string decode(const std::string& text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const int length = byte < 0x80 ? 1 : byte >> 5 == 0x6 ? 2 : byte >> 4 == 0xE ? 3 : byte >> 3 == 0x1E ? 4 : 1;
    char32_t c = length == 1 ? byte : byte & (0x7F >> length);
    for (int k = 1; k < length && i + k < text.size(); ++k) c = (c << 6) | (text[i + k] & 0x3F);
    out.push_back(c);
    i += length;
  }
  return out;
}

locale_t unicodeTables() {
  static const locale_t utf8 = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return utf8;
}

// Lower case by the Unicode tables, whatever the process locale.
std::u32string lowercased(const std::string& text) {
  const locale_t utf8 = unicodeTables();
  auto decoded = decode(text);
  for (auto& c : decoded) c = utf8 ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), utf8)) : c;
  return decoded;
}

bool isAscii(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// A query lowered once, and matched against each name. Where both are
// ASCII, which the tables lower A-Z only, the name is matched in place:
// a search runs over tens of thousands of names at each key.
class LoweredQuery {
 public:
  explicit LoweredQuery(const std::string& query)
      : unicode_(lowercased(query)), ascii_(isAscii(query) && unicodeTables() != nullptr) {
    if (ascii_) text_.assign(unicode_.begin(), unicode_.end());
  }

  bool isIn(const std::string& name) const {
    if (!ascii_ || !isAscii(name)) return lowercased(name).find(unicode_) != std::u32string::npos;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::search(name.begin(), name.end(), text_.begin(), text_.end(),
                       [&](char a, char b) { return lower(a) == b; }) != name.end();
  }

 private:
  std::u32string unicode_;
  bool ascii_;
  std::string text_;
};

}  // namespace

ServerListRows makeServerListRows(const std::vector<ServerRecord>& records, const Customer::Plan& plan) {
  ServerListRows rows;
  // Each country row by its code and, on the free plan, whether it is free.
  std::map<std::pair<std::string_view, bool>, std::shared_ptr<ServerListCountryRecord>> countries;
  const bool freePlan = isFreePlan(plan);
  for (const auto& record : records) {
    auto city = std::make_shared<ServerListCityRecord>(record);
    auto& country = countries[{city->serverRecord.countryCode, freePlan && city->isFreemium()}];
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
  LatencySnapshot snapshot;
  std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
    const auto* countryA = asCountry(*a);
    const auto* countryB = asCountry(*b);
    if (freePlan && countryA && countryB && countryA->isFreemium != countryB->isFreemium) {
      return countryA->isFreemium;
    }
    return inOrder(*a, *b, order, snapshot);
  });
  // In the default order no two cities change places.
  for (const auto& row : rows) {
    if (!row->isCountry || order == Order::defaultOrder) continue;
    auto& cities = static_cast<ServerListCountryRecord&>(*row).cities;
    std::stable_sort(cities.begin(), cities.end(),
                     [&](const auto& a, const auto& b) { return inOrder(*a, *b, order, snapshot); });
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

ServerListRows filterServerListRows(const ServerListRows& rows, const std::string& query) {
  if (query.empty()) return rows;
  const LoweredQuery lowered(query);
  ServerListRows kept;
  for (const auto& row : rows) {
    if (auto* country = row->isCountry ? static_cast<ServerListCountryRecord*>(row.get()) : nullptr) {
      const bool cityMatches = std::any_of(country->cities.begin(), country->cities.end(),
                                           [&](const auto& city) { return lowered.isIn(city->city()); });
      if (lowered.isIn(country->country) || cityMatches) kept.push_back(row);
    } else if (const auto* city = asCity(*row); city && lowered.isIn(city->city())) {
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

}  // namespace vessora
