/*
 * Checks the argument handling against a made-up resolver and a recorded command runner, so no
 * lookup or flush reaches the real system. Each test passes arguments through run, which gathers
 * the status and both streams, and then looks at the list of commands that fakeSystem filled. That
 * list shows whether a flush was started, and with what.
 */
#include "platform/dscacheutil/dscacheutil_tool.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vessora::dscache {
namespace {

struct ToolRun {
  int status;
  std::string output;
  std::string error;
};

ToolRun run(const std::vector<std::string>& arguments, const ResolverSystem& system) {
  std::ostringstream output, error;
  const int status = runDscacheutil(arguments, system, output, error);
  return {status, output.str(), error.str()};
}

// The runner keeps a reference to `ran`, so the list must outlive the returned system. Only
// api.example resolves; other names give an empty list.
ResolverSystem fakeSystem(std::vector<std::vector<std::string>>& ran, int flushStatus) {
  return {[](const std::string& name) {
            return name == "api.example" ? std::vector<std::string>{"192.0.2.1", "192.0.2.2"}
                                         : std::vector<std::string>{};
          },
          std::vector<std::string>{"/usr/bin/resolvectl", "flush-caches"},
          [&ran, flushStatus](const std::vector<std::string>& command) {
            ran.push_back(command);
            return flushStatus;
          }};
}

TEST(Dscacheutil, AnswersAHostQueryInTheFormTheHelperReads) {
  std::vector<std::vector<std::string>> ran;
  const ResolverSystem system = fakeSystem(ran, 0);
  const ToolRun found = run({"-q", "host", "-a", "name", "api.example"}, system);
  EXPECT_EQ(found.status, 0);
  EXPECT_EQ(found.output, "name: api.example\nip_address: 192.0.2.1\n\nname: api.example\nip_address: 192.0.2.2\n\n");
  // An unresolved name is told apart from a bad command line by its status, 0 rather than 1.
  const ToolRun missing = run({"-q", "host", "-a", "name", "nowhere.example"}, system);
  EXPECT_EQ(missing.status, 0);
  EXPECT_EQ(missing.output, "");
  EXPECT_TRUE(ran.empty());
}

TEST(Dscacheutil, FlushRunsTheCachesCommandOrNothing) {
  std::vector<std::vector<std::string>> ran;
  EXPECT_EQ(run({"-flushcache"}, fakeSystem(ran, 0)).status, 0);
  EXPECT_EQ(ran, (std::vector<std::vector<std::string>>{{"/usr/bin/resolvectl", "flush-caches"}}));

  // The fake command exits with 3, which the tool turns into 1.
  const ToolRun failed = run({"-flushcache"}, fakeSystem(ran, 3));
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.error, "dscacheutil: /usr/bin/resolvectl failed\n");

  ResolverSystem none = fakeSystem(ran, 0);
  none.flushCommand.reset();
  // Drops the two flushes recorded above, so the check below covers only the system without a
  // cache.
  ran.clear();
  EXPECT_EQ(run({"-flushcache"}, none).status, 0);
  EXPECT_TRUE(ran.empty());
}

TEST(Dscacheutil, RefusesOtherArguments) {
  std::vector<std::vector<std::string>> ran;
  // Near misses as well as plain strangers: a query with four arguments, one with an empty name,
  // and a flush with a word too many.
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {}, {"-statistics"}, {"-q", "host", "-a", "name"}, {"-q", "user", "-a", "name", "root"},
           {"-q", "host", "-a", "name", ""}, {"-flushcache", "now"}}) {
    const ToolRun refused = run(arguments, fakeSystem(ran, 0));
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.error, "dscacheutil: unsupported arguments\n");
  }
  EXPECT_TRUE(ran.empty());
}

}  // namespace
}  // namespace vessora::dscache
