// Times the updater against a local HTTPS feed: a check that finds nothing
// new, a check that stages a 50 MB release, and installing that release.
// Not a Google Benchmark: each step changes the disk, so it runs once per
// round and prints the times.
#include <chrono>
#include <cstdio>

#include "platform/base/file_contents.h"
#include "platform/dispatch/main_run_loop.h"
#include "platform/update/installer.h"
#include "platform/update/test/update_fixtures.h"
#include "platform/update/updater.h"
#include "testing/https_test_server.h"
#include "testing/temp_folder.h"

namespace {

using namespace vessora;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Plays both the updater's delegate and its user interface, with nobody to ask. The three show
// callbacks set done, which the wait in main's check tests; the callbacks about relaunching and
// installing on quit leave it alone.
struct Driver final : update::UpdaterDelegate, update::UserDriver {
  std::string feed, key;
  bool done = false;
  std::optional<update::StagedUpdate> staged;
  std::string feedURLString() override { return feed; }
  std::string decryptionPassword() override { return key; }
  void updaterWillRelaunchApplication() override {}
  bool willInstallUpdateOnQuit(const update::AppcastItem&, std::function<void()>) override { return true; }
  void showUpdateFound(const update::AppcastItem&, const std::string&, std::function<void(update::UpdateChoice)>) override {
    done = true;
  }
  void showUpToDate() override { done = true; }
  // An error ends the wait as well, so a failed check does not sit out the 120 second limit.
  void showUpdaterError(const Error& error) override {
    std::fprintf(stderr, "check failed: %s\n", error.description().c_str());
    done = true;
  }
};

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main() {
  testing::TempFolder folder;
  testing::HttpsTestServer server;
  update::test::ThrowawayKey key(update::test::ThrowawayKey::Kind::ed25519);
  const fs::path installed = folder / "Applications" / "VessoraVPN.app";
  const fs::path built = folder / "build" / "VessoraVPN.app";
  // The last argument is 50 * 1,048,576 = 52,428,800 bytes.
  update::test::writeBundle(built, "200", "io.vessora.main", folder / "log", 0, 50u << 20);
  const fs::path archiveFile = folder / "archive.tar.gz";
  update::test::writeArchive(archiveFile, update::test::entriesOf(built));
  const std::string archive = fileContents(archiveFile).value_or("");
  // The length and signature in the feed must describe the very bytes the server hands out, so
  // both come from the one archive file, read into memory above for serving.
  const std::string feed =
      update::test::feedOffering("200", server.url("/a.tar.gz"), archive.size(), key.sign(archiveFile));
  server.setHandler([&](const testing::RecordedRequest& request) {
    testing::ScriptedResponse response;
    response.body = request.target == "/appcast.xml" ? feed : archive;
    return response;
  });

  auto driver = std::make_shared<Driver>();
  driver->feed = server.url("/appcast.xml");
  driver->key = key.publicKeyText();
  // Each call writes a fresh bundle of the given build and makes a new updater, so the install of
  // an earlier round does not carry over. Returns the elapsed milliseconds with whatever the
  // updater has staged.
  const auto check = [&](const std::string& currentBuild) {
    fs::remove_all(installed);
    update::test::writeBundle(installed, currentBuild, "io.vessora.main", folder / "log");
    update::UpdaterEnvironment environment;
    environment.installedBundle = installed;
    environment.currentBuild = currentBuild;
    environment.bundleIdentifier = "io.vessora.main";
    environment.systemVersion = "14.0";
    environment.caFile = server.caFile();
    environment.checkIntervalSeconds = 0;
    auto updater = update::Updater::make(environment, driver, driver);
    (void)updater->start();
    // The checks share one driver, so done is still true from the check before, and without this
    // the wait below would end at once. Clearing it after start() also keeps anything reported
    // during setup from counting.
    driver->done = false;
    const auto start = Clock::now();
    updater->checkForUpdates();
    dispatch::MainRunLoop::runUntil([&] { return driver->done; }, std::chrono::seconds(120));
    const double elapsed = millisecondsSince(start);
    return std::make_pair(elapsed, updater->stagedUpdate());
  };

  for (int round = 0; round < 3; ++round) {
    const auto [upToDate, nothing] = check("200");
    // The feed offers build 200: an installed 200 has nothing to gain, an installed 100 is older.
    // This check goes second because the install below needs its staged archive and the build 100
    // bundle it leaves in place.
    const auto [staging, staged] = check("100");
    if (!staged) return 1;
    update::InstallPlan plan;
    plan.installedBundle = installed;
    plan.archive = staged->archive;
    plan.length = staged->item.enclosure.length;
    plan.signature = staged->item.enclosure.signature;
    plan.publicKey = key.publicKeyText();
    plan.build = "200";
    plan.bundleIdentifier = "io.vessora.main";
    const auto start = Clock::now();
    const auto outcome = update::installUpdate(plan);
    const double install = millisecondsSince(start);
    if (outcome.isFailure()) return 1;
    std::printf("round %d: check, nothing new %.1f ms; check staging %.1f MB %.1f ms; install %.1f ms\n", round,
                upToDate, static_cast<double>(archive.size()) / (1 << 20), staging, install);
    // Runs after the time is taken, so it adds nothing to the install figure.
    update::finishInterruptedInstall(installed);
  }
  return 0;
}
