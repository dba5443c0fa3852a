/*
 * Drives runPfctl against the real kernel filter, inside namespaces that SetUp makes for each
 * test. Most checks compare what the tool prints with what the kernel's own listing shows, so both
 * the kept state and the working filter are covered. Work that might hang or grow is run through
 * runBounded, in a forked process with a time limit. Such a process can't report a failed
 * expectation to the parent, so it answers with an exit code that the test then checks.
 */
#include "platform/pfctl/pfctl_tool.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/pfctl/nftables.h"
#include "platform/pfctl/pf_parser.h"
#include "platform/pfctl/pf_printer.h"
#include "platform/pfctl/rule_fixtures.h"
#include "testing/temp_folder.h"

namespace vessora::pf {
namespace {

struct ToolRun {
  int status;
  std::string output;
  std::string error;
};

// Each test gets a network namespace of its own, which goes with the test
// process: the machine's own filter is never touched. The tool's lock lies
// in /run, which gets a private one too, so no test leaves it on the machine.
class PfctlTool : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace";
    ASSERT_EQ(::unshare(CLONE_NEWNET | CLONE_NEWNS), 0);
    // This has to come before the tmpfs mount. Where mounts are shared, as is common on Linux, a
    // new mount namespace still passes its mounts on, and the empty /run would appear on the
    // machine itself.
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    ASSERT_EQ(::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755,size=1m"), 0);
  }

  ToolRun pfctl(const std::vector<std::string>& arguments) {
    std::ostringstream output, error;
    const int status = runPfctl(arguments, output, error);
    return {status, output.str(), error.str()};
  }

  std::string file(const std::string& name, const std::string& text) {
    const auto path = folder_ / name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the tool opens the path. A name used twice overwrites the earlier file.
    std::ofstream(path) << text;
    return path.string();
  }

  std::string ruleset() {
    Nftables nft;
    auto listing = nft.run("list ruleset");
    EXPECT_TRUE(listing);
    return listing ? *listing : "";
  }

  vessora::testing::TempFolder folder_;
};

// How a piece of work ended in a process of its own: its exit code (none
// when it was still running at the limit and was killed), the processor
// time it spent in its own code and how much its memory grew. Time in the
// kernel is left out: the copy-on-write faults after forking a sanitizer
// build are most of it, and a loaded machine stretches them many times over.
struct Bounded {
  std::optional<int> code;
  std::chrono::milliseconds took{};
  long grewKB = 0;
};

std::chrono::milliseconds userTime(const rusage& usage) {
  using std::chrono::microseconds;
  using std::chrono::seconds;
  return std::chrono::duration_cast<std::chrono::milliseconds>(
      seconds(usage.ru_utime.tv_sec) + microseconds(usage.ru_utime.tv_usec));
}

// Forks, runs the work in the child and polls for its end every 5 ms. The limit counts elapsed
// time from before the fork, while the time reported is processor time the child measured itself,
// so a slow machine may use up the limit without raising the reported time. The work's result
// becomes an exit code, of which only the low 8 bits survive.
Bounded runBounded(const std::function<int()>& work, std::chrono::seconds limit) {
  int report[2];
  if (::pipe(report) != 0) return {};
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    const int code = work();
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    // ru_maxrss is a high-water mark in kilobytes, so the difference shows only growth past the
    // earlier peak, not memory that was taken and given back below it.
    const long measured[2] = {after.ru_maxrss - before.ru_maxrss,
                              static_cast<long>((userTime(after) - userTime(before)).count())};
    // Two numbers fit easily in the pipe's buffer, so the child can finish before the parent
    // reads. It then leaves by _exit, which skips the exit handlers and destructors it inherited
    // from the test process.
    [[maybe_unused]] auto written = ::write(report[1], measured, sizeof measured);
    ::_exit(code);
  }
  ::close(report[1]);
  Bounded bounded;
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() - start > limit) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      ::close(report[0]);
      return bounded;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A child ended by a signal, for instance after a crash, leaves the code empty too, just like
  // one killed at the limit.
  if (WIFEXITED(status)) bounded.code = WEXITSTATUS(status);
  long measured[2] = {0, 0};
  // The parent closed its writing end after the fork, so if the child died without writing, this
  // read returns at once and both numbers stay 0 instead of the test hanging.
  [[maybe_unused]] auto read = ::read(report[0], measured, sizeof measured);
  bounded.grewKB = measured[0];
  bounded.took = std::chrono::milliseconds(measured[1]);
  ::close(report[0]);
  return bounded;
}

// What "-s rules" should print once the text is loaded. The parse result is used without a check,
// so the text must be valid rules.
std::string listingOf(const std::string& text) {
  std::string listing;
  for (const std::string& line : printRules(*parseRules(text))) listing += line + "\n";
  return listing;
}

