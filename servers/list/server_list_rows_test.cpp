/*
 * Checks the way from server records to the rows a person sees: building them for a plan, sorting
 * them, placing the upgrade notice and filtering by a search text. Rows are turned into one line
 * of text, so each case states countries, cities and their order at once. The servers are made
 * locally with a chosen ping, and only the last check reads a file, the shipped table of texts.
 */
#include "servers/list/server_list_rows.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/system/bundle.h"
#include "servers/catalogue_test_support.h"
#include "servers/list/country_resolver.h"
#include "servers/list/test/rows_filter.h"
#include "testing/temp_folder.h"

namespace vessora {
namespace {

using Order = ServerListRecord::Order;
using Group = Server::Group;
using Plan = Customer::Plan;
using testing::filterServerListRows;
using PingStatus = Server::PingStatus;

// Each call makes a server of its own, so a ping set for one city does not reach another. Without
// a ping given the server stays unmeasured, which counts as the fastest class.
ServerRecord record(Group group, const std::string& country, const std::string& city,
                    PingStatus ping = PingStatus::unknown()) {
  auto server = test::server(test::serverJSON(city, country));
  server->setPing(ping);
  return {group, city, country, server};
}

SharedServerRecords shared(const std::vector<ServerRecord>& records) {
  return std::make_shared<const std::vector<ServerRecord>>(records);
}

// "DE[Berlin,Munich] | notice | FR[Paris]": what a person sees, in order.
std::string shown(const ServerListRows& rows) {
  std::string text;
  for (const auto& row : rows) {
    if (!text.empty()) text += " | ";
    // The notice must be dealt with before the cast below, which holds only for country rows.
    if (row->isNotification) {
      text += "notice";
      continue;
    }
    const auto& country = static_cast<const ServerListCountryRecord&>(*row);
    // The star marks a row of free cities, which tells apart the two rows a country can have on
    // the free plan.
    text += country.code + (country.isFreemium ? "*" : "") + "[";
    for (std::size_t i = 0; i < country.cities.size(); ++i) text += (i ? "," : "") + country.cities[i]->city();
    text += "]";
  }
  return text;
}

// A code the table lacks comes back as it is, and so does a name without a code. Lookup minds
// case, so "de" is not found. "UK" and "GB" share one name, and the way back from that name gives
// "GB". The count has to change along with the table.
TEST(ServerListRowsTest, CountryNames) {
  EXPECT_EQ(CountryResolver::countries().size(), 112u);
  EXPECT_EQ(CountryResolver::name("CL"), "Chilie");
  EXPECT_EQ(CountryResolver::name("UK"), "United Kingdom");
  EXPECT_EQ(CountryResolver::name("de"), "de");
  EXPECT_EQ(CountryResolver::name("XX"), "XX");
  EXPECT_EQ(CountryResolver::code("United Kingdom"), "GB");
  EXPECT_EQ(CountryResolver::code("Atlantis"), "Atlantis");
}

// Paris, Lyon and Nice are all in France, but only Lyon is free. On the free plan France gives two
// rows, and Nice joins Paris although Lyon and Atlantis come between them in the records. The
// other two plans, over quota included, make one row per country. Rows stand in the order in which
// their first city appears.
TEST(ServerListRowsTest, BuildingPerPlan) {
  const std::vector<ServerRecord> records = {
      record(Group::premium, "FR", "Paris"), record(Group::freemium, "FR", "Lyon"),
      record(Group::premium, "XX", "Atlantis"), record(Group::premium, "FR", "Nice"),
      record(Group::freemium, "DE", "Berlin")};
  struct Case {
    Plan plan;
    std::string rows;
  };
  for (const auto& c : {Case{Plan::freemium(), "FR[Paris,Nice] | FR*[Lyon] | XX[Atlantis] | DE*[Berlin]"},
                        Case{Plan::overquota(), "FR[Paris,Lyon,Nice] | XX[Atlantis] | DE[Berlin]"},
                        Case{Plan::premium("x"), "FR[Paris,Lyon,Nice] | XX[Atlantis] | DE[Berlin]"}}) {
    auto rows = makeServerListRows(shared(records), c.plan);
    EXPECT_EQ(shown(rows), c.rows);
    // France is the first row on all three plans because Paris is the first record.
    const auto& france = static_cast<const ServerListCountryRecord&>(*rows[0]);
    EXPECT_EQ(france.country, "France");
    // A city refers to its country weakly, so the link can be followed only while `rows` keeps the
    // country alive.
    EXPECT_EQ(france.cities[0]->country.lock().get(), &france);
  }
  // Row 2 is the unknown code after the paid and the free row of France, and takes its code as its
  // name.
  EXPECT_EQ(static_cast<const ServerListCountryRecord&>(*makeServerListRows(shared(records), Plan::freemium())[2]).country,
            "XX");
}

TEST(ServerListRowsTest, LatencyClassOfEachPingStatus) {
  using Latency = ServerListCityRecord::LatencyType;
  const struct {
    PingStatus ping;
    Latency latency;
  } cases[] = {
      {PingStatus::hight(0.01), Latency::high},   {PingStatus::medium(0.1), Latency::medium},
      {PingStatus::low(0.5), Latency::low},       {PingStatus::unknown(), Latency::high},
      {{PingStatus::Kind::pending, {}}, Latency::high},
      // No answer is the slowest class, never the fastest.
      {PingStatus::unreachable(), Latency::low},  {PingStatus::cancelled(), Latency::low},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ServerListCityRecord(std::make_shared<const ServerRecord>(record(Group::premium, "FR", "Paris", c.ping)))
                  .latency(),
              c.latency)
        << static_cast<int>(c.ping.kind);
  }
}

// Ascending judges a country by its fastest city: France and Germany are medium, the other two
// low. Descending judges by the slowest, which is low for all four, so the countries keep their
// building order. Lyon stays ahead of Nice in both, though Nice has the shorter ping, because only
// classes are compared. Names are compared by bytes, which puts "Munich" before "berlin". GB and
// UK have the same name and keep their order even when the names descend.
TEST(ServerListRowsTest, TheFiveOrders) {
  const std::vector<ServerRecord> records = {
      record(Group::premium, "FR", "Paris", PingStatus::low(1)),
      record(Group::premium, "DE", "berlin", PingStatus::medium(0.15)),
      record(Group::premium, "FR", "Lyon", PingStatus::medium(0.15)),
      record(Group::premium, "DE", "Munich", PingStatus::unreachable()),
      record(Group::premium, "FR", "Nice", PingStatus::medium(0.13)),
      record(Group::premium, "GB", "London", PingStatus::low(0.3)),
      record(Group::premium, "UK", "Leeds", PingStatus::low(0.4)),
  };
  struct Case {
    Order order;
    std::string rows;
  };
  const Case cases[] = {
      {Order::defaultOrder, "FR[Paris,Lyon,Nice] | DE[berlin,Munich] | GB[London] | UK[Leeds]"},
      {Order::nameASC, "FR[Lyon,Nice,Paris] | DE[Munich,berlin] | GB[London] | UK[Leeds]"},
      {Order::nameDESC, "GB[London] | UK[Leeds] | DE[berlin,Munich] | FR[Paris,Nice,Lyon]"},
      {Order::latencyASC, "FR[Lyon,Nice,Paris] | DE[berlin,Munich] | GB[London] | UK[Leeds]"},
      {Order::latencyDESC, "FR[Paris,Lyon,Nice] | DE[Munich,berlin] | GB[London] | UK[Leeds]"},
  };
  for (const auto& c : cases) {
    auto rows = sortServerListRows(makeServerListRows(shared(records), Plan::premium("x")), Plan::premium("x"), c.order,
                                   "Upgrade");
    EXPECT_EQ(shown(rows), c.rows) << static_cast<int>(c.order);
  }
}

// The notice needs a paid country to stand before: with free ones alone there is none, and with
// paid ones alone it comes first. In the first case the paid row of France is built first, yet
// goes last in the default order too.
TEST(ServerListRowsTest, TheFreePlanNoticeSeparatesFreeFromPaid) {
  struct Case {
    std::vector<ServerRecord> records;
    std::string rows;
  };
  const Case cases[] = {
      {{record(Group::premium, "FR", "Paris"), record(Group::freemium, "FR", "Lyon"),
        record(Group::freemium, "DE", "Berlin")},
       "FR*[Lyon] | DE*[Berlin] | notice | FR[Paris]"},
      {{record(Group::freemium, "FR", "Lyon")}, "FR*[Lyon]"},
      {{record(Group::premium, "FR", "Paris")}, "notice | FR[Paris]"},
      {{}, ""},
  };
  for (const auto& c : cases) {
    // One expected text serves all three orders: France comes before Germany both as built and by
    // name, and the unmeasured servers tie on latency.
    for (auto order : {Order::defaultOrder, Order::nameASC, Order::latencyASC}) {
      auto rows = sortServerListRows(makeServerListRows(shared(c.records), Plan::freemium()), Plan::freemium(), order,
                                     "Upgrade");
      EXPECT_EQ(shown(rows), c.rows) << static_cast<int>(order);
      // Sorting again keeps a single notice.
      EXPECT_EQ(shown(sortServerListRows(rows, Plan::freemium(), order, "Upgrade")), c.rows);
    }
  }
}

// "ger" finds Germany by its name and Angers by its city. Germany is then left with no cities,
// since neither Berlin nor Munich holds the text; the filter does not fill them in, as
// ServerListSearch::find does.
TEST(ServerListRowsTest, SearchTable) {
  const std::vector<ServerRecord> records = {
      record(Group::premium, "DE", "Berlin"), record(Group::premium, "DE", "Munich"),
      record(Group::premium, "FR", "Paris"), record(Group::premium, "FR", "Angers"),
      record(Group::premium, "AT", "Wien"), record(Group::premium, "SE", "Göteborg"),
      record(Group::premium, "TR", "İzmir")};
  struct Case {
    std::string query;
    std::string rows;
  };
  const Case cases[] = {
      {"", "DE[Berlin,Munich] | FR[Paris,Angers] | AT[Wien] | SE[Göteborg] | TR[İzmir]"},
      {"ger", "DE[] | FR[Angers]"},
      {"GER", "DE[] | FR[Angers]"},
      {"mun", "DE[Munich]"},
      {"GÖTE", "SE[Göteborg]"},
      {"pAR", "FR[Paris]"},
      {"izm", "TR[İzmir]"},  // a plain query still lowers the name by the Unicode tables
      {"zzz", ""},
  };
  for (const auto& c : cases) {
    const auto rows = makeServerListRows(shared(records), Plan::premium("x"));
    EXPECT_EQ(shown(filterServerListRows(rows, c.query)), c.rows) << c.query;
  }
  // All the records are paid, so on the free plan the notice is the first row, which the next line
  // makes sure of before the search is tried.
  auto free = sortServerListRows(makeServerListRows(shared(records), Plan::freemium()), Plan::freemium(),
                                 Order::defaultOrder, "Upgrade");
  ASSERT_TRUE(free.front()->isNotification);
  EXPECT_EQ(shown(filterServerListRows(free, "ber")), "DE[Berlin]") << "the notice never survives a search";
}

// The notice's text comes from the table the application ships.
TEST(ServerListRowsTest, TheUpgradeNoticeIsTheShippedTextOfItsKey) {
  testing::TempFolder folder;
  const auto table = folder.path() / "Contents/Resources/en.lproj/Localizable.strings";
  // Copying a file does not create the folders above it.
  std::filesystem::create_directories(table.parent_path());
  std::filesystem::copy_file(VESSORA_ENGLISH_STRINGS, table);
  // The main bundle is shared by the whole process, so it is put back to null once the text is
  // read, before anything is checked.
  system::Bundle::setMain(std::make_shared<system::Bundle>(folder.path()));
  const auto text = upgradeNoticeText();
  system::Bundle::setMain(nullptr);
  EXPECT_FALSE(text.empty());
  // A text equal to its key counts as a failure, so that the bare key cannot pass for a
  // translation.
  EXPECT_NE(text, "serverlist.upgrade.text");
}

}  // namespace
}  // namespace vessora
