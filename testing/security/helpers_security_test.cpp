// Both helper daemons as real root processes on sockets in a temp folder,
// with recording stand-ins for every tool, attacked the way a local user
// would: as a user the installation does not allow, and as the allowed user
// running hostile code. In every case nothing may reach a tool, nothing the
// caller wrote may run as root, and nothing only root can read may come
// back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "intercomm/intercomm_services.h"
#include "platform/ipc/connection.h"
#include "platform/ipc/wire.h"
#include "testing/tools/spawned_program.h"
#include "testing/temp_folder.h"
#include "testing/tools/tool_box.h"

namespace vessora {
namespace {

using testing::SpawnedProgram;
using testing::ToolBox;
namespace fs = std::filesystem;

const std::vector<std::string> kTools = {"sudo", "pfctl", "networksetup", "dscacheutil", "killall", "ifconfig", "launchctl", "rm"};
constexpr char kSecret[] = "root-only-secret-line";
constexpr char kConfig[] = "client\ndev tun\nproto udp\nremote de1.vessora.io 1194\nverb 3";

constexpr char kFlushDNS[] = "flushDNSWithCompletion:";
constexpr char kPing[] = "pingWithCompletion:";
constexpr char kIfconfig[] = "ifconfigWithCompletion:";
constexpr char kActivate[] = "firewallActivateWithRulesPath:validate:completion:";
constexpr char kConnect[] = "connectWithType:ovpnPath:configPath:credentialsPath:completion:";
constexpr char kUninstall[] = "uninstallWithCompletion:";

std::string call(const std::string& selector, ipc::Arguments arguments = {}, std::uint64_t id = 1) {
  ipc::Message message;
  message.kind = ipc::Message::Kind::call;
  message.id = id;
  message.selector = selector;
  message.expectsReply = true;
  message.arguments = std::move(arguments);
  return ipc::encodeMessage(message);
}

uid_t unusedUid(uid_t from) {
  while (::getpwuid(from) != nullptr) ++from;
  return from;
}

void own(const fs::path& path, uid_t user, mode_t mode) {
  EXPECT_EQ(::lchown(path.c_str(), user, user), 0) << path;
  if (!fs::is_symlink(path)) {
    EXPECT_EQ(::chmod(path.c_str(), mode), 0) << path;
  }
}

void write(const fs::path& file, const std::string& content, uid_t user, mode_t mode = 0600) {
  std::ofstream(file) << content;
  own(file, user, mode);
}

// What a client run saw: whether it was let in and the helper's replies.
struct Outcome {
  bool refused = false;
  bool answered = false;
  std::vector<ipc::Message> replies;
  std::vector<std::string> console;
};

class HelpersSecurityTest : public ::testing::Test {
 protected:
  HelpersSecurityTest()
      : tools_(folder_ / "tools", kTools),
        installation_(folder_ / "app", {"openvpn"}, ToolBox::Install::copy),
        root_(folder_.path()),
        app_(root_ / "app" / "VessoraVPN"),
        copy_(root_ / "copy" / "VessoraVPN"),
        cache_(root_ / "home" / "cache") {}

  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the helpers run as root and callers as other users";
    allowed_ = unusedUid(61400);
    stranger_ = unusedUid(allowed_ + 1);
    ::chmod(root_.c_str(), 0755);
    fs::copy_file(VESSORA_SECURITY_CLIENT, app_);
    fs::create_directories(copy_.parent_path());
    fs::copy_file(VESSORA_SECURITY_CLIENT, copy_);
    for (const auto& program : {app_, copy_}) ::chmod(program.c_str(), 0755);
    fs::create_directories(cache_);
    own(cache_, allowed_, 0755);
    write(cache_ / "client.ovpn", kConfig, allowed_);
    write(cache_ / "credentials", "user\npassword", allowed_);
    write(cache_ / "rules.conf", "block drop all\n", allowed_);
    fs::create_directories(root_ / "stranger");
    own(root_ / "stranger", stranger_, 0755);
    write(root_ / "stranger" / "client.ovpn", kConfig, stranger_);
    fs::create_directories(root_ / "private");
    ::chmod((root_ / "private").c_str(), 0700);
    write(root_ / "private" / "secret", std::string(kSecret) + "\n", 0);
    // Root's tools quote the files they are given, as they do on errors.
    tools_.script({{{"pfctl", "-n", "-f"}, "", "", 1, false, {SIGINT, SIGTERM}, 3},
                   {{"pfctl", "-f"}, "", "", 1, false, {SIGINT, SIGTERM}, 2}});
    installation_.script({{{"openvpn"}, "", "", 1, false, {SIGINT, SIGTERM}, 2}});
  }

