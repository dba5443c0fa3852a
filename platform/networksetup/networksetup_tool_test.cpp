/*
 * Runs the network-service commands through runNetworksetup and checks the exit status, the
 * printed text and the state left behind. The base fixture provides a throwaway resolver file and
 * two services without a resolvectl, so pins land in that file. The derived fixture adds a
 * scripted resolvectl; there the recorded calls matter and the file must stay untouched. The two
 * tests that need mounts fork a child, which reports through its exit code because its assertions
 * would not reach the parent. Those two need root and are skipped without it.
 */
#include "platform/networksetup/networksetup_tool.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "testing/temp_folder.h"
#include "testing/tools/tool_box.h"

namespace vessora::netsetup {
namespace {

using vessora::testing::ToolBox;

struct ToolRun {
  int status;
  std::string output;
  std::string error;
};

class Networksetup : public ::testing::Test {
 protected:
  void SetUp() override {
    // The unnamed stream closes at the end of this statement, so the text is in the file before a
    // command reads it.
    std::ofstream(folder_ / "resolv.conf") << kOriginal;
    // The resolvectl member is left out and stays empty, which sends pins to the file. Commands
    // take a service by its first name here; the last entry is the device.
    system_ = {{{"Ethernet", "Ethernet", "eth0"}, {"Wi-Fi", "Wi-Fi", "wlan0"}}, folder_ / "resolv.conf"};
  }

  ToolRun run(const std::vector<std::string>& arguments) {
    std::ostringstream output, error;
    const int status = runNetworksetup(arguments, system_, output, error);
    return {status, output.str(), error.str()};
  }

  // Opens the file anew on each call: a write may replace it by rename, and a stream kept open
  // would go on showing the old one.
  std::string file() {
    std::ifstream in(system_.resolverFile);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Holds one setting that must outlast a pin and one name server that must give way to it.
  static constexpr const char* kOriginal = "search lan\nnameserver 10.0.0.1\n";
  vessora::testing::TempFolder folder_;
  ServiceSystem system_;
};

// What the kill switch does: read, pin both services, restore both.
TEST_F(Networksetup, PinsAndRestoresTheWayTheKillSwitchAsks) {
  EXPECT_EQ(run({"-getdnsservers", "Ethernet"}).output, "There aren't any DNS Servers set on Ethernet.\n");
  ASSERT_EQ(run({"-setdnsservers", "Ethernet", "198.18.0.1", "198.18.0.2"}).status, 0);
  ASSERT_EQ(run({"-setdnsservers", "Wi-Fi", "198.18.0.1", "198.18.0.2"}).status, 0);
  EXPECT_EQ(run({"-getdnsservers", "Ethernet"}).output, "198.18.0.1\n198.18.0.2\n");
  // Both services name the same two servers, so each server gets one line, and the search line
  // still follows.
  EXPECT_NE(file().find("nameserver 198.18.0.1\nnameserver 198.18.0.2\nsearch lan\n"), std::string::npos);
  // The old server remains in the file as a saved comment, where a colon stands before it; the
  // leading newline makes the search match an active line only.
  EXPECT_EQ(file().find("\nnameserver 10.0.0.1"), std::string::npos);

  ASSERT_EQ(run({"-setdnsservers", "Ethernet", "Empty"}).status, 0);
  EXPECT_EQ(run({"-getdnsservers", "Ethernet"}).output, "There aren't any DNS Servers set on Ethernet.\n");
  // Wi-Fi is still pinned, so the file keeps its pinned form until that service is cleared too.
  EXPECT_NE(file().find("nameserver 198.18.0.1"), std::string::npos);
  // The keyword is accepted in lower case as well.
  ASSERT_EQ(run({"-setdnsservers", "Wi-Fi", "empty"}).status, 0);
  EXPECT_EQ(file(), kOriginal);
}

// Writing renames a new file over the old one. The link is resolved first, so the rename lands on
// real.conf; on the link's own path it would put a plain file in the link's place.
TEST_F(Networksetup, WritesThroughALinkAndKeepsIt) {
  std::filesystem::rename(system_.resolverFile, folder_ / "real.conf");
  std::filesystem::create_symlink(folder_ / "real.conf", system_.resolverFile);
  ASSERT_EQ(run({"-setdnsservers", "Ethernet", "198.18.0.1"}).status, 0);
  ASSERT_EQ(run({"-setdnsservers", "Ethernet", "Empty"}).status, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(system_.resolverFile));
  EXPECT_EQ(file(), kOriginal);
}

TEST_F(Networksetup, RefusesBadRequestsWithOneLineAndNoChange) {
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  const Case cases[] = {
      {{"-setdnsservers", "Bluetooth", "198.18.0.1"}, "networksetup: Bluetooth is not a recognized network service.\n"},
      {{"-getdnsservers", "Bluetooth"}, "networksetup: Bluetooth is not a recognized network service.\n"},
      {{"-setdnsservers", "Ethernet"}, "networksetup: no DNS servers given for Ethernet\n"},
      {{"-setdnsservers", "Ethernet", "198.18.0.1", "dns.example"}, "networksetup: not an IP address: dns.example\n"},
      {{"-setdnsservers", "Ethernet", "198.18.0.1", "Empty"}, "networksetup: not an IP address: Empty\n"},
      {{"-setv6off", "Ethernet"}, "networksetup: unsupported arguments\n"},
      {{}, "networksetup: unsupported arguments\n"},
  };
  for (const Case& c : cases) {
    const ToolRun result = run(c.arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.error, c.error);
  }
  EXPECT_EQ(file(), kOriginal);

  // The folder does not exist, so the file cannot be opened. Only the start of the message is
  // compared, as the path and the system's error text follow it.
  system_.resolverFile = folder_ / "missing" / "resolv.conf";
  const ToolRun unreadable = run({"-setdnsservers", "Ethernet", "198.18.0.1"});
  EXPECT_EQ(unreadable.status, 1);
  EXPECT_TRUE(unreadable.error.starts_with("networksetup: cannot read ")) << unreadable.error;
}

// Without resolved the resolver file is where servers go.
TEST_F(Networksetup, WithoutResolvedOnlyTheFileChanges) {
  ASSERT_EQ(run({"-setdnsservers", "Ethernet", "198.18.0.1"}).status, 0);
  EXPECT_EQ(run({"-getdnsservers", "Ethernet"}).output, "198.18.0.1\n");
  EXPECT_NE(file().find("nameserver 198.18.0.1\n"), std::string::npos);
}

class NetworksetupOnResolved : public Networksetup {
 protected:
  void SetUp() override {
    // Must come first: it assigns system_ as a whole, which would drop the service and the path
    // added below.
    Networksetup::SetUp();
    // Shares its hardware port with the first service but not its name or device, so the link has
    // to be found by service name.
    system_.services.push_back({"Ethernet 2", "Ethernet", "enp3s0"});
    system_.resolvectl = tools_.path("resolvectl");
  }

