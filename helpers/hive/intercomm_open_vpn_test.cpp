#include "helpers/hive/intercomm_open_vpn.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "helpers/hive/hive_intercomm.h"
#include "helpers/hive/test/hive_test_support.h"
#include "intercomm/intercomm_console_client_type.h"
#include "intercomm/intercomm_services.h"
#include "platform/system/command_runner.h"

namespace vessora::hive {
namespace {

using vessora::testing::ToolBox;
using Error = std::optional<ipc::RemoteError>;

constexpr char kConfig[] = "client\ndev tun\nproto udp\nremote de1.vessora.io 1194\nverb 3";

class IntercommOpenVPNTest : public HivePartTest {
 protected:
  IntercommOpenVPNTest()
      : contents_(folder_ / "VessoraVPN.app" / "Contents"),
        bundle_(contents_ / "MacOS", {"openvpn", "VessoraVPN"}, ToolBox::Install::copy),
        program_(std::filesystem::canonical(bundle_.path("openvpn")).string()),
        config_((std::filesystem::canonical(rulesFolder_) / "client").string()),
        credentials_((std::filesystem::canonical(rulesFolder_) / "credentials").string()) {
    std::ofstream(config_) << kConfig;
    std::ofstream(credentials_) << "user\npassword";
    auto environment = this->environment();
    environment.openVPNProgram = program_;
    openVPN_ = std::make_shared<IntercommOpenVPN>(console_, environment);
  }

  Error connect(const std::string& program) { return connect(program, config_, credentials_); }
  Error connect(const std::string& program, const std::string& config, const std::string& credentials) {
    Error reply = intercomm::hiveError(-1);
    openVPN_->connectWithType(HiveVPNType::openVPN, program, config, credentials, [&](Error e) { reply = e; });
    return reply;
  }
  Error disconnect() {
    Error reply = intercomm::hiveError(-1);
    openVPN_->disconnectWithCompletion([&](Error e) { reply = e; });
    return reply;
  }
  bool isConnected() {
    bool held = false;
    openVPN_->isConnectedWithCompletion([&](bool h) { held = h; });
    return held;
  }
  // Waits for the daemon's line about the end of the child of start `n`.
  void awaitEndOfStart(int n) {
    auto line = log_.take();
    ASSERT_TRUE(line.has_value());
    EXPECT_NE(line->find("start " + std::to_string(n) + " ended"), std::string::npos) << *line;
  }
  // Two children of two starts, the first one stopped: they shrug off
  // SIGINT, so it outlives its stop.
  void startStopAndStartAgain() {
    bundle_.script({{{"openvpn"}, "up\n", "", 0, true, {SIGTERM}}});
    EXPECT_EQ(connect(program_), std::nullopt);
    EXPECT_EQ(console_->lines.take(), "$>>>up\n");
    EXPECT_EQ(disconnect(), std::nullopt);
    EXPECT_EQ(connect(program_), std::nullopt);
    EXPECT_EQ(console_->lines.take(), "$>>>up\n");
  }
  std::vector<int> openVPNPids() const {
    std::vector<int> pids;
    for (const auto& call : bundle_.calls()) {
      if (call.signal == 0) pids.push_back(call.pid);
    }
    return pids;
  }

