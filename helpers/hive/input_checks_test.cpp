/*
 * Checks the input rules with tables of accepted and refused texts, and the program rule with a
 * real file whose mode, owner and path change step by step. The tables stream the failing text
 * into the message, so a broken entry can be told from its neighbours. The program test must run
 * as root.
 */
#include "helpers/hive/input_checks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "testing/temp_folder.h"

namespace vessora::hive {
namespace {

TEST(InputChecksTest, ToolArgumentsHostsAndServers) {
  for (const char* ok : {"Wi-Fi", "USB 10/100 LAN", "Thunderbolt Bridge"}) EXPECT_TRUE(isPlainArgument(ok)) << ok;
  // The last entry ends in DEL (0x7f), which counts as a control character although it lies above
  // the printable range.
  for (const char* bad : {"", "-setdnsservers", "Wi-Fi\n", "a\tb", "x\x7f"}) EXPECT_FALSE(isPlainArgument(bad)) << bad;

  for (const char* ok : {"api.vessora.io", "localhost", "a-b.c1.example.", "10.0.0.1"}) EXPECT_TRUE(isHostName(ok)) << ok;
  for (const char* bad : {"", "-q", "host name", "a..b", "-a.com", "a-.com", "a_b.com", "x;rm", "é.com",
                          "averyveryveryveryveryveryveryveryveryveryveryveryveryverylonglabel.com"}) {
    EXPECT_FALSE(isHostName(bad)) << bad;
  }

  for (const char* ok : {"Empty", "1.1.1.1", "2606:4700::1111", "::1"}) EXPECT_TRUE(isDNSServer(ok)) << ok;
  for (const char* bad : {"", "empty", "-setdnsservers", "1.1.1", "dns.google", "1.1.1.1 8.8.8.8"}) {
    EXPECT_FALSE(isDNSServer(bad)) << bad;
  }
  using namespace std::string_literals;
  // The s suffix keeps the NUL and what follows it; a plain C string would end at the NUL and look
  // like a valid entry.
  for (const std::string& hidden : {"1.1.1.1\0-x"s, "::1\0"s, "Empty\0"s}) {
    EXPECT_FALSE(isDNSServer(hidden)) << "a NUL hides what follows it";
  }
}

TEST(InputChecksTest, UrlPathsFollowUrlStringRules) {
  struct Case {
    const char* text;
    std::optional<std::string> path;
  };
  // A space is accepted only in its escaped form, and a text without a scheme is returned as its
  // own path.
  const std::vector<Case> cases = {
      {"file:///Users/me/Caches/VessoraVPN/A1.conf", "/Users/me/Caches/VessoraVPN/A1.conf"},
      {"file://localhost/tmp/a%20b", "/tmp/a b"},
      {"/tmp/rules.conf", "/tmp/rules.conf"},
      {"file:///tmp/r.conf?x=1#frag", "/tmp/r.conf"},
      {"/tmp/with space", std::nullopt},
      {"file:///tmp/%zz", std::nullopt},
      {"file:///tmp/\"quoted\"", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(urlPath(c.text), c.path) << c.text;
}

TEST(InputChecksTest, ProgramsMustBeRootOwnedAndWritableByRootAlone) {
  ASSERT_EQ(::geteuid(), 0u) << "these checks need files of several owners";
  vessora::testing::TempFolder temp;
  // The folder is resolved first, since a link anywhere above the file would fail the canonical
  // check and hide what is being tested.
  const auto program = std::filesystem::canonical(temp.path()) / "openvpn";
  std::ofstream(program) << "#!/bin/sh\n";
  ::chmod(program.c_str(), 0755);
  EXPECT_TRUE(isRootOwnedProgram(program));

  ::chmod(program.c_str(), 0775);
  // Each refusal differs from the accepted state in one respect: here the group write bit, next
  // the one for others.
  EXPECT_FALSE(isRootOwnedProgram(program));
  ::chmod(program.c_str(), 0757);
  EXPECT_FALSE(isRootOwnedProgram(program));
  ::chmod(program.c_str(), 0755);
  // The mode is back at 0755, so the foreign owner is the sole ground for refusal.
  ASSERT_EQ(::chown(program.c_str(), 65534, 65534), 0);
  EXPECT_FALSE(isRootOwnedProgram(program));
  ASSERT_EQ(::chown(program.c_str(), 0, 0), 0);
  // Owner and mode are good again, so it is the link itself that gets refused, even though it
  // leads to an acceptable program.
  std::filesystem::create_symlink(program, temp.path() / "link");
  EXPECT_FALSE(isRootOwnedProgram(std::filesystem::canonical(temp.path()) / "link"));
}

}  // namespace
}  // namespace vessora::hive
