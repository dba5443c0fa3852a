/*
 * Runs proxies and exported objects against each other over listeners and connections in one
 * process, so what one side sends has to arrive as the same arguments on the other. The fixture
 * joins a mock hive and a recording console by one two-way connection: requests go out through
 * proxy_, the mock answers, and replies, console lines and link errors come back through
 * mailboxes. Each connection gets its interfaces before it is resumed, and teardown invalidates
 * both ends while the members their callbacks use still exist. The uninstaller has a test with a
 * listener of its own.
 */
#include "intercomm/intercomm_link.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "intercomm/intercomm_console_client_type.h"
#include "intercomm/intercomm_hive_type.h"
#include "intercomm/intercomm_services.h"
#include "intercomm/intercomm_uninstaller_type.h"
#include "platform/dispatch/queue.h"
#include "platform/ipc/connection.h"
#include "platform/ipc/listener.h"
#include "testing/mailbox.h"
#include "testing/temp_folder.h"

namespace vessora::intercomm {
namespace {

using ::testing::_;
using vessora::testing::Mailbox;

// One mock serves every part, so a request reaching the wrong part is a
// call the mock never expected.
class MockHive : public IntercommHiveType, public IntercommHiveParts {
 public:
  // The four parts are the mock itself, so all expectations sit on one object. The references
  // returned stay valid only as long as that object, which hive_ holds.
  IntercommSystemType& system() override { return *this; }
  IntercommFirewallType& firewall() override { return *this; }
  IntercommOpenVPNType& openVPN() override { return *this; }
  IntercommIKEv2Type& ikev2() override { return *this; }
  // Completions are mocked as ordinary arguments: no reply goes back unless the expectation's
  // action calls the one it was given. The override marks make a signature that differs from the
  // interface a compile error.
  MOCK_METHOD(void, updateRequiredWithShort, (std::string, std::string, std::function<void(bool)>), (override));
  MOCK_METHOD(void, versionWithCompletion, (std::function<void(std::string, std::string)>), (override));
  MOCK_METHOD(void, pingWithCompletion, (std::function<void()>), (override));
  MOCK_METHOD(void, ifconfigWithCompletion, (std::function<void(std::string)>), (override));
  MOCK_METHOD(void, hardwarePortsWithCompletion, (std::function<void(std::vector<HardwarePort>)>), (override));
  MOCK_METHOD(void, resolveDNSWithName, (std::string, std::function<void(std::string)>), (override));
  MOCK_METHOD(void, flushDNSWithCompletion, (std::function<void(bool)>), (override));
  MOCK_METHOD(void, currentDNSWithHardware, (std::vector<std::string>, std::function<void(DNSServers)>), (override));
  MOCK_METHOD(void, changeDNSWithServers, (std::vector<std::string>, std::string, std::function<void(bool)>),
              (override));
  MOCK_METHOD(void, removeUninstallerWithCompletion, (std::function<void()>), (override));
  MOCK_METHOD(void, firewallStateWithCompletion, (IntercommFirewallType::FirewallCompletion), (override));
  MOCK_METHOD(void, firewallEnable, (bool, IntercommFirewallType::FirewallCompletion), (override));
  MOCK_METHOD(void, firewallActivateWithRulesPath, (std::string, bool, IntercommFirewallType::FirewallCompletion), (override));
  MOCK_METHOD(void, firewallDeactivateWithCompletion, (IntercommFirewallType::FirewallCompletion), (override));
  MOCK_METHOD(void, firewallRulesSaveWithCompletion, (std::function<void(bool)>), (override));
  MOCK_METHOD(void, firewallRulesRestoreWithCompletion, (IntercommFirewallType::FirewallCompletion), (override));
  MOCK_METHOD(void, connectWithType,
              (HiveVPNType, std::string, std::string, std::string, IntercommOpenVPNType::OpenVPNCompletion), (override));
  MOCK_METHOD(void, disconnectWithCompletion, (IntercommOpenVPNType::OpenVPNCompletion), (override));
  MOCK_METHOD(void, isConnectedWithCompletion, (std::function<void(bool)>), (override));
  MOCK_METHOD(void, ikev2PrepareWithServer,
              (std::string, std::string, std::string, std::string, std::string, IntercommIKEv2Type::IKEv2Completion),
              (override));
  MOCK_METHOD(void, ikev2StartWithServer,
              (std::string, std::string, std::string, std::string, std::string, IntercommIKEv2Type::IKEv2Completion),
              (override));
  MOCK_METHOD(void, ikev2StopWithCompletion, (IntercommIKEv2Type::IKEv2Completion), (override));
};

// Turns each call into one line of text, so a single mailbox keeps calls of different methods in
// the order they arrived. errorWithMessage with "bad" and 5 becomes "error bad 5".
class RecordingConsole : public IntercommConsoleClientType {
 public:
  Mailbox<std::string> lines;
  // The comma operator finishes the put before done runs, so the line is already in the mailbox
  // when the caller is answered.
  void logWithMessage(std::string m, std::function<void()> done) override { lines.put("log " + m), done(); }
  void consoleWithMessage(std::string m, std::function<void()> done) override { lines.put("console " + m), done(); }
  void errorWithMessage(std::string m, std::int64_t n, std::function<void()> done) override {
    lines.put("error " + m + " " + std::to_string(n)), done();
  }
  void ikev2StatusWithStatus(std::int64_t status, std::int64_t reason, std::function<void()> done) override {
    lines.put("ikev2 " + std::to_string(status) + " " + std::to_string(reason)), done();
  }
  void openVPNEndedWithStatus(std::int64_t status, std::function<void()> done) override {
    lines.put("openvpn ended " + std::to_string(status)), done();
  }
};

class CountingUninstaller : public IntercommUninstallerType {
 public:
  int calls = 0;
  // The count goes up before done is called, so a test that has received the reply can read calls
  // and find this request in it.
  void uninstallWithCompletion(std::function<void()> done) override { ++calls, done(); }
};

// A hive-shaped listener whose exported object is a mock, and an application
// side that exports a console, both in this process.
class IntercommLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The hive's usual service name is looked up in a temporary folder, so each test has its own
    // endpoint. The test's own user is listed because the client runs in this same process.
    auto listener = ipc::Listener::forService(folder_.path(), std::string(kHiveServiceName), {.users = {::getuid()}});
    // A failed assertion returns from SetUp here, before the result is dereferenced.
    ASSERT_TRUE(listener.isSuccess());
    listener_ = *listener;
    // The delegate captures the fixture and uses hive_ and serverSide_, so the listener has to be
    // invalidated before those members are destroyed.
    listener_->setDelegate([this](const std::shared_ptr<ipc::Connection>& connection) {
      connection->setExportedInterface(hiveInterface());
      connection->setExportedObject(exportHive(hive_));
      connection->setRemoteInterface(consoleClientInterface());
      // Interfaces and exported object are set before this, so no message is handled by a
      // connection that is only half configured.
      connection->resume();
      // Keeps a reference to the accepted end, which a test needs to call the console and TearDown
      // needs to close it.
      serverSide_.put(connection);
      return true;
    });
    listener_->resume();