  std::filesystem::path contents_;
  ToolBox bundle_;
  std::string program_;
  std::string config_;
  std::string credentials_;
  std::shared_ptr<IntercommOpenVPN> openVPN_;
};

TEST_F(IntercommOpenVPNTest, StartStreamsOutputAndStopInterruptsTheChild) {
  bundle_.script({{{"openvpn"}, "TUN/TAP device utun3 opened\n", "WARNING: weak cipher\n", 0, true}});
  EXPECT_EQ(connect(program_), std::nullopt);
  std::set<std::string> lines = {*console_->lines.take(), *console_->lines.take()};
  EXPECT_EQ(lines, (std::set<std::string>{"$>>>TUN/TAP device utun3 opened\n", "E>>>WARNING: weak cipher\n"}));
  // The child has logged its start by the time it printed.
  EXPECT_EQ(commands(),
            (std::vector<std::vector<std::string>>{
                {"sudo", program_, "--config", "<copy>", "--auth-user-pass", "<copy>"}}));
  EXPECT_TRUE(isConnected());

  EXPECT_EQ(connect(program_), intercomm::hiveError(2000));
  EXPECT_TRUE(commands().empty());  // nothing killed, nothing started

  EXPECT_EQ(disconnect(), std::nullopt);
  EXPECT_FALSE(isConnected());
  awaitEndOfStart(1);
  const auto calls = bundle_.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].signal, SIGINT);
  EXPECT_EQ(disconnect(), intercomm::hiveError(2001));
}

TEST_F(IntercommOpenVPNTest, AChildThatEndsByItselfLeavesTheConnectionIdle) {
  bundle_.script({{{"openvpn"}, "", "Options error: cannot open config\n", 1, false}});
  EXPECT_EQ(connect(program_), std::nullopt);
  EXPECT_EQ(console_->lines.take(), "E>>>Options error: cannot open config\n");
  awaitEndOfStart(1);
  EXPECT_EQ(console_->openVPNEnds.take(), 1);
  EXPECT_FALSE(isConnected());
  EXPECT_EQ(connect(program_), std::nullopt);
  awaitEndOfStart(2);
}

// The application hears of an OpenVPN that ends without being asked to,
// killed outright too, and of no other end: a stopped child, or one a
// newer start replaced, is not news.
TEST_F(IntercommOpenVPNTest, OnlyAnEndNobodyAskedForReachesTheApplication) {
  startStopAndStartAgain();
  const auto pids = openVPNPids();
  ASSERT_EQ(pids.size(), 2u);
  ::kill(pids[0], SIGKILL);
  awaitEndOfStart(1);
  ::kill(pids[1], SIGKILL);
  awaitEndOfStart(2);
  EXPECT_EQ(console_->openVPNEnds.take(), 128 + SIGKILL);
  EXPECT_FALSE(isConnected());
  EXPECT_EQ(console_->openVPNEnds.take(std::chrono::milliseconds(200)), std::nullopt) << "an end reported twice";
}

TEST_F(IntercommOpenVPNTest, ALateEndOfAnEarlierChildLeavesTheNewerOneHeld) {
  startStopAndStartAgain();

  const auto pids = openVPNPids();
  ASSERT_EQ(pids.size(), 2u);
  ::kill(pids[0], SIGTERM);
  awaitEndOfStart(1);
  EXPECT_TRUE(isConnected());

  EXPECT_EQ(disconnect(), std::nullopt);
  ::kill(pids[1], SIGTERM);
  awaitEndOfStart(2);
}

TEST_F(IntercommOpenVPNTest, AStartRightAfterAStopHoldsTheNewChildWhileTheStoppedOneEnds) {
  // The stopped child ends on its runner's thread while the next start is
  // under way, and that end reads which start is current while the start
  // counts its own: under ThreadSanitizer a count outside the lock is caught
  // here. A long configuration keeps each start busy long enough for it.
  {
    std::ofstream config(config_);
    config << kConfig;
    for (int line = 0; line < 2000; ++line) config << "\nremote de1.vessora.io 1194";
  }
  bundle_.script({{{"openvpn"}, "up\n", "", 0, true}});
  constexpr int kRounds = 8;
  for (int round = 0; round < kRounds; ++round) {
    ASSERT_EQ(connect(program_), std::nullopt);
    EXPECT_EQ(console_->lines.take(), "$>>>up\n");
    ASSERT_EQ(disconnect(), std::nullopt);
  }
  ASSERT_EQ(connect(program_), std::nullopt);
  EXPECT_EQ(console_->lines.take(), "$>>>up\n");
  for (int round = 0; round < kRounds; ++round) {
    auto line = log_.take();
    ASSERT_TRUE(line.has_value()) << round << " of the stopped children ended";
    EXPECT_NE(line->find(" ended with status "), std::string::npos) << *line;
  }
  EXPECT_TRUE(isConnected());
  EXPECT_EQ(disconnect(), std::nullopt);
  awaitEndOfStart(kRounds + 1);
}

