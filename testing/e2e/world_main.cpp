// The whole product for a person to watch (scripts/run --rig): the provider
// rig with real OpenVPN servers, the installed helpers and the installed
// application, all inside the world of testing/e2e/in-own-world, which this
// program must run in.
//   vessora_world [--seconds N] [--update-key FILE]
// The application signs in with the rig's test account through its sign-in
// link. Without a display nothing can press its buttons, so the run goes the
// way a person's saved choices take it: after the first start has made the
// settings record, automatic connection is chosen and the application started
// again; it signs in from the keychain and connects by itself; the rig sends
// a push message; then the application quits, which disconnects. With a
// display the person presses the buttons and the rig sends its push message
// once the main screen is up. Either way it prints the route log and what it
// measures as they come, and ends when the application ends, when told (a
// signal, a line "stop" on standard input) or N seconds after the
// application first started (600 by default); the world then goes with
// everything in it. With an update key (an Ed25519 private key in PEM, made
// for the run), the installed bundle's settings name its public key, and the
// run ends with an update: the rig offers the installed bundle again as its
// next build, signed with that key; it is handed to root through the
// bundle's installer as the application hands it, and the next start runs it.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "messaging/push/test/faye_peer.h"
#include "messaging/push/private_channel.h"
#include "messaging/push/push_settings.h"
#include "platform/system/command_runner.h"
#include "platform/system/plist.h"
#include "platform/update/appcast.h"
#include "platform/update/privileged_update.h"
#include "platform/update/sealed_archive.h"
#include "platform/update/secure_download.h"
#include "platform/update/signature.h"
#include "testing/temp_folder.h"
#include "testing/e2e/product_world.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using vessora::testing::ProductWorld;
using Clock = std::chrono::steady_clock;

void say(const std::string& line) {
  std::printf("run: %s\n", line.c_str());
  std::fflush(stdout);
}

// Why the run should end now, if it should: a stop signal, "stop" on
// standard input, or its time being up.
class Stop {
 public:
  Stop() {
    sigemptyset(&signals_);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals_, signal);
    // Taken by polling, so every wait ends on them and the world's
    // destructors run.
    pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
  }
  // The time counts from the application's start: the world takes longer
  // to make on a busy machine, and its steps have time limits of their own.
  void startClock(std::chrono::seconds limit) { deadline_ = Clock::now() + limit; }

  std::string reason() {
    if (!reason_.empty()) return reason_;
    sigset_t waiting;
    sigpending(&waiting);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
      if (sigismember(&waiting, signal)) reason_ = std::string("told to stop (") + sigabbrev_np(signal) + ")";
    }
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (reason_.empty() && inputOpen_ && ::poll(&input, 1, 0) > 0) {
      char chunk[256];
      const auto read = ::read(STDIN_FILENO, chunk, sizeof chunk);
      if (read <= 0) {
        inputOpen_ = false;
      } else {
        pending_.append(chunk, static_cast<std::size_t>(read));
        if (pending_.find("stop") != std::string::npos) reason_ = "told to stop";
      }
    }
    if (reason_.empty() && Clock::now() >= deadline_) reason_ = "time is up";
    return reason_;
  }

 private:
  Clock::time_point deadline_ = Clock::time_point::max();
  sigset_t signals_;
  bool inputOpen_ = true;
  std::string pending_;
  std::string reason_;
};

// Prints the application's event log as it grows: the routes, and what
// the connection does.
class EventPrinter {
 public:
  explicit EventPrinter(const ProductWorld& world) : world_(world), mark_(world.lastEventMark()) {}

  void printNew() {
    const auto events = world_.eventsAfter(mark_);
    for (; seen_.size() < events.size();) {
      const auto& line = seen_.emplace_back(events[seen_.size()].second);
      if (line.starts_with("navigate Route = ")) {
        say("route " + line.substr(17));
      } else if (line.starts_with("statistic.vpn") || line.starts_with("statistic.Error") ||
                 line.starts_with("source ")) {
        say("event " + line);
      }
    }
  }
  // Among the events printed so far, so what follows is said after them.
  bool seen(const std::string& prefix) const {
    return std::any_of(seen_.begin(), seen_.end(), [&](const auto& line) { return line.starts_with(prefix); });
  }

