#include "servers/list/server_list_search.h"

#include <gtest/gtest.h>

#include "servers/catalogue_test_support.h"
#include "servers/list/test/rows_filter.h"

namespace vessora {
namespace {

using Group = Server::Group;
using Plan = Customer::Plan;
using testing::filterServerListRows;

ServerRecord place(Group group, const std::string& country, const std::string& city) {
  return {group, city, country, test::server(test::serverJSON(city, country))};
}

// "DE[Berlin,Munich] | FR*[Paris]", with the open ones marked.
std::string searchShown(const ServerListRows& rows) {
  std::string text;
  for (const auto& row : rows) {
    const auto& country = static_cast<const ServerListCountryRecord&>(*row);
    text += (text.empty() ? "" : " | ") + country.code + (country.isFreemium ? "*" : "") +
            (country.isExpanded ? "open" : "") + "[";
    for (std::size_t i = 0; i < country.cities.size(); ++i) text += (i ? "," : "") + country.cities[i]->city();
    text += "]";
  }
  return text;
}

SharedServerRecords sharedList(const std::vector<ServerRecord>& records) {
  return std::make_shared<const std::vector<ServerRecord>>(records);
}

// What a search showed before anything was kept: a fresh build, filtered,
// with a country found by its name alone given all its cities.
std::string rebuilt(const std::vector<ServerRecord>& records, const Plan& plan, const std::string& query) {
  const auto whole = makeServerListRows(sharedList(records), plan);
  ServerListRows rows;
  for (const auto& row : filterServerListRows(makeServerListRows(sharedList(records), plan), query)) {
    const auto& country = static_cast<const ServerListCountryRecord&>(*row);
    if (!country.cities.empty()) {
      rows.push_back(row);
      continue;
    }
    for (const auto& candidate : whole) {
      const auto& same = static_cast<const ServerListCountryRecord&>(*candidate);
      if (same.country == country.country && same.flag == country.flag && same.isFreemium == country.isFreemium) {
        rows.push_back(candidate);
      }
    }
  }
  return searchShown(rows);
}

// Queries typed one after another into one search; "+City" adds a paid
// city in France to the offered records before the next query.
TEST(ServerListSearchTest, EverySequenceShowsWhatAFreshBuildShows) {
  const std::vector<std::vector<std::string>> cases = {
      {"g", "ge", "ger", "germ", "germx"},  // each narrows the one before
      {"ber", "er", "erl", "e"},             // wider, then unrelated
      {"ER", "er", "Er"},                    // case
      {"zü", "ZÜR", "ü", "u"},               // beyond ASCII
      {"an", "", "an", "and"},               // cleared between
      {"xyz", "xyzw", "", "Par"},            // nothing found, then everything
      {"ar", "+Arles", "ar", "arl"},         // the offered records change
  };
  for (const auto& plan : {Plan::freemium(), Plan::premium("pro")}) {
    for (const auto& queries : cases) {
      std::vector<ServerRecord> records = {
          place(Group::freemium, "FR", "Paris"),    place(Group::premium, "FR", "Lyon"),
          place(Group::premium, "DE", "Berlin"),    place(Group::premium, "DE", "Munich"),
          place(Group::premium, "CH", "Zürich"),    place(Group::freemium, "BR", "São Paulo"),
          place(Group::premium, "DE", "Erlangen"),  place(Group::premium, "NL", "Amsterdam"),
          place(Group::freemium, "GB", "Manchester")};
      ServerListSearch search;
      ServerListRows previous;
      for (const auto& query : queries) {
        if (query.starts_with("+")) {
          records.push_back(place(Group::premium, "FR", query.substr(1)));
          continue;
        }
        search.update(sharedList(records), plan);
        const auto rows = search.find(query);
        const auto where = "\"" + query + "\" after " + queries.front() + (plan == Plan::freemium() ? ", free" : "");
        EXPECT_EQ(searchShown(rows), rebuilt(records, plan, query)) << where;
        for (const auto& row : rows) {
          const auto& country = static_cast<const ServerListCountryRecord&>(*row);
          for (const auto& city : country.cities) EXPECT_EQ(city->country.lock(), row) << where;
          for (const auto& earlier : previous) EXPECT_NE(earlier, row) << where << ": rows are new at each search";
        }
        previous = rows;
      }
    }
  }
}

// A sort reorders the shown rows' cities; the next search starts from the
// build's order, not the shown one.
TEST(ServerListSearchTest, ASortOfTheShownRowsLeavesTheBuildAsItWas) {
  const auto records = sharedList({place(Group::premium, "DE", "Munich"), place(Group::premium, "DE", "Berlin")});
  ServerListSearch search;
  search.update(records, Plan::premium("pro"));
  auto rows = search.all();
  static_cast<ServerListCountryRecord&>(*rows[0]).isExpanded = true;
  rows = sortServerListRows(rows, Plan::premium("pro"), ServerListRecord::Order::nameASC, "");
  EXPECT_EQ(searchShown(rows), "DEopen[Berlin,Munich]");
  EXPECT_FALSE(search.update(records, Plan::premium("pro"))) << "same records, same plan: kept";
  EXPECT_FALSE(search.update(sharedList(*records), Plan::premium("pro"))) << "an equal list handed anew: kept";
  EXPECT_EQ(searchShown(search.find("")), "DE[Munich,Berlin]");
  EXPECT_EQ(searchShown(search.find("n")), "DE[Munich,Berlin]");
  EXPECT_TRUE(search.update(records, Plan::freemium())) << "another plan builds anew";
}

}  // namespace
}  // namespace vessora