    client_ = ipc::Connection::toService(folder_.path(), std::string(kHiveServiceName), {.privileged = true});
    // The client mirrors the delegate: what one end exports, the other names as its remote
    // interface. Setting both directions is what lets the hive call the console over the same
    // connection.
    client_->setRemoteInterface(hiveInterface());
    client_->setExportedInterface(consoleClientInterface());
    client_->setExportedObject(exportConsoleClient(console_));
    client_->resume();
    // Link errors are stored as text, so a test can tell them from answers, which come through the
    // reply blocks.
    proxy_ = hiveProxy(client_, [this](const Error& e) { errors_.put(e.description()); });
  }

  // The listener goes first so that no new connection arrives meanwhile. The empty block run with
  // sync waits for work queued earlier on the connection's queue, so callbacks that touch the
  // fixture have ended before its members are destroyed.
  void TearDown() override {
    listener_->invalidate();
    client_->invalidate();
    client_->queue().sync([] {});
    // A zero wait takes the accepted end only if it is already there. The interface listing test
    // sends nothing and may end without one, and should not be held up here.
    if (auto server = serverSide_.take(std::chrono::milliseconds(0))) {
      (*server)->invalidate();
      (*server)->queue().sync([] {});
    }
  }

  vessora::testing::TempFolder folder_;
  std::shared_ptr<ipc::Listener> listener_;
  // StrictMock makes a call without an expectation a failure, where a plain mock would only warn.
  // Detecting a request that reached the wrong part depends on this.
  std::shared_ptr<::testing::StrictMock<MockHive>> hive_ = std::make_shared<::testing::StrictMock<MockHive>>();
  std::shared_ptr<RecordingConsole> console_ = std::make_shared<RecordingConsole>();
  std::shared_ptr<ipc::Connection> client_;
  std::shared_ptr<IntercommHiveType> proxy_;
  Mailbox<std::shared_ptr<ipc::Connection>> serverSide_;
  Mailbox<std::string> errors_;
};