 private:
  const ProductWorld& world_;
  long mark_;
  std::vector<std::string> seen_;
};

class Run {
 public:
  Run(ProductWorld& world, Stop& stop) : world_(world), stop_(stop) {}

  // Prints the application's events until `done` holds; false when the run
  // must end first (told to, time up, the application ended).
  template <typename Condition>
  bool until(Condition done, const std::string& waitingFor) {
    while (true) {
      if (printer_) printer_->printNew();
      if (done()) return true;
      if (!stop_.reason().empty()) {
        say(stop_.reason() + " while waiting for " + waitingFor);
        return false;
      }
      if (world_.application().awaitEnd(0ms)) {
        say("the application ended while waiting for " + waitingFor);
        return false;
      }
      std::this_thread::sleep_for(200ms);
    }
  }
  bool untilEvent(const std::string& prefix) {
    return until([&] { return printer_->seen(prefix); }, prefix);
  }

  void start() {
    printer_ = std::make_unique<EventPrinter>(world_);
    world_.start();
  }
  // The quit road: the application lifts what it set up and disconnects.
  void quit() {
    if (!printer_ || world_.application().awaitEnd(0ms)) return;
    say("quitting the application");
    const auto status = world_.quit(60s);
    printer_->printNew();
    say(status ? "the application quit with status " + std::to_string(*status) : "the application did not quit in time");
    if (status != 0) {
      for (const auto& line : world_.application().errorLines()) say("application: " + line);
    }
  }

  bool signIn() {
    if (!untilEvent("navigate Route = login(authorize)")) return false;
    say("handing the sign-in form the account " + world_.provider().account().email + " by its sign-in link");
    world_.launchAgain({world_.signInLink()});
    return untilEvent("navigate Route = main");
  }

  // The catalogue's pings are the only packets to its servers before a
  // tunnel: the world's edge counts them.
  bool showPings() {
    const auto deadline = Clock::now() + 5s;
    if (!until([&] { return Clock::now() > deadline; }, "the catalogue's pings")) return false;
    say("the catalogue pinged its servers: " + std::to_string(world_.departures().toServers) +
        " packets to them over the world's edge");
    return true;
  }

  bool sendPush() {
    const vessora::PushSettings settings;
    const auto channel = vessora::privateChannelName("account-7", settings.channelKey, settings.channelIV);
    auto* push = world_.provider().push();
    if (!channel || !push) return false;
    if (!push->program().awaitLine("subscribe " + *channel, 30s)) {
      say("the application did not subscribe to its push channel");
      return false;
    }
    // As the provider sends them: with the account's customer record,
    // whose active service keeps the tunnel up.
    const json message = {{"slug", "welcome-run"},
                          {"subject", "Welcome to the local rig"},
                          {"body", "Sent by the provider rig's push server"},
                          {"priority", 1},
                          {"username", "account-7"},
                          {"created_at", "2026-12-15T06:00:00.000Z"},
                          {"expires_at", ""},
                          {"sent_at", ""},
                          {"customer", json::parse(world_.provider().customerRecord())}};
    if (!push->publish(*channel, message.dump())) {
      say("the push server did not take the message");
      return false;
    }
    say("the rig pushed the message \"Welcome to the local rig\"");
    return until(
        [&] {
          const auto subjects = world_.storedValues("NotificationRecord", "subject");
          return std::find(subjects.begin(), subjects.end(), "Welcome to the local rig") != subjects.end();
        },
        "the message in the list");
  }

