/*
 * Checks the note that remembers a process by its id and start time, using real child processes
 * and a temp folder. A test writes the note through one OpenVPNRecord and often builds a second on
 * the same path, as a later hive would, to read it or to stop the process. Since ids can be
 * reused, a process counts as gone when its id no longer yields the noted start time.
 */
#include "helpers/hive/open_vpn_record.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include "platform/system/command_runner.h"
#include "testing/ended_process.h"
#include "testing/mailbox.h"
#include "testing/temp_folder.h"

namespace vessora::hive {
namespace {

using namespace std::chrono_literals;

// A harmless process standing in for the OpenVPN a killed hive left behind.
class Sleeper {
 public:
  Sleeper() {
    // The callback holds a bare `this`, so it must not run once the Sleeper is gone.
    auto started = system::RunningCommand::start("/bin/sleep", {"60"}, {{}, {}, [this](int status) { ends.put(status); }});
    if (started) command_ = *started;
  }
  ~Sleeper() {
    // After a successful kill the take waits for the reported end, so a pid copied out of the
    // Sleeper's scope belongs to a process that is over.
    if (command_ && command_->signal(SIGKILL)) ends.take();
  }
  // 0 stands for a failed start; processStartTime(0) is empty, so a test that asserts on the start
  // time stops there.
  pid_t pid() const { return command_ ? command_->pid() : 0; }

  // A death by signal arrives as 128 plus the signal's number: SIGTERM (15) gives 143, SIGKILL (9)
  // gives 137.
  vessora::testing::Mailbox<int> ends;

 private:
  std::shared_ptr<system::RunningCommand> command_;
};

class OpenVPNRecordTest : public ::testing::Test {
 protected:
  // Bypasses OpenVPNRecord::write to plant any text; the temporary stream closes within the
  // statement, so the text is in the file on return.
  void writeNote(const std::string& text) const { std::ofstream(file_) << text; }

