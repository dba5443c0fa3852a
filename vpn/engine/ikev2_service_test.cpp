#include "vpn/engine/ikev2_service.h"

#include <gtest/gtest.h>

#include "foundation/logging/comet.h"
#include "foundation/support/keychain_storage.h"
#include "platform/dispatch/clock.h"
#include "platform/keychain/memory_backend.h"
#include "testing/eventually.h"
#include "vpn/helper_link/fake_hive_client.h"
#include "vpn/engine/hive_tunnel_driver.h"
#include "vpn/engine/vpn_service_factory.h"
#include "vpn/engine/wire_guard_service.h"
#include "vpn/engine/open_vpn_service.h"

namespace vessora {
namespace {

using State = VPNConnectionState;
using netext::VPNStatus;

struct FailedPreferences {
  std::string description() const { return "preferences failed"; }
};

class IKEv2RecordingLogger final : public VPNComet {
 public:
  void vpnError(const std::string& label, const Error&) override { lines.push_back("error " + label); }
  void vpnEvent(const std::string& label, const std::optional<LogParameters>&,
                const std::optional<std::string>&) override {
    lines.push_back(label);
  }
  std::vector<std::string> lines;
};

class IKEv2ServiceTest : public ::testing::Test {
 protected:
  IKEv2ServiceTest() {
    keychain::setBackend(backend);
    manager->setDriver(driver);
    service->stateEmitter().subscribe([this](const VPNServiceState& change) {
      published.push_back(change.state.description());
      return true;
    });
  }
  ~IKEv2ServiceTest() override { keychain::setBackend(nullptr); }

  // Connects and runs the profile set-up through to the tunnel start.
  void start() {
    service->connect(configuration);
    clock.advance(dispatch::seconds(1));
  }
  void system(VPNStatus status) {
    manager->connection()->report(status);
    clock.runUntilIdle();
  }

