// Both helper daemons as real processes on sockets in a temp folder, driven
// through the intercomm link the way the application drives them, with the
// system tools replaced by recording stand-ins.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>
#include <fstream>
#include <nlohmann/json.hpp>

#include "intercomm/intercomm_console_client_type.h"
#include "intercomm/intercomm_hive_type.h"
#include "intercomm/intercomm_link.h"
#include "intercomm/intercomm_services.h"
#include "intercomm/intercomm_uninstaller_type.h"
#include "platform/dispatch/queue.h"
#include "platform/ipc/connection.h"
#include "platform/ipc/wire.h"
#include "platform/system/command_runner.h"
#include "testing/mailbox.h"
#include "testing/temp_folder.h"
#include "platform/base/uuid.h"
#include "testing/tools/spawned_program.h"
#include "testing/tools/stand_in_process.h"
#include "testing/tools/tool_box.h"

namespace vessora {
namespace {

using vessora::testing::Mailbox;
using vessora::testing::ToolBox;

// A helper daemon started as a child. Stopped with SIGTERM when it goes, it
// must exit with status 0 and without a sanitizer report.
class Daemon {
 public:
  Daemon(const std::string& program, const std::filesystem::path& settings)
      : program_(program, {"--settings", settings.string()}) {}
  // Checks the exit status only when the test has not already taken it through stop() or
  // awaitExit(), so a helper is neither signalled nor judged twice. EXPECT is used because an
  // ASSERT would need to return out of the destructor.
  ~Daemon() {
    if (!stopped_) {
      EXPECT_EQ(stop(), 0) << "exit status of the helper stopped with SIGTERM";
    }
  }

  // Sends SIGTERM and returns the exit status (-1 when it did not end).
  int stop() {
    // A helper that already ended is not signalled; its status stands.
    program_.signal(SIGTERM);
    return awaitExit();
  }
  // The exit status of a helper that ends by itself.
  int awaitExit() {
    // Set before the wait, so the destructor leaves alone a helper whose status the test reads
    // itself. Without it, a helper expected to exit with 1 would fail the destructor's check for
    // 0.
    stopped_ = true;
    return program_.awaitEnd().value_or(-1);
  }

  // Every line gets its own newline, the last one too, so the number of newlines equals the number
  // of lines. The test for refused starts counts on this.
  std::string errors() const {
    std::string joined;
    for (const auto& line : program_.errorLines()) joined += line + "\n";
    return joined;
  }

  // The next line of standard output that contains `text`.
  bool awaitLine(const std::string& text) { return program_.awaitLine(text).has_value(); }

