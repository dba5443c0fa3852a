/*
 * Runs UserSettings against a real store file in a temporary folder and checks what each setter
 * does to the record, to the emitters and to the number of saves. A launch is imitated by building
 * a new coordinator over the same path, so values checked after one come from the file and not
 * from a context still in memory. The later tests take the store through its failures: values of
 * the wrong type, a process killed after a setter, a file that cannot grow, no store, a store
 * without a file, and several records where one belongs.
 */
#include "foundation/store/user_settings.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <csignal>

#include "foundation/store/application_model.h"
#include "foundation/store/core_data_coordinator.h"
#include "foundation/store/database_answer.h"
#include "foundation/store/settings.h"
#include "foundation/store/test/store_test_support.h"
#include "platform/base/uuid.h"
#include "platform/store/error.h"
#include "platform/system/command_runner.h"

namespace vessora {
namespace {

// Serves as both recorder and expectation: follow() fills one, and the defaulted comparison checks
// all five streams at once, so an unexpected emission fails a test just as a missing one does.
// Streams whose value matters keep every value in order; the other two only count.
struct Emissions {
  std::vector<std::optional<VPNType>> vpnTypes;
  int configurations = 0;
  int settings = 0;
  std::vector<bool> killSwitch;
  std::vector<bool> docked;

  // The handlers capture this object's address, so it must not be moved or copied from in place of
  // the original, and must outlive the last emission of `owner`.
  void follow(UserSettings& owner) {
    owner.vpnTypeEmitter.subscribe([this](const auto& t) { return vpnTypes.push_back(t), true; });
    owner.vpnConfigurationEmitter.subscribe([this](const Void&) { return ++configurations, true; });
    owner.settingsEmitter.subscribe([this](const auto&) { return ++settings, true; });
    owner.killSwitchEmitter.subscribe([this](bool on) { return killSwitch.push_back(on), true; });
    owner.isDockedEmitter.subscribe([this](bool on) { return docked.push_back(on), true; });
  }
  friend bool operator==(const Emissions&, const Emissions&) = default;
};

class UserSettingsTest : public ::testing::Test {
 protected:
  std::shared_ptr<CoreDataCoordinator> launch() { return DatabaseAnswer::makeCoordinator(url_); }

  // Opens its own coordinator on the file, so the records show what was stored and not what the
  // owner under test holds in memory.
  std::vector<std::shared_ptr<Settings>> storedRecords() {
    auto coordinator = CoreDataCoordinator::create(applicationModel(), *url_, false);
    return coordinator->mainContext().fetch<Settings>().value();
  }

