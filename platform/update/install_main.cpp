// Installs a staged update once the application has quit: it runs apart
// from the application so that the bundle it came from can be exchanged.
// Or, once root has installed an update, starts the new bundle when the
// application has quit.
//   io.vessora.main.update --plan FILE [--wait-pid PID]
//   io.vessora.main.update --relaunch BUNDLE --wait-pid PID
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/update/installer.h"

namespace {

// The application has been given this long to finish its quit sequence.
constexpr int kQuitWaitMilliseconds = 120'000;

bool waitForExit(pid_t pid) {
  const int descriptor = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (descriptor < 0) return errno == ESRCH;
  pollfd watch{descriptor, POLLIN, 0};
  int ready = 0;
  do {
    ready = ::poll(&watch, 1, kQuitWaitMilliseconds);
  } while (ready < 0 && errno == EINTR);
  ::close(descriptor);
  return ready > 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vessora::update;
  std::string planFile;
  std::string relaunch;
  pid_t waitPid = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--plan") {
      planFile = argv[i + 1];
    } else if (option == "--relaunch") {
      relaunch = argv[i + 1];
    } else if (option == "--wait-pid") {
      waitPid = static_cast<pid_t>(std::strtol(argv[i + 1], nullptr, 10));
    }
  }
  if (!relaunch.empty()) {
    // Two copies of the application never run at once.
    if (waitPid > 0 && !waitForExit(waitPid)) {
      std::fputs("update: the application did not quit\n", stderr);
      return 1;
    }
    return launchBundle(relaunch) ? 0 : 1;
  }
  if (planFile.empty()) {
    std::fputs("usage: io.vessora.main.update --plan FILE [--wait-pid PID] | --relaunch BUNDLE --wait-pid PID\n",
               stderr);
    return 2;
  }
  std::ifstream input(planFile);
  std::stringstream text;
  text << input.rdbuf();
  auto plan = InstallPlan::decode(text.str());
  if (plan.isFailure()) {
    std::fprintf(stderr, "update: %s\n", plan.error().description().c_str());
    return 1;
  }
  // Never exchange the bundle under a running application.
  if (waitPid > 0 && !waitForExit(waitPid)) {
    std::fputs("update: the application did not quit\n", stderr);
    return 1;
  }
  const auto outcome = installUpdate(*plan);
  if (outcome.isFailure()) {
    std::fprintf(stderr, "update: %s\n", outcome.error().description().c_str());
    return 1;
  }
  return *outcome == InstallOutcome::rolledBack ? 3 : 0;
}