  // The recorded arguments come without the program name, whereas the script rules begin with it.
  std::vector<std::vector<std::string>> calls() const {
    std::vector<std::vector<std::string>> calls;
    for (const auto& call : tools_.calls()) calls.push_back(call.arguments);
    return calls;
  }

  vessora::testing::ToolBox tools_{folder_ / "tools", {"resolvectl"}};
};

// Pinning takes three calls in this order: read the present servers so they can be put back, set
// the new ones, then set the routing domain "~.", which directs lookups of all names to this link.
// Clearing is a single revert, which undoes both settings.
TEST_F(NetworksetupOnResolved, DrivesTheServicesLinkAndLeavesTheFileAlone) {
  tools_.script({{{"resolvectl", "dns", "eth0"}, "Link 2 (eth0): 10.0.0.1\n", "", 0},
                 {{"resolvectl", "dns", "enp3s0"}, "Link 3 (enp3s0):\n", "", 0}});
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::vector<std::string>> calls;
    std::string output;
  };
  const Case cases[] = {
      {{"-setdnsservers", "Ethernet", "198.18.0.1", "2001:db8::1"},
       {{"dns", "eth0"}, {"dns", "eth0", "198.18.0.1", "2001:db8::1"}, {"domain", "eth0", "~."}},
       ""},
      {{"-setdnsservers", "Ethernet 2", "198.18.0.1"},
       {{"dns", "enp3s0"}, {"dns", "enp3s0", "198.18.0.1"}, {"domain", "enp3s0", "~."}},
       ""},
      {{"-setdnsservers", "Ethernet", "Empty"}, {{"revert", "eth0"}}, ""},
      {{"-setdnsservers", "Ethernet 2", "empty"}, {{"revert", "enp3s0"}}, ""},
      {{"-getdnsservers", "Ethernet"}, {{"dns", "eth0"}}, "10.0.0.1\n"},
      {{"-getdnsservers", "Ethernet 2"}, {{"dns", "enp3s0"}}, "There aren't any DNS Servers set on Ethernet 2.\n"},
  };
  for (const Case& c : cases) {
    // Without this, a case would be compared with the calls of the cases before it too.
    tools_.clearCalls();
    const ToolRun result = run(c.arguments);
    EXPECT_EQ(result.status, 0) << c.arguments[1];
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(calls(), c.calls) << c.arguments[1];
  }
  EXPECT_EQ(file(), kOriginal);
}

TEST_F(NetworksetupOnResolved, GetPrintsTheAddressesOneALine) {
  tools_.script(
      {{{"resolvectl", "dns", "wlan0"},
        "Link 4 (wlan0): 1.1.1.1#one.one.one.one 8.8.8.8 2001:4860:4860::8888\n",
        "",
        0}});
  EXPECT_EQ(run({"-getdnsservers", "Wi-Fi"}).output, "1.1.1.1\n8.8.8.8\n2001:4860:4860::8888\n");
}

// A failing step ends the command with one line and leaves the link as it
// was: the servers go back when the routing domain cannot be set.
TEST_F(NetworksetupOnResolved, AFailingResolvectlRefusesAndLeavesNoHalfChange) {
  struct Case {
    std::vector<std::string> arguments;
    // A rule may give just the leading arguments: the one for domain also has to answer "domain
    // eth0 ~.". The longer dns rule stands before the shorter one, which would fit the same call.
    std::vector<ToolBox::Rule> script;
    std::string error;
    std::vector<std::vector<std::string>> calls;
  };
  const Case cases[] = {
      {{"-setdnsservers", "Ethernet", "198.18.0.1"},
       {{{"resolvectl", "dns", "eth0", "198.18.0.1"}, "", "Failed to set DNS configuration: Access denied\n", 1},
        {{"resolvectl", "dns", "eth0"}, "Link 2 (eth0): 10.0.0.1\n", "", 0}},
       "networksetup: resolvectl dns eth0 failed: Failed to set DNS configuration: Access denied\n",
       {{"dns", "eth0"}, {"dns", "eth0", "198.18.0.1"}}},
      {{"-setdnsservers", "Ethernet", "198.18.0.1"},
       {{{"resolvectl", "dns", "eth0"}, "Link 2 (eth0): 10.0.0.1 10.0.0.2\n", "", 0},
        {{"resolvectl", "domain"}, "", "Failed to set domain configuration: Access denied\nsecond line\n", 1}},
       "networksetup: resolvectl domain eth0 failed: Failed to set domain configuration: Access denied\n",
       {{"dns", "eth0"},
        {"dns", "eth0", "198.18.0.1"},
        {"domain", "eth0", "~."},
        {"dns", "eth0", "10.0.0.1", "10.0.0.2"}}},
      {{"-setdnsservers", "Ethernet", "198.18.0.1"},
       {{{"resolvectl", "dns", "eth0"}, "Link 2 (eth0):\n", "", 0}, {{"resolvectl", "domain"}, "", "", 1}},
       "networksetup: resolvectl domain eth0 failed: exit status 1\n",
       {{"dns", "eth0"}, {"dns", "eth0", "198.18.0.1"}, {"domain", "eth0", "~."}, {"dns", "eth0", ""}}},
      {{"-setdnsservers", "Ethernet", "198.18.0.1"},
       {{{"resolvectl", "dns", "eth0"}, "", "Failed to resolve interface \"eth0\": No such device\n", 1}},
       "networksetup: resolvectl dns eth0 failed: Failed to resolve interface \"eth0\": No such device\n",
       {{"dns", "eth0"}}},
      {{"-setdnsservers", "Ethernet", "Empty"},
       {{{"resolvectl", "revert"}, "", "Failed to revert interface configuration: Access denied\n", 1}},
       "networksetup: resolvectl revert eth0 failed: Failed to revert interface configuration: Access denied\n",
       {{"revert", "eth0"}}},
      {{"-getdnsservers", "Ethernet"},
       {{{"resolvectl", "dns"}, "", "Failed to get global data: Connection refused\n", 1}},
       "networksetup: resolvectl dns eth0 failed: Failed to get global data: Connection refused\n",
       {{"dns", "eth0"}}},
  };
  for (const Case& c : cases) {
    tools_.script(c.script);
    tools_.clearCalls();
    const ToolRun result = run(c.arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(calls(), c.calls) << c.error;
  }
  EXPECT_EQ(file(), kOriginal);
}

// The service name and the whole address list are checked before the first call; the good address
// ahead of dns.example must not reach the link.
TEST_F(NetworksetupOnResolved, RefusesBadInputBeforeAskingResolvectl) {
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"-setdnsservers", "Bluetooth", "198.18.0.1"},
           {"-getdnsservers", "Bluetooth"},
           {"-setdnsservers", "Ethernet", "198.18.0.1", "dns.example"},
           {"-setdnsservers", "Ethernet"}}) {
    EXPECT_EQ(run(arguments).status, 1);
  }
  EXPECT_TRUE(tools_.calls().empty());
}

