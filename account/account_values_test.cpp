/*
 * Pins down the JSON forms of the account's value types: the stored session record, the session
 * service's answer and the customer record. The tests work in memory on literal or built JSON,
 * decode it through `coding::decodeJSON`, and compare whole values or expect a failure. Required
 * keys are checked by taking a complete object and removing one key at a time, so each failure can
 * be traced to the key named in the message.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "account/customer.h"
#include "account/session_record.h"
#include "account/session_service.h"

namespace vessora {
namespace {

using Plan = Customer::Plan;

TEST(SessionRecordTest, EncodesItsKeysInOrderAndLeavesOutAnAbsentPassword) {
  SessionRecord record{"jo", "secret", 2, 1700, 1800, "access", "refresh"};
  // The text is compared literally, so reordering or renaming a key in the encoder fails here even
  // if decoding would still work.
  EXPECT_EQ(record.encode(),
            R"({"username":"jo","password":"secret","accountType":2,"accessExpireEpoch":1700,)"
            R"("subEpochEnd":1800,"token":"access","refreshToken":"refresh"})");

  record.password.reset();
  const auto json = record.encode();
  ASSERT_TRUE(json);
  // An absent password leaves out the key altogether rather than writing null, and the record
  // still decodes to an equal value below.
  EXPECT_EQ(json->find("password"), std::string::npos);
  auto decoded = coding::decodeJSON<SessionRecord>(*json);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, record);
}

TEST(SessionRecordTest, DecodingRequiresEveryKeyButThePassword) {
  const nlohmann::json full = {{"username", "jo"},       {"accountType", 1}, {"accessExpireEpoch", 2},
                               {"subEpochEnd", 3},       {"token", "t"},     {"refreshToken", "r"}};
  for (const auto& [key, value] : full.items()) {
    // The erasure is done on a copy, because the loop is still iterating over `full`.
    auto partial = full;
    partial.erase(key);
    EXPECT_TRUE(coding::decodeJSON<SessionRecord>(partial.dump()).isFailure()) << key;
  }
}

TEST(SessionRecordTest, TextThatIsNotUtf8CannotBeEncoded) {
  // The byte C3 opens a two-byte UTF-8 sequence, but 28 is not a valid continuation byte, so
  // encoding gives a failure instead of text.
  EXPECT_FALSE((SessionRecord{"\xc3\x28", std::nullopt, 0, 0, 0, "t", "r"}.encode()));
}

TEST(SessionServiceRecordTest, DecodesOneFlatObjectOnly) {
  const std::string flat = R"({"username": "acct", "account_type": 4, "access_expire_epoch": 99,
      "sub_end_epoch": 100, "access_token": "A", "refresh_token": "R", "extra": true})";
  auto record = coding::decodeJSON<SessionService::Record>(flat);
  ASSERT_TRUE(record) << record.error().description();
  // The service's answer carries no password, so the caller supplies the typed one; the username
  // comes from the answer. The unknown key "extra" is ignored.
  EXPECT_EQ(record->sessionRecord("typed"), (SessionRecord{"acct", "typed", 4, 99, 100, "A", "R"}));

  const std::string nested = R"({"username": "acct", "account_type": 4, "access_expire_epoch": 99,
      "sub_end_epoch": 100, "token": {"access_token": "A", "refresh_token": "R"}})";
  // Tokens nested under "token" are not found, since they are looked up at the top level.
  EXPECT_TRUE(coding::decodeJSON<SessionService::Record>(nested).isFailure());
  const std::string noSubscriptionEnd = R"({"username": "acct", "account_type": 4, "access_expire_epoch": 99,
      "access_token": "A", "refresh_token": "R"})";
  EXPECT_TRUE(coding::decodeJSON<SessionService::Record>(noSubscriptionEnd).isFailure());
}

// Holds the nine required keys and none of the optional ones, so a test can add an optional key or
// remove a required one and know what caused the outcome.
nlohmann::json customerJSON() {
  return {{"email", "a@b.io"},          {"end_date", "2030-01-01T00:00:00Z"}, {"username", "jo"},
          {"is_premium", false},        {"start_date", "2024"},               {"server_group", "g1"},
          {"traffic_left_mb", 100},     {"traffic_total_mb", 500},            {"speed_limit_mbps", -1}};
}

TEST(CustomerTest, ClassifiesThePlan) {
  struct Case {
    nlohmann::json sku;
    std::optional<Plan> plan;
  };
  // "free" and "overquota" must match the whole name, while "premium" is a prefix, all without
  // regard to case. So "free_trial" is unrecognized rather than free, and "Premium_Yearly" is
  // premium. An unrecognized name keeps its case, as "Basic" does; null gives no plan at all.
  const Case cases[] = {
      {"FREE", Plan::freemium()},
      {"OverQuota", Plan::overquota()},
      {"Premium_Yearly", Plan::premium("premium_yearly")},
      {"premium", Plan::premium("premium")},
      {"free_trial", Plan::unrecognized("free_trial")},
      {"Basic", Plan::unrecognized("Basic")},
      {"", Plan::unrecognized("")},
      {nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    auto json = customerJSON();
    json["sku"] = c.sku;
    auto customer = coding::decodeJSON<Customer>(json.dump());
    ASSERT_TRUE(customer) << c.sku;
    EXPECT_EQ(customer->plan, c.plan) << c.sku;
  }
  // A missing "sku" gives the same result as a null one: no plan, and no failure.
  auto customer = coding::decodeJSON<Customer>(customerJSON().dump());
  ASSERT_TRUE(customer);
  EXPECT_FALSE(customer->plan);
  // Equality takes in both the kind and the name.
  EXPECT_FALSE(Plan::premium("x") == Plan::premium("y"));
  EXPECT_FALSE(Plan::premium("x") == Plan::unrecognized("x"));
}

TEST(CustomerTest, DecodesEveryFieldAndRefusesWrongOrMissingValues) {
  auto json = customerJSON();
  json.update({{"sku", "free"},      {"date_added", "2020"},        {"premium_date", "2021"},
               {"connections_limit", 5}, {"login_url", "https://x"}, {"active_vpn", true},
               {"local_ip", "10.0.0.1"}, {"unknown", {1, 2}}});
  auto customer = coding::decodeJSON<Customer>(json.dump());
  ASSERT_TRUE(customer) << customer.error().description();
  EXPECT_EQ(customer->email, "a@b.io");
  EXPECT_EQ(customer->endDate, "2030-01-01T00:00:00Z");
  EXPECT_EQ(customer->dateAdded, "2020");
  EXPECT_EQ(customer->premiumDate, "2021");
  EXPECT_EQ(customer->serverGroup, "g1");
  EXPECT_EQ(customer->trafficLeft, 100u);
  EXPECT_EQ(customer->trafficTotal, 500u);
  EXPECT_EQ(customer->speedLimit, -1);
  EXPECT_EQ(customer->connectionsLimit, 5);
  EXPECT_EQ(customer->loginUrl, "https://x");
  EXPECT_EQ(customer->isVPNActive, true);
  EXPECT_EQ(customer->localIp, "10.0.0.1");

  for (const char* key : {"email", "end_date", "username", "is_premium", "start_date", "server_group",
                          "traffic_left_mb", "traffic_total_mb", "speed_limit_mbps"}) {
    auto partial = customerJSON();
    partial.erase(key);
    EXPECT_TRUE(coding::decodeJSON<Customer>(partial.dump()).isFailure()) << key;
  }
  // The traffic counts are unsigned integers, so -1 and 1.5 are refused rather than wrapped or
  // rounded. A "sku" may be absent or null, but a value of another type fails the whole record.
  const std::pair<const char*, nlohmann::json> wrong[] = {
      {"traffic_left_mb", -1}, {"traffic_left_mb", 1.5}, {"sku", 3}, {"sku", nlohmann::json::object()}};
  for (const auto& [key, value] : wrong) {
    auto bad = customerJSON();
    bad[key] = value;
    EXPECT_TRUE(coding::decodeJSON<Customer>(bad.dump()).isFailure()) << key << " " << value;
  }
}

TEST(CustomerTest, TheSubstituteIsAPaidAccountWithoutLimits) {
  const Customer empty = Customer::empty();
  EXPECT_EQ(empty.plan, Plan::premium(""));
  EXPECT_TRUE(empty.isPremium);
  EXPECT_EQ(empty.isVPNActive, true);
  EXPECT_EQ(empty.email, "");
  EXPECT_EQ(empty.trafficTotal, 0u);
  // These are optionals, so the test is for presence: even a limit of 0 would fail it.
  EXPECT_FALSE(empty.connectionsLimit || empty.dateAdded || empty.premiumDate || empty.loginUrl || empty.localIp);
}

}  // namespace
}  // namespace vessora