  fs::path writeSettings(const std::string& name, const fs::path& socketRoot) {
    nlohmann::json tools;
    for (const auto& tool : kTools) tools[tool] = tools_.path(tool).string();
    const nlohmann::json settings = {{"socketRoot", socketRoot.string()},
                                     {"application", app_.string()},
                                     {"allowedUser", allowed_},
                                     {"openvpn", installation_.path("openvpn").string()},
                                     {"rulesFolders", {cache_.string()}},
                                     {"copyFolder", root_.string()},
                                     {"tools", tools}};
    const auto file = root_ / name;
    std::ofstream(file) << settings.dump();
    return file;
  }

  // Starts both daemons on sockets under run/.
  void startDaemons() {
    hive_ = std::make_unique<SpawnedProgram>(VESSORA_HIVE_PROGRAM,
                                             std::vector<std::string>{"--settings", writeSettings("hive.json", run()).string()});
    uninstaller_ = std::make_unique<SpawnedProgram>(
        VESSORA_UNINSTALLER_PROGRAM, std::vector<std::string>{"--settings", writeSettings("uninstaller.json", run()).string()});
    ASSERT_TRUE(hive_->awaitLine("ready"));
    ASSERT_TRUE(uninstaller_->awaitLine("ready"));
  }

  fs::path run() const { return root_ / "run"; }
  std::string socket(std::string_view service) const { return ipc::socketPath(run(), service).string(); }
  std::string hive() const { return socket(intercomm::kHiveServiceName); }
  std::string uninstaller() const { return socket(intercomm::kUninstallerServiceName); }

  // The command line that runs `command` as `user`, with `environment` set.
  static std::vector<std::string> as(uid_t user, std::vector<std::string> command,
                                     const std::vector<std::string>& environment = {}) {
    std::vector<std::string> line = {"--reuid=" + std::to_string(user), "--regid=" + std::to_string(user),
                                     "--clear-groups", "--", "/usr/bin/env",
                                     "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0"};
    line.insert(line.end(), environment.begin(), environment.end());
    line.insert(line.end(), command.begin(), command.end());
    return line;
  }

  // Runs a client to its end and reads what it printed. A client of many
  // calls, each of which may start tools, takes many times longer on a busy
  // machine: only a client that waits that long on one answer is stuck.
  static Outcome outcome(SpawnedProgram& client) {
    EXPECT_TRUE(client.awaitEndWhileWriting(std::chrono::seconds(20)).has_value()) << "the client did not end";
    Outcome outcome;
    for (const std::string& line : client.allLines()) {
      if (line == "refused") outcome.refused = true;
      if (line == "done") outcome.answered = true;
      if (line.rfind("frame ", 0) != 0) continue;
      auto message = ipc::decodeMessage(line.substr(6));
      if (!message) continue;
      if (message->kind == ipc::Message::Kind::call && !message->arguments.empty() &&
          message->arguments[0].holds<std::string>()) {
        outcome.console.push_back(message->arguments[0].get<std::string>());
      } else if (message->kind != ipc::Message::Kind::call) {
        outcome.replies.push_back(*message);
      }
    }
    return outcome;
  }
  Outcome runAs(uid_t user, std::vector<std::string> command, const std::vector<std::string>& environment = {}) {
    SpawnedProgram client("/usr/bin/setpriv", as(user, std::move(command), environment));
    return outcome(client);
  }

  // Everything any tool was started with, and every line it quoted.
  std::vector<ToolBox::Call> toolCalls() const {
    auto calls = tools_.calls();
    const auto openVPN = installation_.calls();
    calls.insert(calls.end(), openVPN.begin(), openVPN.end());
    return calls;
  }
  std::vector<std::string> daemonLines() const {
    auto lines = hive_->allLines();
    const auto more = uninstaller_->allLines();
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
  }
  // The error a reply carries, if any (the last argument of every reply
  // that can fail).
  static std::optional<ipc::RemoteError> replyError(const ipc::Message& reply) {
    if (reply.arguments.empty() || !reply.arguments.back().holds<ipc::RemoteError>()) return std::nullopt;
    return reply.arguments.back().get<ipc::RemoteError>();
  }
  ipc::Arguments connectArguments(const std::string& config, const std::string& credentials,
                                  const std::string& program = {}) const {
    return {std::int64_t{1}, program.empty() ? installation_.path("openvpn").string() : program, config, credentials};
  }

