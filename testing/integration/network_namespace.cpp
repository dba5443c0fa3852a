#include "testing/integration/network_namespace.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sched.h>
#include <signal.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <sstream>
#include <thread>

namespace vessora::testing {

namespace {
constexpr std::string_view kPrefix = "vsk";
}  // namespace

NetworkNamespace::NetworkNamespace(const std::string& role)
    : name_(std::string(kPrefix) + std::to_string(::getpid()) + role), etc_("/etc/netns/" + name_) {
  system::runCommand("/usr/sbin/ip", {"netns", "add", name_});
  std::filesystem::create_directories(etc_);
  run({"ip", "link", "set", "lo", "up"});
}

NetworkNamespace::~NetworkNamespace() {
  system::runCommand("/usr/sbin/ip", {"netns", "del", name_});
  std::error_code ignored;
  std::filesystem::remove_all(etc_, ignored);
}

std::vector<std::string> NetworkNamespace::exec(const std::vector<std::string>& command) const {
  std::vector<std::string> line = {"netns", "exec", name_};
  line.insert(line.end(), command.begin(), command.end());
  return line;
}

system::CommandResult NetworkNamespace::run(const std::vector<std::string>& command) const {
  std::vector<std::string> line = {"10", "/usr/sbin/ip"};
  const auto inner = exec(command);
  line.insert(line.end(), inner.begin(), inner.end());
  return system::runCommand("/usr/bin/timeout", line);
}

bool NetworkNamespace::inside(const std::function<void()>& work) const {
  bool entered = false;
  std::thread thread([&] {
    const int fd = ::open(path().c_str(), O_RDONLY | O_CLOEXEC);
    // Only this thread moves; a thread that could not enter does nothing.
    entered = fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
    if (entered) work();
    if (fd >= 0) ::close(fd);
  });
  thread.join();
  return entered;
}

void NetworkNamespace::sweepAbandoned() {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/run/netns", ignored)) {
    const std::string name = entry.path().filename();
    if (!name.starts_with(kPrefix)) continue;
    const pid_t owner = static_cast<pid_t>(std::atol(name.c_str() + kPrefix.size()));
    if (owner <= 0 || ::kill(owner, 0) == 0) continue;
    // One made in another world (another mount namespace) is an empty file
    // from here. Deleting its name takes it from that world too, before the
    // world's own sweep comes to end what still runs in it (a killed run's
    // servers), which then runs on where no one can find it.
    struct statfs where {};
    if (::statfs(entry.path().c_str(), &where) != 0 || where.f_type != NSFS_MAGIC) continue;
    // For the same reason its programs end before its name goes.
    std::istringstream pids(system::runCommand("/usr/sbin/ip", {"netns", "pids", name}).output);
    for (pid_t pid; pids >> pid;) ::kill(pid, SIGKILL);
    system::runCommand("/usr/sbin/ip", {"netns", "del", name});
    std::filesystem::remove_all("/etc/netns/" + name, ignored);
  }
}

}  // namespace vessora::testing
