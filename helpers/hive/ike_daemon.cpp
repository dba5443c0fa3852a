#include "helpers/hive/ike_daemon.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>

#include <fstream>
#include <thread>

#include "helpers/hive/input_checks.h"
#include "helpers/hive/open_vpn_record.h"
#include "platform/netext/vici_client.h"
#include "platform/system/command_runner.h"

namespace vessora::hive {
namespace {

constexpr auto kStopGrace = std::chrono::seconds(3);
constexpr auto kSocketPoll = std::chrono::milliseconds(5);
// The control socket is looked for often: a connect waits for it, and a
// failed connect costs next to nothing.
constexpr auto kAnswerPoll = std::chrono::milliseconds(1);
constexpr char kConfigurationName[] = "strongswan.conf";
constexpr char kSocketName[] = "charon.vici";
// What a socket address holds of a path.
constexpr std::size_t kMaxSocketPath = sizeof(sockaddr_un::sun_path);

// Hands the daemon's stderr on line by line.
class LineSplitter {
 public:
  explicit LineSplitter(std::function<void(const std::string&)> log) : log_(std::move(log)) {}
  void operator()(const std::string& chunk) {
    pending_ += chunk;
    for (auto end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
      if (log_ && end > 0) log_("charon: " + pending_.substr(0, end));
      pending_.erase(0, end + 1);
    }
  }

 private:
  std::function<void(const std::string&)> log_;
  std::string pending_;
};

// The folder as root's alone: anything else under its name, a link or a
// folder someone else could enter, goes first.
bool makePrivateFolder(const std::filesystem::path& folder) {
  struct stat found{};
  if (::lstat(folder.c_str(), &found) == 0 &&
      (!S_ISDIR(found.st_mode) || found.st_uid != ::geteuid() || (found.st_mode & 077) != 0)) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return ::lstat(folder.c_str(), &found) == 0 && S_ISDIR(found.st_mode) && found.st_uid == ::geteuid() &&
         (found.st_mode & 077) == 0;
}

bool writePrivateFile(const std::filesystem::path& path, const std::string& text) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  const mode_t previous = ::umask(077);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  ::umask(previous);
  return static_cast<bool>(out);
}

}  // namespace

std::string describe(IKEDaemonError error) {
  switch (error) {
    case IKEDaemonError::refused: return "the IKE daemon is not a root-owned program";
    case IKEDaemonError::cannotStart: return "the IKE daemon cannot be started";
    case IKEDaemonError::noControlSocket: return "the IKE daemon did not open its control socket";
    case IKEDaemonError::busy: return "another application's IKE daemon runs";
  }
  return "unknown IKE daemon error";
}

std::string ikeDaemonConfiguration(const std::filesystem::path& socket) {
  // Only what the tunnel uses, as each plug-in loaded costs the start: the
  // crypto library gives every algorithm and key (its legacy provider the
  // hash and cipher of the EAP method), kdf the key derivation the library
  // does not do for IKE; pem reads the certificates the control socket
  // loads, DER as well; no plug-in for private keys, which a client with
  // EAP has none of. No revocation plug-in: certificates are not checked
  // for revocation, and no plug-in that would change the resolver or the
  // firewall.
  return "charon-systemd {\n"
         "  load_modular = no\n"
         "  load = random nonce openssl pem x509 constraints kdf kernel-libipsec kernel-netlink socket-default vici "
         "eap-mschapv2 eap-identity\n"
         "  port = 0\n"
         "  port_nat_t = 0\n"
         // A server that stops answering is given up within about 15 s.
         "  retransmit_tries = 3\n"
         "  retransmit_timeout = 1.5\n"
         "  plugins {\n"
         "    vici {\n"
         "      socket = unix://" + socket.string() + "\n"
         "    }\n"
         "  }\n"
         "  journal {\n"
         "    default = -1\n"
         "  }\n"
         "  syslog {\n"
         "    daemon {\n"
         "      default = -1\n"
         "    }\n"
         "  }\n"
         "  filelog {\n"
         "    stderr {\n"
         "      default = 0\n"
         "      ike = 1\n"
         "      cfg = 1\n"
         "    }\n"
         "  }\n"
         "}\n";
}

IKEDaemon::IKEDaemon(Options options) : options_(std::move(options)) {}

IKEDaemon::~IKEDaemon() { stop(); }