 private:
  testing::SpawnedProgram program_;
  bool stopped_ = false;
};

// Matches report headers such as AddressSanitizer or ThreadSanitizer, and the "runtime error:"
// wording of the undefined behaviour sanitizer, which does not carry the word Sanitizer in its
// message line.
bool hasSanitizerReport(const std::string& errors) {
  return errors.find("Sanitizer") != std::string::npos || errors.find("runtime error:") != std::string::npos;
}

// Returns a connected descriptor that the caller must close, or -1. A failed socket() also ends as
// -1, because connect() then fails on the bad descriptor.
int connectTo(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copying one byte less than the field holds keeps the final zero from the initialisation. The
  // path must fit in that space (107 characters on Linux), or the connect goes to a shortened
  // path.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Builds the bytes of a single call without arguments, for tests that write to the socket directly
// instead of through a proxy. The fixed id is enough because each such connection sends one call.
std::string callFrame(const std::string& selector) {
  ipc::Message message;
  message.kind = ipc::Message::Kind::call;
  message.id = 1;
  message.selector = selector;
  message.expectsReply = true;
  return *ipc::frame(ipc::encodeMessage(message));
}

// The client object handed to the helpers on each connection. Only console messages are kept; the
// other methods just run their completion, so that a helper waiting for it is not held up.
class ConsoleLines final : public IntercommConsoleClientType {
 public:
  void logWithMessage(std::string, std::function<void()> done) override { done(); }
  void consoleWithMessage(std::string message, std::function<void()> done) override {
    // Stored before `done` runs, so the line is already in the mailbox when the completion is
    // reported.
    lines.put(std::move(message));
    done();
  }
  void errorWithMessage(std::string, std::int64_t, std::function<void()> done) override { done(); }
  void ikev2StatusWithStatus(std::int64_t, std::int64_t, std::function<void()> done) override { done(); }
  void openVPNEndedWithStatus(std::int64_t, std::function<void()> done) override { done(); }
  Mailbox<std::string> lines;
};

class HelpersIntegrationTest : public ::testing::Test {
 protected:
  // openvpn gets a tool box of its own, so its calls are counted apart from those of the system
  // tools: the hive test expects exactly one entry in bundle_ although pfctl has run as well.
  HelpersIntegrationTest()
      : tools_(folder_ / "tools", {"sudo", "pfctl", "networksetup", "dscacheutil", "killall", "ifconfig", "launchctl", "rm"}),
        bundle_(folder_ / "bundle", {"openvpn"}, ToolBox::Install::copy) {}

  // Writes a settings file into the temp folder and returns its path. `application` is the program
  // whose processes the helper is to accept as clients, and `extra` must be a JSON object, since
  // update() throws on other types.
  std::filesystem::path writeSettings(const std::string& name, const std::filesystem::path& application,
                                      const nlohmann::json& extra = nlohmann::json::object()) {
    nlohmann::json tools;
    for (const char* tool : {"sudo", "pfctl", "networksetup", "dscacheutil", "killall", "ifconfig", "launchctl", "rm"}) {
      tools[tool] = tools_.path(tool).string();
    }
    nlohmann::json settings = {{"socketRoot", (folder_ / "run").string()},
                                     {"application", application.string()},
                                     {"openvpn", openVPN().string()},
                                     {"rulesFolders", {(folder_ / "rules").string()}},
                                     {"copyFolder", folder_.path().string()},
                                     {"tools", tools}};
    // Replaces whole top-level values: an extra of {"socketRoot": ".../run0"} takes the place of
    // the default ".../run", while a "tools" entry would replace the complete table rather than
    // merge with it.
    settings.update(extra);
    const auto file = folder_ / name;
    // The temporary stream closes at the end of the statement, so the file is fully written before
    // a helper is started on it.
    std::ofstream(file) << settings.dump();
    return file;
  }

  std::filesystem::path openVPN() const { return std::filesystem::canonical(bundle_.path("openvpn")); }
  // The test binary itself. Naming it as the application lets this process connect as the accepted
  // client; the refusal test names another program instead.
  static std::filesystem::path self() { return std::filesystem::canonical("/proc/self/exe"); }

  // Opens a connection to a helper with the shared console client exported on it, and records its
  // end in events_. It is also kept in connections_, so TearDown can close it even when the test
  // drops the returned pointer.
  std::shared_ptr<ipc::Connection> connect(std::string_view service, const ipc::Interface& remote) {
    auto connection = ipc::Connection::toService(folder_ / "run", std::string(service), {.privileged = true});
    connection->setRemoteInterface(remote);
    connection->setExportedInterface(intercomm::consoleClientInterface());
    connection->setExportedObject(intercomm::exportConsoleClient(console_));
    connection->setInvalidationHandler([this] { events_.put("invalidated"); });
    connection->setInterruptionHandler([this] { events_.put("interrupted"); });
    // Resumed last, once interfaces and handlers are in place. A refusing helper can drop the
    // connection at once, and that event must find its handler set.
    connection->resume();
    connections_.push_back(connection);
    return connection;
  }

  // The handlers capture the fixture, so connections are closed while its members still exist. The
  // empty block run with sync() waits for the connection's queue to reach it after the
  // invalidation. A connection the test has invalidated itself is invalidated again here.
  void TearDown() override {
    for (auto& connection : connections_) {
      connection->invalidate();
      connection->queue().sync([] {});
    }
  }

  // Declared before the tool boxes because their constructors use its path; it is also destroyed
  // after them.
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
  // Version and build are joined with a space by the callback above. The expected text is fixed
  // here, so it must change together with the helper's version.
  EXPECT_EQ(replies.take(), "2.1.2 426689335");

  proxy->firewallStateWithCompletion([&](bool enabled, std::optional<ipc::RemoteError> e) {
    replies.put(std::string(enabled ? "YES" : "NO") + (e ? " error" : ""));
  });
  EXPECT_EQ(replies.take(), "YES");
  // The tool's output arrives with a prefix and without its final newline, and an empty error
  // output still produces a line of its own. The openvpn output further down keeps its newline
  // after the "$>>>" prefix.
  EXPECT_EQ(console_->lines.take(), "stdout: Status: Enabled for 0 days");
  EXPECT_EQ(console_->lines.take(), "stderror: ");

  // The files lie in the caller's cache folder, as the application writes them.
  std::filesystem::create_directory(folder_ / "rules");
  std::ofstream(folder_ / "rules" / "c.ovpn") << "client\ndev tun\nproto udp\nremote de1.vessora.io 1194\n";
  std::ofstream(folder_ / "rules" / "creds") << "user\npassword\n";
  // Sets the mode explicitly, because a newly created file's mode depends on the umask. With 0600
  // only the owner can read the credentials.
  for (const char* file : {"c.ovpn", "creds"}) ::chmod((folder_ / "rules" / file).c_str(), 0600);
  // The callback turns a missing error into "nil" and a present one into its code, so a failed
  // connect shows the code in the test output.
  proxy->connectWithType(HiveVPNType::openVPN, openVPN().string(), (folder_ / "rules" / "c.ovpn").string(),
                         (folder_ / "rules" / "creds").string(),
                         [&](std::optional<ipc::RemoteError> e) { replies.put(e ? std::to_string(e->code) : "nil"); });
  EXPECT_EQ(replies.take(), "nil");
  EXPECT_EQ(console_->lines.take(), "$>>>Initialization Sequence Completed\n");
  // The child runs in "/", as the hive does, not in the folder the hive was
  // started from (this test's).
  const auto running = bundle_.calls();
  // ASSERT rather than EXPECT, because running[0] is read next and must exist.
  ASSERT_EQ(running.size(), 1u);
  // The cwd link can be read only while the child lives, so this check comes before the connection
  // is closed.
  EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(running[0].pid) + "/cwd"), "/");