  // These three keep this order because each initializer uses the member before it.
  vessora::testing::TempFolder folder_;
  std::filesystem::path file_ = folder_ / "note";
  OpenVPNRecord record_{file_};
};

TEST(ProcessStartTimeTest, IsKnownOnlyWhileTheProcessRuns) {
  std::optional<std::uint64_t> started;
  pid_t pid;
  {
    Sleeper sleeper;
    pid = sleeper.pid();
    started = processStartTime(pid);
    ASSERT_TRUE(started);
    EXPECT_EQ(processStartTime(pid), started);
    // Our own process started earlier.
    EXPECT_LT(processStartTime(::getpid()), started);
  }
  // Compared with the old start time rather than with nullopt: the id may already belong to a new
  // process.
  EXPECT_NE(processStartTime(pid), started);
  EXPECT_EQ(processStartTime(0), std::nullopt);
}

TEST_F(OpenVPNRecordTest, NotesAProcessWithItsStartTimeUntilItIsForgotten) {
  Sleeper sleeper;
  ASSERT_TRUE(record_.write(sleeper.pid()));
  EXPECT_EQ(record_.read(), (ProcessStart{sleeper.pid(), *processStartTime(sleeper.pid())}));
  EXPECT_EQ(OpenVPNRecord(file_).read(), record_.read()) << "another hive reads the same note";

  record_.forget(sleeper.pid() + 1);
  EXPECT_TRUE(std::filesystem::exists(file_)) << "the end of another child leaves the note";
  record_.forget(sleeper.pid());
  EXPECT_FALSE(std::filesystem::exists(file_));
  EXPECT_EQ(record_.read(), std::nullopt);
}

TEST_F(OpenVPNRecordTest, AProcessThatIsGoneIsNotNoted) {
  pid_t pid;
  {
    Sleeper sleeper;
    pid = sleeper.pid();
  }
  EXPECT_FALSE(record_.write(pid));
  EXPECT_FALSE(std::filesystem::exists(file_));
}

TEST_F(OpenVPNRecordTest, APartialNoteOfAKilledHiveGoesWithTheNote) {
  // The partial file's name carries its writer's process id. An ended process marks the file as
  // abandoned, while the test's parent, still running, marks one in use.
  const auto abandoned = folder_ / ("note.vessora-partial-" + vessora::testing::endedProcessId() + "-a1B2c3");
  const auto writing = folder_ / ("note.vessora-partial-" + std::to_string(::getppid()) + "-a1B2c3");
  std::ofstream(abandoned) << "12";
  std::ofstream(writing) << "12";
  EXPECT_EQ(OpenVPNRecord(file_).stopLeftover(5s), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(abandoned));
  EXPECT_TRUE(std::filesystem::exists(writing)) << "its writer still runs";
}

TEST_F(OpenVPNRecordTest, StopsTheNotedProcessAndRemovesTheNote) {
  Sleeper sleeper;
  ASSERT_TRUE(record_.write(sleeper.pid()));
  // Read before the stop, which removes the note.
  const auto noted = record_.read();
  // A new hive: the same place, nothing remembered.
  EXPECT_EQ(OpenVPNRecord(file_).stopLeftover(5s), noted);
  // 143 shows that the polite request was enough; a forced kill would give 137.
  EXPECT_EQ(sleeper.ends.take(), 128 + SIGTERM);
  EXPECT_FALSE(std::filesystem::exists(file_));
}

TEST_F(OpenVPNRecordTest, AProcessThatShrugsOffTheRequestIsKilledAfterTheGrace) {
  // The shell ignores SIGTERM, so it takes SIGKILL to end it; looping over short sleeps leaves at
  // most a 0.05 s child behind.
  auto started = system::RunningCommand::start("/bin/sh", {"-c", "trap '' TERM; while :; do sleep 0.05; done"}, {});
  ASSERT_TRUE(started);
  const pid_t pid = (*started)->pid();
  ASSERT_TRUE(record_.write(pid));
  const auto noted = record_.read();
  EXPECT_EQ(OpenVPNRecord(file_).stopLeftover(200ms), noted);
  EXPECT_NE(processStartTime(pid), noted->startTime);
}

// A killed hive may leave several behind, each deaf to SIGTERM: they end
// together within one grace, not one grace after another.
TEST(StopProcessesTest, EndsEveryProcessTogetherWithinOneGrace) {
  constexpr auto kGrace = 2s;
  std::vector<std::shared_ptr<system::RunningCommand>> deaf;
  std::vector<ProcessStart> processes;
  for (int i = 0; i < 4; ++i) {
    auto started = system::RunningCommand::start("/bin/sh", {"-c", "trap '' TERM; while :; do sleep 0.05; done"}, {});
    ASSERT_TRUE(started);
    deaf.push_back(*started);
    processes.push_back({(*started)->pid(), *processStartTime((*started)->pid())});
  }
  Sleeper willing;
  processes.push_back({willing.pid(), *processStartTime(willing.pid())});
  const auto began = std::chrono::steady_clock::now();
  // Vector equality covers order as well: the stopped processes come back in the order they were
  // passed.
  EXPECT_EQ(stopProcesses(processes, kGrace), processes);
  // Four graces one after another would take 8 s.
  EXPECT_LT(std::chrono::steady_clock::now() - began, 2 * kGrace);
  for (const auto& process : processes) EXPECT_NE(processStartTime(process.pid), process.startTime);
  // The willing process still ends by SIGTERM beside four deaf ones, so the request goes out
  // before any kill reaches it.
  EXPECT_EQ(willing.ends.take(), 128 + SIGTERM);
}

TEST_F(OpenVPNRecordTest, AnIdThatStartedAtAnotherTimeIsLeftAlone) {
  Sleeper sleeper;
  // The noted process is gone and its id now belongs to another one.
  writeNote(std::to_string(sleeper.pid()) + " " + std::to_string(*processStartTime(sleeper.pid()) - 1) + "\n");
  // Reading succeeds because the start time is compared with the running process only when
  // stopping.
  ASSERT_TRUE(record_.read());
  EXPECT_EQ(record_.stopLeftover(5s), std::nullopt);
  EXPECT_EQ(sleeper.ends.take(300ms), std::nullopt);
  EXPECT_TRUE(processStartTime(sleeper.pid()));
  EXPECT_FALSE(std::filesystem::exists(file_)) << "a stale note goes";
}

TEST_F(OpenVPNRecordTest, ANoteReachedThroughALinkIsNotRead) {
  Sleeper sleeper;
  OpenVPNRecord elsewhere(folder_ / "elsewhere");
  // The target is a valid note, so the link alone can explain the refusal below.
  ASSERT_TRUE(elsewhere.write(sleeper.pid()));
  ASSERT_TRUE(elsewhere.read());
  std::filesystem::create_symlink(folder_ / "elsewhere", file_);
  EXPECT_EQ(record_.read(), std::nullopt);
  EXPECT_EQ(record_.stopLeftover(5s), std::nullopt);
  EXPECT_EQ(sleeper.ends.take(300ms), std::nullopt);
  // is_symlink looks at the link itself; exists would follow it to the target, which must stay.
  EXPECT_FALSE(std::filesystem::is_symlink(file_));
  EXPECT_TRUE(std::filesystem::exists(folder_ / "elsewhere")) << "the link's target is not touched";
}

TEST_F(OpenVPNRecordTest, NotesThatOthersCouldHaveWrittenAreNotRead) {
  Sleeper sleeper;
  const std::string note = std::to_string(sleeper.pid()) + " " + std::to_string(*processStartTime(sleeper.pid())) + "\n";
  writeNote(note);
  std::filesystem::permissions(file_, std::filesystem::perms(0600));
  // Proves the note good under mode 0600, so the write bits for group and others in 0622 are what
  // gets it refused.
  ASSERT_TRUE(record_.read());
  std::filesystem::permissions(file_, std::filesystem::perms(0622));
  EXPECT_EQ(record_.read(), std::nullopt);
  // In turn: no closing newline, text before the id, a number too long for any id, and an empty
  // line.
  for (const std::string& malformed : {note.substr(0, note.size() - 1), "x " + note, std::string(100, '1') + "\n", std::string("\n")}) {
    writeNote(malformed);
    // Rewriting keeps the file's mode, so 0622 must be undone for the text alone to be at fault.
    std::filesystem::permissions(file_, std::filesystem::perms(0600));
    EXPECT_EQ(record_.read(), std::nullopt) << malformed;
  }
  std::filesystem::remove(file_);
  std::filesystem::create_directory(file_);
  EXPECT_EQ(record_.read(), std::nullopt);
}

}  // namespace
}  // namespace vessora::hive