std::filesystem::path IKEDaemon::controlSocket() const { return options_.folder / kSocketName; }

bool IKEDaemonSlot::claim(const void* holder) {
  MutexLock lock(mutex_);
  if (holder_ != nullptr && holder_ != holder) return false;
  holder_ = holder;
  return true;
}

bool IKEDaemonSlot::holds(const void* holder) {
  MutexLock lock(mutex_);
  return holder_ == holder;
}

void IKEDaemonSlot::release(const void* holder) {
  MutexLock lock(mutex_);
  if (holder_ == holder) holder_ = nullptr;
}

Result<Void> IKEDaemon::start(std::chrono::milliseconds limit) {
  MutexLock lock(mutex_);
  stopLocked();
  auto started = startLocked(limit);
  if (!started) stopLocked();
  return started;
}

Result<Void> IKEDaemon::startLocked(std::chrono::milliseconds limit) {
  if (!isRootOwnedProgram(options_.program)) return IKEDaemonError::refused;
  if (options_.slot && !options_.slot->claim(this)) return IKEDaemonError::busy;
  if (!makePrivateFolder(options_.folder.parent_path()) || !makePrivateFolder(options_.folder)) {
    return IKEDaemonError::cannotStart;
  }
  const auto configuration = options_.folder / kConfigurationName;
  const auto socket = controlSocket();
  if (socket.string().size() >= kMaxSocketPath) {
    if (options_.log) options_.log("the IKE daemon's control socket path is too long: " + socket.string());
    return IKEDaemonError::noControlSocket;
  }
  std::error_code error;
  std::filesystem::remove(socket, error);
  if (!writePrivateFile(configuration, ikeDaemonConfiguration(socket))) return IKEDaemonError::cannotStart;

  auto log = std::make_shared<LineSplitter>(options_.log);
  auto started = system::RunningCommand::startHeld(
      options_.program.string(), {},
      {[log](std::string chunk) { (*log)(chunk); }, [log](std::string chunk) { (*log)(chunk); },
       [logLine = options_.log](int status) {
         if (logLine) logLine("the IKE daemon ended with status " + std::to_string(status));
       }},
      {std::string(kIKEDaemonConfigurationVariable) + "=" + configuration.string()});
  if (!started) return IKEDaemonError::cannotStart;
  command_ = *started;
  // Noted before it runs: a hive killed from here on leaves either a daemon
  // the next hive finds, or none at all.
  if (options_.record && !options_.record->write(command_->pid())) {
    if (options_.log) options_.log("the IKE daemon cannot be noted: it does not run");
    return IKEDaemonError::cannotStart;
  }
  if (!command_->release()) return IKEDaemonError::cannotStart;

  const auto startedAt = std::chrono::steady_clock::now();
  const auto deadline = startedAt + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (netext::ViciClient::connect(socket)) {
      if (options_.log) {
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - startedAt);
        options_.log("the IKE daemon answers " + std::to_string(took.count()) + " ms after its start");
      }
      return Void{};
    }
    std::this_thread::sleep_for(kAnswerPoll);
  }
  return IKEDaemonError::noControlSocket;
}

void IKEDaemon::stop() {
  MutexLock lock(mutex_);
  stopLocked();
}

void IKEDaemon::stopLocked() {
  if (const auto command = std::exchange(command_, nullptr)) {
    const pid_t pid = command->pid();
    // The daemon tells its peers goodbye on SIGTERM and takes its tunnel
    // device and routes with it.
    command->terminate();
    const auto deadline = std::chrono::steady_clock::now() + kStopGrace;
    while (command->signal(0) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(kSocketPoll);
    }
    command->signal(SIGKILL);
    while (command->signal(0)) std::this_thread::sleep_for(kSocketPoll);
    if (options_.record) options_.record->forget(pid);
  }
  // Its configuration and socket go with it, and the folder it shares with
  // the other owners' daemons once that is empty. Only the slot's holder
  // touches them, so no other daemon is starting in there meanwhile.
  if (!options_.slot || options_.slot->holds(this)) {
    std::error_code ignored;
    std::filesystem::remove_all(options_.folder, ignored);
    std::filesystem::remove(options_.folder.parent_path(), ignored);
  }
  if (options_.slot) options_.slot->release(this);
}

}  // namespace vessora::hive
