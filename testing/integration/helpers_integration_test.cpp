// Both helper daemons as real processes on sockets in a temp folder, driven
// through the intercomm link the way the application drives them, with the
// system tools replaced by recording stand-ins.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>

#include "intercomm/intercomm_console_client_type.h"
#include "intercomm/intercomm_hive_type.h"
#include "intercomm/intercomm_link.h"
#include "intercomm/intercomm_services.h"
#include "intercomm/intercomm_uninstaller_type.h"
#include "platform/dispatch/queue.h"
#include "platform/ipc/connection.h"
#include "platform/system/command_runner.h"
#include "testing/mailbox.h"
#include "testing/temp_folder.h"
#include "testing/tools/tool_box.h"

namespace vessora {
namespace {

using vessora::testing::Mailbox;
using vessora::testing::ToolBox;

// A helper daemon started as a child, its standard output read by lines.
class Daemon {
 public:
  Daemon(const std::string& program, const std::filesystem::path& settings) {
    auto started = system::RunningCommand::start(
        program, {"--settings", settings.string()},
        {[this](std::string chunk) { split(chunk); }, [](std::string chunk) { std::fputs(chunk.c_str(), stderr); },
         [this](int status) { ended_.put(status); }});
    if (started) command_ = *started;
  }
  ~Daemon() {
    if (command_ && command_->terminate()) ended_.take();
  }

  // The next line of standard output that contains `text`.
  bool awaitLine(const std::string& text) {
    while (auto line = lines_.take()) {
      if (line->find(text) != std::string::npos) return true;
    }
    return false;
  }

 private:
  void split(const std::string& chunk) {
    pending_ += chunk;
    for (auto end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
      lines_.put(pending_.substr(0, end));
      pending_.erase(0, end + 1);
    }
  }

  std::shared_ptr<system::RunningCommand> command_;
  std::string pending_;
  Mailbox<std::string> lines_;
  Mailbox<int> ended_;
};

class ConsoleLines final : public IntercommConsoleClientType {
 public:
  void logWithMessage(std::string, std::function<void()> done) override { done(); }
  void consoleWithMessage(std::string message, std::function<void()> done) override {
    lines.put(std::move(message));
    done();
  }
  void errorWithMessage(std::string, std::int64_t, std::function<void()> done) override { done(); }
  Mailbox<std::string> lines;
};

class HelpersIntegrationTest : public ::testing::Test {
 protected:
  HelpersIntegrationTest()
      : tools_(folder_ / "tools", {"sudo", "pfctl", "networksetup", "dscacheutil", "killall", "ifconfig", "launchctl", "rm"}),
        bundle_(folder_ / "bundle", {"openvpn"}, ToolBox::Install::copy) {}

  std::filesystem::path writeSettings(const std::string& name, const std::filesystem::path& application) {
    nlohmann::json tools;
    for (const char* tool : {"sudo", "pfctl", "networksetup", "dscacheutil", "killall", "ifconfig", "launchctl", "rm"}) {
      tools[tool] = tools_.path(tool).string();
    }
    const nlohmann::json settings = {{"socketRoot", (folder_ / "run").string()},
                                     {"application", application.string()},
                                     {"openvpn", openVPN().string()},
                                     {"rulesFolders", {(folder_ / "rules").string()}},
                                     {"temporaryFolder", folder_.path().string()},
                                     {"tools", tools}};
    const auto file = folder_ / name;
    std::ofstream(file) << settings.dump();
    return file;
  }

  std::filesystem::path openVPN() const { return std::filesystem::canonical(bundle_.path("openvpn")); }
  static std::filesystem::path self() { return std::filesystem::canonical("/proc/self/exe"); }

  std::shared_ptr<ipc::Connection> connect(std::string_view service, const ipc::Interface& remote) {
    auto connection = ipc::Connection::toService(folder_ / "run", std::string(service), {.privileged = true});
    connection->setRemoteInterface(remote);
    connection->setExportedInterface(intercomm::consoleClientInterface());
    connection->setExportedObject(intercomm::exportConsoleClient(console_));
    connection->setInvalidationHandler([this] { events_.put("invalidated"); });
    connection->setInterruptionHandler([this] { events_.put("interrupted"); });
    connection->resume();
    connections_.push_back(connection);
    return connection;
  }

  void TearDown() override {
    for (auto& connection : connections_) {
      connection->invalidate();
      connection->queue().sync([] {});
    }
  }

