// The sweep each test's rig starts with: a test or world that died left its
// namespaces named after its process, with programs still running in them.
#include "testing/integration/network_namespace.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "testing/temp_folder.h"
#include "testing/tools/spawned_program.h"

namespace vessora::testing {
namespace {

using namespace std::chrono_literals;

// The id of a process that has ended.
pid_t endedProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// An abandoned namespace of this mount namespace goes with what runs in it;
// one that another world (a mount namespace of its own, as in-own-world
// makes) still holds is that world's to end: its name is not taken from it.
TEST(NetworkNamespaceSweep, EndsWhatRunsInAnAbandonedNamespaceAndLeavesAnotherWorldsAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "makes network namespaces: runs as root";
  const std::string owner = "vsk" + std::to_string(endedProcess());
  const std::string ours = owner + "a";
  const std::string theirs = owner + "b";
  ASSERT_FALSE(system::runCommand("/usr/sbin/ip", {"netns", "add", ours}).failed());
  SpawnedProgram left("/usr/sbin/ip", {"netns", "exec", ours, "sleep", "300"});
  TempFolder folder;
  const auto swept = folder / "swept";
  SpawnedProgram world(VESSORA_WITH_PRIVATE_RUN,
                       {"--keep", "/run/netns", "/bin/sh", "-c",
                        "ip netns add " + theirs + " && ip netns exec " + theirs + " sleep 300 & sleep 0.5; echo made\n"
                        "while [ ! -e " + swept.string() + " ]; do sleep 0.05; done\n"
                        "[ \"$(stat -f -c %T /run/netns/" + theirs + ")\" = nsfs ] && echo kept\n"
                        "kill $(ip netns pids " + theirs + "); ip netns del " + theirs + "\n"});
  ASSERT_TRUE(world.awaitLine("made", 30s));
  ASSERT_FALSE(left.awaitEnd(0ms).has_value());

  NetworkNamespace::sweepAbandoned();
  std::ofstream(swept.string()) << "\n";

  EXPECT_TRUE(left.awaitEnd(10s).has_value()) << "a program of the abandoned namespace runs on";
  EXPECT_FALSE(std::filesystem::exists("/run/netns/" + ours));
  EXPECT_TRUE(world.awaitLine("kept", 10s)) << "another world's namespace lost its name";
  EXPECT_TRUE(world.awaitEnd(10s).has_value());
  [[maybe_unused]] auto removed = system::runCommand("/usr/sbin/ip", {"netns", "del", ours});
}

}  // namespace
}  // namespace vessora::testing
