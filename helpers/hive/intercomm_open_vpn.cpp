#include "helpers/hive/intercomm_open_vpn.h"

#include <atomic>
#include <chrono>

#include "helpers/hive/hive_intercomm_console.h"
#include "helpers/hive/input_checks.h"
#include "intercomm/intercomm_services.h"
#include "intercomm/open_vpn_config_check.h"
#include "platform/base/thread_annotations.h"
#include "platform/system/command_runner.h"

namespace vessora {

namespace {
// Codes of this daemon beyond the shared table: the program named is not
// one root may run, the program could not be started, a file named is not
// one the hive hands to OpenVPN, and the tunnel type is not one it knows.
constexpr std::int64_t kProgramRefused = 2002;
constexpr std::int64_t kCannotStart = 2003;
constexpr std::int64_t kFileRefused = 2004;

constexpr std::int64_t kTypeRefused = 2005;

constexpr std::size_t kMaxConfigSize = 64 * 1024;
// How long an earlier OpenVPN has to end on SIGTERM before it is killed.
constexpr auto kStopGrace = std::chrono::seconds(3);
// How long sudo may take to start OpenVPN below it.
constexpr auto kFindOpenVPNLimit = std::chrono::seconds(2);

bool isKnownType(HiveVPNType type) { return type == HiveVPNType::openVPN; }
constexpr std::size_t kMaxCredentialsSize = 4 * 1024;
}  // namespace

bool IntercommOpenVPN::mayRun(const std::string& program) const {
  // Root runs this program with arguments the caller shapes: only the
  // installation's OpenVPN qualifies, and only while nobody but root can
  // change it.
  return environment_.openVPNProgram && std::filesystem::path(program) == *environment_.openVPNProgram &&
         hive::isRootOwnedProgram(program);
}

void IntercommOpenVPN::connectWithType(HiveVPNType type, std::string ovpnPath, std::string configPath,
                                       std::string credentialsPath, OpenVPNCompletion completion) {
  {
    MutexLock lock(mutex_);
    if (command_) return completion(intercomm::hiveError(intercomm::kHiveOpenVPNAlreadyConnected));
  }
  // Requests of one connection come one at a time, so nothing else starts a
  // child here until this one is held; only a child's end takes the lock
  // meanwhile, and it must never wait behind a copy or a stop.
  if (!isKnownType(type)) return completion(intercomm::hiveError(kTypeRefused));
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

  // Two tunnels must not fight over the routes: what earlier hives left
  // running and the OpenVPN this daemon started last go first. Anyone
  // else's OpenVPN is none of its business.
  environment_.awaitLeftovers();
  if (environment_.openVPNRecord) {
    if (const auto stopped = environment_.openVPNRecord->stopLeftover(kStopGrace); stopped && environment_.log) {
      environment_.log("stopped the earlier openvpn " + std::to_string(stopped->pid));
    }
  }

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
  // The noted id reaches the end handler only once it is written: an end
  // that comes first leaves a note whose process is gone, which the next
  // stop passes over.
  auto noted = std::make_shared<std::atomic<pid_t>>(0);
  auto record = environment_.openVPNRecord;
  UniqueMutexLock lock(mutex_);
  // Counted under the lock: the end of a child stopped just before reads it
  // on its runner's thread.
  const std::uint64_t generation = ++generation_;
  auto started = system::RunningCommand::startHeld(
      environment_.tools.sudo,
      {ovpnPath, "--config", (*config)->path().string(), "--auth-user-pass", (*credentials)->path().string()},
      {forward("$>>>"), forward("E>>>"),
       [weak, generation, log = environment_.log, record, noted,
        files = std::pair{*config, *credentials}](int status) mutable {
         files = {};
         if (const pid_t pid = noted->load(); record && pid > 0) record->forget(pid);
         if (auto self = weak.lock()) self->childEnded(generation, status);
         if (log) log("openvpn child of start " + std::to_string(generation) + " ended with status " + std::to_string(status));
       }});
  if (!started) return completion(intercomm::hiveError(kCannotStart));
  // Noted before it can run: a hive killed from here on leaves either an
  // OpenVPN the next hive finds, or none at all. One that cannot be noted
  // does not run.
  const pid_t launched = (*started)->pid();
  if (record) {
    if (!record->write(launched)) {
      if (environment_.log) environment_.log("openvpn cannot be noted: it does not run");
      return completion(intercomm::hiveError(kCannotStart));
    }
    noted->store(launched);
  }
  if (!(*started)->release()) return completion(intercomm::hiveError(kCannotStart));
  command_ = *started;
  lock.unlock();
  // The application reads OpenVPN's first lines only once the start is
  // answered, so the answer comes right after the launch.
  completion(std::nullopt);
  // Then the note is made to name OpenVPN itself, not sudo above it: a sudo
  // killed outright would leave its OpenVPN running.
  if (!record) return;
  if (const auto openVPN = hive::descendantRunning(launched, ovpnPath, kFindOpenVPNLimit);
      openVPN && *openVPN != launched && record->write(*openVPN)) {
    noted->store(*openVPN);
  }
}

void IntercommOpenVPN::childEnded(std::uint64_t generation, int status) {
  {
    MutexLock lock(mutex_);
    // A child stopped on request, or one a newer start replaced, is not
    // held any more: only the end of the held one is news.
    if (generation != generation_ || !command_) return;
    command_.reset();
  }
  // Without this the application would go on showing a tunnel that no
  // longer carries anything.
  if (auto client = client_.lock()) client->openVPNEnded(status);
}

void IntercommOpenVPN::disconnectWithCompletion(OpenVPNCompletion completion) {
  UniqueMutexLock lock(mutex_);
  if (!command_) return completion(intercomm::hiveError(2001));
  command_->interrupt();
  command_.reset();
  lock.unlock();
  completion(std::nullopt);
}

void IntercommOpenVPN::isConnectedWithCompletion(std::function<void(bool)> completion) {
  bool held;
  {
    MutexLock lock(mutex_);
    held = command_ != nullptr;
  }
  completion(held);
}

}  // namespace vessora