  vessora::testing::TempFolder folder_;
  ToolBox tools_;
  ToolBox bundle_;
  std::shared_ptr<ConsoleLines> console_ = std::make_shared<ConsoleLines>();
  std::vector<std::shared_ptr<ipc::Connection>> connections_;
  Mailbox<std::string> events_;
  Mailbox<std::string> errors_;
};

TEST_F(HelpersIntegrationTest, TheHiveServesTheApplicationAndStopsItsChildWhenItLeaves) {
  Daemon hive(VESSORA_HIVE_PROGRAM, writeSettings("hive.json", self()));
  ASSERT_TRUE(hive.awaitLine("io.vessora.main.hive ready"));
  tools_.script({{{"pfctl", "-s", "info"}, "Status: Enabled for 0 days\n", "", 0}});
  bundle_.script({{{"openvpn"}, "Initialization Sequence Completed\n", "", 0, true}});

  auto connection = connect(intercomm::kHiveServiceName, intercomm::hiveInterface());
  auto proxy = intercomm::hiveProxy(connection, [this](const Error& e) { errors_.put(e.description()); });

  Mailbox<std::string> replies;
  proxy->versionWithCompletion([&](std::string s, std::string b) { replies.put(s + " " + b); });
  EXPECT_EQ(replies.take(), "2.1.2 426689335");

  proxy->firewallStateWithCompletion([&](bool enabled, std::optional<ipc::RemoteError> e) {
    replies.put(std::string(enabled ? "YES" : "NO") + (e ? " error" : ""));
  });
  EXPECT_EQ(replies.take(), "YES");
  EXPECT_EQ(console_->lines.take(), "stdout: Status: Enabled for 0 days");
  EXPECT_EQ(console_->lines.take(), "stderror: ");

  proxy->connectWithType(HiveVPNType::openVPN, openVPN().string(), "/etc/c.ovpn", "/etc/creds",
                         [&](std::optional<ipc::RemoteError> e) { replies.put(e ? std::to_string(e->code) : "nil"); });
  EXPECT_EQ(replies.take(), "nil");
  EXPECT_EQ(console_->lines.take(), "$>>>Initialization Sequence Completed\n");

  // The application goes away: the hive interrupts the child it started.
  connection->invalidate();
  EXPECT_TRUE(hive.awaitLine("start 1 ended"));
  const auto calls = bundle_.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].signal, SIGINT);

  // Other clients are still served.
  auto again = intercomm::hiveProxy(connect(intercomm::kHiveServiceName, intercomm::hiveInterface()), {});
  again->pingWithCompletion([&] { replies.put("pong"); });
  EXPECT_EQ(replies.take(), "pong");
}

TEST_F(HelpersIntegrationTest, BrokenFramesDropOnlyTheirConnection) {
  Daemon hive(VESSORA_HIVE_PROGRAM, writeSettings("hive.json", self()));
  ASSERT_TRUE(hive.awaitLine("ready"));
  int raw = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = ipc::socketPath(folder_ / "run", intercomm::kHiveServiceName).string();
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(::connect(raw, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string garbage("\x00\x00\x00\x05{{{{{", 9);
  ASSERT_EQ(::write(raw, garbage.data(), garbage.size()), ssize_t(garbage.size()));
  char buffer[256];
  ssize_t n;
  while ((n = ::read(raw, buffer, sizeof buffer)) > 0) {
  }
  EXPECT_EQ(n, 0);  // closed by the hive
  ::close(raw);

  Mailbox<std::string> replies;
  intercomm::hiveProxy(connect(intercomm::kHiveServiceName, intercomm::hiveInterface()), {})
      ->isConnectedWithCompletion([&](bool held) { replies.put(held ? "YES" : "NO"); });
  EXPECT_EQ(replies.take(), "NO");
}

TEST_F(HelpersIntegrationTest, TheUninstallerRemovesTheHiveForTheApplicationOnly) {
  Daemon uninstaller(VESSORA_UNINSTALLER_PROGRAM, writeSettings("uninstaller.json", self()));
  ASSERT_TRUE(uninstaller.awaitLine("io.vessora.main.uninstaller ready"));
  Mailbox<bool> done;
  intercomm::uninstallerProxy(connect(intercomm::kUninstallerServiceName, intercomm::uninstallerInterface()), {})
      ->uninstallWithCompletion([&] { done.put(true); });
  EXPECT_TRUE(done.take().has_value());
  const std::string sudo = tools_.path("sudo").string();
  EXPECT_EQ(tools_.commandLines(),
            (std::vector<std::vector<std::string>>{
                {sudo, tools_.path("launchctl").string(), "unload", "/Library/LaunchDaemons/io.vessora.main.hive.plist"},
                {sudo, tools_.path("rm").string(), "/Library/LaunchDaemons/io.vessora.main.hive.plist"},
                {sudo, tools_.path("rm").string(), "/Library/PrivilegedHelperTools/io.vessora.main.hive"}}));
}

TEST_F(HelpersIntegrationTest, AProcessThatIsNotTheApplicationIsRefused) {
  for (const char* program : {VESSORA_HIVE_PROGRAM, VESSORA_UNINSTALLER_PROGRAM}) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_ / "run", ignored);
    Daemon daemon(program, writeSettings("other.json", "/usr/bin/true"));
    ASSERT_TRUE(daemon.awaitLine("ready"));
    const bool hive = std::string(program) == VESSORA_HIVE_PROGRAM;
    if (hive) {
      connect(intercomm::kHiveServiceName, intercomm::hiveInterface());
    } else {
      connect(intercomm::kUninstallerServiceName, intercomm::uninstallerInterface());
    }
    EXPECT_EQ(events_.take(), "invalidated") << program;
    EXPECT_TRUE(tools_.commandLines().empty());
  }
}

}  // namespace
}  // namespace vessora