TEST_F(PfctlTool, EnablesAndDisablesOnceEach) {
  EXPECT_EQ(pfctl({"-s", "info"}).output, "Status: Disabled\n");
  EXPECT_EQ(pfctl({"-e"}).status, 0);
  // The last digit of the seconds is left open, so the check holds for up to nine seconds after
  // enabling.
  EXPECT_TRUE(pfctl({"-s", "info"}).output.starts_with("Status: Enabled for 0 days 00:00:0"));
  const ToolRun again = pfctl({"-e"});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.error, "pfctl: pf already enabled\n");
  EXPECT_EQ(pfctl({"-d"}).status, 0);
  const ToolRun twice = pfctl({"-d"});
  EXPECT_EQ(twice.status, 1);
  EXPECT_EQ(twice.error, "pfctl: pf already disabled\n");
  EXPECT_EQ(pfctl({"-s", "info"}).output, "Status: Disabled\n");
}

TEST_F(PfctlTool, ATableWrittenBeforeTheStatusChainStillTellsItsStatus) {
  Nftables nft;
  auto written = nft.run("table inet vessora_pf {\n chain pf_state {\n counter comment \"status enabled 1 empty\"\n }\n}\n");
  ASSERT_TRUE(written) << written.error().description();
  // The status query and the enable command read the state by different paths, readStatus and
  // readState, and each must fall back to the full listing for this table. The length of time is
  // left out of the check because it depends on the clock.
  EXPECT_TRUE(pfctl({"-s", "info"}).output.starts_with("Status: Enabled for ")) << pfctl({"-s", "info"}).error;
  EXPECT_EQ(pfctl({"-e"}).error, "pfctl: pf already enabled\n");
}

TEST_F(PfctlTool, LoadsListsAndFlushesLeavingOtherTablesAlone) {
  Nftables nft;
  auto theirs = nft.run("table ip theirs {\n chain input { type filter hook input priority 0; policy accept; }\n}\n");
  ASSERT_TRUE(theirs) << theirs.error().description();
  const std::string before = ruleset();
  const std::string rules = pf::testing::activateRules("tun4", "203.0.113.7");

  ASSERT_EQ(pfctl({"-e"}).status, 0);
  const ToolRun load = pfctl({"-f", file("rules.conf", rules)});
  ASSERT_EQ(load.status, 0) << load.error;
  EXPECT_EQ(pfctl({"-s", "rules"}).output, listingOf(rules));
  // The other table hooks only input, so an output hook can only be the tool's own.
  EXPECT_NE(ruleset().find("hook output"), std::string::npos);

  // A listing loads back as it was: what the helper's save and restore do.
  const std::string saved = file("saved.conf", pfctl({"-s", "rules"}).output);
  ASSERT_EQ(pfctl({"-f", file("other.conf", "block all\n")}).status, 0);
  ASSERT_EQ(pfctl({"-f", saved}).status, 0);
  EXPECT_EQ(pfctl({"-s", "rules"}).output, listingOf(rules));

  ASSERT_EQ(pfctl({"-F", "all"}).status, 0);
  EXPECT_EQ(pfctl({"-s", "rules"}).output, "");
  EXPECT_TRUE(pfctl({"-s", "info"}).output.starts_with("Status: Enabled"));
  // Flushing while enabled must not open the machine: the output chain stays, with drop as its
  // policy.
  EXPECT_NE(ruleset().find("hook output priority filter; policy drop;"), std::string::npos);

  ASSERT_EQ(pfctl({"-d"}).status, 0);
  // The order matters here. The rules were flushed before disabling, so nothing is left to
  // remember and the whole listing must equal the one taken at the start; rules still loaded would
  // be kept in the kernel even while disabled.
  EXPECT_EQ(ruleset(), before);
}

TEST_F(PfctlTool, RulesLoadedWhileDisabledFilterOnlyOnceEnabled) {
  ASSERT_EQ(pfctl({"-f", file("rules.conf", "block all\n")}).status, 0);
  // No chain is hooked yet, so no packet is filtered, but the rules are already kept in the
  // kernel: the later "-e" gets no file and still puts them to work.
  EXPECT_EQ(ruleset().find("hook"), std::string::npos);
  ASSERT_EQ(pfctl({"-e"}).status, 0);
  EXPECT_NE(ruleset().find("hook input"), std::string::npos);
  EXPECT_EQ(pfctl({"-s", "rules"}).output, "set block-policy drop\nblock all\n");
}