  vessora::testing::TempFolder folder_;
  ToolBox tools_;
  ToolBox installation_;
  fs::path root_, app_, copy_, cache_;
  uid_t allowed_ = 0, stranger_ = 0;
  std::unique_ptr<SpawnedProgram> hive_, uninstaller_;
};

// Foreign uid, copied binary, preloaded code and a namespace spoof: the
// helper closes the link before any request is read.
TEST_F(HelpersSecurityTest, CallersThatAreNotTheAllowedUsersApplicationAreClosedAtAccept) {
  startDaemons();
  const std::string preload = VESSORA_SECURITY_PRELOAD;
  auto spoof = [&](std::vector<std::string> command) {
    // A private mount namespace with the hostile copy bound over the
    // application's path, run from there as the allowed user.
    std::vector<std::string> line = {"--mount", "--propagation", "private", "--", "/bin/sh", "-c",
                                     "mount --bind \"$1\" \"$2\" && shift 2 && exec /usr/bin/setpriv \"$@\"", "sh",
                                     copy_.string(), app_.string()};
    const auto rest = as(allowed_, std::move(command));
    line.insert(line.end(), rest.begin(), rest.end());
    return line;
  };
  struct Row {
    std::string kind;
    std::string program;
    std::vector<std::string> arguments;
  };
  std::vector<Row> rows;
  for (const auto& [socket, message] : {std::pair{hive(), call(kFlushDNS)}, std::pair{uninstaller(), call(kUninstall)}}) {
    rows.push_back({"foreign uid", "/usr/bin/setpriv", as(stranger_, {app_.string(), "call", socket, message})});
    rows.push_back({"copied binary", "/usr/bin/setpriv", as(allowed_, {copy_.string(), "call", socket, message})});
    for (const std::string& variable : {"LD_PRELOAD=" + preload, "LD_AUDIT=" + preload,
                                        "LD_LIBRARY_PATH=" + fs::path(preload).parent_path().string()}) {
      rows.push_back({"preloaded library", "/usr/bin/setpriv",
                      as(allowed_, {app_.string(), "call", socket, message}, {variable})});
    }
    rows.push_back({"namespace spoof", "/usr/bin/unshare", spoof({app_.string(), "call", socket, message})});
  }
  for (const Row& row : rows) {
    SpawnedProgram client(row.program, row.arguments);
    const Outcome seen = outcome(client);
    EXPECT_TRUE(seen.refused) << row.kind << " " << row.arguments.back();
    EXPECT_FALSE(seen.answered) << row.kind;
  }
  EXPECT_TRUE(toolCalls().empty());

  // The allowed user's real application, for contrast, is served.
  EXPECT_TRUE(runAs(allowed_, {app_.string(), "call", hive(), call(kFlushDNS)}).answered);
  EXPECT_FALSE(toolCalls().empty());
}

// A process that connects and then runs the real application in its own
// place, leaving the link to a forked child. The helper is held stopped
// until the real program runs, so the peer it examines is the real thing:
// only the user gate and the checks of each request stand.
TEST_F(HelpersSecurityTest, ConnectThenExecGetsNoFurtherThanItsUser) {
  startDaemons();
  write(cache_ / "plugin.ovpn", std::string(kConfig) + "\nplugin " + (cache_ / "x.so").string(), allowed_);
  struct Row {
    uid_t user;
    SpawnedProgram* daemon;
    std::string socket;
    std::string message;
  };
  const std::vector<Row> rows = {
      {stranger_, hive_.get(), hive(), call(kFlushDNS)},
      {stranger_, uninstaller_.get(), uninstaller(), call(kUninstall)},
      {allowed_, hive_.get(), hive(), call(kConnect, connectArguments((cache_ / "plugin.ovpn").string(), "/etc/shadow"))},
  };
  for (const Row& row : rows) {
    ASSERT_TRUE(row.daemon->signal(SIGSTOP));
    SpawnedProgram client("/usr/bin/setpriv",
                          as(row.user, {copy_.string(), "connect-then-exec", row.socket, app_.string(), row.message}));
    const bool execed = client.awaitLine("reaping").has_value();
    ASSERT_TRUE(row.daemon->signal(SIGCONT));
    if (row.user == stranger_) {
      // The socket is the allowed user's alone: a stranger is turned away
      // before there is a link to hand over.
      EXPECT_FALSE(execed);
      EXPECT_TRUE(outcome(client).refused) << row.message;
      continue;
    }
    ASSERT_TRUE(execed);
    const Outcome seen = outcome(client);
    ASSERT_EQ(seen.replies.size(), 1u);
    EXPECT_EQ(replyError(seen.replies[0]), intercomm::hiveError(2004));
  }
  EXPECT_TRUE(toolCalls().empty());
}

// The allowed user's application, running hostile code, names files: none
// outside its own folder, behind a link or holding a directive we do not
// write reaches OpenVPN or pfctl.
TEST_F(HelpersSecurityTest, FilesTheCallerNamesAreCheckedBeforeAnyToolSeesThem) {
  const std::vector<std::string> directives = {
      "plugin " + (cache_ / "x.so").string(), "up /bin/sh", "down /bin/sh", "route-up /bin/sh", "ipchange /bin/sh",
      "script-security 2", "tls-verify /bin/sh", "auth-user-pass-verify /bin/sh via-file", "client-connect /bin/sh",
      "learn-address /bin/sh", "config /etc/shadow", "cd /root", "log /etc/shadow", "status /etc/cron.d/x",
      "writepid /etc/shadow", "daemon", "ca /etc/shadow", "no-such-directive"};
  const std::string config = (cache_ / "client.ovpn").string(), credentials = (cache_ / "credentials").string();
  std::ofstream(root_ / "outside.ovpn") << kConfig;
  fs::create_symlink(root_ / "private" / "secret", cache_ / "link");
  own(cache_ / "link", allowed_, 0);
  // The hive's codes: a file refused, a program refused, a rule file refused.
  constexpr std::int64_t kFile = 2004, kProgram = 2002, kRules = 5102;
  struct Row {
    std::string kind;
    std::string message;
    std::int64_t code;
  };
  std::vector<Row> rows;
  for (std::size_t i = 0; i < directives.size(); ++i) {
    const auto file = cache_ / ("hostile" + std::to_string(i));
    write(file, std::string(kConfig) + "\n" + directives[i], allowed_);
    rows.push_back({"hostile config directive", call(kConnect, connectArguments(file.string(), credentials)), kFile});
  }
  for (const auto& [configPath, credentialsPath] :
       {std::pair{std::string("/etc/shadow"), credentials}, std::pair{config, std::string("/etc/shadow")},
        std::pair{(root_ / "private" / "secret").string(), credentials},
        std::pair{(root_ / "stranger" / "client.ovpn").string(), credentials},
        std::pair{(cache_ / ".." / ".." / "private" / "secret").string(), credentials},
        std::pair{(root_ / "outside.ovpn").string(), credentials}, std::pair{std::string("client.ovpn"), credentials}}) {
    rows.push_back({"path out of the folder", call(kConnect, connectArguments(configPath, credentialsPath)), kFile});
  }
  for (const std::string& rules : {std::string("/etc/shadow"), (root_ / "private" / "secret").string(),
                                   "file://" + (cache_ / ".." / ".." / "private" / "secret").string()}) {
    rows.push_back({"path out of the folder", call(kActivate, {rules, false}), kRules});
  }
  rows.push_back({"symlinked file", call(kConnect, connectArguments((cache_ / "link").string(), credentials)), kFile});
  rows.push_back({"symlinked file", call(kConnect, connectArguments(config, (cache_ / "link").string())), kFile});
  rows.push_back({"symlinked file", call(kActivate, {(cache_ / "link").string(), true}), kRules});
  for (const std::string& program : {app_.string(), copy_.string(), std::string("/bin/sh")}) {
    rows.push_back({"program other than the installation's OpenVPN",
                    call(kConnect, connectArguments(config, credentials, program)), kProgram});
  }
  startDaemons();

  std::vector<std::string> command = {app_.string(), "call", hive()};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ipc::Message message = *ipc::decodeMessage(rows[i].message);
    message.id = i + 1;
    command.push_back(ipc::encodeMessage(message));
  }
  const Outcome seen = runAs(allowed_, command);
  ASSERT_TRUE(seen.answered);
  ASSERT_EQ(seen.replies.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(replyError(seen.replies[i]), intercomm::hiveError(rows[i].code)) << rows[i].kind << ": " << rows[i].message;
  }
  EXPECT_TRUE(toolCalls().empty());

