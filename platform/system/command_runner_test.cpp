/*
 * Exercises command running against real programs, mostly /bin/sh scripts, so pipes, statuses and
 * signals are the system's own. The blocking tests compare a finished result; the background tests
 * pass handlers that put chunks and the final status into mailboxes, from which the test thread
 * takes them. Where a signal is sent, the script's "ready" is taken first, so the script is known
 * to be running by then. The text helpers are checked without any process.
 */
#include "platform/system/command_runner.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include "testing/mailbox.h"

namespace vessora::system {
namespace {

using vessora::testing::Mailbox;

CommandResult shell(const std::string& script) { return runCommand("/bin/sh", {"-c", script}); }

TEST(TrimCommandTextTest, OneLineAnswersAreTrimmedListingsAreNot) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"10.0.0.1\n", "10.0.0.1"},
      {"  spaced  \t", "spaced"},
      {"\n", ""},
      {"  \n", ""},
      {"one\ntwo\n", "one\ntwo\n"},
      {"\nleading break\n", "\nleading break\n"},
      {"  a\nb", "  a\nb"},
  };
  for (const Case& c : cases) EXPECT_EQ(trimCommandText(c.in), c.out) << c.in;
}

TEST(Utf8StreamTest, HoldsBackACutCharacterAndReplacesInvalidBytes) {
  Utf8Stream stream;
  // C3 opens a two-byte character, so it is held until the next call brings A9.
  EXPECT_EQ(stream.decode("caf\xC3"), "caf");
  EXPECT_EQ(stream.decode("\xA9 ok"), "\xC3\xA9 ok");
  EXPECT_EQ(stream.decode("\xFF\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(stream.decode("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate
  // A valid start of a four-byte character yields nothing yet; finish then gives one replacement
  // for each of the two held bytes.
  EXPECT_EQ(stream.decode("\xF0\x9F"), "");
  EXPECT_EQ(stream.finish(), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(RunCommandTest, CollectsBothOutputsAndTheExitStatus) {
  auto result = shell("echo 'to out'; echo 'to err' >&2; exit 3");
  EXPECT_EQ(result.output, "to out");
  EXPECT_EQ(result.error, "to err");
  EXPECT_EQ(result.status, 3);
  EXPECT_TRUE(result.failed());

  auto listing = shell("printf 'a\\nb\\n'");
  EXPECT_EQ(listing.output, "a\nb\n");
  EXPECT_EQ(listing.status, 0);
  EXPECT_FALSE(listing.failed());

  EXPECT_EQ(shell("printf 'bad \\377 byte'").output, "bad \xEF\xBF\xBD byte");
}

TEST(RunCommandTest, ArgumentsReachTheProgramVerbatimWithoutAShell) {
  // printf reuses its format for each argument, so the empty argument shows as two bars in a row.
  auto result = runCommand("/usr/bin/printf", {"%s|", "a b", "$HOME", ";rm -rf /", "", "'q'"});
  EXPECT_EQ(result.output, "a b|$HOME|;rm -rf /||'q'|");
}

TEST(RunCommandTest, AProgramThatCannotStartHasNoStatus) {
  // The last two are refused before any spawn because they do not begin with a slash.
  for (std::string program : {"/nonexistent/tool", "printf", ""}) {
    auto result = runCommand(program, {"x"});
    EXPECT_FALSE(result.status.has_value()) << program;
    EXPECT_TRUE(result.failed());
    EXPECT_EQ(result.output, "");
  }
  EXPECT_TRUE(RunningCommand::start("/nonexistent/tool", {}, {}).error().is(CommandError::cannotStart));
  EXPECT_TRUE(RunningCommand::startHeld("/nonexistent/tool", {}, {}).error().is(CommandError::cannotStart));
}

// The handlers capture `this` and run on the command's own thread, so an Events must outlive the
// termination call, which comes last.
struct Events {
  Mailbox<std::string> output;
  Mailbox<std::string> error;
  Mailbox<int> termination;

  RunningCommand::Handlers handlers() {
    return {[this](std::string c) { output.put(std::move(c)); }, [this](std::string c) { error.put(std::move(c)); },
            [this](int status) { termination.put(status); }};
  }
};

TEST(RunningCommandTest, StreamsOutputWhileRunningAndReportsTheEnd) {
  Events events;
  auto command = RunningCommand::start(
      "/bin/sh", {"-c", "echo first; echo oops >&2; read line < /dev/null; exit 4"}, events.handlers());
  ASSERT_TRUE(command.isSuccess());
  EXPECT_EQ(events.output.take(), "first\n");  // untrimmed
  EXPECT_EQ(events.error.take(), "oops\n");
  // The child is marked as reaped before this status is handed over, so the interrupt below must
  // fail.
  EXPECT_EQ(events.termination.take(), 4);
  // The process is gone: signals are no longer sent to its id.
  EXPECT_FALSE((*command)->interrupt());
}

TEST(RunningCommandTest, InterruptReachesTheChildEvenWhenTheCallerBlocksIt) {
  // A daemon blocks SIGINT for its signal watcher; its children must not.
  sigset_t set, previous;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  // A spawned child would inherit this mask; the old one is restored before an assertion can leave
  // the test.
  pthread_sigmask(SIG_BLOCK, &set, &previous);
  Events events;
  // The shell runs its trap only between commands, so the short sleeps keep the answer prompt.
  auto command = RunningCommand::start(
      "/bin/sh", {"-c", "trap 'echo interrupted; exit 7' INT; echo ready; while :; do sleep 0.05; done"},
      events.handlers());
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ASSERT_TRUE(command.isSuccess());
  ASSERT_EQ(events.output.take(), "ready\n");
  EXPECT_TRUE((*command)->interrupt());
  EXPECT_EQ(events.output.take(), "interrupted\n");
  EXPECT_EQ(events.termination.take(), 7);
}

TEST(RunningCommandTest, TerminateEndsTheChild) {
  Events events;
  // With exec, sleep takes over the shell's process: the signal ends it directly and no descendant
  // keeps the pipes open.
  auto command = RunningCommand::start("/bin/sh", {"-c", "echo ready; exec sleep 30"}, events.handlers());
  ASSERT_TRUE(command.isSuccess());
  ASSERT_EQ(events.output.take(), "ready\n");
  EXPECT_TRUE((*command)->terminate());
  EXPECT_EQ(events.termination.take(), 128 + SIGTERM);
}

// What must be noted of a process before it can act is noted between its
// start and its release; a starter that goes first leaves nothing running.
TEST(RunningCommandTest, AHeldProgramRunsOnlyOnceReleased) {
  Events released;
  auto command = RunningCommand::startHeld("/bin/sh", {"-c", "echo \"ran $HELD\""}, released.handlers(), {"HELD=yes"});
  ASSERT_TRUE(command.isSuccess());
  EXPECT_FALSE(released.output.take(std::chrono::milliseconds(200))) << "it ran before its release";
  EXPECT_TRUE((*command)->release());
  EXPECT_FALSE((*command)->release());
  EXPECT_EQ(released.output.take(), "ran yes\n");
  EXPECT_EQ(released.termination.take(), 0);

  Events dropped;
  // The result is a temporary, so the command is destroyed at the end of this statement; that
  // closes the gate, and the waiting child reads end of file and exits with 127.
  ASSERT_TRUE(RunningCommand::startHeld("/bin/sh", {"-c", "echo ran"}, dropped.handlers()).isSuccess());
  EXPECT_EQ(dropped.termination.take(), 127);
  EXPECT_EQ(dropped.output.size(), 0u);
}

}  // namespace
}  // namespace vessora::system
