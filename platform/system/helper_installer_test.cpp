#include "platform/system/helper_installer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "platform/system/helper_service.h"
#include "testing/temp_folder.h"
#include "testing/tools/tool_box.h"

namespace vessora::system {
namespace {

namespace fs = std::filesystem;

class RecordingService final : public HelperService {
 public:
  std::string kind() const override { return "recording"; }
  Result<Void> start(const Job& job) override {
    started.push_back(job.label);
    return Void{};
  }
  void stop(const std::string& label) override { stopped.push_back(label); }
  std::vector<std::string> started, stopped;
};

// Installing real helpers is shown with the built programs in the
// integration tests; here, what is refused before anything is written.
TEST(HelperInstallerTest, RefusesANameThatIsNotOneFileOrAProgramThatIsNotTheHelper) {
  if (::geteuid() != 0) GTEST_SKIP() << "installing needs root";
  vessora::testing::TempFolder folder;
  const auto services = folder / "VessoraVPN.app/Contents/Library/LaunchServices";
  // A program without the helper's embedded list, under the helper's name.
  vessora::testing::ToolBox impostor(services, {"io.vessora.main.hive"}, vessora::testing::ToolBox::Install::copy);
  auto service = std::make_shared<RecordingService>();
  HelperInstaller installer({.bundle = folder / "VessoraVPN.app", .systemRoot = folder / "root",
                             .socketRoot = folder / "run"},
                            service);
  for (const char* label : {"io.vessora.main.hive", "io.vessora.main.missing", "../io.vessora.main.hive", ".hidden"}) {
    SCOPED_TRACE(label);
    auto installed = installer.install(label);
    ASSERT_TRUE(installed.isFailure());
    EXPECT_TRUE(installed.error().is<HelperInstallError>());
  }
  EXPECT_FALSE(fs::exists(folder / "root"));
  EXPECT_FALSE(fs::exists(folder / "run"));
  EXPECT_TRUE(service->started.empty());
}

// The words of a unit's `key` line.
std::istringstream wordsOf(const std::string& unit, const std::string& key) {
  const auto at = unit.find("\n" + key + "=");
  if (at == std::string::npos) return std::istringstream();
  const auto start = at + key.size() + 2;
  return std::istringstream(unit.substr(start, unit.find('\n', start) - start));
}

// The folders a unit's ReadWritePaths= names, unquoted, without the "-"
// that makes a missing one no error.

std::set<std::string> writablePaths(const std::string& unit) {
  auto words = wordsOf(unit, "ReadWritePaths");
  std::set<std::string> paths;
  for (std::string word; words >> word;) {
    if (word.front() == '"') word = word.substr(1, word.size() - 2);
    paths.insert(word.front() == '-' ? word.substr(1) : word);
  }
  return paths;
}

std::set<std::string> capabilities(const std::string& unit) {
  auto words = wordsOf(unit, "CapabilityBoundingSet");
  return {std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
}

TEST(HelperInstallerTest, EachHelpersUnitRunsItHardenedFromTheRootFolderAndWritesOnlyWhereThatHelperMust) {
  struct Case {
    const char* label;
    const char* socketRoot;
    std::set<std::string> writable;
    std::set<std::string> capabilities;
  };
  const std::set<std::string> hiveGrants = {"CAP_NET_ADMIN", "CAP_NET_BIND_SERVICE", "CAP_SETUID", "CAP_SETGID",
                                            "CAP_AUDIT_WRITE", "CAP_SYS_RESOURCE", "CAP_KILL", "CAP_CHOWN",
                                            "CAP_FOWNER", "CAP_SYS_PTRACE"};
  const std::set<std::string> uninstallerGrants = {"CAP_SETUID", "CAP_SETGID", "CAP_AUDIT_WRITE", "CAP_SYS_RESOURCE",
                                                   "CAP_CHOWN", "CAP_FOWNER", "CAP_SYS_PTRACE"};
  const Case cases[] = {
      // The hive: its resolver file and runtime folders, never a folder
      // programs or units are installed in.
      {"io.vessora.main.hive", "/run/vessora", {"/etc/resolv.conf", "/run/vessora"}, hiveGrants},
      {"io.vessora.main.hive", "/run/other", {"/etc/resolv.conf", "/run/vessora", "/run/other"}, hiveGrants},
      // The uninstaller: its sockets, and where it removes the hive's files.
      {"io.vessora.main.uninstaller", "/run/vessora",
       {"/run/vessora", "/Library/PrivilegedHelperTools", "/Library/LaunchDaemons", "/etc/systemd/system"},
       uninstallerGrants},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " " + c.socketRoot);
    HelperInstaller installer({.bundle = "/opt/VessoraVPN.app", .systemRoot = "/", .socketRoot = c.socketRoot},
                              std::make_shared<RecordingService>());
    const std::string program = std::string("/Library/PrivilegedHelperTools/") + c.label;
    const std::string unit = installer.systemdUnit(c.label, {program, "--settings", "/etc/x y.json"});
    for (const std::string& line :
         {"ExecStart=\"" + program + "\" \"--settings\" \"/etc/x y.json\"\n", std::string("WorkingDirectory=/\n"),
          std::string("Type=notify\n"), std::string("NoNewPrivileges=yes\n"), std::string("ProtectSystem=strict\n"),
          std::string("ProtectHome=read-only\n"), std::string("PrivateTmp=yes\n"), std::string("PrivateDevices=yes\n"),
          std::string("WantedBy=multi-user.target\n")}) {
      EXPECT_NE(unit.find(line), std::string::npos) << line << " in\n" << unit;
    }
    // Everything else is read-only under ProtectSystem=strict: what is
    // named here is all the helper may write.
    EXPECT_EQ(writablePaths(unit), c.writable) << unit;
    EXPECT_EQ(capabilities(unit), c.capabilities) << unit;
    // Only the hive reaches the tunnel device and the network.
    const bool hive = c.writable.count("/etc/resolv.conf") > 0;
    EXPECT_EQ(unit.find("DeviceAllow=/dev/net/tun rw\n") != std::string::npos, hive) << unit;
    EXPECT_EQ(unit.find("RestrictAddressFamilies=AF_UNIX AF_NETLINK AF_INET AF_INET6\n") != std::string::npos, hive);
  }
}

}  // namespace
}  // namespace vessora::system