TEST_F(IntercommOpenVPNTest, TheRunningChildIsNotedForTheNextHiveUntilItEnds) {
  auto environment = this->environment();
  environment.openVPNProgram = program_;
  environment.openVPNRecord = std::make_shared<OpenVPNRecord>(folder_ / "note");
  openVPN_ = std::make_shared<IntercommOpenVPN>(console_, environment);
  bundle_.script({{{"openvpn"}, "up\n", "", 0, true}});
  EXPECT_EQ(connect(program_), std::nullopt);
  EXPECT_EQ(console_->lines.take(), "$>>>up\n");
  const auto noted = OpenVPNRecord(folder_ / "note").read();
  ASSERT_TRUE(noted);
  EXPECT_EQ(processStartTime(noted->pid), noted->startTime);

  EXPECT_EQ(disconnect(), std::nullopt);
  awaitEndOfStart(1);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "note"));
}

// Noted before it can run: a hive killed at any moment leaves either an
// OpenVPN the next one finds, or none. One that cannot be noted never runs.
TEST_F(IntercommOpenVPNTest, AnOpenVPNThatCannotBeNotedNeverRuns) {
  auto environment = this->environment();
  environment.openVPNProgram = program_;
  environment.openVPNRecord = std::make_shared<OpenVPNRecord>(folder_ / "missing" / "note");
  openVPN_ = std::make_shared<IntercommOpenVPN>(console_, environment);
  bundle_.script({{{"openvpn"}, "up\n", "", 0, true}});
  EXPECT_EQ(connect(program_), intercomm::hiveError(2003));
  EXPECT_FALSE(isConnected());
  EXPECT_EQ(log_.take(), "openvpn cannot be noted: it does not run");
  awaitEndOfStart(1);
  EXPECT_TRUE(commands().empty()) << "sudo ran";
  EXPECT_TRUE(bundle_.calls().empty()) << "OpenVPN ran";
}

TEST_F(IntercommOpenVPNTest, TheNextHiveStopsTheNotedChild) {
  auto environment = this->environment();
  environment.openVPNProgram = program_;
  environment.openVPNRecord = std::make_shared<OpenVPNRecord>(folder_ / "note");
  openVPN_ = std::make_shared<IntercommOpenVPN>(console_, environment);
  bundle_.script({{{"openvpn"}, "up\n", "", 0, true}});
  EXPECT_EQ(connect(program_), std::nullopt);
  EXPECT_EQ(console_->lines.take(), "$>>>up\n");

  EXPECT_TRUE(OpenVPNRecord(folder_ / "note").stopLeftover(std::chrono::seconds(5)));
  awaitEndOfStart(1);
  EXPECT_FALSE(isConnected());
  const auto calls = bundle_.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].signal, SIGTERM) << "the request reaches OpenVPN through sudo";
}

