/*
 * Pins down how server, protocol and geodata records are decoded, compared, written and grouped,
 * and what handleServersResponse makes of an answer. The record tests take a valid server's JSON
 * from the test support, change a key or so and decode it, a null pointer from test::server
 * meaning that it was refused. Strictness runs upward: a protocol without a required key fails its
 * server, and one failing server fails the catalogue.
 */
#include <gtest/gtest.h>

#include "servers/catalogue_request.h"
#include "servers/catalogue_test_support.h"
#include "servers/server_grouping.h"

namespace vessora {
namespace {

using Group = Server::Group;
using nlohmann::json;

TEST(CatalogueRecordsTest, ServerKeysAreRequiredWithTheirTypesExceptId) {
  struct Case {
    std::string key;
    json value;  // null with `remove` erases the key
    bool remove;
    bool decodes;
  };
  // nullptr with `remove` false writes a JSON null, so the id is tried missing, null and as a
  // number, and the city as null. The last row shows that the list of protocols must be there but
  // may be empty.
  const Case cases[] = {
      {"id", nullptr, true, true},         {"id", 7, false, true},
      {"id", nullptr, false, true},        {"pop", nullptr, true, false},
      {"city", nullptr, false, false},     {"capacity", 12.5, false, false},
      {"capacity", "12", false, false},    {"maintenance", 0, false, false},
      {"latitude", "48.8", false, false},  {"scheduled_maintenance", nullptr, true, false},
      {"groups", nullptr, true, false},    {"protocols", json::array(), false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + " " + c.value.dump());
    auto entry = test::serverJSON();
    if (c.remove) {
      entry.erase(c.key);
    } else {
      entry[c.key] = c.value;
    }
    auto server = test::server(entry);
    EXPECT_EQ(server != nullptr, c.decodes);
    // The id rows all spoil the id, so the one found here has to be generated, with the 36
    // characters of a UUID.
    if (server && c.key == "id") {
      EXPECT_EQ(server->id.size(), 36u);
    }
  }
}

TEST(CatalogueRecordsTest, ProtocolKeysFailTheirServer) {
  struct Case {
    std::string key;
    bool decodes;
  };
  for (const auto& c : {Case{"cipher", true}, Case{"scramble_word", false}, Case{"protocol", false},
                        Case{"port", false}}) {
    SCOPED_TRACE(c.key);
    auto entry = test::serverJSON();
    entry["protocols"][0].erase(c.key);
    auto server = test::server(entry);
    EXPECT_EQ(server != nullptr, c.decodes);
    // Of the four keys only the cipher may go, so this runs for its row alone and checks that the
    // cipher reads as empty.
    if (server) {
      EXPECT_FALSE(server->protocols.front()->cipher);
    }
  }
}

TEST(CatalogueRecordsTest, GroupsAreReadByPrefixAndUnknownOnesDropped) {
  // "Premium" and "OverQuota-eu" match whatever their case and ending. "gold", 7 and null are
  // dropped without failing the server, and the groups left keep the order of the text.
  auto entry = test::serverJSON("Paris", "FR", 10, {"Premium", "OverQuota-eu", "gold", 7, "freemium2", nullptr});
  auto server = test::server(entry);
  ASSERT_TRUE(server);
  EXPECT_EQ(server->groups, (std::vector<Group>{Group::premium, Group::overquota, Group::freemium}));
}

TEST(CatalogueRecordsTest, EqualityIgnoresIdProtocolsPingAndGroupOrder) {
  auto base = test::serverJSON("Paris", "FR", 10, {"premium", "freemium"});
  auto a = test::server(base);
  auto other = base;
  other.erase("id");
  other["protocols"] = json::array();
  other["groups"] = {"freemium", "premium"};
  auto b = test::server(other);
  b->setPing(Server::PingStatus::low(1));
  EXPECT_TRUE(*a == *b);

  // The last row repeats "premium": the same two groups occur, yet the servers must differ, so
  // comparing the groups as plain sets would not pass.
  for (const auto& [key, value] : {std::pair<std::string, json>{"pop", "lon1"},
                                   {"scheduled_maintenance", 1},
                                   {"groups", {"premium", "premium", "freemium"}}}) {
    auto changed = base;
    changed[key] = value;
    EXPECT_FALSE(*a == *test::server(changed)) << key;
  }
}

TEST(CatalogueRecordsTest, AServerWrittenAndReadBackIsTheSameServer) {
  auto original = test::server(test::serverJSON("Lyon", "FR", 3, {"freemium", "premium"}));
  original->setPing(Server::PingStatus::hight(0.01));
  auto back = coding::decodeJSON<std::shared_ptr<Server>>(original->encode());
  ASSERT_TRUE(back) << back.error().description();
  // Equality does not look at the id or the protocols, hence the separate checks. The ping set
  // above is not part of the written text, so it comes back as unknown.
  EXPECT_TRUE(**back == *original);
  EXPECT_EQ((*back)->id, original->id);
  EXPECT_EQ((*back)->ping(), Server::PingStatus::unknown());
  EXPECT_EQ((*back)->protocols.front()->cipher, "AES-256-GCM");
}

TEST(CatalogueRecordsTest, OneBadServerFailsTheCatalogueAndGeodataIsOptional) {
  json servers = json::array();
  for (int i = 0; i < 100; ++i) servers.push_back(test::serverJSON("C" + std::to_string(i)));
  EXPECT_TRUE(coding::decodeJSON<VPNServers>(json{{"servers", servers}}.dump()));
  EXPECT_FALSE(coding::decodeJSON<VPNServers>(json{{"servers", servers}, {"geodata", nullptr}}.dump())->geoLocation);
  // One server spoiled in the midst of 99 good ones: the catalogue must fail as a whole, not come
  // back one short.
  servers[57].erase("pop");
  EXPECT_FALSE(coding::decodeJSON<VPNServers>(json{{"servers", servers}}.dump()));

  const json geo = {{"ip", "1.2.3.4"}, {"latitude", "48.8"}, {"longitude", "2.3"}};
  auto withGeo = coding::decodeJSON<VPNServers>(json{{"servers", json::array()}, {"geodata", geo}}.dump());
  ASSERT_TRUE(withGeo);
  EXPECT_EQ(withGeo->geoLocation, (GeoLocation{"1.2.3.4", "48.8", "2.3", std::nullopt, std::nullopt}));
  auto numeric = geo;
  // Geodata holds its coordinates as texts, so the number 48.8 is refused here, while a server's
  // latitude must be a number.
  numeric["latitude"] = 48.8;
  EXPECT_FALSE(coding::decodeJSON<VPNServers>(json{{"servers", json::array()}, {"geodata", numeric}}.dump()));
  auto withCity = geo;
  withCity["city"] = "Paris";
  // The two differ in the city alone, so equality has to count it.
  EXPECT_FALSE(*coding::decodeJSON<GeoLocation>(withCity.dump()) == *coding::decodeJSON<GeoLocation>(geo.dump()));
}

TEST(CatalogueRecordsTest, GroupingKeepsFirstMetOrderAndSharesServers) {
  std::vector<std::shared_ptr<Server>> servers = {
      test::server(test::serverJSON("Paris", "FR", 1, {"premium", "freemium"})),
      test::server(test::serverJSON("Lyon", "FR", 1, {"premium"})),
      test::server(test::serverJSON("Berlin", "DE", 1, {"freemium", "gold"})),
      test::server(test::serverJSON("Paris", "FR", 2, {"premium"})),
      test::server(test::serverJSON("Nowhere", "XX", 1, {"gold"})),
  };
  auto groups = groupServers(servers);
  // "gold" makes no group, so the server in XX, which has nothing else, appears nowhere, and the
  // one in Berlin appears under freemium only.
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0]->group, Group::premium);
  EXPECT_EQ(groups[1]->group, Group::freemium);
  const auto& france = *groups[0]->locations[0];
  EXPECT_EQ(france.cities, (std::vector<std::string>{"Paris", "Lyon"}));
  // Paris occurs twice in FR but is listed once as a city; servers 0 and 3 share its entry, in the
  // order of the input.
  EXPECT_EQ(france.points.at("Paris"), (std::vector<std::shared_ptr<Server>>{servers[0], servers[3]}));
  ASSERT_EQ(groups[1]->locations.size(), 2u);
  EXPECT_EQ(groups[1]->locations[0]->country, "FR");
  EXPECT_EQ(groups[1]->locations[0]->points.at("Paris").front(), servers[0]) << "one object in both groups";
  // DE follows FR because the first freemium server is the one in Paris and Berlin's comes after
  // it.
  EXPECT_EQ(groups[1]->locations[1]->country, "DE");
}

TEST(CatalogueRecordsTest, AFailedCatalogueRequestStaysAFailure) {
  using Answer = Either<VPNServers, ErrorResponse>;
  const auto body = handleServersResponse(Answer::secondType(ErrorResponse{401, "expired"}));
  ASSERT_TRUE(body.isFailure()) << "an error body must not pass for an empty catalogue";
  EXPECT_TRUE(body.error().is(ErrorResponse{401, "expired"}));

  const Error transport(ErrorResponse{0, "offline"});
  const auto failed = handleServersResponse(Result<Answer>(transport));
  ASSERT_TRUE(failed.isFailure());
  // Asks for the same error object, not an equal one, so the handler must pass a failure on
  // without building a new error.
  EXPECT_TRUE(failed.error().isSameObject(transport));

  auto catalogue = handleServersResponse(
      Answer::firstType(VPNServers{{test::server(test::serverJSON())}, GeoLocation{"1.1.1.1", "1", "2", {}, {}}}));
  ASSERT_TRUE(catalogue);
  EXPECT_EQ(catalogue->serverGroups.size(), 1u);
  EXPECT_TRUE(catalogue->geoLocation);
}

}  // namespace
}  // namespace vessora
