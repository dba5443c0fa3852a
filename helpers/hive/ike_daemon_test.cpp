#include "helpers/hive/ike_daemon.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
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
#include "testing/tools/stand_in_process.h"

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
  std::shared_ptr<testing::Mailbox<int>> noted_ = std::make_shared<testing::Mailbox<int>>();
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
// noting. The next hive's sweep finds both, and nothing else: the variable
// in a process's environment is anyone's to set, so only a process of the
// hive's program, root's in all its ids, that the system took over when its
// hive went counts.
TEST_F(IKEDaemonTest, TheLeftoverSweepEndsNotedDaemonsAndOnlyTheHivesStartedFromTheFolder) {
  const auto root = folder_ / "daemons";
  std::filesystem::create_directories(root / "4");
  ::chmod(root.c_str(), 0700);
  const std::string variable = std::string(kIKEDaemonConfigurationVariable) + "=";
  const std::string configured = variable + (root / "4" / "strongswan.conf").string();
  using testing::StandInProcess;
  // The user "nobody" starts the hive's program, set-uid root here as sudo
  // is, and the system takes it over; the hive's daemons run the same copy.
  StandInProcess users({"/bin/sleep", {"charon", "60"}, {configured}, StandInProcess::nobody(), folder_.path(), true});
  ASSERT_NE(users.pid(), 0);
  ASSERT_TRUE(users.pause());
  const auto program = users.program();
  const auto daemon = [&](const std::string& environment, bool orphaned,
                          const std::filesystem::path& running) -> StandInProcess::Options {
    return {running, {"charon", "60"}, {environment}, {}, {}, orphaned};
  };
  struct Case {
    const char* what;
    StandInProcess::Options options;
    bool found;
  };
  const std::vector<Case> cases = {
      {"one the hive was killed before noting", daemon(configured, true, program), true},
      {"one of another folder", daemon(variable + (folder_ / "daemons-other/1/strongswan.conf").string(), true, program),
       false},
      {"one whose starter still runs", daemon(configured, false, program), false},
      {"another program", daemon(configured, true, "/bin/sleep"), false},
  };
  std::vector<std::unique_ptr<StandInProcess>> processes;
  for (const auto& c : cases) {
    processes.push_back(std::make_unique<StandInProcess>(c.options));
    ASSERT_NE(processes.back()->pid(), 0) << c.what;
  }
  auto noted = system::RunningCommand::start("/bin/sleep", {"60"}, {{}, {}, [ends = noted_](int s) { ends->put(s); }});
  ASSERT_TRUE(noted);
  ASSERT_TRUE(OpenVPNRecord(root / "daemon-3").write((*noted)->pid()));

  IKEDaemons daemons({program, root, {}});
  std::vector<pid_t> found;
  for (const auto& process : daemons.leftovers()) found.push_back(process.pid);
  std::sort(found.begin(), found.end());
  std::vector<pid_t> expected = {(*noted)->pid(), processes[0]->pid()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(found, expected);
  EXPECT_EQ(std::find(found.begin(), found.end(), users.pid()), found.end()) << "a user's paused set-uid program";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(std::find(found.begin(), found.end(), processes[i]->pid()) != found.end(), cases[i].found)
        << cases[i].what;
  }

  stopProcesses(daemons.leftovers(), 3s);
  daemons.removeLeftovers();
  EXPECT_EQ(noted_->take(), 128 + SIGTERM);
  EXPECT_FALSE(processes[0]->runs());
  EXPECT_FALSE(std::filesystem::exists(root));
  for (std::size_t i = 1; i < cases.size(); ++i) EXPECT_TRUE(processes[i]->runs()) << cases[i].what;
  EXPECT_TRUE(users.runs());
}

}  // namespace
}  // namespace vessora::hive
