#include "platform/system/helper_installer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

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

TEST(HelperInstallerTest, TheUnitRunsTheProgramHardenedAndWritesOnlyWhereTheHelpersMust) {
  struct Case {
    const char* socketRoot;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"/run/vessora",
       {"ExecStartPre=+/bin/mkdir -p -m 0711 \"/run/vessora\"\n",
        "ReadWritePaths=-/etc/resolv.conf \"-/run/vessora\" \"-/Library/PrivilegedHelperTools\" "
        "\"-/Library/LaunchDaemons\" \"-/etc/systemd/system\"\n"}},
      // Sockets elsewhere: the tools' runtime folder is still made and written.
      {"/run/other",
       {"ExecStartPre=+/bin/mkdir -p -m 0711 \"/run/vessora\" \"/run/other\"\n",
        "ReadWritePaths=-/etc/resolv.conf \"-/run/vessora\" \"-/run/other\" \"-/Library/PrivilegedHelperTools\" "
        "\"-/Library/LaunchDaemons\" \"-/etc/systemd/system\"\n"}},
  };
  for (const auto& c : cases) {
    HelperInstaller installer({.bundle = "/opt/VessoraVPN.app", .systemRoot = "/", .socketRoot = c.socketRoot},
                              std::make_shared<RecordingService>());
    const std::string unit = installer.systemdUnit(
        "io.vessora.main.hive", {"/Library/PrivilegedHelperTools/io.vessora.main.hive", "--settings", "/etc/x y.json"});
    std::vector<std::string> lines = {
        "ExecStart=\"/Library/PrivilegedHelperTools/io.vessora.main.hive\" \"--settings\" \"/etc/x y.json\"\n",
        "Type=notify\n", "NoNewPrivileges=yes\n", "ProtectSystem=strict\n", "ProtectHome=read-only\n",
        "PrivateTmp=yes\n", "PrivateDevices=yes\n", "BindPaths=-/dev/net/tun\n", "DeviceAllow=/dev/net/tun rw\n",
        "RestrictAddressFamilies=AF_UNIX AF_NETLINK AF_INET AF_INET6\n",
        "CapabilityBoundingSet=CAP_NET_ADMIN CAP_NET_BIND_SERVICE CAP_SETUID CAP_SETGID CAP_AUDIT_WRITE "
        "CAP_SYS_RESOURCE CAP_KILL CAP_CHOWN CAP_FOWNER CAP_DAC_READ_SEARCH CAP_SYS_PTRACE\n",
        "WantedBy=multi-user.target\n"};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    for (const auto& line : lines) EXPECT_NE(unit.find(line), std::string::npos) << line << " in\n" << unit;
    // Nothing of /etc or /run as a whole, and no capability to override
    // write permissions.
    for (const char* wide : {" -/etc ", " -/run ", "\"-/etc\"", "\"-/run\"", "CAP_DAC_OVERRIDE", "CAP_NET_RAW"}) {
      EXPECT_EQ(unit.find(wide), std::string::npos) << wide << " in\n" << unit;
    }
  }
}

}  // namespace
}  // namespace vessora::system