  // Must stay declared before url_, whose initialiser calls folder_.path(): members are
  // initialised in the order of their declaration.
  testing::TempFolder folder_;
  std::optional<std::filesystem::path> url_ = DatabaseAnswer::storeURL(folder_.path(), "Vessora");
};

// The id ties the two launches together, and the count shows that the second one added nothing.
// Comparing ids alone would miss an extra record that was stored but not picked.
TEST_F(UserSettingsTest, FirstLaunchMakesTheRecordAndTheSecondFindsIt) {
  std::string id;
  {
    auto store = launch();
    UserSettings owner(store);
    ASSERT_TRUE(owner.settings());
    id = owner.settings()->id();
    EXPECT_TRUE(UUID::parse(id));
    testing::flush(*store);
  }
  auto store = launch();
  UserSettings owner(store);
  EXPECT_EQ(owner.settings()->id(), id);
  EXPECT_EQ(storedRecords().size(), 1u);
}

TEST_F(UserSettingsTest, SettersWriteOnlyChangesThenSaveThenEmit) {
  // `before` prepares the record, `call` is the setter under test and `after` checks the record.
  // `writes` tells whether exactly one save with changes is expected, or none.
  struct Case {
    const char* name;
    std::function<void(Settings&)> before;
    std::function<void(UserSettings&)> call;
    std::function<void(const Settings&)> after;
    Emissions emitted;
    bool writes;
  };
  using V = VPNType;
  using P = PreferredServerType;
  // The starting value decides what counts as a change. With no port stored, 1194 equals the
  // default, so nothing is written and the field stays empty, while 443 is written. A raw type of
  // 7 names no VPNType, so setting none over it changes nothing and 7 stays; none over 2 clears
  // the field, yet emits nothing. Protocols compare by exact case, so "udp" over "UDP" is a
  // change. Turning the kill switch on twice writes nothing the second time but still fires
  // settingsEmitter.
  const Case cases[] = {
      {"port 1194 over none", [](Settings&) {}, [](UserSettings& u) { u.setPort(1194); },
       [](const Settings& s) { EXPECT_EQ(s.port(), std::nullopt); }, {}, false},
      {"port 443 over none", [](Settings&) {}, [](UserSettings& u) { u.setPort(443); },
       [](const Settings& s) { EXPECT_EQ(s.port(), 443); }, {.configurations = 1}, true},
      {"port 443 over 443", [](Settings& s) { s.setPort(443); }, [](UserSettings& u) { u.setPort(443); },
       [](const Settings& s) { EXPECT_EQ(s.port(), 443); }, {}, false},
      {"TCP over none", [](Settings&) {}, [](UserSettings& u) { u.setProto("TCP"); },
       [](const Settings& s) { EXPECT_EQ(s.proto(), std::nullopt); }, {}, false},
      {"UDP over none", [](Settings&) {}, [](UserSettings& u) { u.setProto("UDP"); },
       [](const Settings& s) { EXPECT_EQ(s.proto(), "UDP"); }, {.configurations = 1}, true},
      {"udp over UDP", [](Settings& s) { s.setProto("UDP"); }, [](UserSettings& u) { u.setProto("udp"); },
       [](const Settings& s) { EXPECT_EQ(s.proto(), "udp"); }, {.configurations = 1}, true},
      {"openVPN over 7", [](Settings& s) { s.setVpnType(7); }, [](UserSettings& u) { u.setVPNType(V::openVPN); },
       [](const Settings& s) { EXPECT_EQ(s.vpnType(), 1); }, {.vpnTypes = {V::openVPN}}, true},
      {"none over 7", [](Settings& s) { s.setVpnType(7); }, [](UserSettings& u) { u.setVPNType(std::nullopt); },
       [](const Settings& s) { EXPECT_EQ(s.vpnType(), 7); }, {}, false},
      {"none over 2", [](Settings& s) { s.setVpnType(2); }, [](UserSettings& u) { u.setVPNType(std::nullopt); },
       [](const Settings& s) { EXPECT_EQ(s.vpnType(), std::nullopt); }, {}, true},
      {"wireGuard over 2", [](Settings& s) { s.setVpnType(2); }, [](UserSettings& u) { u.setVPNType(V::wireGuard); },
       [](const Settings& s) { EXPECT_EQ(s.vpnType(), 2); }, {}, false},
      {"random over 0", [](Settings&) {}, [](UserSettings& u) { u.setPreferredServer(P::random); },
       [](const Settings& s) { EXPECT_EQ(s.preferredServer(), 3); }, {}, true},
      {"none over 3", [](Settings& s) { s.setPreferredServer(3); },
       [](UserSettings& u) { u.setPreferredServer(std::nullopt); },
       [](const Settings& s) { EXPECT_EQ(s.preferredServer(), 0); }, {}, true},
      {"none over 9", [](Settings& s) { s.setPreferredServer(9); },
       [](UserSettings& u) { u.setPreferredServer(std::nullopt); },
       [](const Settings& s) { EXPECT_EQ(s.preferredServer(), 9); }, {}, false},
      {"kill switch on over off", [](Settings&) {}, [](UserSettings& u) { u.setKillSwitch(true); },
       [](const Settings& s) { EXPECT_TRUE(s.killSwitchEnabled()); }, {.settings = 1, .killSwitch = {true}}, true},
      {"kill switch on over on", [](Settings& s) { s.setKillSwitchEnabled(true); },
       [](UserSettings& u) { u.setKillSwitch(true); }, [](const Settings& s) { EXPECT_TRUE(s.killSwitchEnabled()); },
       {.settings = 1}, false},
      {"docked off over on", [](Settings& s) { s.setIsDocked(true); }, [](UserSettings& u) { u.setDocked(false); },
       [](const Settings& s) { EXPECT_FALSE(s.isDocked()); }, {.docked = {false}}, true},
      {"docked on over on", [](Settings& s) { s.setIsDocked(true); }, [](UserSettings& u) { u.setDocked(true); },
       [](const Settings& s) { EXPECT_TRUE(s.isDocked()); }, {}, false},
      {"autostart on over off", [](Settings&) {}, [](UserSettings& u) { u.setAutostart(true); },
       [](const Settings& s) { EXPECT_TRUE(s.autostartEnabled()); }, {.settings = 1}, true},
      {"autostart off over off", [](Settings&) {}, [](UserSettings& u) { u.setAutostart(false); },
       [](const Settings& s) { EXPECT_FALSE(s.autostartEnabled()); }, {}, false},
  };
  auto store = launch();
  int writes = 0;
  // Counts only notifications that carry changes, so a save with nothing to write leaves the
  // counter alone.
  store->mainContext().observer()->changed = [&](const auto&, const auto& changes) { writes += !changes.empty(); };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // The store is shared by all cases, so each new owner finds the same record, and its values
    // have to be reset by hand. The emitters are new each time, which keeps one case's handlers
    // out of the next.
    UserSettings owner(store);
    Settings& settings = *owner.settings();
    // Each case starts from a fresh record's values.
    settings.setPort(std::nullopt);
    settings.setProto(std::nullopt);
    settings.setVpnType(std::nullopt);
    settings.setPreferredServer(0);
    settings.setKillSwitchEnabled(false);
    // Docked is the one switch that starts on; the other two start off.
    settings.setIsDocked(true);
    settings.setAutostartEnabled(false);
    test.before(settings);
    // The preparation is saved first and the counter cleared after it. Otherwise the setter's own
    // save would also carry the prepared values, and the count would include them.
    owner.save();
    writes = 0;
    Emissions emitted;
    emitted.follow(owner);
    test.call(owner);
    test.after(settings);
    EXPECT_TRUE(emitted == test.emitted);
    EXPECT_EQ(writes, test.writes ? 1 : 0);
    // Holds for the cases without a write too: a setter leaves nothing pending for a later save to
    // pick up.
    EXPECT_FALSE(store->mainContext().managedObjectContext->hasChanges());
  }
}

TEST_F(UserSettingsTest, SavedChangesSurviveARelaunch) {
  {
    auto store = launch();
    UserSettings owner(store);
    owner.setPort(443);
    owner.setVPNType(VPNType::wireGuard);
    // This goes straight to the record, past the setters, so it needs the explicit save below; the
    // port and type were already saved by their setters.
    owner.settings()->setLastUsedServer("{\"id\":1}");
    owner.save();
    testing::flush(*store);
  }
  UserSettings owner(launch());
  EXPECT_EQ(owner.settings()->port(), 443);
  EXPECT_EQ(owner.settings()->vpnType(), 2);
  EXPECT_EQ(owner.settings()->lastUsedServer(), "{\"id\":1}");
}

// SQLite lets a column hold values of another type than the declared one, so plain SQL can plant
// text, a fraction or a number where the record expects something else. Each such field has to
// read as unset or off, and the record itself must still be found.
TEST_F(UserSettingsTest, AValueOfTheWrongTypeInTheFileReadsAsItsDefault) {
  {
    auto store = launch();
    UserSettings owner(store);
    owner.setPort(443);
    owner.setVPNType(VPNType::wireGuard);
    owner.setKillSwitch(true);
    owner.setProto("UDP");
    owner.save();
    testing::flush(*store);
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(url_->c_str(), &db), SQLITE_OK);
  const int updated = sqlite3_exec(
      db, R"(UPDATE "Settings" SET "port" = 'abc', "vpnType" = 1.5, "proto" = 5, "killSwitchEnabled" = 'yes')",
      nullptr, nullptr, nullptr);
  // Closed before the assertion, which leaves the test when it fails and would otherwise leave the
  // connection open.
  sqlite3_close(db);
  ASSERT_EQ(updated, SQLITE_OK);

  UserSettings owner(launch());
  ASSERT_TRUE(owner.settings());
  EXPECT_EQ(owner.settings()->port(), std::nullopt);
  // The record reports a missing port; 1194 comes from the reader's value_or, not from the record.
  EXPECT_EQ(owner.settings()->port().value_or(UserSettings::defaultPort), 1194);
  EXPECT_EQ(owner.settings()->vpnType(), std::nullopt);
  EXPECT_EQ(owner.settings()->proto(), std::nullopt);
  EXPECT_FALSE(owner.settings()->killSwitchEnabled());
}

TEST_F(UserSettingsTest, AChangeOutlivesAKillRightAfterTheSetterReturned) {
  // A queued write into the file would die with the process most runs.
  for (int run = 0; run < 20; ++run) {
    // Ports run from 2000 to 2019, a new one each time, so a value left by the previous run cannot
    // pass for this one.
    const auto port = static_cast<std::int16_t>(2000 + run);
    const auto result = system::runCommand(VESSORA_SETTINGS_KILL_PROGRAM, {url_->string(), std::to_string(port)});
    // 128 plus the signal number is the shell's way to report a death by signal, here 137. SIGKILL
    // cannot be caught, so the program had no chance to finish any pending work on its way out.
    ASSERT_EQ(result.status, 128 + SIGKILL) << result.error;
    UserSettings owner(launch());
    ASSERT_EQ(owner.settings()->port(), port) << "run " << run;
  }
}

// A file-size limit fails the store's writes the way a full disk does.
TEST_F(UserSettingsTest, AKillSwitchThatCannotBeSavedIsNeitherAnnouncedNorKept) {
  // Created before the limit is set, since making the first record needs to write to the file.
  UserSettings owner(launch());
  Emissions seen;
  seen.follow(owner);
  // The default action of SIGXFSZ ends the process. With the signal ignored, a write past the
  // limit fails with an error that the store can report.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit none = saved;
  // Only the soft limit drops. The hard limit stays, so the process may raise the soft one again
  // without privileges.
  none.rlim_cur = 0;
  ::setrlimit(RLIMIT_FSIZE, &none);
  const bool switched = owner.setKillSwitch(true);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  // Limit and handler are back before the first expectation, because both apply to the whole
  // process and not just to the store.
  std::signal(SIGXFSZ, previous);

  EXPECT_FALSE(switched);
  EXPECT_EQ(seen, Emissions{}) << "nothing heard of a change that is not in the file";
  EXPECT_FALSE(owner.settings()->killSwitchEnabled()) << "the switch stays as stored";
  // The record in memory was checked above; this one is read afresh from the file.
  EXPECT_FALSE(storedRecords().front()->killSwitchEnabled());

  // With room again the same change is saved and announced.
  EXPECT_TRUE(owner.setKillSwitch(true));
  EXPECT_EQ(seen.killSwitch, std::vector<bool>{true});
  EXPECT_TRUE(storedRecords().front()->killSwitchEnabled());
}

// Every setter is called with a value that would be a change on a fresh record, so silence here
// comes from the missing store and not from equal values.
TEST_F(UserSettingsTest, WithoutStoreNothingHappens) {
  UserSettings owner(nullptr);
  Emissions emitted;
  emitted.follow(owner);
  owner.setVPNType(VPNType::ikev2);
  owner.setPort(443);
  owner.setProto("UDP");
  owner.setPreferredServer(PreferredServerType::best);
  owner.setKillSwitch(true);
  owner.setDocked(false);
  owner.setAutostart(true);
  owner.save();
  EXPECT_EQ(owner.settings(), nullptr);
  EXPECT_TRUE(emitted == Emissions{});
}

TEST_F(UserSettingsTest, UnreadableStoreGetsAnUnsavedStandIn) {
  auto storeless = CoreDataCoordinator::make(applicationModel()).value();
  // Has to exist before the owner, whose constructor does the failing read.
  testing::ReportedFailures reported;
  UserSettings owner(storeless);
  // Reported like every failure the store swallows, not only printed.
  ASSERT_EQ(reported.errors().size(), 1u);
  EXPECT_TRUE(reported.errors()[0].is(store::StoreError{store::StoreError::Kind::noStore, {}}));
  EXPECT_EQ(reported.lines(), std::vector<std::string>{"Unable to read the settings record: " +
                                                       reported.errors()[0].description() +
                                                       ", Vessora store without a file"});
  ASSERT_TRUE(owner.settings());
  EXPECT_TRUE(UUID::parse(owner.settings()->id()));
  EXPECT_EQ(owner.settings()->managedObjectContext(), nullptr);
  EXPECT_FALSE(storeless->mainContext().managedObjectContext->hasChanges());

  Emissions emitted;
  emitted.follow(owner);
  owner.setPort(443);
  EXPECT_EQ(owner.settings()->port(), 443);
  EXPECT_EQ(emitted.configurations, 1);
  EXPECT_FALSE(storeless->mainContext().managedObjectContext->hasChanges());
}

TEST_F(UserSettingsTest, SeveralRecordsShrinkToTheOldest) {
  {
    auto store = CoreDataCoordinator::create(applicationModel(), *url_, false);
    auto child = store->newChildContext();
    // Insertion order sets the age, and the ids spell out that order.
    for (const char* id : {"oldest", "middle", "newest"}) child->insert<Settings>()->setId(id);
    child->performAndWait([&] { saveOrPrintError(*child); });
    store->save();
    testing::flush(*store);
  }
  {
    auto store = launch();
    UserSettings owner(store);
    EXPECT_EQ(owner.settings()->id(), "oldest");
    testing::flush(*store);
  }
  // Counted from the file, so the removal of the other two was saved and not just made in the
  // owner's context.
  auto records = storedRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]->id(), "oldest");
}

}  // namespace
}  // namespace vessora