// Before a start the daemon stops the OpenVPN it started last, whichever
// connection started it, and only that one: an OpenVPN of anyone else runs
// on. The note names OpenVPN itself, so it ends even with its sudo gone.
TEST_F(IntercommOpenVPNTest, AStartStopsOnlyTheOpenVPNThisDaemonStarted) {
  ToolBox foreign(folder_ / "foreign", {"openvpn"}, ToolBox::Install::copy);
  foreign.script({{{"openvpn"}, "", "", 0, true}});
  auto theirs = system::RunningCommand::start(foreign.path("openvpn").string(), {}, {});
  ASSERT_TRUE(theirs);

  auto environment = this->environment();
  environment.openVPNProgram = program_;
  environment.openVPNRecord = std::make_shared<OpenVPNRecord>(folder_ / "note");
  openVPN_ = std::make_shared<IntercommOpenVPN>(console_, environment);
  auto other = std::make_shared<IntercommOpenVPN>(console_, environment);
  bundle_.script({{{"openvpn"}, "up\n", "", 0, true}});
  EXPECT_EQ(connect(program_), std::nullopt);
  EXPECT_EQ(console_->lines.take(), "$>>>up\n");
  const auto first = OpenVPNRecord(folder_ / "note").read();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->pid, openVPNPids().at(0)) << "the note names OpenVPN";

  Error reply = intercomm::hiveError(-1);
  other->connectWithType(HiveVPNType::openVPN, program_, config_, credentials_, [&](Error e) { reply = e; });
  EXPECT_EQ(reply, std::nullopt);
  // The stop and the end of the stopped child come in either order.
  const std::set<std::string> logged = {log_.take().value_or(""), log_.take().value_or("")};
  EXPECT_TRUE(logged.contains("stopped the earlier openvpn " + std::to_string(first->pid)));
  EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [](const std::string& l) {
    return l.starts_with("openvpn child of start 1 ended");
  }));
  EXPECT_FALSE(isConnected());
  EXPECT_EQ(commands(), (std::vector<std::vector<std::string>>{
                            {"sudo", program_, "--config", "<copy>", "--auth-user-pass", "<copy>"},
                            {"sudo", program_, "--config", "<copy>", "--auth-user-pass", "<copy>"}}));
  EXPECT_TRUE((*theirs)->signal(0)) << "the foreign OpenVPN still runs";
  (*theirs)->terminate();
  other->disconnectWithCompletion([](Error) {});
  awaitEndOfStart(1);  // the other connection's first start
}

TEST_F(IntercommOpenVPNTest, AnUnknownTunnelTypeStartsNothing) {
  Error reply = intercomm::hiveError(-1);
  openVPN_->connectWithType(static_cast<HiveVPNType>(7), program_, config_, credentials_, [&](Error e) { reply = e; });
  EXPECT_EQ(reply, intercomm::hiveError(2005));
  EXPECT_TRUE(commands().empty());
  EXPECT_FALSE(isConnected());
}

TEST_F(IntercommOpenVPNTest, OnlyTheInstallationsOpenVPNRuns) {
  ToolBox outside(folder_ / "elsewhere", {"openvpn"}, ToolBox::Install::copy);
  const auto macOS = std::filesystem::canonical(contents_ / "MacOS");
  for (const std::string& program :
       {std::filesystem::canonical(outside.path("openvpn")).string(), (macOS / "VessoraVPN").string(),
        (macOS / ".." / "MacOS" / "openvpn").string(), std::string("openvpn"), std::string("-h"), tool("sudo")}) {
    EXPECT_EQ(connect(program), intercomm::hiveError(2002)) << program;
  }
  // The configured program itself, once others may change it.
  ::chmod(program_.c_str(), 0775);
  EXPECT_EQ(connect(program_), intercomm::hiveError(2002));
  EXPECT_TRUE(commands().empty());
  EXPECT_FALSE(isConnected());
}

TEST_F(IntercommOpenVPNTest, OpenVPNGetsCheckedCopiesThatGoWhenItEnds) {
  bundle_.script({{{"openvpn"}, "", "", 0, true, {SIGINT, SIGTERM}, 2}});
  EXPECT_EQ(connect(program_), std::nullopt);
  // The tool quotes the first line of the file it was given: the copy holds
  // what the caller's file held.
  EXPECT_EQ(console_->lines.take(), "E>>>client\n");
  EXPECT_EQ(hiveFolderEntries().size(), 2u);
  // The caller's files may change or go; OpenVPN keeps reading the copies.
  std::filesystem::remove(credentials_);
  EXPECT_EQ(hiveFolderEntries().size(), 2u);
  EXPECT_EQ(disconnect(), std::nullopt);
  awaitEndOfStart(1);
  EXPECT_TRUE(hiveFolderEntries().empty());
}

