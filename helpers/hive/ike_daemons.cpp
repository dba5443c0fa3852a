#include "helpers/hive/ike_daemons.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <iterator>

#include "helpers/hive/ike_daemon.h"

namespace vessora::hive {
namespace {

constexpr char kIKEDaemonNotePrefix[] = "daemon-";
// The daemon tells its server goodbye before it ends.
constexpr auto kDaemonLeftoverGrace = std::chrono::seconds(3);

std::optional<pid_t> daemonProcessId(const std::string& name) {
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (error != std::errc() || end != name.data() + name.size() || pid <= 0) return std::nullopt;
  return pid;
}

}  // namespace

std::vector<ProcessStart> daemonsConfiguredIn(const std::filesystem::path& folder) {
  const std::string wanted = std::string(kIKEDaemonConfigurationVariable) + "=" + folder.string() + "/";
  std::vector<ProcessStart> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const auto pid = daemonProcessId(entry.path().filename().string());
    if (!pid || *pid == ::getpid()) continue;
    // Only a process of the hive's own user can be one of its daemons: the
    // environment of anyone else's names nothing the hive may end.
    struct stat info{};
    if (::stat(entry.path().c_str(), &info) != 0 || info.st_uid != ::geteuid()) continue;
    std::ifstream stream(entry.path() / "environ", std::ios::binary);
    const std::string environment((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    for (std::size_t start = 0; start < environment.size();) {
      const auto end = std::min(environment.find('\0', start), environment.size());
      if (environment.compare(start, wanted.size(), wanted) == 0 && end - start > wanted.size()) {
        if (const auto started = processStartTime(*pid)) found.push_back({*pid, *started});
        break;
      }
      start = end + 1;
    }
  }
  return found;
}

IKEDaemons::IKEDaemons(Options options)
    : options_(std::move(options)), slot_(std::make_shared<IKEDaemonSlot>()) {}

void IKEDaemons::stopLeftovers() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(options_.folder, error)) {
    if (!entry.path().filename().string().starts_with(kIKEDaemonNotePrefix)) continue;
    if (const auto stopped = OpenVPNRecord(entry.path()).stopLeftover(kDaemonLeftoverGrace); stopped && options_.log) {
      options_.log("stopped the IKE daemon (process " + std::to_string(stopped->pid) + ") a previous hive left running");
    }
  }
  for (const auto& process : daemonsConfiguredIn(options_.folder)) {
    if (stopProcess(process, kDaemonLeftoverGrace) && options_.log) {
      options_.log("stopped an IKE daemon (process " + std::to_string(process.pid) +
                   ") a previous hive left running unnoted");
    }
  }
  // A killed hive's daemons end without their configurations and control
  // sockets going with them: nothing would ever remove them.
  std::filesystem::remove_all(options_.folder, error);
}

std::shared_ptr<IKEDaemon> IKEDaemons::make() {
  const auto number = std::to_string(++made_);
  return std::make_shared<IKEDaemon>(IKEDaemon::Options{
      options_.program, options_.folder / number,
      std::make_shared<OpenVPNRecord>(options_.folder / (kIKEDaemonNotePrefix + number)), slot_, options_.log});
}

}  // namespace vessora::hive