  // The addresses the tunnel's server gave this side.
  void showTunnelAddress() {
    const auto listed = vessora::system::runCommand("/usr/sbin/ip", {"-4", "-o", "address", "show"}, 10s).output;
    std::istringstream lines(listed);
    bool found = false;
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string index, device, family, address;
      words >> index >> device >> family >> address;
      if (!device.starts_with("tun") && !device.starts_with("ipsec")) continue;
      say("connected: " + device + " has the address " + address + " the server assigned");
      found = true;
    }
    if (!found) say("connected, but no tunnel device has an address");
  }

  bool headless() {
    say("first start: sign in with the test account");
    start();
    if (!signIn() || !showPings()) return false;
    quit();
    say("automatic connection to the best server, as the preferences save it; second start");
    // The protocol stays as a new installation has it: automatic.
    if (!world_.storeConnectionSettings({.preferredServer = 1, .vpnType = std::nullopt})) {
      say("could not save the connection settings");
      return false;
    }
    start();
    if (!untilEvent("navigate Route = main") || !untilEvent("statistic.vpnConnect")) return false;
    showTunnelAddress();
    if (!sendPush()) return false;
    say("the message is in the message list");
    const auto hold = Clock::now() + 5s;
    until([&] { return Clock::now() > hold; }, "the end");
    quit();
    // The quit waits for the tunnel's end; the daemon's own exit may come a
    // moment later.
    const auto tunnelGone = [&] { return world_.openVPNProcesses().empty() && world_.ikeDaemonProcesses().empty(); };
    const auto deadline = Clock::now() + 10s;
    while (!tunnelGone() && Clock::now() < deadline) std::this_thread::sleep_for(100ms);
    say(tunnelGone() ? "disconnected: no tunnel program left" : "a tunnel program still runs after the quit");
    return true;
  }

  // The update a person sees: a newer build offered, handed to root, and
  // running at the next start.
  bool update(const std::string& keyFile, const std::string& publicKey) {
    namespace fs = std::filesystem;
    using vessora::system::runCommand;
    quit();
    const fs::path installed = world_.installedBundle();
    const auto info = vessora::system::readPlistDictionary(installed / "Contents/Info.plist");
    const auto found = info ? info->find("CFBundleVersion") : decltype(info->end()){};
    const auto* build = info && found != info->end() ? std::get_if<std::string>(&found->second) : nullptr;
    if (!build || !vessora::update::isVersionText(*build) || build->find('.') != std::string::npos) {
      say("update: the installed bundle has no plain build number");
      return false;
    }
    const std::string next = std::to_string(std::stoull(*build) + 1);
    vessora::testing::TempFolder folder;
    const fs::path copy = folder / "VessoraVPN.app";
    const fs::path archive = folder / ("VessoraVPN-" + next + ".tar.gz");
    const fs::path signature = folder / "signature";
    // The same bundle as its next build: only the build number changes.
    std::string plist;
    const bool made =
        runCommand("/bin/cp", {"-a", installed.string(), copy.string()}, 120s).status == 0 &&
        [&] {
          std::ifstream in(copy / "Contents/Info.plist");
          std::stringstream text;
          text << in.rdbuf();
          plist = text.str();
          const std::string old = "<string>" + *build + "</string>";
          const auto at = plist.find(old, plist.find("CFBundleVersion"));
          if (at == std::string::npos) return false;
          plist.replace(at, old.size(), "<string>" + next + "</string>");
          std::ofstream(copy / "Contents/Info.plist", std::ios::trunc) << plist;
          // The helpers carry the same build in their own property lists,
          // so the next start installs them again, as a release's would.
          for (const auto& helper : fs::directory_iterator(copy / "Contents/Library/LaunchServices")) {
            std::ifstream program(helper.path(), std::ios::binary);
            std::string image((std::istreambuf_iterator<char>(program)), std::istreambuf_iterator<char>());
            const auto mark = image.find(old);
            if (mark == std::string::npos || next.size() != build->size()) return false;
            image.replace(mark, old.size(), "<string>" + next + "</string>");
            std::ofstream(helper.path(), std::ios::binary | std::ios::trunc) << image;
          }
          return true;
        }() &&
        runCommand("/bin/tar", {"-C", folder.path().string(), "-czf", archive.string(), "VessoraVPN.app"}, 300s).status ==
            0 &&
        runCommand("/usr/bin/openssl", {"pkeyutl", "-sign", "-rawin", "-inkey", keyFile, "-in", archive.string(), "-out",
                                        signature.string()},
                   120s)
                .status == 0;
    const auto signatureText = runCommand("/usr/bin/base64", {"-w0", signature.string()}, 10s).output;
    if (!made || signatureText.empty()) {
      say("update: could not make and sign the next build");
      return false;
    }
    std::ifstream in(archive, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto& provider = world_.provider();
    const std::string base = "https://" + provider.apiHost();
    const std::string feed = std::string("<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:v=\"") +
                             vessora::update::kFeedNamespace + "\"><channel><item><title>Build " + next +
                             "</title><v:build>" + next + "</v:build><enclosure url=\"" + base +
                             "/apps/osx/VessoraVPN-" + next + ".tar.gz\" length=\"" + std::to_string(bytes.size()) +
                             "\" v:signature=\"" + signatureText + "\"/></item></channel></rss>";
    provider.script("/apps/osx/appcast.xml", {.body = feed});
    provider.script("/apps/osx/VessoraVPN-" + next + ".tar.gz", {.body = bytes});
    say("update: the rig's feed offers build " + next + " of the installed bundle (" +
        std::to_string(bytes.size() >> 20) + " MB), signed with the run's key");

    // What the application does when the person chooses to install: fetch,
    // check, seal, and hand the sealed copy to the installed bundle's
    // installer as root (here root already: the prompt only runs it).
    const vessora::update::DownloadOptions options{.caFile = provider.caFile(), .maximumLength = 1u << 20};
    auto items = vessora::update::fetchHttps(base + "/apps/osx/appcast.xml", options);
    auto parsed = items.isSuccess() ? vessora::update::parseAppcast(*items)
                                    : vessora::Result<std::vector<vessora::update::AppcastItem>>(items.error());
    const auto best = parsed.isSuccess() ? vessora::update::bestUpdate(*parsed, *build, "14.0") : std::nullopt;
    if (!best) {
      say("update: the feed offered nothing newer");
      return false;
    }
    const fs::path download = folder / "download";
    auto downloaded = vessora::update::downloadHttps(best->enclosure.url, download,
                                                     {.caFile = provider.caFile(), .maximumLength = best->enclosure.length});
    auto sealed = downloaded.isSuccess()
                      ? vessora::update::SealedArchive::copyOf(download, best->enclosure.length)
                      : vessora::Result<vessora::update::SealedArchive>(downloaded.error());
    auto verifier = vessora::update::SignatureVerifier::fromPublicKeyText(publicKey);
    if (sealed.isFailure() || verifier.isFailure() || verifier->verify(*sealed, best->enclosure.signature).isFailure()) {
      say("update: the download did not verify");
      return false;
    }
    auto installedUpdate =
        vessora::update::PrivilegedUpdate({"/usr/bin/env"}, installed / "Contents/MacOS/io.vessora.main.installer")
            .install(*sealed, best->enclosure.signature, best->build);
    if (installedUpdate.isFailure()) {
      say("update: root refused it: " + installedUpdate.error().description());
      return false;
    }
    say("update: root checked it against the installed bundle's own key and exchanged the bundle");

    say("starting the installed application again");
    const auto asked = provider.requests().size();
    start();
    const std::string mark = "(" + next + ")";
    if (!until(
            [&] {
              const auto requests = provider.requests();
              for (std::size_t i = asked; i < requests.size(); ++i) {
                if (requests[i].header("user-agent").find(mark) != std::string::npos) return true;
              }
              return false;
            },
            "a request of build " + next)) {
      return false;
    }
    say("the application now runs build " + next + " (its requests say \"" + mark + "\")");
    // Its helpers came with it: the check installed them again, and the
    // saved choices connect as before.
    if (!untilEvent("statistic.vpnConnect")) return false;
    showTunnelAddress();
    const auto hold = Clock::now() + 5s;
    until([&] { return Clock::now() > hold; }, "the end");
    return true;
  }

  bool withDisplay() {
    say("the application on display " + std::string(std::getenv("DISPLAY")) +
        ": connect, look and quit by hand; Ctrl+C ends the run");
    start();
    if (!signIn()) return false;
    if (sendPush()) say("the message is in the message list");
    // The person quits it from its menu: that is the end of the run, not a
    // step cut short.
    std::optional<int> ended;
    if (until([&] { return (ended = world_.application().awaitEnd(0ms)).has_value(); }, "the application to quit")) {
      say("the application quit with status " + std::to_string(*ended));
    }
    quit();
    return true;
  }

 private:
  ProductWorld& world_;
  Stop& stop_;
  std::unique_ptr<EventPrinter> printer_;
};