TEST_F(Networksetup, ListsTheServiceOrder) {
  const ToolRun listing = run({"-listnetworkserviceorder"});
  EXPECT_EQ(listing.status, 0);
  // Numbers start at one and follow the order of the services, so Wi-Fi, the second entry, is (2).
  EXPECT_NE(listing.output.find("(2) Wi-Fi\n(Hardware Port: Wi-Fi, Device: wlan0)\n"), std::string::npos);
}

// A full disk refuses the pin and leaves the user's file as it was, so the
// restore afterwards gives back every byte. Shown on a small file system of
// its own in a private mount namespace, in a process of its own.
TEST_F(Networksetup, AFullDiskNeverCutsTheUsersResolverFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace";
  // The child keeps the new namespace and its mounts away from the test process. It leaves by
  // _exit, which runs no destructors, so folder_ is not removed while the parent still owns it.
  const pid_t child = ::fork();
  if (child == 0) {
    const auto disk = folder_ / "disk";
    std::filesystem::create_directory(disk);
    // A new namespace can still share mount events with the old one, so the tree is made private
    // before mounting. The 64 inodes leave room to create a temporary file; it is the writing that
    // runs out of space.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=16k,nr_inodes=64") != 0) {
      ::_exit(3);
    }
    const std::string original = "# written by the user\nsearch lan\nnameserver 10.0.0.1\noptions timeout:1\n";
    std::ofstream(disk / "resolv.conf") << original;
    {
      // Fill what is left.
      std::ofstream filler(disk / "filler");
      const std::string block(512, 'x');
      // Flushing each block makes the disk's refusal show at once and ends the loop. With 4 KiB
      // pages the 16k are four pages: resolv.conf takes one and the filler the other three.
      while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
      }
    }
    ServiceSystem full{system_.services, disk / "resolv.conf"};
    std::ostringstream output, error;
    const int pinned = runNetworksetup({"-setdnsservers", "Ethernet", "198.18.0.1", "198.18.0.2"}, full, output, error);
    const auto read = [&] {
      std::ifstream in(disk / "resolv.conf");
      std::ostringstream text;
      text << in.rdbuf();
      return text.str();
    };
    if (pinned == 0) ::_exit(4);          // a full disk cannot have taken the pin
    if (read() != original) ::_exit(5);  // the user's file was cut
    // With room again the same kind of request must work, so the failed attempt may not leave
    // anything behind that blocks it.
    std::filesystem::remove(disk / "filler");
    if (runNetworksetup({"-setdnsservers", "Ethernet", "198.18.0.1"}, full, output, error) != 0) ::_exit(6);
    if (runNetworksetup({"-setdnsservers", "Ethernet", "Empty"}, full, output, error) != 0) ::_exit(7);
    ::_exit(read() == original ? 0 : 8);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit code, so that is ruled out before the code is read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: no private file system, 4: pinned on a full disk, 5: file cut, "
                                       "6/7: no pin or restore once there was room, 8: not given back exactly";
}