// Connections a loaded rule set passed ride on as established; those from
// before a load (made through a tunnel that is gone, say) must match a rule
// of the new set again, so every load tags its connections anew.
TEST_F(PfctlTool, EachLoadTagsItsOwnConnections) {
  const auto mark = [this] {
    const std::string text = ruleset();
    const std::size_t at = text.find("ct state established,related ct mark ");
    // The searched text is 37 characters long, so looking for a space from 40 on starts inside the
    // mark's value and finds its end. The result is the searched text together with the value, or
    // empty when no such rule exists.
    return at == std::string::npos ? std::string() : text.substr(at, text.find(' ', at + 40) - at);
  };
  ASSERT_EQ(pfctl({"-e"}).status, 0);
  const std::string rules = file("rules.conf", "block all\n");
  ASSERT_EQ(pfctl({"-f", rules}).status, 0);
  const std::string first = mark();
  ASSERT_EQ(pfctl({"-f", rules}).status, 0);
  EXPECT_FALSE(first.empty());
  EXPECT_NE(mark(), first);
}

TEST_F(PfctlTool, RefusedFileOrCheckOnlyChangesNothing) {
  ASSERT_EQ(pfctl({"-e"}).status, 0);
  ASSERT_EQ(pfctl({"-f", file("good.conf", "block out all\n")}).status, 0);
  const std::string before = pfctl({"-s", "rules"}).output;
  // The first line is valid and the second is not, so a loader that applied rules as it read them
  // would show up as a changed listing.
  const std::string bad = file("bad.conf", "block all\npass to example.com\n");

  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  const Case refused[] = {
      {{"-f", bad}, "pfctl: " + bad + ":line 2: not an IPv4 address or network: \"example.com\"\n"},
      {{"-n", "-f", bad}, "pfctl: " + bad + ":line 2: not an IPv4 address or network: \"example.com\"\n"},
      {{"-f", (folder_ / "missing.conf").string()},
       "pfctl: cannot open the file " + (folder_ / "missing.conf").string() + ": No such file or directory\n"},
      {{}, "pfctl: no command given\n"},
      {{"-E"}, "pfctl: unsupported arguments\n"},
      {{"-s", "states"}, "pfctl: unsupported arguments\n"},
      {{"-F", "rules"}, "pfctl: unsupported arguments\n"},
      {{"-f"}, "pfctl: unsupported arguments\n"},
  };
  for (const Case& c : refused) {
    const ToolRun run = pfctl(c.arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.error, c.error);
  }
  const ToolRun check = pfctl({"-n", "-f", file("other.conf", "pass all\n")});
  EXPECT_EQ(check.status, 0) << check.error;
  EXPECT_EQ(pfctl({"-s", "rules"}).output, before);
}

// A caller that dies between enabling and loading must not leave the
// machine open: enabled with nothing loaded lets nothing but loopback out.
TEST_F(PfctlTool, EnabledWithoutRulesLetsNothingOut) {
  ASSERT_EQ(std::system("ip link add vsk0 type veth peer name vsk1 && ip addr add 198.51.100.1/24 dev vsk0 && ip link set vsk1 up && ip link set vsk0 up"),
            0);
  // Tells whether a datagram may leave. Nobody needs to hold the target address or answer: sendto
  // takes all 5 bytes when the filter lets them out, and fails when the output hook drops the
  // packet. The address is in the network given to vsk0 above, so a route to it exists.
  const auto send = [] {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(9);
    ::inet_pton(AF_INET, "198.51.100.2", &target.sin_addr);
    const bool sent = ::sendto(fd, "probe", 5, 0, reinterpret_cast<sockaddr*>(&target), sizeof target) == 5;
    ::close(fd);
    return sent;
  };
  ASSERT_TRUE(send()) << "the probe leaves while the filter is off";
  ASSERT_EQ(pfctl({"-e"}).status, 0);
  EXPECT_FALSE(send());
  ASSERT_EQ(pfctl({"-f", file("open.conf", "pass all\n")}).status, 0);
  EXPECT_TRUE(send());
  ASSERT_EQ(pfctl({"-F", "all"}).status, 0);
  EXPECT_FALSE(send()) << "flushed while enabled holds again";
  ASSERT_EQ(pfctl({"-d"}).status, 0);
  EXPECT_TRUE(send());
}

