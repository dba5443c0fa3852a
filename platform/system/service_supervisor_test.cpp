#include "platform/system/service_supervisor.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/base/diagnostics.h"
#include "platform/dispatch/clock.h"
#include "testing/temp_folder.h"
#include "testing/tools/tool_box.h"

namespace vessora::system {
namespace {

using vessora::testing::ToolBox;

constexpr auto kWait = std::chrono::seconds(10);

class ServiceSupervisorTest : public ::testing::Test {
 protected:
  // Copies, not links: as root the supervisor starts no program through a
  // link.
  ServiceSupervisorTest() : tools_(folder_ / "tools", {"daemon"}, ToolBox::Install::copy) {
    std::ofstream(description_) << "<plist/>";
  }

  ServiceSupervisor::Job job() const {
    return {"io.vessora.test.daemon", {tools_.path("daemon").string(), "--serve"}, description_, "daemon ready"};
  }
  // The runs the daemon stand-in logged, as their process ids.
  std::vector<int> runs() const {
    std::vector<int> pids;
    for (const auto& call : tools_.calls()) {
      if (call.signal == 0) pids.push_back(call.pid);
    }
    return pids;
  }

  vessora::testing::TempFolder folder_;
  ToolBox tools_;
  std::filesystem::path description_ = folder_ / "io.vessora.test.daemon.plist";
  std::shared_ptr<ServiceSupervisor> supervisor_ =
      ServiceSupervisor::make({.restartDelay = dispatch::seconds(0.05), .startLimit = 3});
};

TEST_F(ServiceSupervisorTest, RestartsAKilledDaemonWhileItsDescriptionIsThere) {
  tools_.script({{{"daemon"}, "starting\ndaemon ready\n", "", 0, true}});
  ASSERT_TRUE(supervisor_->start(job()).isSuccess());
  const auto first = supervisor_->pid("io.vessora.test.daemon");
  ASSERT_TRUE(first.has_value());

  ::kill(*first, SIGKILL);
  ASSERT_TRUE(supervisor_->awaitReady("io.vessora.test.daemon", kWait, 2));
  const auto second = supervisor_->pid("io.vessora.test.daemon");
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(*second, *first);
  EXPECT_EQ(supervisor_->starts("io.vessora.test.daemon"), 2);

  // Uninstalled: it is not brought back.
  std::filesystem::remove(description_);
  ::kill(*second, SIGKILL);
  EXPECT_FALSE(supervisor_->awaitReady("io.vessora.test.daemon", std::chrono::milliseconds(500), 3));
  EXPECT_EQ(supervisor_->pid("io.vessora.test.daemon"), std::nullopt);
  EXPECT_EQ(supervisor_->starts("io.vessora.test.daemon"), 2);
}

TEST_F(ServiceSupervisorTest, StartingAgainReplacesTheRunAndStopEndsIt) {
  tools_.script({{{"daemon"}, "daemon ready\n", "", 0, true}});
  ASSERT_TRUE(supervisor_->start(job()).isSuccess());
  ASSERT_TRUE(supervisor_->start(job()).isSuccess());
  supervisor_->stop("io.vessora.test.daemon");
  EXPECT_EQ(supervisor_->pid("io.vessora.test.daemon"), std::nullopt);
  // Each run ended with SIGTERM before the next began.
  std::vector<int> signals;
  for (const auto& call : tools_.calls()) {
    if (call.signal != 0) signals.push_back(call.signal);
  }
  EXPECT_EQ(signals, (std::vector<int>{SIGTERM, SIGTERM}));
  EXPECT_EQ(runs().size(), 2u);
}

TEST_F(ServiceSupervisorTest, PassesOnWhatEveryRunWritesOnEitherStream) {
  std::mutex mutex;
  std::string heard;
  auto supervisor = ServiceSupervisor::make({.restartDelay = dispatch::seconds(0.05),
                                             .programOutput = [&](std::string_view chunk) {
                                               std::lock_guard lock(mutex);
                                               heard += chunk;
                                             }});
  auto count = [&](const std::string& text) {
    std::lock_guard lock(mutex);
    int found = 0;
    for (auto at = heard.find(text); at != std::string::npos; at = heard.find(text, at + 1)) ++found;
    return found;
  };
  // Standard error may still be on its way after the ready line.
  auto awaitHeard = [&](int runs) {
    for (int i = 0; i < 500 && count("warming up\n") < runs; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  tools_.script({{{"daemon"}, "daemon ready\n", "warming up\n", 0, true}});
  ASSERT_TRUE(supervisor->start(job()).isSuccess());
  awaitHeard(1);
  ::kill(*supervisor->pid("io.vessora.test.daemon"), SIGKILL);
  ASSERT_TRUE(supervisor->awaitReady("io.vessora.test.daemon", kWait, 2));
  awaitHeard(2);
  supervisor->stop("io.vessora.test.daemon");
  EXPECT_EQ(count("daemon ready\n"), 2);
  EXPECT_EQ(count("warming up\n"), 2);
}

TEST_F(ServiceSupervisorTest, PassesOnEachStreamsLinesWhole) {
  std::mutex mutex;
  std::vector<std::string> heard;
  auto supervisor = ServiceSupervisor::make({.programOutput = [&](std::string_view piece) {
    std::lock_guard lock(mutex);
    heard.emplace_back(piece);
  }});
  // A line written in pieces, with a line of the other stream between them,
  // and a last line without its line break.
  const std::string script =
      "printf 'a line '; sleep 0.1; printf 'of the other stream\\nno end' >&2; sleep 0.1; "
      "printf 'in pieces\\ndaemon ready\\n'; exec sleep 30";
  ASSERT_TRUE(supervisor->start({"io.vessora.test.shell", {"/usr/bin/dash", "-c", script}, description_, "daemon ready"})
                  .isSuccess());
  supervisor->stop("io.vessora.test.shell");
  std::lock_guard lock(mutex);
  EXPECT_EQ(heard, (std::vector<std::string>{"of the other stream\n", "a line in pieces\ndaemon ready\n", "no end\n"}));
}

TEST_F(ServiceSupervisorTest, ADaemonThatNeverServesIsGivenUp) {
  tools_.script({{{"daemon"}, "", "cannot listen\n", 1}});
  auto started = supervisor_->start(job());
  ASSERT_TRUE(started.isFailure());
  EXPECT_TRUE(started.error().is(SupervisorError::notReady));
  // Restarted until the start limit, then left alone.
  EXPECT_FALSE(supervisor_->awaitReady("io.vessora.test.daemon", std::chrono::seconds(1)));
  EXPECT_EQ(supervisor_->starts("io.vessora.test.daemon"), 3);
}

// Five starts in ten seconds of the clock, as the limit says: a daemon
// killed every three seconds is always brought back, and one killed every
// second is brought back until five starts fall within ten seconds.
TEST_F(ServiceSupervisorTest, CountsTheStartsOfTheLastTenSecondsOnly) {
  dispatch::ManualClockScope time;
  const std::string label = "io.vessora.test.daemon";
  auto supervisor = ServiceSupervisor::make({.restartDelay = dispatch::seconds(0.5)});
  tools_.script({{{"daemon"}, "daemon ready\n", "", 0, true}});
  // Kills the current run; once the supervisor has seen its end, lets the
  // restart's delay pass on the clock, then the rest of `span`. Whether it
  // served again.
  const auto killAndWait = [&](dispatch::Duration span) {
    const auto running = supervisor->pid(label);
    if (!running) return false;
    const int starts = supervisor->starts(label);
    ::kill(*running, SIGKILL);
    for (int i = 0; i < 1000 && supervisor->pid(label) == running; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    time.advance(dispatch::seconds(0.5));
    const bool served = supervisor->awaitReady(label, std::chrono::seconds(2), starts + 1);
    time.advance(span - dispatch::seconds(0.5));
    return served;
  };
  ASSERT_TRUE(supervisor->start(job()).isSuccess());
  for (int kill = 1; kill <= 12; ++kill) {
    ASSERT_TRUE(killAndWait(dispatch::seconds(3))) << "kill " << kill << " at " << 3 * (kill - 1) << " s";
  }
  EXPECT_EQ(supervisor->starts(label), 13);

  // Then a quiet while: the starts behind it no longer count.
  time.advance(dispatch::seconds(20));
  for (int kill = 1; kill <= 5; ++kill) ASSERT_TRUE(killAndWait(dispatch::seconds(1))) << "quick kill " << kill;
  EXPECT_EQ(supervisor->starts(label), 18);
  std::mutex mutex;
  std::vector<std::string> reported;
  diagnostics::setSink([&](diagnostics::Level, std::string_view, std::string_view text) {
    std::lock_guard lock(mutex);
    reported.emplace_back(text);
  });
  EXPECT_FALSE(killAndWait(dispatch::seconds(1))) << "a sixth start within ten seconds";
  diagnostics::setSink({});
  EXPECT_EQ(reported, (std::vector<std::string>{label + " ended and is not restarted: service was started as often "
                                                        "as its start limit allows"}));
  EXPECT_FALSE(supervisor->active(label));
  EXPECT_EQ(supervisor->starts(label), 18);
}

TEST_F(ServiceSupervisorTest, AsRootRunsOnlyProgramsNoOtherUserCanChangeAndLogsARestartItRefuses) {
  if (::geteuid() != 0) GTEST_SKIP() << "the ownership check applies to root";
  std::mutex mutex;
  std::vector<std::string> reported;
  diagnostics::setSink([&](diagnostics::Level, std::string_view subsystem, std::string_view text) {
    std::lock_guard lock(mutex);
    reported.push_back(std::string(subsystem) + ": " + std::string(text));
  });
  tools_.script({{{"daemon"}, "daemon ready\n", "", 0, true}});
  ASSERT_TRUE(supervisor_->start(job()).isSuccess());
  EXPECT_TRUE(supervisor_->active("io.vessora.test.daemon"));

  // Someone else may now write to it: the next run is refused, and said so.
  std::filesystem::permissions(tools_.path("daemon"), std::filesystem::perms(0777));
  ::kill(*supervisor_->pid("io.vessora.test.daemon"), SIGKILL);
  for (int i = 0; i < 200 && supervisor_->active("io.vessora.test.daemon"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_FALSE(supervisor_->active("io.vessora.test.daemon"));
  EXPECT_EQ(supervisor_->starts("io.vessora.test.daemon"), 1);
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported.front(), "service-supervisor: io.vessora.test.daemon ended and is not restarted: "
                                "service program is not root's alone");
  }
  diagnostics::setSink({});

  auto started = supervisor_->start(job());
  ASSERT_TRUE(started.isFailure());
  EXPECT_TRUE(started.error().is(SupervisorError::untrustedProgram));
}

}  // namespace
}  // namespace vessora::system