// The whole list is compared, so a method that is added, missing, renamed or moved fails the test.
// Each colon in a selector stands for one argument, the completion included:
// "changeDNSWithServers:hardware:completion:" takes three.
TEST_F(IntercommLinkTest, InterfacesListEveryMethodInProtocolOrder) {
  std::vector<std::string> selectors;
  // Kept in a local because, before C++23, a temporary interface in the loop header would be
  // destroyed before the first pass, leaving a reference into it dangling.
  const ipc::Interface hive = hiveInterface();
  for (const auto& method : hive.methods()) selectors.push_back(method.selector);
  EXPECT_EQ(selectors, (std::vector<std::string>{
                           "updateRequiredWithShort:bundle:completion:", "versionWithCompletion:",
                           "pingWithCompletion:", "ifconfigWithCompletion:", "hardwarePortsWithCompletion:",
                           "resolveDNSWithName:completion:", "flushDNSWithCompletion:",
                           "currentDNSWithHardware:completion:", "changeDNSWithServers:hardware:completion:",
                           "removeUninstallerWithCompletion:", "firewallStateWithCompletion:",
                           "firewallEnable:completion:", "firewallActivateWithRulesPath:validate:completion:",
                           "firewallDeactivateWithCompletion:", "firewallRulesSaveWithCompletion:",
                           "firewallRulesRestoreWithCompletion:",
                           "connectWithType:ovpnPath:configPath:credentialsPath:completion:",
                           "disconnectWithCompletion:", "isConnectedWithCompletion:",
                           "ikev2PrepareWithServer:identifier:username:password:authority:completion:",
                           "ikev2StartWithServer:identifier:username:password:authority:completion:",
                           "ikev2StopWithCompletion:"}));
  EXPECT_EQ(consoleClientInterface().methods().size(), 5u);
  const ipc::Interface uninstaller = uninstallerInterface();
  // An assertion rather than an expectation, since indexing the first method of an empty list
  // would be out of range.
  ASSERT_EQ(uninstaller.methods().size(), 1u);
  EXPECT_EQ(uninstaller.methods()[0].selector, "uninstallWithCompletion:");
}

