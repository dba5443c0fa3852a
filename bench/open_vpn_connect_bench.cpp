// What our own code adds to an OpenVPN connect, measured in the namespace
// rig against the real hive: from connect() to the OpenVPN process being
// spawned, and from OpenVPN's "Initialization Sequence Completed" reaching
// the application to the service's connected state. OpenVPN's own
// start-to-ready time of the same runs stands beside them, and so does the
// hive's own pre-start killall, which the first figure includes. Needs root.
//   sudo build/release/bench/open_vpn_connect_bench [runs]
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>

#include "foundation/support/scratch_files.h"
#include "platform/dispatch/main_run_loop.h"
#include "platform/system/command_runner.h"
#include "testing/integration/open_vpn_rig.h"
#include "testing/temp_folder.h"
#include "testing/tools/spawned_program.h"
#include "vpn/engine/open_vpn_service.h"
#include "vpn/helper_link/vessora_hive_client.h"

namespace {

using namespace vessora;
using Clock = std::chrono::system_clock;

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Stamps the arrival of OpenVPN's ready line before the service sees it.
class StampingConsole final : public XPCConsoleClient {
 public:
  explicit StampingConsole(std::shared_ptr<OpenVPNService> service) : service_(std::move(service)) {}
  void console(const std::string& text) override {
    if (text.find("Initialization Sequence Completed") != std::string::npos) readyLine = Clock::now();
    service_->console(text);
  }
  void openVPNEnded(int status) override { service_->openVPNEnded(status); }
  std::atomic<Clock::time_point> readyLine{};

 private:
  std::shared_ptr<OpenVPNService> service_;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  if (const auto reason = testing::OpenVPNRig::unavailableReason(); !reason.empty()) {
    std::cerr << "cannot run: " << reason << "\n";
    return 1;
  }
  testing::TempFolder folder;
  testing::ScopedEnvironment caches("XDG_CACHE_HOME", (folder / "caches").string());
  testing::OpenVPNRig rig(folder / "rig");
  if (!rig.ready()) {
    std::cerr << "the OpenVPN servers did not come up\n";
    return 1;
  }
  // The hive's sudo, with the moment of the spawn written down first.
  const auto stamp = folder / "spawned";
  const auto sudo = folder / "stamping-sudo";
  std::ofstream(sudo) << "#!/bin/sh\ndate +%s%N > " << stamp.string() << "\nexec " << rig.clientSudo().string()
                      << " \"$@\"\n";
  ::chmod(sudo.c_str(), 0700);
  const nlohmann::json settings = {
      {"socketRoot", (folder / "run").string()},
      {"application", std::filesystem::canonical("/proc/self/exe").string()},
      {"openvpn", "/usr/sbin/openvpn"},
      {"rulesFolders", {uniqueCachesFileURL()->parent_path().string()}},
      {"copyFolder", folder.path().string()},
      {"tools", {{"sudo", sudo.string()}, {"killall", rig.clientKillall().string()}}}};
  std::ofstream(folder / "hive.json") << settings.dump();
  testing::SpawnedProgram hive(VESSORA_HIVE_PROGRAM, {"--settings", (folder / "hive.json").string()});
  if (!hive.awaitLine("io.vessora.main.hive ready")) return 1;

  auto client = VessoraHiveClient::make({.socketRoot = folder / "run", .shortVersion = "2.1.2", .bundleVersion = "426689335"});
  const auto wait = [](const std::function<bool()>& done) {
    return dispatch::MainRunLoop::runUntil(done, std::chrono::seconds(20));
  };
  if (!wait([&] {
        if (client->state() == XPCClientState::connected) return true;
        if (client->state() != XPCClientState::initializing) client->checkVersion();
        return false;
      })) {
    return 1;
  }
  auto service = OpenVPNService::make(client, nullptr, {},
                                      OpenVPNConfigHelper(OpenVPNSettings{"/usr/sbin/openvpn", rig.caCertificate()}));
  auto console = std::make_shared<StampingConsole>(service);
  client->setConsoleClient(console);
  Clock::time_point connectedAt;
  service->stateEmitter().subscribe([&](const VPNServiceState& change) {
    if (change.state.is(VPNConnectionState::Case::connected)) connectedAt = Clock::now();
    return true;
  });
  const VPNConfiguration configuration{VPNConfiguration::OVPN{
      {testing::OpenVPNRig::kUser, testing::OpenVPNRig::kPassword, "Lab", testing::OpenVPNRig::kServerAddress,
       testing::OpenVPNRig::kServerAddress},
      1194,
      "UDP"}};

  std::vector<double> toSpawn, toConnected, openVPNReady, killall;
  for (int run = 0; run < runs; ++run) {
    // The hive stops any OpenVPN before it starts one, through its sudo and
    // killall: here the rig's namespace stand-ins, timed on their own.
    const auto before = Clock::now();
    system::runCommand(sudo.string(), {rig.clientKillall().string(), "openvpn"});
    killall.push_back(milliseconds(Clock::now() - before));

    const auto started = Clock::now();
    service->connect(configuration);
    if (!wait([&] { return service->state() == VPNConnectionState::connected(); })) {
      std::cerr << "run " << run << " ended in " << service->state().description() << "\n";
      return 1;
    }
    long long spawnedNs = 0;
    std::ifstream(stamp) >> spawnedNs;
    const Clock::time_point spawned{std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(spawnedNs))};
    toSpawn.push_back(milliseconds(spawned - started));
    toConnected.push_back(milliseconds(connectedAt - console->readyLine.load()));
    openVPNReady.push_back(milliseconds(console->readyLine.load() - spawned));
    service->disconnect();
    if (!wait([&] { return service->state() == VPNConnectionState::disconnected(); })) return 1;
  }
  std::printf("runs: %d (medians)\n", runs);
  std::printf("connect() -> OpenVPN spawned:                       %8.2f ms (goal < 50)\n", median(toSpawn));
  std::printf("  of which the hive's sudo killall (rig stand-ins): %8.2f ms\n", median(killall));
  std::printf("ready line at the app -> connected state:          %8.2f ms (goal < 10)\n", median(toConnected));
  std::printf("OpenVPN's own start -> ready line (baseline):      %8.2f ms\n", median(openVPNReady));
  return 0;
}