  // The application goes away: the hive interrupts the child it started.
  connection->invalidate();
  // Waiting for the hive to report the child's end makes sure the signal has been handled before
  // the calls are read again.
  EXPECT_TRUE(hive.awaitLine("start 1 ended"));
  const auto calls = bundle_.calls();
  // The box records the start and the signal as separate entries: calls[0] is the start already
  // seen, calls[1] the interrupt.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].signal, SIGINT);

  // Other clients are still served.
  auto again = intercomm::hiveProxy(connect(intercomm::kHiveServiceName, intercomm::hiveInterface()), {});
  again->pingWithCompletion([&] { replies.put("pong"); });
  EXPECT_EQ(replies.take(), "pong");
}

// Set-uid programs any user may start (su left at its password prompt,
// paused) with arguments naming files of an earlier hive: they are not the
// hive's to end, and the hive comes up beside them as fast as without them,
// not one stop's grace after another.
TEST_F(HelpersIntegrationTest, TheHiveIsReadyAtOnceBesideUsersPausedSetUidPrograms) {
  std::vector<std::unique_ptr<testing::StandInProcess>> users;
  for (int i = 0; i < 5; ++i) {
    // The fresh UUID gives each of the five processes a different folder name. The file is only
    // named as an argument and is not created here.
    const auto file = std::filesystem::canonical(folder_.path()) / ("io.vessora.main.hive." + UUID().string()) / "config";
    users.push_back(std::make_unique<testing::StandInProcess>(testing::StandInProcess::Options{
        "/bin/sleep", {file.string(), "600"}, {}, testing::StandInProcess::nobody(), folder_.path()}));
    ASSERT_NE(users.back()->pid(), 0);
    // A paused process does not act on SIGTERM until it is continued, so a hive trying to end
    // these would have to wait out its grace for each.
    ASSERT_TRUE(users.back()->pause());
  }
  // Taken before the helper is spawned, so the limit covers the whole start. At 5 s a stop (25 s
  // for five), two stops in turn already break the 10 s limit.
  const auto began = std::chrono::steady_clock::now();
  Daemon hive(VESSORA_HIVE_PROGRAM, writeSettings("hive.json", self()));
  ASSERT_TRUE(hive.awaitLine("io.vessora.main.hive ready")) << hive.errors();
  // Five stops in turn took 25 s; a start takes well under a second.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
  for (const auto& user : users) EXPECT_TRUE(user->runs()) << "the hive ended a user's program";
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
  // The explicit length of 9 (four escaped bytes and five braces) is needed because the text
  // begins with zero bytes; without it the string would be empty.
  const std::string garbage("\x00\x00\x00\x05{{{{{", 9);
  ASSERT_EQ(::write(raw, garbage.data(), garbage.size()), ssize_t(garbage.size()));
  char buffer[256];
  ssize_t n;
  // Discards whatever the hive sends before it closes. A result of 0 is an orderly close; -1 would
  // be a read error and fails the check below.
  while ((n = ::read(raw, buffer, sizeof buffer)) > 0) {
  }
  EXPECT_EQ(n, 0);  // closed by the hive
  ::close(raw);

  Mailbox<std::string> replies;
  // A new connection proves that the hive still serves others after dropping the broken one. No
  // VPN was started, so the answer is NO.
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
  // The completion is awaited before the recorded commands are read, so the list is complete by
  // then.
  EXPECT_TRUE(done.take().has_value());
  const std::string sudo = tools_.path("sudo").string();
  EXPECT_EQ(tools_.commandLines(),
            (std::vector<std::vector<std::string>>{
                {sudo, tools_.path("rm").string(), "/Library/LaunchDaemons/io.vessora.main.hive.plist"},
                {sudo, tools_.path("rm").string(), "/Library/PrivilegedHelperTools/io.vessora.main.hive"},
                {sudo, tools_.path("rm").string(), "/etc/systemd/system/io.vessora.main.hive.service"}}));
}

TEST_F(HelpersIntegrationTest, AProcessThatIsNotTheApplicationIsRefused) {
  for (const char* program : {VESSORA_HIVE_PROGRAM, VESSORA_UNINSTALLER_PROGRAM}) {
    std::error_code ignored;
    // Gives the second helper the same fresh start as the first, without a socket folder left over
    // from the previous pass.
    std::filesystem::remove_all(folder_ / "run", ignored);
    Daemon daemon(program, writeSettings("other.json", "/usr/bin/true"));
    ASSERT_TRUE(daemon.awaitLine("ready"));
    const bool hive = std::string(program) == VESSORA_HIVE_PROGRAM;
    if (hive) {
      // No call is made: opening the connection is enough for the helper to check who is there and
      // drop it.
      connect(intercomm::kHiveServiceName, intercomm::hiveInterface());
    } else {
      connect(intercomm::kUninstallerServiceName, intercomm::uninstallerInterface());
    }
    EXPECT_EQ(events_.take(), "invalidated") << program;
    // The box is shared by both passes and must stay empty through both: a refused client causes
    // no tool to run.
    EXPECT_TRUE(tools_.commandLines().empty());
  }
}

// The helpers stop their accept thread and join it before `main` returns:
// connections arriving while SIGTERM is handled find nothing freed. Rounds
// run in a few lanes at once, each lane a helper of its own in a socket
// folder of its own, to keep the 50 rounds short.
TEST_F(HelpersIntegrationTest, AHelperStoppedWhileClientsConnectExitsCleanly) {
  constexpr int kLanes = 5;
  constexpr int kRoundsPerLane = 10;
  constexpr int kClientsPerHelper = 4;
  std::vector<std::filesystem::path> settings;
  // The settings files are written before the lanes start, so the threads only read this vector.
  // Each file overrides socketRoot, which keeps the helpers of different lanes from meeting on one
  // socket.
  for (int lane = 0; lane < kLanes; ++lane) {
    const auto run = folder_ / ("run" + std::to_string(lane));
    settings.push_back(writeSettings("hammer" + std::to_string(lane) + ".json", self(), {{"socketRoot", run.string()}}));
  }
  // One round: start a helper, load it with connecting clients, stop it under that load and check
  // how it ended.
  auto hammer = [&](int lane, int round) {
    // Alternates the helper within each lane: lane 0 starts the hive in rounds 0, 2, 4 and so on,
    // lane 1 in rounds 1, 3, 5. Of the 50 rounds, 25 go to each helper.
    const bool hive = (lane + round) % 2 == 0;
    Daemon daemon(hive ? VESSORA_HIVE_PROGRAM : VESSORA_UNINSTALLER_PROGRAM, settings[lane]);
    if (!daemon.awaitLine("ready")) {
      return ADD_FAILURE() << "lane " << lane << " round " << round << " never ready:\n" << daemon.errors();
    }
    const std::string path = ipc::socketPath(folder_ / ("run" + std::to_string(lane)),
                                             hive ? intercomm::kHiveServiceName : intercomm::kUninstallerServiceName);
    const std::string ping = callFrame(hive ? "pingWithCompletion:" : "noSuchMethod:");
    std::atomic<bool> stop = false;
    std::atomic<int> connects = 0;
    Mailbox<bool> busy;
    std::vector<std::thread> clients;
    for (int t = 0; t < kClientsPerHelper; ++t) {
      clients.emplace_back([&] {
        while (!stop) {
          int fd = connectTo(path);
          // The socket is gone: the helper is on its way out.
          if (fd < 0) break;
          // MSG_NOSIGNAL matters here: a helper that has just closed its end would otherwise raise
          // SIGPIPE and kill the test process. A failed send is expected during shutdown, so the
          // result is ignored.
          [[maybe_unused]] auto sent = ::send(fd, ping.data(), ping.size(), MSG_NOSIGNAL);
          // The atomic increment gives the value 10 to exactly one thread, so `busy` is filled
          // once per round.
          if (++connects == 10) busy.put(true);
          ::close(fd);
        }
      });
    }
    // Holds back the SIGTERM until ten connections have been made across the four clients, so that
    // the helper is stopped under load and not while idle.
    EXPECT_TRUE(busy.take().has_value()) << "lane " << lane << " round " << round;
    // SIGTERM while the clients go on connecting.
    const int status = daemon.stop();
    // Set only after the helper has ended, so clients can keep connecting throughout its shutdown.
    // The joins must follow before the round returns, since the threads use its local variables by
    // reference.
    stop = true;
    for (auto& client : clients) client.join();
    EXPECT_EQ(status, 0) << "lane " << lane << " round " << round;
    EXPECT_FALSE(hasSanitizerReport(daemon.errors())) << "lane " << lane << " round " << round;
  };
  std::vector<std::thread> lanes;
  for (int lane = 0; lane < kLanes; ++lane) {
    // `lane` is captured by value because the loop goes on changing it while the thread runs.
    lanes.emplace_back([&, lane] {
      for (int round = 0; round < kRoundsPerLane; ++round) hammer(lane, round);
    });
  }
  for (auto& lane : lanes) lane.join();
}

TEST_F(HelpersIntegrationTest, AHelperRefusesToStartOnAnUnsafeSocketFolderOrUnknownGroup) {
  // One reason to refuse a start: `prepare` sets up the socket folder, `extra` changes the
  // settings. The default is an empty object and not null, as writeSettings() needs an object to
  // merge.
  struct Row {
    const char* what;
    std::function<void(const std::filesystem::path& run)> prepare;
    nlohmann::json extra = nlohmann::json::object();
  };
  // The modes are set with chmod because the umask would cut bits from a mode given at creation.
  // 0775 adds only the group's write bit to 0755, and 0757 only that of others, so each row tests
  // one bit.
  const std::vector<Row> rows = {
      {"writable by group", [](const auto& run) { std::filesystem::create_directory(run); ::chmod(run.c_str(), 0775); }},
      {"writable by others", [](const auto& run) { std::filesystem::create_directory(run); ::chmod(run.c_str(), 0757); }},
      {"a link", [this](const auto& run) {
         // The link leads to an existing ordinary folder, so being a link is what sets this row
         // apart.
         std::filesystem::create_directory(folder_ / "elsewhere");
         std::filesystem::create_directory_symlink(folder_ / "elsewhere", run);
       }},
      {"owned by another user", [](const auto& run) {
         std::filesystem::create_directory(run);
         ::chmod(run.c_str(), 0755);
         // Giving a folder to another user needs root rights, so without them this row reports a
         // failure instead of being skipped.
         if (::chown(run.c_str(), 65534, 65534) != 0) ADD_FAILURE() << "chown needs root";
       }},
      {"an unknown allowed group", [](const auto&) {}, {{"allowedGroup", "no-such-group-of-vessora"}}},
  };
  for (const auto& row : rows) {
    std::error_code ignored;
    // Removing a link does not remove the folder it leads to, which is why "elsewhere" is cleared
    // separately. The error code overload keeps a failed removal from throwing.
    std::filesystem::remove_all(folder_ / "run", ignored);
    std::filesystem::remove_all(folder_ / "elsewhere", ignored);
    row.prepare(folder_ / "run");
    Daemon daemon(VESSORA_HIVE_PROGRAM, writeSettings("unsafe.json", self(), row.extra));
    // awaitExit() sends no signal: the helper has to give up by itself with status 1. It also
    // keeps the destructor from expecting 0.
    EXPECT_EQ(daemon.awaitExit(), 1) << row.what;
    const std::string errors = daemon.errors();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << row.what << ": " << errors;
    EXPECT_NE(errors.find("io.vessora.main.hive: not starting: "), std::string::npos) << row.what << ": " << errors;
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder_ / "run", ignored);
}

TEST_F(HelpersIntegrationTest, TheSocketFolderIsMadeRootOwned0755WhateverTheUmask) {
  // A child inherits the umask. With 0 nothing is masked, so the modes checked below come from
  // what the helper itself sets.
  const mode_t old = ::umask(0);
  {
    // The umask is put back as soon as the helper is spawned, so a failing ASSERT further down
    // cannot leave the test process with a umask of 0.
    Daemon hive(VESSORA_HIVE_PROGRAM, writeSettings("hive.json", self()));
    ::umask(old);
    ASSERT_TRUE(hive.awaitLine("ready"));
    struct stat status{};
    ASSERT_EQ(::lstat((folder_ / "run").c_str(), &status), 0);
    // The mask 07777 includes the set-uid, set-gid and sticky bits, so the mode must be exactly
    // 0755 with none of those set.
    EXPECT_EQ(status.st_mode & 07777, 0755u);
    EXPECT_EQ(status.st_uid, ::geteuid());
    ASSERT_EQ(::lstat(ipc::socketPath(folder_ / "run", intercomm::kHiveServiceName).c_str(), &status), 0);
    // Admitted by user alone (here root), the socket is that user's only.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
  }
  ::umask(old);
}

TEST_F(HelpersIntegrationTest, ALineBreakInAMethodNameDoesNotForgeALogLine) {
  Daemon hive(VESSORA_HIVE_PROGRAM, writeSettings("hive.json", self()));
  ASSERT_TRUE(hive.awaitLine("ready"));
  int fd = connectTo(ipc::socketPath(folder_ / "run", intercomm::kHiveServiceName));
  ASSERT_GE(fd, 0);
  // The selector carries a newline to begin a false log line, and a carriage return with the
  // terminal sequence for erasing a line, which could hide the true one on a screen.
  const std::string evil = callFrame("evil\nipc: forged line\r\x1b[2K");
  ASSERT_EQ(::send(fd, evil.data(), evil.size(), MSG_NOSIGNAL), ssize_t(evil.size()));
  // The accept message, then the failure for the unknown selector.
  ipc::FrameReader reader;
  int messages = 0;
  char buffer[4096];
  // One read may return part of a frame or several at once. The reader collects the bytes, and the
  // inner loop takes out complete messages until none is left, so the count does not depend on how
  // the stream was split.
  while (messages < 2) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    // End of stream or an error leaves the loop, and a count that is too low then fails the check
    // below.
    if (n <= 0) break;
    reader.append(std::string_view(buffer, std::size_t(n)));
    while (true) {
      auto next = reader.next();
      if (!next || !next.value()) break;
      ++messages;
    }
  }
  ::close(fd);
  EXPECT_EQ(messages, 2);
  // The helper is stopped before its error output is read, so the search covers what it wrote up
  // to its end.
  EXPECT_EQ(hive.stop(), 0);
  const std::string errors = hive.errors();
  // The doubled backslashes look for the escapes as visible text, such as a backslash followed by
  // n, in place of the control characters that were sent.
  EXPECT_NE(errors.find("refusing call evil\\nipc: forged line\\r\\x1b[2K"), std::string::npos) << errors;
  // errors() puts a newline between lines, so a forged line after the refusal would appear here as
  // a newline directly followed by its text.
  EXPECT_EQ(errors.find("\nipc: forged line"), std::string::npos) << errors;
  EXPECT_EQ(errors.find('\x1b'), std::string::npos) << errors;
}

}  // namespace
}  // namespace vessora
