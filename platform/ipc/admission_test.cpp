// Who a listener lets in: users first, then the program, with real
// processes (other users, a copy of the program, loader variables, another
// mount namespace) connecting to a listener of this process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>

#include "platform/base/diagnostics.h"
#include "platform/dispatch/queue.h"
#include "platform/ipc/connection.h"
#include "platform/ipc/listener.h"
#include "platform/ipc/log.h"
#include "testing/mailbox.h"
#include "testing/temp_folder.h"

extern char** environ;

namespace vessora::ipc {
namespace {

using vessora::testing::Mailbox;
using vessora::testing::TempFolder;

// Exit statuses by which a peer process tells the test what happened. They stay clear of 0 and 1,
// so an ordinary exit of the program is not taken for an answer.
constexpr int kAdmitted = 10;
constexpr int kClosed = 11;
constexpr int kCannotConnect = 12;
constexpr int kCannotSetUp = 13;
constexpr int kLoaderFailed = 127;
// Holds the path of the socket the restarted program is to connect to.
constexpr const char* kProbeVariable = "VESSORA_PEER_PROBE_SOCKET";

sockaddr_un addressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copies at most one byte less than the field holds; the last byte stays zero from the
  // initialization, so the path is terminated even when it is cut.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return address;
}

// This program started again by the admission tests with the probe
// variable set is a peer, not a test run: before any test it connects and
// reports by exit status whether the listener sent its acceptance or closed
// the link.
const bool kProbeRunsFirst = [] {
  // This runs while the program's globals are initialized, before main. Without the variable it
  // yields false and the test run goes on as usual.
  const char* path = std::getenv(kProbeVariable);
  if (path == nullptr) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address = addressOf(path);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::_Exit(kCannotConnect);
  pollfd readable{fd, POLLIN, 0};
  char byte;
  // A hang-up also ends the poll, but the read then returns 0 and counts as closed. So does a
  // listener that stays silent for ten seconds.
  const bool admitted = ::poll(&readable, 1, 10'000) == 1 && ::read(fd, &byte, 1) == 1;
  std::_Exit(admitted ? kAdmitted : kClosed);
}();

// Only system calls between fork and exit or exec: the parent has threads.
struct Child {
  // Left unset, the child keeps the identity of the test process, which is root in these tests.
  std::optional<uid_t> user;
  std::optional<gid_t> group;
  // Namespaces of its own (CLONE_* flags), made before anything else.
  int namespaces = 0;
  // With a program the child runs it (with `environment`), else it
  // connects to `socket` itself.
  std::string program;
  std::vector<std::string> environment;
  std::string socket;

  // Starts the peer, waits for it and returns its exit status, or -1 when a signal ended it. All
  // strings and pointer arrays are built before the fork, because allocating in the child could
  // block on a lock that another thread of the parent held at that moment.
  int run() const {
    std::vector<std::string> arguments = {program};
    std::vector<char*> argv, envp;
    for (auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> variables = environment;
    variables.push_back(std::string(kProbeVariable) + "=" + socket);
    // The inherited environment is passed on without its loader variables, so one set for the test
    // run cannot cause a refusal. Those a row asks for in `environment` were added above and stay.
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::strncmp(*e, "LD_", 3) != 0) variables.emplace_back(*e);
    }
    for (auto& v : variables) envp.push_back(const_cast<char*>(v.c_str()));
    envp.push_back(nullptr);
    sockaddr_un address = addressOf(socket);

    pid_t pid = ::fork();
    if (pid == 0) {
      // Ends the child directly, without exit handlers or destructors copied from the parent. It
      // serves for every outcome, admission included.
      auto fail = [](int code) { ::syscall(SYS_exit_group, code); };
      if (namespaces != 0 && ::syscall(SYS_unshare, namespaces) != 0) fail(kCannotSetUp);
      // Groups change before the user, since a process that has given up root may no longer change
      // them. Clearing the supplementary groups keeps root's from counting in the child's favour.
      if (group && (::syscall(SYS_setgroups, 0, nullptr) != 0 || ::syscall(SYS_setresgid, *group, *group, *group) != 0)) {
        fail(kCannotSetUp);
      }
      if (user && ::syscall(SYS_setresuid, *user, *user, *user) != 0) fail(kCannotSetUp);
      if (!program.empty()) {
        ::syscall(SYS_execve, argv[0], argv.data(), envp.data());
        // Reached only when execve failed, as a successful one does not return.
        fail(kCannotSetUp);
      }
      long fd = ::syscall(SYS_socket, AF_UNIX, SOCK_STREAM, 0);
      if (fd < 0 || ::syscall(SYS_connect, fd, &address, sizeof address) != 0) fail(kCannotConnect);
      char byte;
      // Blocks until the listener sends the first byte of its acceptance or ends the link.
      fail(::syscall(SYS_read, fd, &byte, 1) == 1 ? kAdmitted : kClosed);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal gives -1, which matches none of the expected statuses.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

// Runs one listener at a time in a folder of its own and keeps the connections it lets in, so they
// stay up until TearDown ends them.
class AdmissionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as other users";
    // Other users must reach the socket; the folder stays root's alone.
    ASSERT_EQ(::chmod(folder_.path().c_str(), 0755), 0);
  }
  void TearDown() override {
    if (listener_) listener_->invalidate();
    std::lock_guard lock(mutex_);
    for (auto& connection : connections_) connection->invalidate();
    // Invalidating only queues the last step of each connection. The empty block waits behind it
    // on the serial queue, so that step has run before the fixture goes away.
    for (auto& connection : connections_) connection->queue().sync([] {});
  }

  // Replaces the current listener by one with the given requirement and returns its socket path,
  // or an empty path after recording a failure.
  std::string listen(PeerRequirement requirement) {
    if (listener_) listener_->invalidate();
    auto made = Listener::forService(folder_.path(), "admission", std::move(requirement));
    EXPECT_TRUE(made.isSuccess());
    if (!made) return {};
    listener_ = *made;
    // Accepts whatever it is offered, so a refusal seen by a peer comes from the requirement and
    // not from here.
    listener_->setDelegate([this](const std::shared_ptr<Connection>& connection) {
      {
        std::lock_guard lock(mutex_);
        connections_.push_back(connection);
      }
      // Resuming the listener's side sends the acceptance message, whose first byte the peers wait
      // for.
      connection->resume();
      return true;
    });
    listener_->resume();
    return listener_->path().string();
  }

  // Resolves the link in /proc to the real path of the running binary.
  static std::string self() { return std::filesystem::canonical("/proc/self/exe").string(); }

  TempFolder folder_;
  std::shared_ptr<Listener> listener_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<Connection>> connections_;
};

// The two numbers differ so that the rows can tell a match by group from a match by user.
constexpr uid_t kOtherUser = 65534;
constexpr gid_t kOtherGroup = 65533;

TEST_F(AdmissionTest, OnlyRootAndTheAllowedUsersAndGroupsStay) {
  struct Row {
    const char* what;
    PeerRequirement requirement;
    Child child;
    int expected;
  };
  // Each refusal differs from an admission in one point. The user row allows 65533 while the child
  // runs as 65534; the last group row allows 65533 while the child's group is 65534.
  const std::vector<Row> rows = {
      {"root by default", {}, {}, kAdmitted},
      {"another user by default", {}, {.user = kOtherUser, .group = kOtherUser}, kClosed},
      {"the allowed user", {.users = {kOtherUser}}, {.user = kOtherUser, .group = kOtherUser}, kAdmitted},
      {"another user than the allowed one", {.users = {kOtherUser - 1}}, {.user = kOtherUser, .group = kOtherUser},
       kClosed},
      {"a member of the allowed group", {.groups = {kOtherGroup}}, {.user = kOtherUser, .group = kOtherGroup},
       kAdmitted},
      {"not a member of the allowed group", {.groups = {kOtherGroup}}, {.user = kOtherUser, .group = kOtherUser},
       kClosed},
  };
  for (const auto& row : rows) {
    Child child = row.child;
    child.socket = listen(row.requirement);
    EXPECT_EQ(child.run(), row.expected) << row.what;
  }
}

TEST_F(AdmissionTest, TheProgramGateRefusesACopyLoaderVariablesAndAUsersMountNamespace) {
  const auto copy = folder_ / "copy";
  // The copy has the same bytes under another path, so its refusal shows that equal contents are
  // not enough.
  std::filesystem::copy_file(self(), copy);
  std::filesystem::permissions(copy, std::filesystem::perms(0755));
  const std::string socket = listen({.executables = {self()}});
  struct Row {
    const char* what;
    Child child;
    int expected;
  };
  // The libraries named here do not exist. The loader reports a missing one and carries on, so the
  // program still starts and connects, and the variable alone is what gets it refused.
  const std::vector<Row> rows = {
      {"the program itself", {.program = self()}, kAdmitted},
      {"a copy of it", {.program = copy.string()}, kClosed},
      {"LD_PRELOAD", {.program = self(), .environment = {"LD_PRELOAD=/nonexistent/libhook.so"}}, kClosed},
      {"LD_AUDIT", {.program = self(), .environment = {"LD_AUDIT=/nonexistent/libaudit.so"}}, kClosed},
      {"LD_LIBRARY_PATH", {.program = self(), .environment = {"LD_LIBRARY_PATH=/nonexistent"}}, kClosed},
      // A user's own: made through a user namespace, it may show other files.
      {"a mount namespace a user made", {.namespaces = CLONE_NEWUSER | CLONE_NEWNS, .program = self()}, kClosed},
      // Root's, as a hardened service's differs from the application's.
      {"a mount namespace root made", {.namespaces = CLONE_NEWNS, .program = self()}, kAdmitted},
  };
  for (const auto& row : rows) {
    Child child = row.child;
    child.socket = socket;
    const int result = child.run();
    // Under ThreadSanitizer the loader cannot start the program at all with
    // an audit library (no room for the runtime's TLS): refused either way.
    if (row.expected == kClosed && result == kLoaderFailed) continue;
    // A loader failure in a row that expects admission still ends up here and fails, since 127 is
    // not 10.
    EXPECT_EQ(result, row.expected) << row.what;
  }
}

TEST(AdmissionLogTest, LogLinesCarryNoControlCharacters) {
  std::vector<std::string> lines;
  std::mutex mutex;
  // The sink refers to the two locals above, so it is taken out again before they go out of scope.
  diagnostics::setSink([&](diagnostics::Level, std::string_view subsystem, std::string_view text) {
    std::lock_guard lock(mutex);
    lines.push_back(std::string(subsystem) + ": " + std::string(text));
  });
  detail::log("refusing call evil\nipc: forged line\r\x1b[2K");
  diagnostics::setSink({});
  ASSERT_EQ(lines.size(), 1u);
  // The line break, carriage return and escape byte come out as visible text, so the forged second
  // line stays inside the first.
  EXPECT_EQ(lines[0], "ipc: refusing call evil\\nipc: forged line\\r\\x1b[2K");
}

TEST(SocketFolderTest, MadeRootOwned0755WhateverTheUmaskAndRefusedWhenOthersCouldChangeIt) {
  TempFolder folder;
  // A umask of 0 takes nothing away from a requested mode, so the 0755 below cannot be the umask's
  // doing. The setting belongs to the whole process and is put back right after the call.
  const mode_t old = ::umask(0);
  auto made = prepareSocketFolder(folder / "run");
  ::umask(old);
  ASSERT_TRUE(made.isSuccess()) << made.error().description();
  struct stat status{};
  ASSERT_EQ(::lstat((folder / "run").c_str(), &status), 0);
  // The mask drops the file type but keeps the set-id and sticky bits, so a stray one would fail
  // the check.
  EXPECT_EQ(status.st_mode & 07777, 0755u);
  EXPECT_EQ(status.st_uid, ::geteuid());
  EXPECT_TRUE(prepareSocketFolder(folder / "run").isSuccess());

  // Write permission for the group and for others is tried separately, 0775 and then 0757, so each
  // has to be refused by itself.
  ASSERT_EQ(::chmod((folder / "run").c_str(), 0775), 0);
  EXPECT_FALSE(prepareSocketFolder(folder / "run").isSuccess());
  ASSERT_EQ(::chmod((folder / "run").c_str(), 0757), 0);
  EXPECT_FALSE(prepareSocketFolder(folder / "run").isSuccess());
  // Back to the accepted mode, so the ownership check further down has only the owner to object
  // to.
  ASSERT_EQ(::chmod((folder / "run").c_str(), 0755), 0);

  std::filesystem::create_directory(folder / "elsewhere");
  // The link leads to a real directory, so it is not refused for dangling.
  std::filesystem::create_symlink(folder / "elsewhere", folder / "link");
  auto linked = prepareSocketFolder(folder / "link");
  ASSERT_FALSE(linked.isSuccess());
  EXPECT_NE(linked.error().description().find("link"), std::string::npos) << linked.error().description();
  // A listener refuses such a folder too.
  EXPECT_FALSE(Listener::forService(folder / "link", "x", {}).isSuccess());

  if (::geteuid() == 0) {
    ASSERT_EQ(::chown((folder / "run").c_str(), kOtherUser, kOtherUser), 0);
    auto foreign = prepareSocketFolder(folder / "run");
    ASSERT_FALSE(foreign.isSuccess());
    EXPECT_NE(foreign.error().description().find("owned by uid 65534"), std::string::npos);
    // A parent others can write to (and not sticky) is refused as well.
    ASSERT_EQ(::chown((folder / "run").c_str(), 0, 0), 0);
    // The folder itself is in order again at this point. In a parent open to all, anyone could
    // rename it and put another in its place.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0777), 0);
    EXPECT_FALSE(prepareSocketFolder(folder / "run").isSuccess());
    ASSERT_EQ(::chmod(folder.path().c_str(), 0700), 0);
  }
}

TEST(SocketFolderTest, TheSocketIsOpenToAllOrToTheAllowedGroupOrUserOnly) {
  TempFolder folder;
  {
    auto listener = Listener::forService(folder / "run", "open", {});
    ASSERT_TRUE(listener.isSuccess());
    struct stat status{};
    ASSERT_EQ(::lstat((*listener)->path().c_str(), &status), 0);
    // Connecting to a Unix socket takes write permission on it, so 0666 lets every user reach the
    // listener, whose requirement then decides.
    EXPECT_EQ(status.st_mode & 07777, 0666u);
  }
  // Giving the socket to another group or user needs root; the check above holds without it.
  if (::geteuid() != 0) return;
  auto listener = Listener::forService(folder / "run", "group", {.groups = {kOtherGroup}},
                                       {.socketGroup = kOtherGroup});
  ASSERT_TRUE(listener.isSuccess());
  struct stat status{};
  ASSERT_EQ(::lstat((*listener)->path().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0660u);
  EXPECT_EQ(status.st_gid, kOtherGroup);

  // A different service name gives this listener its own socket beside the one above, which is
  // still alive.
  auto owned = Listener::forService(folder / "run", "user", {.users = {kOtherUser}}, {.socketOwner = kOtherUser});
  ASSERT_TRUE(owned.isSuccess());
  ASSERT_EQ(::lstat((*owned)->path().c_str(), &status), 0);
  // With 0600 only the owner can connect, so the socket has to belong to the allowed user.
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_EQ(status.st_uid, kOtherUser);
}

}  // namespace
}  // namespace vessora::ipc