// All expectations are set first, then eleven requests are sent without waiting between them, and
// the eleven replies are taken at the end. Sending them in a row also tests that replies are
// matched to the right blocks.
TEST_F(IntercommLinkTest, ArgumentsAndRepliesOfEveryKindCrossTheLink) {
  // The underscore accepts whatever completion arrives, as std::function objects cannot be
  // compared with each other. The action answers at once.
  EXPECT_CALL(*hive_, updateRequiredWithShort("2.1.2", "426689335", _)).WillOnce([](auto, auto, auto done) { done(false); });
  EXPECT_CALL(*hive_, versionWithCompletion(_)).WillOnce([](auto done) { done("2.1.2", "426689335"); });
  EXPECT_CALL(*hive_, pingWithCompletion(_)).WillOnce([](auto done) { done(); });
  EXPECT_CALL(*hive_, hardwarePortsWithCompletion(_)).WillOnce([](auto done) {
    done({HardwarePort("Ethernet", "en0"), HardwarePort("Wi-Fi", "en1")});
  });
  // The argument is compared as a vector, so the order of the names must survive. Ethernet is
  // answered with an empty list, which has to arrive as a key without servers and not be dropped.
  EXPECT_CALL(*hive_, currentDNSWithHardware(std::vector<std::string>{"Wi-Fi", "Ethernet"}, _)).WillOnce([](auto, auto done) {
    done({{"Wi-Fi", {"1.1.1.1", "8.8.8.8"}}, {"Ethernet", {}}});
  });
  // An empty server list must reach the hive as an empty list, with the hardware name still in its
  // place.
  EXPECT_CALL(*hive_, changeDNSWithServers(std::vector<std::string>{}, "Wi-Fi", _)).WillOnce([](auto, auto, auto done) {
    done(true);
  });
  // Answering true together with an error shows that the two reply values cross independently; the
  // expected text is "YES", the domain and 5100. The next expectation covers true with no error.
  EXPECT_CALL(*hive_, firewallEnable(true, _)).WillOnce([](auto, auto done) { done(true, hiveError(5100)); });
  EXPECT_CALL(*hive_, firewallDeactivateWithCompletion(_)).WillOnce([](auto done) { done(true, std::nullopt); });
  EXPECT_CALL(*hive_, connectWithType(HiveVPNType::openVPN, "/app/openvpn", "/tmp/c.ovpn", "/tmp/creds", _))
      .WillOnce([](auto, auto, auto, auto, auto done) { done(hiveError(2000)); });
  // Prepare and start take the same argument types, so each gets different values and a different
  // answer: a mix-up would show as a failed match. Here the identifier is the empty string.
  EXPECT_CALL(*hive_, ikev2PrepareWithServer("nl2.example.net", "", "bob", "pw", "PEM", _))
      .WillOnce([](auto, auto, auto, auto, auto, auto done) { done(hiveError(3001)); });
  // The quote, semicolon and newline in the password must arrive unchanged, and so must the empty
  // authority.
  EXPECT_CALL(*hive_, ikev2StartWithServer("nl1.example.net", "vpn.example.net", "alice", "p\"w;d\n", "", _))
      .WillOnce([](auto, auto, auto, auto, auto, auto done) { done(std::nullopt); });

  // The reply blocks below hold a reference to this mailbox, so one reply per request has to be
  // taken before it goes out of scope.
  Mailbox<std::string> replies;
  proxy_->updateRequiredWithShort("2.1.2", "426689335", [&](bool b) { replies.put(b ? "YES" : "NO"); });
  proxy_->versionWithCompletion([&](std::string s, std::string b) { replies.put(s + "/" + b); });
  proxy_->pingWithCompletion([&] { replies.put("pong"); });
  proxy_->hardwarePortsWithCompletion([&](std::vector<HardwarePort> ports) {
    replies.put(ports.size() == 2 && ports[1] == HardwarePort("Wi-Fi", "en1") ? "ports" : "bad ports");
  });
  proxy_->currentDNSWithHardware({"Wi-Fi", "Ethernet"}, [&](IntercommSystemType::DNSServers servers) {
    // With at, a missing key throws, so a lost Ethernet entry cannot pass for an empty server
    // list.
    replies.put(servers.at("Wi-Fi").size() == 2 && servers.at("Ethernet").empty() ? "dns" : "bad dns");
  });
  proxy_->changeDNSWithServers({}, "Wi-Fi", [&](bool b) { replies.put(b ? "YES" : "NO"); });
  proxy_->firewallEnable(true, [&](bool ok, std::optional<ipc::RemoteError> e) {
    replies.put(std::string(ok ? "YES " : "NO ") + (e ? e->domain + " " + std::to_string(e->code) : "nil"));
  });
  proxy_->firewallDeactivateWithCompletion([&](bool ok, std::optional<ipc::RemoteError> e) {
    replies.put(std::string(ok ? "YES " : "NO ") + (e ? "error" : "nil"));
  });
  proxy_->connectWithType(HiveVPNType::openVPN, "/app/openvpn", "/tmp/c.ovpn", "/tmp/creds",
                          [&](std::optional<ipc::RemoteError> e) { replies.put(e ? std::to_string(e->code) : "nil"); });
  proxy_->ikev2PrepareWithServer("nl2.example.net", "", "bob", "pw", "PEM", [&](std::optional<ipc::RemoteError> e) {
    replies.put(e ? std::to_string(e->code) : "prepared");
  });
  proxy_->ikev2StartWithServer("nl1.example.net", "vpn.example.net", "alice", "p\"w;d\n", "",
                               [&](std::optional<ipc::RemoteError> e) { replies.put(e ? "error" : "started"); });

  // One connection delivers replies in the order the requests were served.
  for (const char* expected : {"NO", "2.1.2/426689335", "pong", "ports", "dns", "YES",
                               "YES io.vessora.main.hive.error 5100", "YES nil", "2000", "3001", "started"}) {
    EXPECT_EQ(replies.take(), expected);
  }
}