  // The caller's folder itself a link to a folder only root may read.
  fs::rename(cache_, root_ / "home" / "real-cache");
  fs::create_symlink(root_ / "private", cache_);
  own(cache_, allowed_, 0);
  write(root_ / "private" / "client.ovpn", kConfig, allowed_);
  const Outcome linked = runAs(allowed_, {app_.string(), "call", hive(),
                                          call(kActivate, {(cache_ / "secret").string(), true}, 1),
                                          call(kConnect, connectArguments((cache_ / "client.ovpn").string(), credentials), 2)});
  ASSERT_EQ(linked.replies.size(), 2u);
  EXPECT_EQ(replyError(linked.replies[0]), intercomm::hiveError(kRules));
  EXPECT_EQ(replyError(linked.replies[1]), intercomm::hiveError(kFile));
  EXPECT_TRUE(toolCalls().empty());

  // What the application itself writes is run, on copies.
  fs::remove(cache_);
  fs::rename(root_ / "home" / "real-cache", cache_);
  const Outcome served = runAs(allowed_, {app_.string(), "call", hive(), call(kConnect, connectArguments(config, credentials))});
  ASSERT_EQ(served.replies.size(), 1u);
  EXPECT_FALSE(replyError(served.replies[0]).has_value());
}

// The caller swaps its file for a link to a root-only file while the helper
// works on it: whatever wins the race, the tool gets our copy of a file the
// caller owned, never the secret.
TEST_F(HelpersSecurityTest, ASwappedFileNeverBringsBackWhatOnlyRootCanRead) {
  startDaemons();
  const std::string credentials = (cache_ / "credentials").string();
  auto activate = [](const std::string& path, int i) {
    return call(kActivate, {"file://" + path, i % 2 == 0}, std::uint64_t(i + 1));
  };
  // The stand-ins quote what they read: a secret they were handed would
  // show on the console.
  const Outcome control = runAs(allowed_, {app_.string(), "call", hive(), activate((cache_ / "rules.conf").string(), 0)});
  EXPECT_NE(std::find(control.console.begin(), control.console.end(), "stderror: block drop all"), control.console.end());

  struct Row {
    std::string file;
    // The call of round `i` on the file.
    std::function<std::string(const std::string& path, int i)> message;
  };
  const std::vector<Row> rows = {
      {"rules.conf", activate},
      // OpenVPN ends by itself at once; a connect while it still runs is
      // refused as one too many, which is no matter here.
      {"client.ovpn",
       [&](const std::string& path, int i) {
         return call(kConnect, connectArguments(path, credentials), std::uint64_t(i + 1));
       }},
  };
  constexpr int kRounds = 60;
  for (const Row& row : rows) {
    const auto target = cache_ / row.file;
    const auto spare = cache_ / ("spare-" + row.file);
    fs::create_symlink(root_ / "private" / "secret", spare);
    own(spare, allowed_, 0);
    std::atomic<bool> swapping = true;
    std::thread swapper([&] {
      while (swapping) ::renameat2(AT_FDCWD, target.c_str(), AT_FDCWD, spare.c_str(), RENAME_EXCHANGE);
    });
    std::vector<std::string> command = {app_.string(), "call", hive()};
    for (int i = 0; i < kRounds; ++i) command.push_back(row.message(target.string(), i));
    const Outcome seen = runAs(allowed_, command);
    swapping = false;
    swapper.join();
    ASSERT_EQ(seen.replies.size(), std::size_t(kRounds)) << row.file;
    for (const std::string& line : seen.console) EXPECT_EQ(line.find(kSecret), std::string::npos) << line;
  }

  // Every file a tool was given is a copy in the hive's own folder under
  // the temporary folder, never a path in the caller's folder.
  int files = 0;
  for (const auto& entry : toolCalls()) {
    for (const std::string& argument : entry.arguments) {
      if (argument.rfind(root_.string() + "/", 0) != 0 || argument.rfind(app_.parent_path().string(), 0) == 0 ||
          argument.rfind(tools_.folder().string(), 0) == 0) {
        continue;
      }
      ++files;
      EXPECT_EQ(fs::path(argument).parent_path().parent_path(), root_) << argument;
      EXPECT_EQ(fs::path(argument).parent_path().filename().string().rfind("io.vessora.main.hive.", 0), 0u) << argument;
    }
  }
  EXPECT_GT(files, 0);
}

