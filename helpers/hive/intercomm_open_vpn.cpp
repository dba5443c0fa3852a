#include "helpers/hive/intercomm_open_vpn.h"

#include "helpers/hive/hive_intercomm_console.h"
#include "helpers/hive/input_checks.h"
#include "intercomm/intercomm_services.h"
#include "platform/system/command_runner.h"

namespace vessora {

namespace {
// Codes of this daemon beyond the shared table: the program named is not
// one root may run, and the program could not be started.
constexpr std::int64_t kProgramRefused = 2002;
constexpr std::int64_t kCannotStart = 2003;
}  // namespace

bool IntercommOpenVPN::mayRun(const std::string& program) const {
  // Root runs this program with the application's arguments: only the
  // configured program or the one inside the verified application qualify,
  // and only while nobody but root can change them.
  if (!hive::isRootOwnedProgram(program)) return false;
  if (environment_.openVPNProgram && std::filesystem::path(program) == *environment_.openVPNProgram) return true;
  if (!environment_.applicationContents) return false;
  return hive::isFileInFolders(program, {*environment_.applicationContents});
}

void IntercommOpenVPN::connectWithType(HiveVPNType, std::string ovpnPath, std::string configPath,
                                       std::string credentialsPath, OpenVPNCompletion completion) {
  std::unique_lock lock(mutex_);
  if (command_) return completion(intercomm::hiveError(2000));
  if (!mayRun(ovpnPath)) return completion(intercomm::hiveError(kProgramRefused));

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
  // finds the child it belongs to.
  auto started = system::RunningCommand::start(
      environment_.tools.sudo, {ovpnPath, "--config", configPath, "--auth-user-pass", credentialsPath},
      {forward("$>>>"), forward("E>>>"), [weak, generation, log = environment_.log](int status) {
         if (auto self = weak.lock()) self->childEnded(generation, status);
         if (log) log("openvpn child of start " + std::to_string(generation) + " ended with status " + std::to_string(status));
       }});
  if (!started) return completion(intercomm::hiveError(kCannotStart));
  command_ = *started;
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