// A hardened service sees its resolver file as the one writable spot in a
// read-only /etc: no file can be made beside it, yet pin and restore work.
TEST_F(Networksetup, AWritableFileInAReadOnlyFolderIsPinnedAndRestored) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace";
  const pid_t child = ::fork();
  if (child == 0) {
    const auto etc = folder_ / "etc";
    std::filesystem::create_directory(etc);
    const auto file = etc / "resolv.conf";
    const std::string original = "# written by the user\nnameserver 10.0.0.1\n";
    std::ofstream(file) << original;
    // The order matters: the file is bound onto itself first, and the recursive bind of the folder
    // carries that mount along. The last call then makes only the folder's mount read-only, and
    // the file's own mount stays writable.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(file.c_str(), file.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(etc.c_str(), etc.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
        ::mount(nullptr, etc.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
      ::_exit(3);
    }
    // Root passes permission checks but not a read-only mount. A folder still writable would let
    // the test pass without the case it is for.
    if (std::ofstream(etc / "other")) ::_exit(3);  // the folder must be read-only
    ServiceSystem hardened{system_.services, file};
    std::ostringstream output, error;
    const auto read = [&] {
      std::ifstream in(file);
      std::ostringstream text;
      text << in.rdbuf();
      return text.str();
    };
    // Creating a temporary file in the folder fails with EROFS, so the write goes straight to
    // rewriting the file in place.
    if (runNetworksetup({"-setdnsservers", "Ethernet", "198.18.0.1"}, hardened, output, error) != 0) ::_exit(4);
    if (read().find("nameserver 198.18.0.1") == std::string::npos) ::_exit(5);
    // The pinned text carries the original inside it and is longer, so the rewrite must also cut
    // the file to length, or a tail of the pinned text would remain.
    if (runNetworksetup({"-setdnsservers", "Ethernet", "Empty"}, hardened, output, error) != 0) ::_exit(6);
    ::_exit(read() == original ? 0 : 7);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: no read-only folder, 4: not pinned, 5: pin not in the file, "
                                       "6: not restored, 7: not given back exactly";
}

}  // namespace
}  // namespace vessora::netsetup