// Root reads these for any admitted caller: each is refused, quickly and
// without growing, with a message that says why.
TEST_F(PfctlTool, HostileRuleFilesAreRefusedWithinBounds) {
  // Each macro names the one before it twice: a is one x, b two, c four, and z would be 2 to the
  // 25th, or 33,554,432. The file itself is only a few hundred bytes, so the size limit can't
  // catch it and the parser's limit on expansion has to.
  std::string doubling = "a = \"x\"\n";
  for (char name = 'b'; name <= 'z'; ++name) {
    doubling += std::string(1, name) + " = \"$" + std::string(1, char(name - 1)) + " $" + std::string(1, char(name - 1)) + "\"\n";
  }
  doubling += "pass on $z\n";
  std::string longSkip = "set skip on {";
  // These names come to more than 900,000 bytes, so the file is refused while it is being read and
  // never reaches the parser.
  for (int i = 0; i < 130000; ++i) longSkip += " n" + std::to_string(i);
  longSkip += " }\n";
  std::string manySkips;
  // About 35,000 bytes in all, under the file limit, so that the limit on the number of skipped
  // interfaces is the one tested.
  for (int i = 0; i < 2000; ++i) manySkips += "set skip on s" + std::to_string(i) + "\n";
  std::string longList = "pass to {";
  for (int i = 0; i < 300; ++i) longList += " 10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250);
  longList += " }\n";

  struct Case {
    const char* name;
    std::string text;
    std::string refusal;
  };
  const Case cases[] = {
      {"doubling macros", doubling, "expands to more than"},
      {"130,000 skipped names", longSkip, "larger than 65536 bytes"},
      {"2,000 skip lines", manySkips, "more than 64 skipped interfaces"},
      {"300 addresses", longList, "list longer than 256"},
  };
  ASSERT_EQ(pfctl({"-e"}).status, 0);
  for (const Case& c : cases) {
    const std::string path = file("hostile.conf", c.text);
    // The check-only form takes no lock and leaves the filter alone, yet it reads and parses the
    // same file, so it must keep the same bounds.
    for (const bool checkOnly : {false, true}) {
      std::vector<std::string> arguments = checkOnly ? std::vector<std::string>{"-n", "-f", path}
                                                     : std::vector<std::string>{"-f", path};
      const Bounded run = runBounded(
          [&] {
            std::ostringstream output, error;
            const int status = runPfctl(arguments, output, error);
            // Exit code 0 means refused for the expected reason. A refusal with another message
            // counts as a failure, since a different limit would then have stopped the file.
            return status == 1 && error.str().find(c.refusal) != std::string::npos ? 0 : 2;
          },
          std::chrono::seconds(10));
      ASSERT_TRUE(run.code) << c.name << ": still running after 10 s";
      EXPECT_EQ(*run.code, 0) << c.name << ": not refused as expected";
      EXPECT_LT(run.took, std::chrono::seconds(3)) << c.name;
      EXPECT_LT(run.grewKB, 64 * 1024) << c.name;
    }
  }
  EXPECT_EQ(pfctl({"-s", "rules"}).output, "");
}

// A local user cannot take the tool's lock: it lies where only root makes
// files. Shown with the world-writable lock folder a user could use.
TEST_F(PfctlTool, ALockTakenByAnotherUserDoesNotStallIt) {
  const Bounded run = runBounded(
      [] {
        // Exit code 3 marks a failed setup and 2 a wrong answer from the tool, so the two can be
        // told apart in the test's report.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            (::mkdir("/run/lock", 01777) != 0 && errno != EEXIST) ||
            ::mount("tmpfs", "/run/lock", "tmpfs", 0, "mode=1777,size=64k") != 0) {
          return 3;
        }
        int held[2];
        if (::pipe(held) != 0) return 3;
        const pid_t user = ::fork();
        if (user == 0) {
          // The group goes first, because after setuid the process may no longer change it. The
          // parent-death signal is asked for afterwards, since a change of user clears it; it ends
          // the lock holder if the process that forked it is killed at the limit.
          if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
          ::prctl(PR_SET_PDEATHSIG, SIGKILL);
          const int fd = ::open("/run/lock/vessora-pfctl.lock", O_RDWR | O_CREAT, 0666);
          if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
          [[maybe_unused]] auto told = ::write(held[1], "x", 1);
          ::pause();
          ::_exit(0);
        }
        char told = 0;
        // Waits for the byte that says the lock is held; without it the tool might run before the
        // other user had taken anything.
        if (::read(held[0], &told, 1) != 1) return 3;
        std::ostringstream output, error;
        // The tool's own wait for a lock is 10 s as well. Had it met the user's lock, the run
        // would either be killed at the limit or end in a refusal, and both fail the test.
        const int status = runPfctl({"-s", "info"}, output, error);
        ::kill(user, SIGKILL);
        return status == 0 && output.str() == "Status: Disabled\n" ? 0 : 2;
      },
      std::chrono::seconds(10));
  ASSERT_TRUE(run.code) << "pfctl waited for the user's lock";
  EXPECT_EQ(*run.code, 0);
}

}  // namespace
}  // namespace vessora::pf
