#include "helpers/hive/intercomm_open_vpn.h"

#include <atomic>

#include "helpers/hive/hive_intercomm_console.h"
#include "helpers/hive/input_checks.h"
#include "intercomm/intercomm_services.h"
#include "intercomm/open_vpn_config_check.h"
#include "platform/system/command_runner.h"

namespace vessora {

namespace {
// Codes of this daemon beyond the shared table: the program named is not
// one root may run, the program could not be started, and a file named is
// not one the hive hands to OpenVPN.
constexpr std::int64_t kProgramRefused = 2002;
constexpr std::int64_t kCannotStart = 2003;
constexpr std::int64_t kFileRefused = 2004;

constexpr std::size_t kMaxConfigSize = 64 * 1024;
constexpr std::size_t kMaxCredentialsSize = 4 * 1024;
}  // namespace

bool IntercommOpenVPN::mayRun(const std::string& program) const {
  // Root runs this program with arguments the caller shapes: only the
  // installation's OpenVPN qualifies, and only while nobody but root can
  // change it.
  return environment_.openVPNProgram && std::filesystem::path(program) == *environment_.openVPNProgram &&
         hive::isRootOwnedProgram(program);
}

void IntercommOpenVPN::connectWithType(HiveVPNType, std::string ovpnPath, std::string configPath,
                                       std::string credentialsPath, OpenVPNCompletion completion) {
  std::unique_lock lock(mutex_);
  if (command_) return completion(intercomm::hiveError(intercomm::kHiveOpenVPNAlreadyConnected));
  if (!mayRun(ovpnPath)) return completion(intercomm::hiveError(kProgramRefused));
  // OpenVPN opens both files by path as root and quotes them in its errors,
  // so it gets copies that no caller can change, and the configuration only
  // when it holds nothing but what the application writes.
  auto config = hive::copyCallerFile(configPath, environment_.callerFolders, *environment_.folder, kMaxConfigSize,
                                     intercomm::isOurOpenVPNConfig);
  auto credentials = hive::copyCallerFile(credentialsPath, environment_.callerFolders, *environment_.folder,
                                          kMaxCredentialsSize);
  for (const auto* refused : {config.errorIfPresent(), credentials.errorIfPresent()}) {
    if (refused == nullptr) continue;
    if (environment_.log) environment_.log("openvpn start refused: " + refused->description());
    return completion(intercomm::hiveError(kFileRefused));
  }

  system::runCommand(environment_.tools.sudo, {environment_.tools.killall, "openvpn"});

  const std::uint64_t generation = ++generation_;
  std::weak_ptr<IntercommOpenVPN> weak = weak_from_this();
  auto forward = [weak](const char* prefix) {
    return [weak, prefix](std::string chunk) {
      if (auto self = weak.lock()) {
        if (auto client = self->client_.lock()) client->console(prefix + chunk);
      }
    };
  };
  // The lock is held until the handle is stored, so an end reported at once
  // finds the child it belongs to. OpenVPN may read the credentials again
  // whenever it renegotiates: the copies go only when it has ended.
  // The child's id reaches its end handler only once it is noted: an end
  // that comes first leaves a note whose process is gone, which the next
  // hive passes over.
  auto noted = std::make_shared<std::atomic<pid_t>>(0);
  auto started = system::RunningCommand::start(
      environment_.tools.sudo,
      {ovpnPath, "--config", (*config)->path().string(), "--auth-user-pass", (*credentials)->path().string()},
      {forward("$>>>"), forward("E>>>"),
       [weak, generation, log = environment_.log, record = environment_.openVPNRecord, noted,
        files = std::pair{*config, *credentials}](int status) mutable {
         files = {};
         if (const pid_t pid = noted->load(); record && pid > 0) record->forget(pid);
         if (auto self = weak.lock()) self->childEnded(generation, status);
         if (log) log("openvpn child of start " + std::to_string(generation) + " ended with status " + std::to_string(status));
       }});
  if (!started) return completion(intercomm::hiveError(kCannotStart));
  command_ = *started;
  // A hive killed now leaves this child running; the next one stops it.
  if (environment_.openVPNRecord && environment_.openVPNRecord->write(command_->pid())) noted->store(command_->pid());
  lock.unlock();
  completion(std::nullopt);
}

void IntercommOpenVPN::childEnded(std::uint64_t generation, int) {
  std::lock_guard lock(mutex_);
  if (generation == generation_) command_.reset();
}

void IntercommOpenVPN::disconnectWithCompletion(OpenVPNCompletion completion) {
  std::unique_lock lock(mutex_);
  if (!command_) return completion(intercomm::hiveError(2001));
  command_->interrupt();
  command_.reset();
  lock.unlock();
  completion(std::nullopt);
}

void IntercommOpenVPN::isConnectedWithCompletion(std::function<void(bool)> completion) {
  bool held;
  {
    std::lock_guard lock(mutex_);
    held = command_ != nullptr;
  }
  completion(held);
}

}  // namespace vessora
