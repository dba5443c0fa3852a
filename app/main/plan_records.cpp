/*
 * Works out which servers a plan lists, which of them it may connect to and which one to pick.
 * availableRecords builds the list with at most one record per place and group, and
 * connectableRecords narrows it to the plan's own group, or keeps it whole for premium.
 * nearestRecord picks by location, and preferredRecord applies the user's setting with that result
 * as its fallback. components gives the main screen's parts for a plan. Nothing is stored between
 * calls.
 */
#include "app/main/plan_records.h"

#include <algorithm>

#include "servers/best_record.h"
#include "servers/record_choice.h"

namespace vessora {
namespace {

using Group = Server::Group;

// The reverse of the order in which the groups are declared.
int listingRank(Group group) {
  switch (group) {
    case Group::unrecognized: return 0;
    case Group::freemium: return 1;
    case Group::overquota: return 2;
    case Group::premium: return 3;
  }
  return 0;
}

bool samePlace(const ServerRecord& a, const ServerRecord& b) {
  return a.countryCode == b.countryCode && a.city == b.city;
}

// Judges a record against those already taken, so the result depends on the order of the calls;
// availableRecords feeds it in the order of listingRank.
bool accepts(const std::vector<ServerRecord>& list, const ServerRecord& record, PlanKind plan) {
  const auto placed = [&](Group group) {
    return std::any_of(list.begin(), list.end(),
                       [&](const ServerRecord& r) { return samePlace(r, record) && r.group == group; });
  };
  if (placed(record.group)) return false;
  const bool cityListed = std::any_of(list.begin(), list.end(), [&](const ServerRecord& r) { return samePlace(r, record); });
  // The first record of a place: a premium plan takes premium ones alone, while the freemium and
  // overquota plans let any group open it.
  if (!cityListed) {
    switch (plan) {
      case PlanKind::premium: return record.group == Group::premium;
      case PlanKind::unrecognized: return false;
      case PlanKind::freemium:
      case PlanKind::overquota: return true;
    }
  }
  switch (plan) {
    case PlanKind::premium:
    case PlanKind::unrecognized: return false;
    // With freemium, overquota and premium records for one city, the first opens the place, the
    // second is refused and the third is added.
    case PlanKind::freemium: return !placed(Group::freemium) || record.group == Group::premium;
    // The same three records end differently here: freemium opens the place, overquota is added
    // and premium is refused.
    case PlanKind::overquota: return !placed(Group::overquota);
  }
  return false;
}

}  // namespace

std::vector<ServerRecord> availableRecords(const std::vector<ServerRecord>& records, PlanKind plan) {
  if (plan == PlanKind::unrecognized) return {};
  auto sorted = records;
  // Stable, so among records of the same place and group the one that came first in the input is
  // kept.
  std::stable_sort(sorted.begin(), sorted.end(), [](const ServerRecord& a, const ServerRecord& b) {
    return listingRank(a.group) < listingRank(b.group);
  });
  std::vector<ServerRecord> list;
  for (const auto& record : sorted) {
    if (accepts(list, record, plan)) list.push_back(record);
  }
  return list;
}

std::vector<ServerRecord> connectableRecords(const std::vector<ServerRecord>& available, PlanKind plan) {
  if (plan == PlanKind::premium) return available;
  // For an unrecognized plan this value means nothing; the next line returns before it is used.
  const Group own = plan == PlanKind::freemium ? Group::freemium : Group::overquota;
  if (plan != PlanKind::freemium && plan != PlanKind::overquota) return {};
  std::vector<ServerRecord> candidates;
  std::copy_if(available.begin(), available.end(), std::back_inserter(candidates),
               [own](const ServerRecord& r) { return r.group == own; });
  return candidates;
}

std::optional<ServerRecord> nearestRecord(const std::vector<ServerRecord>& candidates,
                                          const std::optional<GeoLocation>& location) {
  // Both stay 0 without a location or when either coordinate cannot be read, so half a position is
  // not used.
  double latitude = 0.0;
  double longitude = 0.0;
  if (location) {
    const auto lat = readCoordinate(location->lat);
    const auto lon = readCoordinate(location->long_);
    if (lat && lon) {
      latitude = *lat;
      longitude = *lon;
    }
  }
  auto best = BestRecord::nearest(candidates, latitude, longitude);
  if (!best) return std::nullopt;
  return best->record;
}

std::optional<ServerRecord> preferredRecord(const std::vector<ServerRecord>& candidates,
                                            const std::optional<ServerRecord>& nearest,
                                            const RecordPreference& preference) {
  if (!preference.preference || candidates.empty()) return nearest;
  switch (*preference.preference) {
    case PreferredServerType::best: return nearest;
    case PreferredServerType::last: {
      if (!preference.lastUsedServer) return nearest;
      const auto match = std::find_if(candidates.begin(), candidates.end(),
                                      [&](const ServerRecord& r) {
                                        // Dereferences r.server, so every candidate has to carry a
                                        // server.
                                        const auto& last = *preference.lastUsedServer;
                                        // The place counts: its least-loaded server may have changed.
                                        return *r.server == last || (r.city == last.city && r.server->country == last.country);
                                      });
      return match != candidates.end() ? std::optional(*match) : nearest;
    }
    case PreferredServerType::random: {
      // While a candidate matches the current group and place it stays the choice, so repeated
      // calls do not hop between servers.
      if (preference.current) {
        const auto kept = std::find_if(candidates.begin(), candidates.end(), [&](const ServerRecord& r) {
          return r.group == preference.current->group && samePlace(r, *preference.current);
        });
        if (kept != candidates.end()) return *kept;
      }
      if (!preference.randomIndex) return nearest;
      // Caps the index: with three candidates a returned 5 becomes 2. The subtraction cannot wrap,
      // as an empty list has returned at the top.
      return candidates[std::min(preference.randomIndex(candidates.size()), candidates.size() - 1)];
    }
  }
  return nearest;
}

std::vector<MainControllerComponent> components(PlanKind plan) {
  using C = MainControllerComponent;
  switch (plan) {
    case PlanKind::premium: return {C::notification, C::connection, C::servers, C::killswitch};
    case PlanKind::freemium:
    case PlanKind::overquota: return {C::notification, C::connection, C::servers, C::killswitch, C::remaining};
    case PlanKind::unrecognized: return {};
  }
  return {};
}

}  // namespace vessora
