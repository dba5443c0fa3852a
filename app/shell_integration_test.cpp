/*
 * Starts the built application as a separate process and judges it from outside: by its name on
 * the session bus, its logged routes, its exit code and its command line. Each test waits for the
 * name before going on, since that is the sign that the first instance is up. Both end the program
 * with SIGTERM and expect a clean exit.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/test/integration_test_support.h"
#include "platform/system/session_bus_name.h"
#include "testing/eventually.h"
#include "testing/temp_folder.h"
#include "testing/tools/spawned_program.h"

namespace vessora {
namespace {

using namespace std::chrono_literals;

using testing::eventually;

// A query without a result counts as not owned, so a caller that polls simply tries again.
bool applicationNameOwned() {
  const auto owned = system::SessionBusName::isOwned("io.vessora.main");
  return owned && *owned;
}

// The bundle's program on a private session bus.
class ShellIntegrationTest : public ScratchDeploymentTest {};

TEST_F(ShellIntegrationTest, TheFirstStartRunsTheRouteChainToSignInWithoutAHelperAndASecondHandsItsLinkOverAndEnds) {
  testing::SpawnedProgram first(VESSORA_APPLICATION, {});
  ASSERT_TRUE(eventually(applicationNameOwned));
  // The helper's installation is refused: the chain still reaches sign-in.
  ASSERT_TRUE(eventually([] { return logged("navigate Route = login(authorize)"); }))
      << ::testing::PrintToString(loggedEvents());
  const auto events = loggedEvents();
  const auto position = [&](const std::string& line) { return std::find(events.begin(), events.end(), line); };
  // A missing line gives the end position, so these checks also prove presence: without the
  // killSwitch line the second comparison fails, because the end does not come before the login
  // line.
  EXPECT_LT(position("navigate Route = hive(check)"), position("navigate Route = killSwitch(prepare)"));
  EXPECT_LT(position("navigate Route = killSwitch(prepare)"), position("navigate Route = login(authorize)"));

  testing::SpawnedProgram second(VESSORA_APPLICATION, {"vessoravpn://customer"});
  // The second instance gets no signal: it must end by itself, with code 0.
  EXPECT_EQ(second.awaitEnd(30s), 0);
  EXPECT_TRUE(eventually([] { return logged("navigate Route = customer"); })) << ::testing::PrintToString(loggedEvents());

  ASSERT_TRUE(first.signal(SIGTERM));
  EXPECT_EQ(first.awaitEnd(30s), 0);
  // The name must be free again after the exit, or a later start would find it taken.
  EXPECT_FALSE(applicationNameOwned());
}

// Other local users may read a process's command line; a sign-in link's
// credentials must be gone from it once the program has started.
TEST_F(ShellIntegrationTest, AFirstStartKeepsNoLinkInItsCommandLine) {
  const std::string link = "vessoravpn://auth?abcdeU2VjcmV0Q3JlZGVudGlhbA%3D%3D";
  testing::SpawnedProgram first(VESSORA_APPLICATION, {"vessoravpn://customer", link});
  ASSERT_TRUE(eventually(applicationNameOwned));
  // The arguments in this file are separated by zero bytes, so it is read as a binary stream to
  // its end.
  std::ifstream file("/proc/" + std::to_string(first.pid()) + "/cmdline", std::ios::binary);
  const std::string commandLine{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  // An empty or wrong read would pass the two checks for absence below, so the program's own name
  // must be found first.
  EXPECT_NE(commandLine.find("VessoraVPN"), std::string::npos) << "not the program's command line";
  // The search is case-sensitive and includes the colon, so the program's name does not match it.
  EXPECT_EQ(commandLine.find("vessoravpn:"), std::string::npos) << commandLine;
  EXPECT_EQ(commandLine.find("abcde"), std::string::npos) << commandLine;
  // The links themselves were still taken.
  EXPECT_TRUE(eventually([] { return logged("navigate Route = customer"); })) << ::testing::PrintToString(loggedEvents());
  ASSERT_TRUE(first.signal(SIGTERM));
  EXPECT_EQ(first.awaitEnd(30s), 0);
}

}  // namespace
}  // namespace vessora