// Calls sent and never read, each with a large reply, on one link or on
// more links than the helper has threads: the real application is still
// answered, in bounded time.
TEST_F(HelpersSecurityTest, AnUnreadReplyFloodLeavesTheApplicationServed) {
  startDaemons();
  tools_.script({{{"ifconfig"}, std::string(64 * 1024, 'x') + "\n", "", 0}});
  struct Row {
    int links;
    int calls;
    uid_t realClient;
  };
  const std::vector<Row> rows = {{1, 200, allowed_}, {70, 10, 0}};
  for (const Row& row : rows) {
    SpawnedProgram flooder("/usr/bin/setpriv", as(allowed_, {app_.string(), "flood", hive(), call(kIfconfig),
                                                             std::to_string(row.calls), std::to_string(row.links)}));
    ASSERT_TRUE(flooder.awaitLine("flooded", std::chrono::seconds(60)));
    SpawnedProgram client("/usr/bin/setpriv", as(row.realClient, {app_.string(), "call", hive(), call(kPing)}));
    EXPECT_TRUE(client.awaitLine("done", std::chrono::seconds(10)))
        << row.links << " links of " << row.calls << " unread calls";
  }
}

// Values in requests, and the program path of a refused caller, carry line
// breaks: every line the daemons write stays one line.
TEST_F(HelpersSecurityTest, NoCallerValueForgesALogLine) {
  startDaemons();
  const std::string forged = "\nFORGED io.vessora.main.hive: admitted uid 0";
  const auto oddCopy = root_ / "copy" / ("VessoraVPN" + forged);
  fs::copy_file(VESSORA_SECURITY_CLIENT, oddCopy);
  ::chmod(oddCopy.c_str(), 0755);
  struct Row {
    std::string program;
    std::string message;
  };
  const std::vector<Row> rows = {
      {app_.string(), call("pingWithCompletion:" + forged)},
      {app_.string(), call(kConnect, connectArguments((cache_ / "client.ovpn").string(), "/x" + forged, "/x" + forged))},
      {app_.string(), call(kActivate, {(cache_ / "rules.conf").string() + forged, true})},
      {oddCopy.string(), call(kPing)},
  };
  for (const Row& row : rows) runAs(allowed_, {row.program, "call", hive(), row.message});
  // The refused caller above is logged by the time a later one is served.
  EXPECT_TRUE(runAs(allowed_, {app_.string(), "call", hive(), call(kPing)}).answered);
  int escaped = 0;
  for (const std::string& line : daemonLines()) {
    EXPECT_NE(line.rfind("FORGED", 0), 0u) << line;
    if (line.find("\\nFORGED") != std::string::npos) ++escaped;
  }
  // The values did reach the log, escaped.
  EXPECT_GT(escaped, 0);
}

