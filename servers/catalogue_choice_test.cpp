/*
 * Follows the choice of a server from raw list to single record. Servers are grouped and reduced
 * to one record per city, the customer's plan filters the records, and the nearest allowed one
 * becomes the best record. selectedRecord then weighs that best record against the user's
 * preference and last server. Each stage is tested alone on small hand-built records, and the last
 * test runs the filter, the distance and the preference together.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "servers/best_record.h"
#include "servers/catalogue_test_support.h"
#include "servers/record_choice.h"

namespace vessora {
namespace {

using Group = Server::Group;
using Plan = Customer::Plan;

// Overrides only the coordinates in the shared JSON, so the server is still built the way the
// other tests build theirs.
std::shared_ptr<Server> at(double latitude, double longitude, const std::string& city = "C") {
  auto json = test::serverJSON(city);
  json["latitude"] = latitude;
  json["longitude"] = longitude;
  return test::server(json);
}

// City and country are copied from the server so the record agrees with it; the server must not be
// null.
ServerRecord record(Group group, std::shared_ptr<Server> server) {
  return {group, server->city, server->country, server};
}

// An empty plan makes a customer without a plan, which is a different case from having no customer
// at all.
Customer customer(std::optional<Plan> plan) {
  Customer c;
  c.plan = std::move(plan);
  return c;
}

TEST(CatalogueChoiceTest, EachCityStandsForItsLeastLoadedServerTheLaterOnTies) {
  auto s40 = test::server(test::serverJSON("Paris", "FR", 40));
  auto s25 = test::server(test::serverJSON("Paris", "FR", 25));
  auto lyonA = test::server(test::serverJSON("Lyon", "FR", 7));
  auto lyonB = test::server(test::serverJSON("Lyon", "FR", 7));
  auto lower = test::server(test::serverJSON("avignon", "FR", 1));
  // The lighter Paris server comes second and the two Lyon servers tie at 7, so load and tie order
  // are both put to the test.
  auto groups = groupServers({s40, lyonA, s25, lyonB, lower});

  auto records = buildRecords(groups);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].city, "Lyon") << "byte order: capitals first";
  // The Lyon servers are built from the same values; only the pointer tells which one was kept.
  EXPECT_EQ(records[0].server, lyonB);
  EXPECT_EQ(records[1].city, "Paris");
  EXPECT_EQ(records[1].server, s25);
  EXPECT_EQ(records[2].city, "avignon");
  EXPECT_TRUE(buildRecords({}).empty());
}

TEST(CatalogueChoiceTest, PlanFilterTable) {
  struct Case {
    std::optional<Customer> customer;
    Group allowed;
  };
  // The first two rows are easily confused: no customer gets freemium records, while a customer
  // without a plan gets premium ones, as does an unrecognized plan.
  const Case cases[] = {
      {std::nullopt, Group::freemium},
      {customer(std::nullopt), Group::premium},
      {customer(Plan::freemium()), Group::freemium},
      {customer(Plan::overquota()), Group::overquota},
      {customer(Plan::premium("gold")), Group::premium},
      {customer(Plan::unrecognized("x")), Group::premium},
  };
  auto server = at(0, 0);
  // Premium appears twice so that the count shows the filter keeping all matches, not just the
  // first. One server serves all four, since only the group matters.
  const std::vector<ServerRecord> records = {record(Group::freemium, server), record(Group::premium, server),
                                             record(Group::overquota, server), record(Group::premium, server)};
  for (const auto& c : cases) {
    auto allowed = allowedRecords(records, c.customer);
    // Without this check an empty result would pass the loop below unnoticed.
    ASSERT_FALSE(allowed.empty());
    for (const auto& r : allowed) EXPECT_EQ(r.group, c.allowed);
    EXPECT_EQ(allowed.size(), c.allowed == Group::premium ? 2u : 1u);
  }
}

TEST(CatalogueChoiceTest, NearestKeepsTheFirstOfEqualDistances) {
  // One degree east along the equator and one degree north give the same cosine, cos 1°, so the
  // distances are exactly equal and only list order can decide.
  auto east = record(Group::premium, at(0, 1, "East"));
  auto north = record(Group::premium, at(1, 0, "North"));
  auto best = BestRecord::nearest({east, north}, 0, 0);
  ASSERT_TRUE(best);
  EXPECT_EQ(best->record.city, "East");
  // One degree is 60 * 1.1515 * 1.609344 = 111.18957696 km.
  EXPECT_NEAR(best->distance, 111.18957696, 1e-6);
  EXPECT_EQ(BestRecord::nearest({north, east}, 0, 0)->record.city, "North");
  EXPECT_FALSE(BestRecord::nearest({}, 0, 0));
}

TEST(CatalogueChoiceTest, AServerAtTheUsersExactPointWinsWhereverItStands) {
  // Points whose own cosine sum rounds to just above 1.
  for (const auto& [latitude, longitude] : {std::pair{0.08, 0.0}, std::pair{0.31, 7.0}, std::pair{0.67, -20.0},
                                            std::pair{1.32, 151.0}}) {
    SCOPED_TRACE(latitude);
    EXPECT_FALSE(std::isnan(greatCircleDistance(latitude, longitude, latitude, longitude)));
    auto far = record(Group::premium, at(latitude + 3, longitude, "Far"));
    auto here = record(Group::premium, at(latitude, longitude, "Here"));
    // This order is the one that exposes a NaN distance: NaN < best is false, so Far would stay
    // chosen. With Here first, it would be kept either way.
    EXPECT_EQ(BestRecord::nearest({far, here}, latitude, longitude)->record.city, "Here");
    EXPECT_EQ(BestRecord::nearest({here, far}, latitude, longitude)->record.city, "Here");
  }
}

TEST(CatalogueChoiceTest, CoordinateTexts) {
  struct Case {
    std::string text;
    std::optional<double> value;
  };
  // The whole text must be a number with a decimal point; a space at either end or a comma rejects
  // it, while an exponent is accepted.
  const Case cases[] = {{"48.85", 48.85}, {"-0.5", -0.5}, {"1e1", 10.0}, {"", std::nullopt},
                        {" 48.85", std::nullopt}, {"48,85", std::nullopt}, {"48.85 ", std::nullopt},
                        {"north", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(readCoordinate(c.text), c.value) << '"' << c.text << '"';
}

TEST(CatalogueChoiceTest, SelectionFollowsThePreference) {
  auto freeHere = record(Group::freemium, at(10, 10, "FreeHere"));
  auto paidHere = record(Group::premium, at(10, 10, "PaidHere"));
  auto paidFar = record(Group::premium, at(40, 40, "PaidFar"));
  // PaidFar stands before PaidHere, so a premium customer gets PaidHere by distance and not by
  // position.
  const std::vector<ServerRecord> records = {freeHere, paidFar, paidHere};
  const GeoLocation location{"1.1.1.1", "10", "10", {}, {}};
  const std::optional<Customer> none;

  auto best = bestRecord(records, location, none);
  ASSERT_TRUE(best);
  EXPECT_EQ(best->city, "FreeHere") << "no customer gets free records";
  EXPECT_EQ(bestRecord(records, location, customer(std::nullopt))->city, "PaidHere");
  // A latitude that does not parse leaves no point to measure from, so there is no best record,
  // just as with no location.
  EXPECT_FALSE(bestRecord(records, GeoLocation{"1.1.1.1", " 10", "10", {}, {}}, none));
  EXPECT_FALSE(bestRecord(records, std::nullopt, none));

  // best stays the one found for no customer, whatever customer is passed in.
  auto choose = [&](std::optional<PreferredServerType> preference, std::shared_ptr<Server> last,
                    std::optional<Customer> who) { return selectedRecord(records, best, {preference, last, who}); };
  EXPECT_EQ(choose(std::nullopt, nullptr, none)->city, "FreeHere");
  EXPECT_EQ(choose(PreferredServerType::last, nullptr, none)->city, "FreeHere");
  // The last server is a newly built object, so finding its record cannot depend on pointer
  // identity.
  EXPECT_EQ(choose(PreferredServerType::last, at(40, 40, "PaidFar"), none)->city, "PaidFar")
      << "a last server outside the plan is still found";
  // FreeHere is the only record this user may have. Repeating the draw makes it very unlikely that
  // a pick from all three records would go unnoticed.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(choose(PreferredServerType::random, nullptr, none)->city, "FreeHere");
  const auto overquota = std::optional(customer(Plan::overquota()));
  EXPECT_FALSE(selectedRecord(records, bestRecord(records, location, overquota),
                              {PreferredServerType::random, nullptr, overquota}))
      << "no allowed record: no best and no random pick";
  EXPECT_FALSE(selectedRecord({}, std::nullopt, {PreferredServerType::best, nullptr, none}));
}

}  // namespace
}  // namespace vessora