TEST_F(IntercommOpenVPNTest, FilesOpenVPNMustNotReadNeverReachIt) {
  const auto folder = std::filesystem::canonical(rulesFolder_);
  std::ofstream(folder / "plugin") << kConfig << "\nplugin " << (folder / "x.so").string();
  std::ofstream(folder / "script") << "script-security 2\nup /bin/sh\n" << kConfig;
  std::ofstream(folder_ / "outside") << kConfig;
  std::filesystem::create_symlink(folder_ / "outside", folder / "link");
  struct Case {
    std::string config, credentials;
  };
  const std::vector<Case> cases = {
      {(folder / "plugin").string(), credentials_},
      {(folder / "script").string(), credentials_},
      {"/etc/shadow", credentials_},
      {config_, "/etc/shadow"},
      {(folder_ / "outside").string(), credentials_},
      {(folder / "link").string(), credentials_},
      {config_, (folder / "link").string()},
      {(folder / ".." / "outside").string(), credentials_},
      {"client", credentials_},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(connect(program_, c.config, c.credentials), intercomm::hiveError(2004)) << c.config << " " << c.credentials;
  }
  EXPECT_TRUE(commands().empty());
  EXPECT_TRUE(hiveFolderEntries().empty());
  EXPECT_FALSE(isConnected());
}

// What the application's end of a connection hears of OpenVPN's output.
class ApplicationConsole final : public IntercommConsoleClientType {
 public:
  void logWithMessage(std::string, std::function<void()>) override {}
  void consoleWithMessage(std::string message, std::function<void()> completion) override {
    lines.put(std::move(message));
    completion();
  }
  void errorWithMessage(std::string, std::int64_t, std::function<void()> completion) override { completion(); }
  void ikev2StatusWithStatus(std::int64_t, std::int64_t, std::function<void()> done) override { done(); }
  void openVPNEndedWithStatus(std::int64_t, std::function<void()> done) override { done(); }

  vessora::testing::Mailbox<std::string> lines;
};

// An application killed while it connects never says stop: the end of its
// connection lets go of what served it, and with that its OpenVPN ends and
// the copies of its password go.
TEST_F(IntercommOpenVPNTest, AClientThatGoesAwayLeavesNoOpenVPNAndNoCopies) {
  auto environment = this->environment();
  environment.openVPNProgram = program_;
  auto hive = std::make_shared<HiveIntercomm>(environment);
  auto application = std::make_shared<ApplicationConsole>();
  hive->setClient(application);
  bundle_.script({{{"openvpn"}, "up\n", "", 0, true}});
  Error reply = intercomm::hiveError(-1);
  hive->openVPN().connectWithType(HiveVPNType::openVPN, program_, config_, credentials_, [&](Error e) { reply = e; });
  ASSERT_EQ(reply, std::nullopt);
  EXPECT_EQ(hiveFolderEntries().size(), 2u);
  EXPECT_EQ(application->lines.take(), "$>>>up\n");

  hive.reset();
  awaitEndOfStart(1);
  const auto calls = bundle_.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].signal, SIGINT);
  EXPECT_TRUE(hiveFolderEntries().empty());
}

TEST_F(IntercommOpenVPNTest, AStartThatCannotLaunchHoldsNothing) {
  auto environment = this->environment();
  environment.openVPNProgram = program_;
  environment.tools.sudo = (folder_ / "missing" / "sudo").string();
  openVPN_ = std::make_shared<IntercommOpenVPN>(console_, environment);
  EXPECT_EQ(connect(program_), intercomm::hiveError(2003));
  EXPECT_FALSE(isConnected());
}

}  // namespace
}  // namespace vessora::hive
