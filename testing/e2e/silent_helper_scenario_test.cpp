// Quitting while the helper has stopped answering: the kill switch holds
// the filter on, the quit gives up waiting for the helper within its
// time-out, nothing leaks while the application is gone, and the next
// start, with the kill switch switched off, lifts the filter.
#include <gtest/gtest.h>

#include <csignal>
#include <optional>

#include "testing/e2e/connection_scenario.h"
#include "testing/e2e/processes.h"

namespace vessora::testing {
namespace {

using namespace std::chrono_literals;

using SilentHelperScenario = ConnectionScenario;

TEST_F(SilentHelperScenario, QuitEndsWithinItsTimeOutAndTheNextStartLiftsTheFilter) {
  ASSERT_NO_FATAL_FAILURE(signInOnceThenSet({.preferredServer = 1, .killSwitch = true}));
  start();
  ASSERT_TRUE(await("statistic.vpnConnect", 90s)) << dump();
  ASSERT_TRUE(eventually([&] { return world.filterHolds(); }, 30s)) << "the filter never held";
  const auto stopped = programsHere("io.vessora.main.hive");
  ASSERT_EQ(stopped.size(), 1u);
  ASSERT_EQ(::kill(stopped.front(), SIGSTOP), 0);

  // The process ends when it has quit and the sanitizers' exit checks are
  // done, which can take many seconds on a loaded machine: its end is waited
  // for, and the quit's own time taken from the application's event log.
  const auto ended = world.quit(120s);
  // Looked at while the hive is still silent: once it runs again it may
  // carry out the lift the quit asked of it, as a person who quit wants.
  const bool held = world.filterHolds();
  ::kill(stopped.front(), SIGCONT);
  EXPECT_EQ(ended, 0);
  std::optional<double> begun, over;
  for (const auto& [when, line] : world.eventsAfter(mark_)) {
    if (line == "quit State = begun") begun = when;
    if (line == "quit State = ended") over = when;
  }
  // No end logged: the program's own bound on the quit road (its time-out
  // and five seconds more) ended it first.
  ASSERT_TRUE(begun && over) << "the quit's " << (begun ? "end" : "beginning") << " is not in the log:" << dump();
  // The world's quit time-out is five seconds; the program's own bound
  // comes five seconds after it.
  EXPECT_LT(*over - *begun, 10.0);
  EXPECT_GE(*over - *begun, 5.0);
  EXPECT_TRUE(held) << "the filter went with nobody to lift it";

  ASSERT_TRUE(world.storeConnectionSettings({.preferredServer = 0, .killSwitch = false}));
  start();
  ASSERT_TRUE(await("navigate Route = killSwitch(refresh)", 90s)) << dump();
  EXPECT_TRUE(eventually([&] { return !world.filterHolds(); }, 30s)) << "the filter still holds";
  EXPECT_TRUE(noOpenVPNLeft());
  EXPECT_EQ(world.quit(120s), 0);
}

}  // namespace
}  // namespace vessora::testing