int usage() {
  std::fputs("usage: vessora_world [--seconds N] [--update-key FILE] (inside testing/e2e/in-own-world)\n", stderr);
  return 2;
}

}  // namespace

// The base64 public-key-info of the private key in `file`, as settings
// name it; empty when openssl cannot read it.
std::string publicKeyOf(const std::string& file) {
  const auto pem = vessora::system::runCommand("/usr/bin/openssl", {"pkey", "-in", file, "-pubout"}, 10s);
  if (pem.status != 0) return "";
  std::istringstream lines(pem.output);
  std::string key;
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("-----")) key += line;
  }
  return key;
}

int main(int argc, char** argv) {
  long seconds = 600;
  std::string updateKey;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) return usage();
    if (option == "--seconds") {
      seconds = std::strtol(argv[++i], nullptr, 10);
      if (seconds <= 0 || seconds > 24 * 3600) return usage();
    } else if (option == "--update-key") {
      updateKey = argv[++i];
    } else {
      return usage();
    }
  }
  Stop stop;
  ProductWorld::Options options;
  if (!updateKey.empty()) {
    options.updatePublicKey = publicKeyOf(updateKey);
    if (options.updatePublicKey.empty()) {
      std::fprintf(stderr, "vessora_world: %s is not a private key openssl reads\n", updateKey.c_str());
      return 2;
    }
  }
  options.openVPN = true;
  options.quitTimeoutSeconds = 10;
  ProductWorld world(options);
  if (!world.unavailable().empty() || !world.failure().empty()) {
    std::fprintf(stderr, "vessora_world: %s\n", (world.unavailable() + world.failure()).c_str());
    return 1;
  }
  say("provider rig at https://" + world.provider().apiHost() + " (" + ProductWorld::kAPIAddress + "), servers " +
      ProductWorld::kNearServerName + " (" + ProductWorld::kNearServer + "), " + ProductWorld::kFarServerName + " (" +
      ProductWorld::kFarServer + ") and " + ProductWorld::kThirdServerName + " (" + ProductWorld::kThirdServer +
      "), named by the rig's name server, beyond the world's cable and its default route");
  // A person who logs out signs in again by hand with these.
  say("the rig's test account: e-mail " + world.provider().account().email + ", password " +
      world.provider().account().password);
  Run run(world, stop);
  stop.startClock(std::chrono::seconds(seconds));
  const char* display = std::getenv("DISPLAY");
  const bool withDisplay = display && *display;
  bool shown = withDisplay ? run.withDisplay() : run.headless();
  // The update is the headless run's last step. A person's own quit ends a
  // run on a display, and a run told to stop or out of time ends there.
  if (shown && !withDisplay && stop.reason().empty() && !updateKey.empty()) {
    shown = run.update(updateKey, options.updatePublicKey);
  }
  run.quit();
  say("the world goes: the rig, its servers, the helpers and the application's files");
  // Told to stop or out of time is how a run ends; a step that failed is not.
  return shown || !stop.reason().empty() ? 0 : 1;
}