  dispatch::ManualClockScope clock;
  std::shared_ptr<keychain::InMemoryBackend> backend = std::make_shared<keychain::InMemoryBackend>();
  std::shared_ptr<KeychainStorage> keychain = std::make_shared<KeychainStorage>();
  std::shared_ptr<netext::VPNManager> manager = netext::VPNManager::make();
  std::shared_ptr<netext::ScriptedTunnelDriver> driver = std::make_shared<netext::ScriptedTunnelDriver>();
  std::shared_ptr<testing::FakeHiveClient> hive = std::make_shared<testing::FakeHiveClient>();
  std::shared_ptr<IKEv2RecordingLogger> logger = std::make_shared<IKEv2RecordingLogger>();
  std::shared_ptr<IKEv2Service> service = IKEv2Service::make(manager, keychain, hive, logger);
  VPNConfiguration configuration{
      VPNConfiguration::IKEv2{{"jo", "pw", "Oslo", "no1.example.net", "10.0.0.1"}, "", "vpn.example.net"}};
  std::vector<std::string> published;
};

TEST_F(IKEv2ServiceTest, SavesTheProfileWithThePasswordByReferenceAndStartsTheTunnel) {
  start();
  EXPECT_EQ(keychain->get(IKEv2Service::kPasswordKey), "pw");
  const auto saved = manager->savedProfile();
  ASSERT_TRUE(saved && saved->protocolConfiguration);
  const auto& protocol = *saved->protocolConfiguration;
  EXPECT_EQ(protocol.username, "jo");
  EXPECT_EQ(protocol.serverAddress, "10.0.0.1");
  EXPECT_EQ(protocol.remoteIdentifier, "vpn.example.net");
  EXPECT_EQ(protocol.passwordReference, keychain->getData(IKEv2Service::kPasswordKey, true));
  EXPECT_TRUE(protocol.passwordReference);
  EXPECT_TRUE(protocol.useExtendedAuthentication);
  EXPECT_FALSE(protocol.disconnectOnSleep);
  EXPECT_EQ(saved->localizedDescription, "no1.example.net");
  EXPECT_TRUE(saved->isEnabled);
  EXPECT_EQ(driver->starts, 1);
  EXPECT_EQ(service->remoteAddress(), "10.0.0.1");
  EXPECT_EQ(published, (std::vector<std::string>{"prepare"}));
  // The driver had the saved profile to ready while the start waited.
  EXPECT_TRUE(testing::eventually([&] { return driver->prepared() == saved; }));
}

// With the password stored already, the driver readies the profile the save
// would write without waiting for the save: here the preferences fail, so no
// save comes at all. It is readied within the connect, before the interface
// lookup goes to the helper, and with the password the connect read.
// A kill switch lets no name be looked up before the tunnel is up: the
// profile dials the catalogue's address and has the server prove its name.
TEST_F(IKEv2ServiceTest, DialsTheCatalogueAddressAndChecksTheServersName) {
  struct Case {
    const char* name;
    std::optional<std::string> serverIp;
    std::optional<std::string> identifier;
    const char* dialed;
    const char* proven;
  };
  const Case cases[] = {
      {"address and identifier", "10.0.0.1", "vpn.example.net", "10.0.0.1", "vpn.example.net"},
      {"no identifier", "10.0.0.1", std::nullopt, "10.0.0.1", "no1.example.net"},
      {"empty identifier", "10.0.0.1", "", "10.0.0.1", "no1.example.net"},
      {"no usable address", "no address", std::nullopt, "no1.example.net", "no1.example.net"},
  };
  for (const auto& c : cases) {
    auto manager = netext::VPNManager::make();
    manager->setDriver(std::make_shared<netext::ScriptedTunnelDriver>());
    auto service = IKEv2Service::make(manager, keychain, hive, logger);
    service->connect({VPNConfiguration::IKEv2{{"jo", "pw", "Oslo", "no1.example.net", c.serverIp}, "", c.identifier}});
    clock.advance(dispatch::seconds(1));
    const auto saved = manager->savedProfile();
    ASSERT_TRUE(saved && saved->protocolConfiguration) << c.name;
    EXPECT_EQ(saved->protocolConfiguration->serverAddress, c.dialed) << c.name;
    EXPECT_EQ(saved->protocolConfiguration->remoteIdentifier, c.proven) << c.name;
  }
}

// The set wait before the start runs beside the helper's interface listing:
// a listing that takes its time adds nothing to the wait, and the start
// still comes only once the listing is in and `prepare` published.
TEST_F(IKEv2ServiceTest, TheWaitBeforeTheStartRunsBesideTheInterfaceListing) {
  struct Case {
    double listingTakes;
    double startedBy;
  };
  for (const auto& c : {Case{0.08, 0.11}, Case{0.3, 0.3}}) {
    SCOPED_TRACE(c.listingTakes);
    std::vector<std::string> states;
    std::optional<Future<std::string>::Complete> listing;
    auto manager = netext::VPNManager::make();
    auto driver = std::make_shared<netext::ScriptedTunnelDriver>();
    manager->setDriver(driver);
    auto service = IKEv2Service::make(manager, keychain, hive, logger);
    service->stateEmitter().subscribe([&](const VPNServiceState& change) {
      states.push_back(change.state.description() + (driver->starts > 0 ? " after the start" : ""));
      return true;
    });
    hive->onIfconfig = [&] {
      return Future<std::string>::make([&](const Future<std::string>::Complete& complete) { listing = complete; });
    };
    service->connect(configuration);
    clock.advance(dispatch::seconds(c.listingTakes));
    EXPECT_EQ(driver->starts, 0) << "started before the interface was predicted";
    ASSERT_TRUE(listing);
    (*listing)(std::string("ipsec0: flags=8051<UP>\n"));
    clock.advance(dispatch::seconds(c.startedBy - c.listingTakes));
    clock.runUntilIdle();
    EXPECT_EQ(driver->starts, 1);
    EXPECT_EQ(states, std::vector<std::string>{"prepare"});
    EXPECT_EQ(service->interface(), "ipsec1");
  }
}

TEST_F(IKEv2ServiceTest, AStoredPasswordReadiesTheProfileAheadOfTheSave) {
  ASSERT_TRUE(keychain->set("pw", IKEv2Service::kPasswordKey));
  manager->setPreferencesError(Error(FailedPreferences{}));
  service->connect(configuration);
  ASSERT_TRUE(driver->prepared().has_value());
  EXPECT_TRUE(driver->preparedWithPassword());
  clock.advance(dispatch::seconds(1));
  EXPECT_FALSE(manager->savedProfile());
  const auto readied = *driver->prepared();
  ASSERT_TRUE(readied.protocolConfiguration);
  EXPECT_EQ(readied.protocolConfiguration->username, "jo");
  EXPECT_EQ(readied.protocolConfiguration->serverAddress, "10.0.0.1");
  EXPECT_EQ(readied.protocolConfiguration->remoteIdentifier, "vpn.example.net");
  EXPECT_EQ(readied.protocolConfiguration->passwordReference, keychain->getData(IKEv2Service::kPasswordKey, true));
  EXPECT_TRUE(readied.isEnabled);
}

TEST_F(IKEv2ServiceTest, AChangedPasswordReplacesTheStoredOneAndKeepsItsReferenceValid) {
  start();
  const auto first = manager->savedProfile()->protocolConfiguration->passwordReference;
  system(VPNStatus::connected);
  service->disconnect();
  clock.runUntilIdle();

  configuration = VPNConfiguration{
      VPNConfiguration::IKEv2{{"jo", "new pw", "Oslo", "no1.example.net", "10.0.0.1"}, "", "vpn.example.net"}};
  start();
  EXPECT_EQ(driver->starts, 2);
  const auto reference = manager->savedProfile()->protocolConfiguration->passwordReference;
  ASSERT_TRUE(reference);
  EXPECT_EQ(reference, first);
  EXPECT_EQ(keychainPasswordForReference(*reference), "new pw");
}

TEST_F(IKEv2ServiceTest, SystemStatusesMapToStatesIncludingADropBySystem) {
  int listings = 0;
  hive->onIfconfig = [&] {
    ++listings;
    return Future<std::string>::withValue("lo0: flags\nen0: ipsec9 nearby\nipsec3: flags=8051<UP>\n");
  };
  start();
  EXPECT_EQ(service->interface(), "ipsec4");
  system(VPNStatus::connecting);
  system(VPNStatus::reasserting);
  system(VPNStatus::connected);
  EXPECT_EQ(service->interface(), "ipsec4");  // the prediction stands
  EXPECT_EQ(listings, 1) << "the helper was asked again for a name already made";
  system(VPNStatus::disconnecting);  // the system dropped the tunnel
  EXPECT_FALSE(service->interface());
  EXPECT_TRUE(service->state().is(State::Case::disconnecting));
  EXPECT_FALSE(service->state().requested());
  system(VPNStatus::disconnected);
  system(VPNStatus::invalid);
  EXPECT_EQ(published, (std::vector<std::string>{"prepare", "connecting", "connected", "disconnecting", "disconnected"}));
  EXPECT_EQ(logger->lines, (std::vector<std::string>{"statistic.vpnConnect", "statistic.vpnDisconnect"}));
}

TEST_F(IKEv2ServiceTest, ADropWhileConnectingIsLoggedTwice) {
  start();
  system(VPNStatus::connecting);
  system(VPNStatus::disconnecting);
  EXPECT_EQ(published, (std::vector<std::string>{"prepare", "connecting", "disconnecting"}));
  EXPECT_EQ(logger->lines,
            (std::vector<std::string>{"statistic.ErrorConnectExecute", "statistic.ErrorConnectExecute"}));
}

TEST_F(IKEv2ServiceTest, OnlyAllowedSuccessorsArePublished) {
  driver->refuseStart = Error(FailedPreferences{});
  start();
  hive->onIfconfig = [] { return Future<std::string>::withValue("ipsec0: up\n"); };
  system(VPNStatus::connecting);  // not a successor of `disconnected`: stored, not published
  system(VPNStatus::connected);
  logger->lines.clear();
  system(VPNStatus::disconnecting);
  system(VPNStatus::connecting);
  EXPECT_EQ(service->state(), State::connecting());
  start();  // a tunnel is up as far as the service knows
  EXPECT_EQ(published, (std::vector<std::string>{"prepare", "error(extended)", "disconnected", "connected",
                                                 "disconnecting", "error(notDisconnected)"}));
  EXPECT_EQ(logger->lines, (std::vector<std::string>{"statistic.ErrorConnectExecute"}));
}

TEST_F(IKEv2ServiceTest, EveryFailureIsPublishedAndEndsDisconnected) {
  service->connect({VPNConfiguration::OVPN{{}, 1194, "UDP"}});
  EXPECT_EQ(service->state(), State::disconnected());

  manager->setPreferencesError(Error(FailedPreferences{}));
  start();
  EXPECT_EQ(service->state(), State::disconnected());
  manager->setPreferencesError(std::nullopt);

  driver->refuseStart = Error(FailedPreferences{});
  start();
  EXPECT_EQ(service->state(), State::disconnected());
  EXPECT_EQ(published, (std::vector<std::string>{"error(unsupportedConfiguration)", "disconnected", "prepare",
                                                 "error(loadConfiguration)", "disconnected", "prepare",
                                                 "error(extended)", "disconnected"}));
  // The refused configuration is not kept, so its error is not logged.
  EXPECT_EQ(logger->lines, (std::vector<std::string>{"error LOAD CONFIGURATION", "statistic.ErrorConnectExecute",
                                                     "statistic.vpnDisconnect", "error IKEv2",
                                                     "statistic.ErrorConnectExecute", "statistic.vpnDisconnect"}));
}

TEST_F(IKEv2ServiceTest, ATunnelThatGoesDownSaysWhyUnlessTheServerDroppedIt) {
  struct Case {
    std::optional<Error> why;
    std::vector<std::string> published;
  };
  const std::vector<Case> cases = {
      {IKEv2DownError{IKEv2DownReason::authenticationFailed},
       {"prepare", "connecting", "error(authFailed)", "disconnected"}},
      {IKEv2DownError{IKEv2DownReason::negotiationFailed}, {"prepare", "connecting", "error(extended)", "disconnected"}},
      {Error(FailedPreferences{}), {"prepare", "connecting", "error(extended)", "disconnected"}},
      {IKEv2DownError{IKEv2DownReason::dropped}, {"prepare", "connecting", "disconnected"}},
  };
  for (const auto& c : cases) {
    published.clear();
    start();
    system(VPNStatus::connecting);
    manager->connection()->report(VPNStatus::disconnected, c.why);
    clock.runUntilIdle();
    EXPECT_EQ(published, c.published) << c.why->description();
    EXPECT_EQ(service->state(), State::disconnected());
  }
}

// A start given up (another city picked, the button pressed) before the
// tunnel reports anything is over at once, and what it handed on is stopped
// too: a readied daemon, or a start the helper has not reported on yet,
// would bring up a tunnel nobody follows.
TEST_F(IKEv2ServiceTest, AStartGivenUpBeforeItsTunnelIsDisconnectedAtOnceAndStopsWhatItHandedOn) {
  service->connect(configuration);
  clock.runUntilIdle();  // prepared, the profile saved, the start 0.1 s away
  EXPECT_FALSE(service->disconnect());
  EXPECT_EQ(service->state(), State::disconnected());
  EXPECT_EQ(driver->stops, 1) << "the readied profile was left to the driver";
  clock.advance(dispatch::seconds(1));
  EXPECT_EQ(driver->starts, 0);
  EXPECT_EQ(published, (std::vector<std::string>{"prepare", "disconnected"}));

  start();  // handed to the driver, which has reported nothing yet
  EXPECT_EQ(driver->starts, 1);
  EXPECT_FALSE(service->disconnect());
  EXPECT_EQ(driver->stops, 2) << "the start handed on goes on";
  EXPECT_EQ(published.back(), "disconnected");

  // After a failure the driver has nothing left to stop.
  driver->refuseStart = Error(FailedPreferences{});
  start();
  EXPECT_FALSE(service->disconnect());
  EXPECT_EQ(driver->stops, 2);
  EXPECT_EQ(published.back(), "disconnected");
}

TEST_F(IKEv2ServiceTest, AStartedTunnelWritesItsStatus) {
  ::testing::internal::CaptureStdout();
  start();
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("status: disconnected\n"), std::string::npos);
}

TEST_F(IKEv2ServiceTest, DisconnectTearsDownOnlyARunningTunnelAndStopsListening) {
  EXPECT_FALSE(service->disconnect());
  start();
  system(VPNStatus::connecting);
  // The hive answers its next request only once the tunnel it was told to
  // stop is gone: the tunnel reads down then, not before.
  std::function<void(std::string)> answer;
  hive->onIfconfig = [&] {
    return Future<std::string>::make([&](const Future<std::string>::Complete& complete) {
      answer = [complete](std::string listing) { complete(std::move(listing)); };
    });
  };
  EXPECT_TRUE(service->disconnect());
  EXPECT_EQ(driver->stops, 1);
  clock.runUntilIdle();
  EXPECT_TRUE(service->state().is(State::Case::disconnecting));
  ASSERT_TRUE(answer);
  answer("");
  clock.runUntilIdle();
  EXPECT_EQ(service->state(), State::disconnected());
  system(VPNStatus::connected);  // no longer heard
  EXPECT_EQ(published, (std::vector<std::string>{"prepare", "connecting", "disconnecting", "disconnected"}));
  bool removed = false;
  service->removeConfiguration()->onSuccess([&](const Void&) { removed = true; });
  clock.runUntilIdle();
  EXPECT_TRUE(removed);
  EXPECT_FALSE(manager->savedProfile());
}

TEST(VPNServiceFactoryTest, BuildsTheServiceOfEachType) {
  VPNServiceFactory factory{netext::VPNManager::make(), std::make_shared<KeychainStorage>(),
                            std::make_shared<testing::FakeHiveClient>(), std::make_shared<testing::FakeHiveClient>(),
                            nullptr, {}};
  EXPECT_TRUE(std::dynamic_pointer_cast<IKEv2Service>(factory(VPNType::ikev2)));
  EXPECT_TRUE(std::dynamic_pointer_cast<IKEv2Service>(factory(VPNType::automatic)));
  EXPECT_TRUE(std::dynamic_pointer_cast<OpenVPNService>(factory(VPNType::openVPN)));
  EXPECT_TRUE(std::dynamic_pointer_cast<WireGuardService>(factory(VPNType::wireGuard)));
  EXPECT_EQ(factory(VPNType::automatic)->type(), VPNType::ikev2);

  // Without an IKE daemon on the machine, automatic takes the protocol that
  // can run; a choice of IKEv2 itself stays.
  auto log = std::make_shared<IKEv2RecordingLogger>();
  factory.logger = log;
  factory.ikev2Available = [] { return false; };
  EXPECT_EQ(factory(VPNType::automatic)->type(), VPNType::openVPN);
  EXPECT_EQ(factory(VPNType::ikev2)->type(), VPNType::ikev2);
  EXPECT_EQ(log->lines, (std::vector<std::string>{"Automatic"}));
}

}  // namespace
}  // namespace vessora
