#include "helpers/hive/ike_daemon.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <future>

#include "helpers/hive/ike_daemons.h"
#include "helpers/hive/open_vpn_record.h"
#include "platform/base/descriptor.h"
#include "platform/base/file_contents.h"
#include "platform/system/command_runner.h"
#include "testing/eventually.h"
#include "testing/mailbox.h"
#include "testing/temp_folder.h"

namespace vessora::hive {
namespace {

using namespace std::chrono_literals;

// A stand-in for the IKE daemon: it notes, under `marks`, its own process
// id and the hive's note of it as it found them when it began, then waits.
// It never opens the control socket; a test that needs an answer opens it.
class IKEDaemonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The hive runs only a root-owned daemon and notes root's processes.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    std::filesystem::create_directories(marks_);
    std::ofstream(program_) << "#!/bin/sh\n"
                               "name=$(basename \"$(dirname \"$" << kIKEDaemonConfigurationVariable << "\")\")\n"
                               "{ echo $$; cat '" << (folder_ / "daemons" / "daemon-").string() << "'$name; } > '"
                            << marks_.string() << "/'$name.part\n"
                               "mv '" << marks_.string() << "/'$name.part '" << marks_.string() << "/'$name\n"
                               "exec sleep 60\n";
    ::chmod(program_.c_str(), 0755);
  }

  // What the stand-in of daemon `number` found when it began.
  std::optional<std::string> mark(int number) const { return fileContents(marks_ / std::to_string(number)); }
  // The control socket answers, as the daemon's would.
  static Descriptor answer(const std::filesystem::path& socket) {
    Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof(address.sun_path) - 1);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd.get(), 4) != 0) {
      return Descriptor();
    }
    return fd;
  }
  // Starts `daemon`, answering for it once its stand-in runs.
  Result<Void> startAnswered(IKEDaemon& daemon, int number, Descriptor& listener) {
    auto started = std::async(std::launch::async, [&] { return daemon.start(10s); });
    EXPECT_TRUE(testing::eventually([&] { return mark(number).has_value(); }, 5s));
    listener = answer(daemon.controlSocket());
    return started.get();
  }

  testing::TempFolder folder_;
  std::filesystem::path program_ = folder_ / "ike-daemon";
  std::filesystem::path marks_ = folder_ / "marks";
};

TEST_F(IKEDaemonTest, TheDaemonIsNotedBeforeItRunsAndOneThatCannotBeNotedNeverRuns) {
  IKEDaemons daemons({program_, folder_ / "daemons", {}});
  auto daemon = daemons.make();
  Descriptor listener;
  ASSERT_TRUE(startAnswered(*daemon, 1, listener).isSuccess());
  const auto found = mark(1);
  ASSERT_TRUE(found);
  const auto pid = found->substr(0, found->find('\n'));
  EXPECT_TRUE(found->substr(found->find('\n') + 1).starts_with(pid + " "))
      << "the daemon ran before the hive noted it: " << *found;
  daemon->stop();
  EXPECT_FALSE(std::filesystem::exists(folder_ / "daemons")) << "a stopped daemon left its folder";

  // With nowhere to note it (its note's folder is gone), it does not run.
  IKEDaemon unnoted({program_, folder_ / "daemons" / "9",
                     std::make_shared<OpenVPNRecord>(folder_ / "missing" / "daemon-9"), nullptr, {}});
  EXPECT_FALSE(unnoted.start(300ms).isSuccess());
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(mark(9)) << "a daemon the next hive could not find ran";
}

TEST_F(IKEDaemonTest, EachOwnerHasItsOwnDaemonAndASecondIsRefusedWhileTheFirstRuns) {
  IKEDaemons daemons({program_, folder_ / "daemons", {}});
  auto first = daemons.make();
  auto second = daemons.make();
  EXPECT_NE(first->controlSocket(), second->controlSocket());
  Descriptor listener;
  ASSERT_TRUE(startAnswered(*first, 1, listener).isSuccess());
  const auto pid = std::stoi(*mark(1));

  const auto refused = second->start(300ms);
  ASSERT_FALSE(refused.isSuccess());
  EXPECT_TRUE(refused.error().is(IKEDaemonError::busy));
  EXPECT_TRUE(processStartTime(pid)) << "the second owner's start stopped the first one's daemon";
  EXPECT_FALSE(mark(2));

  // Once the first is down, the second may run.
  first->stop();
  EXPECT_FALSE(processStartTime(pid));
  Descriptor secondListener;
  EXPECT_TRUE(startAnswered(*second, 2, secondListener).isSuccess());
}

// What a killed hive leaves: a noted daemon, and one it was killed before
// noting. The next hive's sweep ends both, and nothing else.
TEST_F(IKEDaemonTest, TheLeftoverSweepEndsNotedDaemonsAndAnyStartedFromTheFolder) {
  const auto root = folder_ / "daemons";
  std::filesystem::create_directories(root / "4");
  ::chmod(root.c_str(), 0700);
  struct StandIn {
    std::shared_ptr<system::RunningCommand> command;
    std::shared_ptr<testing::Mailbox<int>> ends = std::make_shared<testing::Mailbox<int>>();
  };
  const auto run = [](const std::vector<std::string>& environment) {
    StandIn standIn;
    auto started = system::RunningCommand::start("/bin/sleep", {"60"},
                                                 {{}, {}, [ends = standIn.ends](int status) { ends->put(status); }},
                                                 environment);
    if (started) standIn.command = *started;
    return standIn;
  };
  const std::string variable = std::string(kIKEDaemonConfigurationVariable) + "=";
  auto unnoted = run({variable + (root / "4" / "strongswan.conf").string()});
  auto noted = run({});
  auto elsewhere = run({variable + (folder_ / "daemons-other" / "1" / "strongswan.conf").string()});
  ASSERT_TRUE(unnoted.command && noted.command && elsewhere.command);
  ASSERT_TRUE(OpenVPNRecord(root / "daemon-3").write(noted.command->pid()));

  const auto found = daemonsConfiguredIn(root);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found.front().pid, unnoted.command->pid());

  IKEDaemons({program_, root, {}}).stopLeftovers();
  EXPECT_EQ(unnoted.ends->take(), 128 + SIGTERM);
  EXPECT_EQ(noted.ends->take(), 128 + SIGTERM);
  EXPECT_FALSE(std::filesystem::exists(root));
  EXPECT_TRUE(elsewhere.command->signal(0)) << "a process of another folder was ended";
  elsewhere.command->signal(SIGKILL);
  elsewhere.ends->take();
}

}  // namespace
}  // namespace vessora::hive
