#include "testing/integration/network_namespace.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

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
    system::runCommand("/usr/sbin/ip", {"netns", "del", name});
    std::filesystem::remove_all("/etc/netns/" + name, ignored);
  }
}

}  // namespace vessora::testing