TEST_F(IntercommLinkTest, TheHiveSideCallsTheApplicationsConsole) {
  auto server = serverSide_.take();
  ASSERT_TRUE(server.has_value());
  // Put back after taking it, because TearDown looks in this mailbox for the server end it has to
  // close.
  serverSide_.put(*server);
  // The error handler and the reply blocks are left empty, as this test looks only at what the
  // console receives.
  auto console = consoleClientProxy(*server, {});
  console->consoleWithMessage("$>>>hello", {});
  console->errorWithMessage("bad", 5, {});
  console->ikev2StatusWithStatus(1, 2, {});
  console->openVPNEndedWithStatus(9, {});
  // The lines are taken in the order of the calls above, so the test also fails if calls of
  // different methods overtake each other.
  EXPECT_EQ(console_->lines.take(), "console $>>>hello");
  EXPECT_EQ(console_->lines.take(), "error bad 5");
  EXPECT_EQ(console_->lines.take(), "ikev2 1 2");
  EXPECT_EQ(console_->lines.take(), "openvpn ended 9");
}

TEST_F(IntercommLinkTest, LinkFailuresReachTheErrorHandlerNotTheReplyBlock) {
  // Invalidated before the call, so the request cannot be served. The mock has no expectation for
  // a ping and would fail the test if one arrived.
  client_->invalidate();
  bool replied = false;
  proxy_->pingWithCompletion([&] { replied = true; });
  auto error = errors_.take();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(*error, "connection invalidated");
  // Checked only after the error was taken, when the outcome of the call is known; checked
  // earlier, it would hold for a call still under way.
  EXPECT_FALSE(replied);
}

TEST(UninstallerLinkTest, UninstallRoundTrips) {
  vessora::testing::TempFolder folder;
  auto uninstaller = std::make_shared<CountingUninstaller>();
  auto listener =
      *ipc::Listener::forService(folder.path(), std::string(kUninstallerServiceName), {.users = {::getuid()}});
  Mailbox<std::shared_ptr<ipc::Connection>> accepted;
  // The delegate and the mailbox are locals here, captured by reference, so both ends have to be
  // shut down at the end of this test.
  listener->setDelegate([&](const std::shared_ptr<ipc::Connection>& connection) {
    connection->setExportedInterface(uninstallerInterface());
    connection->setExportedObject(exportUninstaller(uninstaller));
    connection->setRemoteInterface(consoleClientInterface());
    connection->resume();
    accepted.put(connection);
    return true;
  });
  listener->resume();
  auto client = ipc::Connection::toService(folder.path(), std::string(kUninstallerServiceName), {});
  client->setRemoteInterface(uninstallerInterface());
  client->resume();
  Mailbox<bool> done;
  // The proxy is a temporary that is gone after this statement. The reply must still arrive, with
  // the connection held by client.
  uninstallerProxy(client, {})->uninstallWithCompletion([&] { done.put(true); });
  EXPECT_TRUE(done.take().has_value());
  EXPECT_EQ(uninstaller->calls, 1);
  client->invalidate();
  client->queue().sync([] {});
  // The delegate stores the connection only after resuming it, so the reply can come before the
  // mailbox is filled. The default wait of take allows for that, where a zero wait might miss it.
  if (auto server = accepted.take()) (*server)->invalidate(), (*server)->queue().sync([] {});
}

}  // namespace
}  // namespace vessora::intercomm
