/*
 * Holds the quick reader to the tree's reading of the same text. A table of texts varies a small
 * catalogue, and each text is read both ways: an answer from the quick reader must match the
 * tree's record by record, while nullopt passes only where the row allows it. The helpers set or
 * erase one key of one server, so that a row can differ from the plain shape in a single place.
 * That server goes last in the list, the only position where a random id is accepted.
 */
#include "servers/catalogue_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "servers/catalogue_test_support.h"

namespace vessora {
namespace {

using nlohmann::json;

// A failed ASSERT returns from this helper alone: the loop cannot run past a shorter list, and the
// caller carries on with the next server.
void expectSameProtocols(const Server& quick, const Server& tree) {
  ASSERT_EQ(quick.protocols.size(), tree.protocols.size());
  for (std::size_t i = 0; i < quick.protocols.size(); ++i) {
    const Protocol& a = *quick.protocols[i];
    const Protocol& b = *tree.protocols[i];
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.cipher, b.cipher);
    EXPECT_EQ(a.port, b.port);
    EXPECT_EQ(a.capacity, b.capacity);
    EXPECT_EQ(a.socketType, b.socketType);
    EXPECT_EQ(a.scrambleEnabled, b.scrambleEnabled);
    EXPECT_EQ(a.scrambleWord, b.scrambleWord);
  }
}

// A random id (the last server's, when its id is missing or not a text)
// only needs the form.
void expectSameCatalogue(const VPNServers& quick, const VPNServers& tree, bool lastIdRandom) {
  EXPECT_EQ(quick.geoLocation, tree.geoLocation);
  ASSERT_EQ(quick.servers.size(), tree.servers.size());
  for (std::size_t i = 0; i < quick.servers.size(); ++i) {
    const Server& a = *quick.servers[i];
    const Server& b = *tree.servers[i];
    // Server's equality passes over the id, the protocols and the order of the groups, so these
    // are compared separately below.
    EXPECT_TRUE(a == b) << i;
    EXPECT_EQ(a.groups, b.groups);  // order too
    if (lastIdRandom && i + 1 == quick.servers.size()) {
      // The two readings each draw their own id, so only the length of a UUID's text can be
      // compared: 32 digits and 4 hyphens.
      EXPECT_EQ(a.id.size(), 36u);
    } else {
      EXPECT_EQ(a.id, b.id);
    }
    expectSameProtocols(a, b);
  }
}

// A sound server stands first, so trouble in the second is met when one server is already
// finished, and that one must not be returned alone.
json catalogueWith(const json& server) {
  return {{"servers", {test::serverJSON("Lyon", "FR", 3, {"freemium", "premium"}), server}},
          {"geodata", {{"ip", "192.0.2.1"}, {"latitude", "48.85"}, {"longitude", "2.35"}, {"country", "FR"}}}};
}

json serverWith(const std::string& key, const json& value) {
  auto server = test::serverJSON("Nice");
  server[key] = value;
  return server;
}

json serverWithout(const std::string& key) {
  auto server = test::serverJSON("Nice");
  server.erase(key);
  return server;
}

// A discarded value means "erase the key", because null is itself a value to test: "cipher null"
// passes nullptr, "cipher missing" a discarded value.
json protocolWith(const std::string& key, const json& value) {
  auto server = test::serverJSON("Nice");
  if (value.is_discarded()) {
    server["protocols"][0].erase(key);
  } else {
    server["protocols"][0][key] = value;
  }
  return server;
}

// Whatever the quick reader answers is what the tree reads; the usual
// shapes it must read itself, or the catalogue pays for the tree again.
TEST(CatalogueReaderTest, AnswersOnlyAsTheTreeReads) {
  struct Case {
    std::string name;
    std::string text;
    // False permits nullopt but does not demand it; if the quick reader answers all the same, its
    // answer is still compared with the tree's.
    bool quick;  // must be read without the tree
    bool lastIdRandom = false;
    coding::JSONLimits limits = {};
  };
  // Puts objects, a list and a null inside one another, since skipping an unknown key must find
  // the right end however deep its value goes.
  const json nested = {{"deep", {{"list", {1, {{"x", nullptr}}, "t"}}}}};
  auto withOthers = catalogueWith(serverWith("extra", nested));
  withOthers["other"] = {nested, 2};
  withOthers["servers"][0]["protocols"][0]["extra"] = nested;
  auto geoNull = catalogueWith(test::serverJSON());
  geoNull["geodata"] = nullptr;
  auto geoMissing = geoNull;
  geoMissing.erase("geodata");
  auto geoText = geoNull;
  geoText["geodata"] = "here";
  auto geoNested = catalogueWith(test::serverJSON());
  geoNested["geodata"]["extra"] = nested;
  auto noServers = geoNull;
  noServers.erase("servers");
  const std::string plain = catalogueWith(test::serverJSON()).dump();
  // The second server's city, "Paris", written another way.
  const auto withCity = [&](const std::string& written) {
    std::string text = plain;
    // Seven characters go, five letters and two quotes, so `written` has to bring its own quotes.
    return text.replace(text.find(R"("Paris")"), 7, written);
  };
  // The rows with a key given twice are joined as text, because a json object holds a key once.
  // insert(1, ...) writes just behind the opening brace, so the added copy comes first: with
  // "city" the 7 precedes the real name, and a reading where the last value wins keeps the name.
  // The capacity 9223372036854775808 is one above the largest Int64.
  const Case cases[] = {
      {"plain", plain, true},
      {"keys of no use at every level", withOthers.dump(), true},
      {"id missing", catalogueWith(serverWithout("id")).dump(), true, true},
      {"id null", catalogueWith(serverWith("id", nullptr)).dump(), true, true},
      {"id a number", catalogueWith(serverWith("id", 7)).dump(), false, true},
      {"cipher null", catalogueWith(protocolWith("cipher", nullptr)).dump(), true},
      {"cipher missing", catalogueWith(protocolWith("cipher", json(json::value_t::discarded))).dump(), true},
      {"groups of every kind",
       catalogueWith(serverWith("groups", {"Premium-x", 3, nullptr, "gold", "FREEMIUM", true})).dump(), true},
      {"whole coordinates", catalogueWith(serverWith("latitude", -48)).dump(), true},
      {"negative capacity", catalogueWith(serverWith("capacity", -3)).dump(), true},
      {"no protocols", catalogueWith(serverWith("protocols", json::array())).dump(), true},
      {"geodata null", geoNull.dump(), true},
      {"geodata missing", geoMissing.dump(), true},
      {"geodata with more", geoNested.dump(), true},
      {"capacity whole but written as a fraction", catalogueWith(serverWith("capacity", 5.0)).dump(), false},
      {"capacity beyond Int64", catalogueWith(serverWith("capacity", 9223372036854775808ULL)).dump(), false},
      {"capacity a fraction", catalogueWith(serverWith("capacity", 5.5)).dump(), false},
      {"city null", catalogueWith(serverWith("city", nullptr)).dump(), false},
      {"pop missing", catalogueWith(serverWithout("pop")).dump(), false},
      {"port a text", catalogueWith(protocolWith("port", "1194")).dump(), false},
      {"scramble word missing", catalogueWith(protocolWith("scramble_word", json(json::value_t::discarded))).dump(),
       false},
      {"a protocol that is not an object", catalogueWith(serverWith("protocols", {nullptr})).dump(), false},
      {"groups a text", catalogueWith(serverWith("groups", "premium")).dump(), false},
      {"groups holding a list", catalogueWith(serverWith("groups", {"premium", {"freemium"}})).dump(), false},
      {"geodata a text", geoText.dump(), false},
      {"servers missing", noServers.dump(), false},
      {"a root that is a list", "[" + plain + "]", false},
      {"text after the root", plain + " 1", false},
      {"a key given twice, first value bad",
       R"({"servers":[)" + test::serverJSON().dump().insert(1, R"("city":7,)") + "]}", false},
      {"protocols given twice",
       R"({"servers":[)" +
           test::serverJSON().dump().insert(1, R"("protocols":)" + test::serverJSON()["protocols"].dump() + ",") + "]}",
       false},
      {"servers given twice",
       R"({"servers":[)" + test::serverJSON().dump() + R"(],"servers":[)" + test::serverJSON().dump() + "]}", false},
      {"a city with escapes", withCity(R"("P\u00e9ris\n")"), true},
      {"a city not UTF-8", withCity("\"P\xC3ris\""), false},
      {"an escaped surrogate pair", withCity(R"("\ud83d\ude00")"), false},
      {"more values than allowed", plain, false, false, {64, 40}},
      {"deeper than allowed", plain, false, false, {3, 1'000'000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto quick = readCatalogueQuickly(c.text, c.limits);
    auto root = coding::Decoder::parse(c.text, c.limits);
    // A parse error is carried over into the decoded type, so that malformed text and a wrong
    // shape count alike as the tree's refusal.
    auto tree = root.isSuccess() ? root->decode<VPNServers>() : Result<VPNServers>(root.error());
    EXPECT_TRUE(quick.has_value() || !c.quick) << "left to the tree";
    if (quick) {
      // ASSERT because *tree is read next and must hold a value; a failure here also ends the test
      // before the remaining rows.
      ASSERT_TRUE(tree.isSuccess()) << "read what the tree refuses: " << tree.error().description();
      expectSameCatalogue(*quick, *tree, c.lastIdRandom);
    }
    // The product's reading, quick or not, succeeds and fails as the tree does.
    EXPECT_EQ(coding::decodeJSON<VPNServers>(c.text, c.limits).isSuccess(), tree.isSuccess());
  }
}

}  // namespace
}  // namespace vessora
