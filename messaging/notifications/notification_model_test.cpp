/*
 * Checks the path of a push message up to the point where it may raise a notification: building
 * the model, ordering, merging a frame into the list, and the filter that raises a campaign once
 * per expiry. The model tests are plain calls on values. The filter tests share a fixture with a
 * session and a defaults file, because the filter keeps its memory in the defaults under a key
 * made of slug and user.
 */
#include "messaging/notifications/notification_model.h"

#include <gtest/gtest.h>

#include "account/session.h"
#include "foundation/support/keychain_storage.h"
#include "messaging/notifications/notification_filter.h"
#include "platform/dispatch/clock.h"
#include "platform/keychain/memory_backend.h"
#include "platform/system/user_defaults.h"
#include "testing/temp_folder.h"

namespace vessora {
namespace {

using namespace std::chrono_literals;

// Lies well after the message times below, so a sending time that fell back to `now` cannot be
// taken for a parsed one.
const dispatch::Date kNow{std::chrono::seconds(1'800'000'000)};
const dispatch::Date kTenOClock{std::chrono::seconds(1'767'348'000)};  // 2026-01-02T10:00:00Z

// The times come in two notations, "+0000" and "Z", so building a model exercises both. Sending is
// one second after creation, which tells the two fields apart.
VessoraNotification pushMessage(std::string subject, std::optional<std::string> slug = {}) {
  VessoraNotification n;
  n.channel = "/private";
  n.payload.body = "body";
  n.payload.subject = std::move(subject);
  n.payload.slug = std::move(slug);
  n.payload.username = "jo";
  n.payload.created = "2026-01-02T10:00:00.000+0000";
  n.payload.expires = "2026-02-02T10:00:00.000+0000";
  n.payload.sentDate = "2026-01-02T10:00:01.000Z";
  return n;
}

TEST(NotificationModel, BuiltFromAPushMessage) {
  auto message = pushMessage("Hello", "spring");
  message.payload.actions = std::vector<std::string>{"OUT_TRAFFIC"};
  Customer customer;
  customer.isVPNActive = true;
  customer.loginUrl = "https://vessora.net/login";
  customer.trafficTotal = 500;
  customer.trafficLeft = 20;
  customer.localIp = "10.0.0.2";
  message.payload.customer = customer;

  const auto model = NotificationModel::make(message, kNow);
  EXPECT_EQ(model.username, "jo");
  EXPECT_EQ(model.slug, "spring");
  EXPECT_EQ(model.subject, "Hello");
  EXPECT_EQ(model.created, kTenOClock);
  EXPECT_EQ(model.sentDate, kTenOClock + 1s);
  // From 2 January to 2 February is 31 days.
  EXPECT_EQ(model.expires, kTenOClock + std::chrono::hours(24 * 31));
  EXPECT_EQ(model.actions, std::vector<std::string>{"OUT_TRAFFIC"});
  EXPECT_TRUE(model.isVpnActive);
  EXPECT_EQ(model.urlPath, "https://vessora.net/login");
  EXPECT_EQ(model.trafficTotalMb, 500u);
  EXPECT_EQ(model.trafficLeftMb, 20u);
  EXPECT_EQ(model.localIp, "10.0.0.2");
}

TEST(NotificationModel, UnreadableTimesAndMissingParts) {
  auto message = pushMessage("", {});
  // An absent subject becomes an empty one. With no customer part in the message, the VPN flag and
  // the login path keep their defaults.
  message.payload.subject.reset();
  message.payload.created = "yesterday";
  message.payload.expires = "";
  message.payload.sentDate = "";
  const auto model = NotificationModel::make(message, kNow);
  EXPECT_EQ(model.subject, "");
  EXPECT_FALSE(model.created);
  EXPECT_FALSE(model.expires);
  EXPECT_EQ(model.sentDate, kNow);
  EXPECT_TRUE(model.actions.empty());
  EXPECT_FALSE(model.isVpnActive);
  EXPECT_FALSE(model.urlPath);
  // Only the fallback sending time differs here, by one second, and that is enough to make the
  // models unequal.
  EXPECT_NE(NotificationModel::make(message, kNow + 1s), model)
      << "the same message read later is another model";
}

TEST(NotificationModel, NewestFirstOnlyBetweenKnownTimes) {
  auto older = NotificationModel::make(pushMessage("a"), kNow);
  auto newer = older;
  newer.created = *older.created + 1h;
  auto unknown = older;
  unknown.created.reset();
  EXPECT_TRUE(comesBefore(newer, older));
  EXPECT_FALSE(comesBefore(older, newer));
  // A missing time gives false both ways round, so neither model is placed before the other.
  EXPECT_FALSE(comesBefore(unknown, older));
  EXPECT_FALSE(comesBefore(older, unknown));
}

TEST(NewNotifications, MergeRules) {
  const auto listed = NotificationModel::make(pushMessage("listed", "spring"), kNow);
  auto changedTraffic = listed;
  changedTraffic.trafficLeftMb = 7;
  const auto loose = NotificationModel::make(pushMessage("loose"), kNow);
  auto sameSlugOtherBody = NotificationModel::make(pushMessage("second", "summer"), kNow);
  sameSlugOtherBody.body = "other";
  const auto firstOfSlug = NotificationModel::make(pushMessage("first", "summer"), kNow);

  // In turn: `listed` equals the listed one and is dropped; changedTraffic has 7 MB left instead
  // of 0 and its slug is new to this frame, so it stays; the first `loose` stays and the second
  // equals it; "summer" is taken by firstOfSlug, so the last one is dropped although its body
  // differs.
  const auto fresh = newNotifications({listed}, {listed, changedTraffic, loose, loose, firstOfSlug, sameSlugOtherBody});
  EXPECT_EQ(fresh, (std::vector<NotificationModel>{changedTraffic, loose, firstOfSlug}))
      << "equal ones and later ones of a slug of this frame are skipped; listed slugs do not count";

  // Shaped like a model reloaded from the store, with an empty slug and no times. The re-delivered
  // message has no slug at all and both times, so it counts as new.
  auto stored = listed;
  stored.slug = std::string();
  stored.created.reset();
  stored.expires.reset();
  auto redelivered = listed;
  redelivered.slug.reset();
  EXPECT_EQ(newNotifications({stored}, {redelivered}).size(), 1u);
}

class NotificationFilterTest : public ::testing::Test {
 protected:
  NotificationFilterTest() { keychain::setBackend(std::make_shared<keychain::InMemoryBackend>()); }
  ~NotificationFilterTest() override { keychain::setBackend(nullptr); }

  // Sets the expiry directly, replacing the one pushMessage carries, so a test can also have a
  // campaign without any.
  NotificationModel campaign(std::optional<dispatch::Date> expires, std::optional<std::string> slug = "spring") {
    auto model = NotificationModel::make(pushMessage("s", std::move(slug)), kNow);
    model.expires = expires;
    return model;
  }

  dispatch::ManualClockScope clock;
  testing::TempFolder folder;
  std::shared_ptr<system::UserDefaults> defaults = std::make_shared<system::UserDefaults>(folder.path() / "d.json");
  std::shared_ptr<Session> session = Session::make(std::make_shared<KeychainStorage>());
  NotificationFilter filter{defaults, [this] { return session; }};
};

TEST_F(NotificationFilterTest, OncePerExpiryTable) {
  session->set(SessionRecord{"jo", {}, 1, 0, 0, "t", "r"});
  const std::string key = "NotificationExpire_spring_Optional(\"jo\")";
  // The steps read the defaults under this key, so a mismatch ends the test here instead of
  // failing in every step.
  ASSERT_EQ(filter.expireKey("spring"), key);
  const auto later = kTenOClock + 48h;
  struct Step {
    const char* what;
    std::optional<dispatch::Date> expires;
    bool raised;
    std::optional<double> stored;
  };
  // The steps share one filter and build on each other; `stored` is the number expected after the
  // step. The later expiry is 48 hours on, 1'767'348'000 + 172'800 = 1'767'520'800, and replaces
  // the old number. A message without expiry is raised and removes the number, so the next one is
  // raised as well.
  const Step steps[] = {
      {"first of the campaign", kTenOClock, true, 1'767'348'000.0},
      {"same expiry", kTenOClock, false, 1'767'348'000.0},
      {"later expiry", later, true, 1'767'520'800.0},
      {"no expiry", std::nullopt, true, std::nullopt},
      {"no expiry again", std::nullopt, true, std::nullopt},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(filter.filter({campaign(step.expires)}).size(), step.raised ? 1u : 0u) << step.what;
    EXPECT_EQ(defaults->number(key), step.stored) << step.what;
  }
}

TEST_F(NotificationFilterTest, MessagesWithoutSlugAlwaysPassAndLeaveNothing) {
  for (const auto& slug : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    // Both messages have the same expiry and come in one call, yet both pass: an absent or empty
    // slug leaves nothing to recognise a repeat by.
    EXPECT_EQ(filter.filter({campaign(kTenOClock, slug), campaign(kTenOClock, slug)}).size(), 2u);
  }
  EXPECT_FALSE(defaults->contains(filter.expireKey("")));
}

TEST_F(NotificationFilterTest, KeyFollowsTheSessionAtFilteringTime) {
  NotificationFilter noSession{defaults, [] { return std::shared_ptr<Session>(); }};
  // No session and a session with nobody signed in give different keys, "nil" against an empty
  // quoted name.
  EXPECT_EQ(noSession.expireKey("s"), "NotificationExpire_s_nil");
  EXPECT_EQ(filter.expireKey("s"), "NotificationExpire_s_Optional(\"\")");
  session->set(SessionRecord{"a\"b\\c\n", {}, 1, 0, 0, "t", "r"});
  EXPECT_EQ(filter.expireKey("s"), "NotificationExpire_s_Optional(\"a\\\"b\\\\c\\u{a}\")");

  // Both filters write to the same defaults, and slug and expiry are equal. Only the user part of
  // the key differs, so each raises the campaign once.
  EXPECT_EQ(noSession.filter({campaign(kTenOClock)}).size(), 1u);
  EXPECT_EQ(filter.filter({campaign(kTenOClock)}).size(), 1u) << "another user part raises it again";
}

TEST_F(NotificationFilterTest, ANonNumberIsOverwritten) {
  // A text under the key does not read as a number, so it counts as no earlier expiry: the message
  // passes and its own expiry replaces the text.
  defaults->setString(filter.expireKey("spring"), "junk");
  EXPECT_EQ(filter.filter({campaign(kTenOClock)}).size(), 1u);
  EXPECT_EQ(defaults->number(filter.expireKey("spring")), 1'767'348'000.0);
}

}  // namespace
}  // namespace vessora
