// The local provider alone, for trying the application by hand or
// from a script: serves the provider's endpoints and its push server until
// it is told to stop (SIGINT, SIGTERM, a line "stop" on standard input) or
// its time is up, then leaves nothing behind.
//   vessora_provider --settings FILE [--scenario FILE] [--seconds N] [--extra JSON]
// --extra is a JSON object merged over the settings (the helpers' folders,
// for instance).
// Writes the application's deployment settings to FILE and the test
// account's sign-in link to FILE.link (both mode 0600), prints "ready", and
// removes both again when it stops.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "testing/provider/provider_rig.h"

namespace {

int usage() {
  std::fputs("usage: vessora_provider --settings FILE [--scenario FILE] [--seconds N] [--extra JSON]\n", stderr);
  return 2;
}

std::filesystem::path linkFile(const std::filesystem::path& settings) { return settings.string() + ".link"; }

// Waits for a stop signal, "stop" on standard input, or the deadline.
void awaitStop(std::chrono::seconds limit) {
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGHUP);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool inputOpen = true;
  std::string pending;
  while (std::chrono::steady_clock::now() < deadline) {
    sigset_t waiting;
    sigpending(&waiting);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
      if (sigismember(&waiting, signal)) return;
    }
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (::poll(&input, inputOpen ? 1 : 0, 200) > 0) {
      char chunk[256];
      const auto read = ::read(STDIN_FILENO, chunk, sizeof chunk);
      if (read <= 0) {
        inputOpen = false;
        continue;
      }
      pending.append(chunk, static_cast<std::size_t>(read));
      if (pending.find("stop") != std::string::npos) return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path settingsFile;
  std::filesystem::path scenario;
  std::string extra = "{}";
  long seconds = 3600;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (i + 1 >= argc) return usage();
    if (argument == "--settings") {
      settingsFile = argv[++i];
    } else if (argument == "--scenario") {
      scenario = argv[++i];
    } else if (argument == "--extra") {
      extra = argv[++i];
    } else if (argument == "--seconds") {
      seconds = std::strtol(argv[++i], nullptr, 10);
      if (seconds <= 0 || seconds > 24 * 3600) return usage();
    } else {
      return usage();
    }
  }
  if (settingsFile.empty()) return usage();

  // The stop signals are taken by the wait, so the rig's destructors run.
  sigset_t stops;
  sigemptyset(&stops);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, signal);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);

  {
    vessora::testing::ProviderRig rig({});
    if (!scenario.empty() && !rig.loadScenario(scenario)) {
      std::fprintf(stderr, "vessora_provider: %s is not a scenario\n", scenario.c_str());
      return 2;
    }
    if (!rig.push()) std::fputs("vessora_provider: no push server (faye missing: run scripts/test once)\n", stderr);
    {
      const auto old = ::umask(077);
      std::ofstream(settingsFile) << rig.settings(extra);
      std::ofstream(linkFile(settingsFile)) << rig.signInLink() << "\n";
      ::umask(old);
    }
    std::printf("ready api=https://%s settings=%s\n", rig.apiHost().c_str(), settingsFile.c_str());
    std::printf("account %s, its sign-in link in %s\n", rig.account().email.c_str(), linkFile(settingsFile).c_str());
    std::fflush(stdout);
    awaitStop(std::chrono::seconds(seconds));
    std::error_code ignored;
    std::filesystem::remove(settingsFile, ignored);
    std::filesystem::remove(linkFile(settingsFile), ignored);
  }
  return 0;
}