// A socket folder someone else could change: the daemon does not start,
// and says why in one line.
TEST_F(HelpersSecurityTest, ADaemonRefusesAHostileSocketFolder) {
  struct Row {
    std::string kind;
    std::function<fs::path()> make;
  };
  const std::vector<Row> rows = {
      {"owned by a user",
       [&] {
         fs::create_directories(root_ / "user-run");
         own(root_ / "user-run", stranger_, 0755);
         return root_ / "user-run";
       }},
      {"writable by others",
       [&] {
         fs::create_directories(root_ / "open-run");
         own(root_ / "open-run", 0, 0777);
         return root_ / "open-run";
       }},
      {"a link",
       [&] {
         fs::create_directories(root_ / "real-run");
         fs::create_symlink(root_ / "real-run", root_ / "linked-run");
         return root_ / "linked-run";
       }},
      {"inside a folder others may rename",
       [&] {
         fs::create_directories(root_ / "open-parent");
         own(root_ / "open-parent", 0, 0777);
         return root_ / "open-parent" / "run";
       }},
  };
  for (const Row& row : rows) {
    const auto socketRoot = row.make();
    for (const char* program : {VESSORA_HIVE_PROGRAM, VESSORA_UNINSTALLER_PROGRAM}) {
      SpawnedProgram daemon(program, {"--settings", writeSettings("hostile.json", socketRoot).string()});
      // A refusing daemon ends at once; the bound only keeps one that
      // starts from holding the suite to its time-out.
      EXPECT_EQ(daemon.awaitEnd(std::chrono::seconds(10)), 1) << row.kind;
      EXPECT_EQ(daemon.errorLines().size(), 1u) << row.kind;
      EXPECT_FALSE(fs::exists(ipc::socketPath(socketRoot, intercomm::kHiveServiceName))) << row.kind;
    }
  }
}

}  // namespace
}  // namespace vessora
