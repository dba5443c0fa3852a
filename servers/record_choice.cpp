/*
 * Turns grouped servers into a flat list of places and picks the one to connect to. buildRecords
 * makes the list, allowedRecords narrows it to the customer's group, bestRecord takes the nearest
 * of those, and selectedRecord applies the stored preference, falling back on the best record it
 * is handed. Apart from one locale object made on first use, nothing is kept between calls, so the
 * caller carries the records from step to step.
 */
#include "servers/record_choice.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <random>

#include "servers/best_record.h"

namespace vessora {

std::vector<ServerRecord> buildRecords(const std::vector<std::shared_ptr<ServerGroup>>& groups) {
  std::vector<ServerRecord> output;
  for (const auto& group : groups) {
    for (const auto& location : group->locations) {
      // Sorts a copy, so the shared location keeps its own city order.
      auto cities = location->cities;
      std::sort(cities.begin(), cities.end());
      // Grouping gives each group one location per country and each city
      // one entry, so no record can repeat an earlier one.
      for (const auto& city : cities) {
        auto points = location->points.find(city);
        if (points == location->points.end() || points->second.empty()) continue;
        auto pick = points->second.front();
        // The front entry meets itself first, which changes nothing. Loads of 30, 10 and 10 move
        // the pick from the first to the second and then to the third, since an equal load also
        // replaces it.
        for (const auto& server : points->second) {
          if (!(pick->capacity < server->capacity)) pick = server;
        }
        output.push_back(ServerRecord{group->group, city, location->country, pick});
      }
    }
  }
  return output;
}

Server::Group allowedGroup(const std::optional<Customer>& customer) {
  if (!customer) return Server::Group::freemium;
  if (!customer->plan) return Server::Group::premium;
  switch (customer->plan->kind) {
    case Customer::Plan::Kind::freemium: return Server::Group::freemium;
    case Customer::Plan::Kind::overquota: return Server::Group::overquota;
    case Customer::Plan::Kind::premium:
    case Customer::Plan::Kind::unrecognized: break;
  }
  return Server::Group::premium;
}

std::vector<ServerRecord> allowedRecords(const std::vector<ServerRecord>& records,
                                         const std::optional<Customer>& customer) {
  const auto group = allowedGroup(customer);
  std::vector<ServerRecord> allowed;
  // The group must match exactly: a premium customer gets no freemium records here. The input
  // order is kept.
  std::copy_if(records.begin(), records.end(), std::back_inserter(allowed),
               [group](const ServerRecord& r) { return r.group == group; });
  return allowed;
}

std::optional<double> readCoordinate(const std::string& text) {
  // strtod skips leading white space by itself, so such text has to be turned down before the
  // call.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
  // strtod follows the process locale; the API writes a C-locale point.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  char* end = nullptr;
  const double value = strtod_l(text.c_str(), &end, cLocale);
  // "48.85" is consumed to its end, while "48,85" stops at the comma and gives nothing.
  if (end != text.c_str() + text.size()) return std::nullopt;
  return value;
}

std::optional<ServerRecord> bestRecord(const std::vector<ServerRecord>& records,
                                       const std::optional<GeoLocation>& location,
                                       const std::optional<Customer>& customer) {
  if (!location) return std::nullopt;
  const auto latitude = readCoordinate(location->lat);
  const auto longitude = readCoordinate(location->long_);
  if (!latitude || !longitude) return std::nullopt;
  auto best = BestRecord::nearest(allowedRecords(records, customer), *latitude, *longitude);
  if (!best) return std::nullopt;
  return best->record;
}

std::optional<ServerRecord> selectedRecord(const std::vector<ServerRecord>& records,
                                           const std::optional<ServerRecord>& best, const SelectionInputs& inputs) {
  switch (inputs.preference.value_or(PreferredServerType::best)) {
    case PreferredServerType::best: return best;
    case PreferredServerType::last: {
      if (!inputs.lastUsedServer) return best;
      // Compares server values, not pointers, so a separate but equal Server object still finds
      // its record.
      auto match = std::find_if(records.begin(), records.end(),
                                [&](const ServerRecord& r) { return *r.server == *inputs.lastUsedServer; });
      return match != records.end() ? std::optional(*match) : best;
    }
    case PreferredServerType::random: {
      const auto allowed = allowedRecords(records, inputs.customer);
      // With nothing allowed, size() - 1 would wrap round to a huge upper bound.
      if (allowed.empty()) return best;
      std::random_device source;
      std::uniform_int_distribution<std::size_t> pick(0, allowed.size() - 1);
      return allowed[pick(source)];
    }
  }
  return best;
}

}  // namespace vessora
