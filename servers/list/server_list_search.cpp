/*
 * Answers searches from one kept build of the rows. An update replaces the build only when the
 * records or the plan changed; a search then notes its matches as places in that build and makes
 * new country rows from them. The matches stay for the next query, which looks only among them if
 * it contains the last one.
 */
#include "servers/list/server_list_search.h"

#include <algorithm>

namespace vessora {

namespace {

// No list equals an empty one, and order counts: the same records in another order are a change.
bool samePlaces(const SharedServerRecords& a, const SharedServerRecords& b) {
  if (a == b) return true;
  static const std::vector<ServerRecord> none;
  const auto& x = a ? *a : none;
  const auto& y = b ? *b : none;
  return std::equal(x.begin(), x.end(), y.begin(), y.end(), [](const ServerRecord& p, const ServerRecord& q) {
    return p.group == q.group && p.server == q.server && p.city == q.city && p.countryCode == q.countryCode;
  });
}

const ServerListCountryRecord& countryAt(const ServerListRows& rows, std::size_t index) {
  return static_cast<const ServerListCountryRecord&>(*rows[index]);
}

}  // namespace

bool ServerListSearch::update(SharedServerRecords records, const Customer::Plan& plan) {
  // Before the first update `plan_` holds nothing and equals no plan, so that call builds even
  // without records.
  if (plan_ == plan && samePlaces(records, records_)) return false;
  built_ = makeServerListRows(records, plan);
  records_ = std::move(records);
  plan_ = plan;
  // The kept matches are places in the old build; narrowing from them would miss new cities or
  // point at the wrong ones.
  query_.reset();
  matches_.clear();
  return true;
}

std::shared_ptr<ServerListCountryRecord> ServerListSearch::shown(const Match& match) const {
  const auto& built = countryAt(built_, match.country);
  auto country = std::make_shared<ServerListCountryRecord>(built.country, built.code, built.isFreemium);
  // No cities here means the country was found by its name alone, so "ger" shows Germany with
  // every city.
  if (match.cities.empty()) {
    country->cities = built.cities;
  } else {
    country->cities.reserve(match.cities.size());
    for (auto index : match.cities) country->cities.push_back(built.cities[index]);
  }
  // The cities are shared with the build, and belong to the row shown now.
  for (const auto& city : country->cities) city->country = country;
  return country;
}

ServerListRows ServerListSearch::all() const {
  ServerListRows rows;
  rows.reserve(built_.size());
  for (std::size_t i = 0; i < built_.size(); ++i) rows.push_back(shown({i, true, {}}));
  return rows;
}

std::vector<ServerListSearch::Match> ServerListSearch::matchesOf(const NameQuery& query) const {
  std::vector<Match> found;
  auto keep = [&](Match match) {
    if (match.byName || !match.cities.empty()) found.push_back(std::move(match));
  };
  if (query_ && query.narrows(*query_)) {
    for (const auto& earlier : matches_) {
      const auto& country = countryAt(built_, earlier.country);
      Match match{earlier.country, earlier.byName && query.isIn(country.country), {}};
      // An empty list here does mean none: no city held the earlier query, so none can hold this
      // longer one.
      for (auto index : earlier.cities) {
        if (query.isIn(country.cities[index]->city())) match.cities.push_back(index);
      }
      keep(std::move(match));
    }
    return found;
  }
  for (std::size_t i = 0; i < built_.size(); ++i) {
    const auto& country = countryAt(built_, i);
    Match match{i, query.isIn(country.country), {}};
    for (std::size_t c = 0; c < country.cities.size(); ++c) {
      if (query.isIn(country.cities[c]->city())) match.cities.push_back(static_cast<std::uint32_t>(c));
    }
    keep(std::move(match));
  }
  return found;
}

ServerListRows ServerListSearch::find(const std::string& query) {
  // Leaves the last query and its matches in place, still true of the build: "an", then nothing,
  // then "and" narrows from "an".
  if (query.empty()) return all();
  NameQuery lowered(query);
  // Has to come before `query_` is replaced, as the kept matches belong to the earlier query.
  matches_ = matchesOf(lowered);
  query_ = std::move(lowered);
  ServerListRows rows;
  rows.reserve(matches_.size());
  for (const auto& match : matches_) rows.push_back(shown(match));
  return rows;
}

}  // namespace vessora
