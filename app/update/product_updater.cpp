/*
 * Wires the updater to the running application. The deployment settings give the feed and key,
 * while the main bundle gives the version and the paths. The updater itself isn't made here but in
 * a callback the coordinator receives, which builds the environment when it is called. A bundle
 * that needs privileges to replace gets a staging folder and an install function on top of the
 * ordinary setup.
 */
#include "app/update/product_updater.h"

#include "app/update/update_window.h"
#include "app/update/updater_coordinator.h"
#include "foundation/support/launch_values.h"
#include "platform/system/bundle.h"
#include "platform/system/helper_installer.h"
#include "platform/system/user_defaults.h"
#include "platform/system/user_directories.h"
#include "platform/update/privileged_update.h"

namespace vessora {
namespace {

// Both the reader and the writer of the last check date use this key. Renaming it would make the
// application forget the date already stored.
constexpr const char* kLastCheckKey = "io.vessora.update.lastCheckDate";

}  // namespace

// The authorization prompt is used only if the bundle turns out to need a privileged update;
// otherwise it is carried along unused.
std::shared_ptr<UpdaterCoordinator> makeProductUpdaterCoordinator(UpdateSettings settings, Navigator navigator,
                                                                  std::vector<std::string> authorizationPrompt) {
  UpdaterCoordinator::Parts parts;
  parts.feedURL = settings.feedURL();
  parts.publicKey = settings.publicKey;
  // The settings and the prompt are captured by value, because the coordinator keeps this callback
  // after the function has returned and its parameters are gone.
  parts.makeController = [settings, authorizationPrompt](std::weak_ptr<update::UpdaterDelegate> delegate) {
    const auto bundle = system::Bundle::main();
    const auto values = bundleValues(*bundle);
    update::UpdaterEnvironment environment;
    environment.installedBundle = bundle->bundlePath();
    // This is the build, not the short version people read; the window below gets both.
    environment.currentBuild = values.version;
    environment.bundleIdentifier = bundle->bundleIdentifier().value_or("");
    environment.systemVersion = settings.systemVersion;
    environment.caFile = settings.caFile;
    // Beside the application in the bundle it exchanges; it keeps running
    // from its open file once the bundle has moved.
    environment.installProgram = bundle->bundlePath() / "Contents" / "MacOS" / "io.vessora.main.update";
    environment.checkIntervalSeconds = settings.checkIntervalSeconds;
    // A bundle installed root-owned is replaced by root, through the same
    // prompt and installer program the helpers are installed with; releases
    // wait in the person's own caches meanwhile.
    if (update::needsPrivilegedUpdate(environment.installedBundle)) {
      // Without a caches folder the staging folder keeps its default, and the privileged install
      // is still set up.
      if (const auto caches = system::userDirectory(system::UserDirectory::caches)) {
        environment.stagingFolder = *caches / "io.vessora.main.update";
      }
      // The shared pointer lets the callback be copied, as std::function requires, while all
      // copies work with one PrivilegedUpdate.
      environment.privilegedInstall = [privileged = std::make_shared<update::PrivilegedUpdate>(
                                           authorizationPrompt, bundle->bundlePath() / system::kInstallerProgram)](
                                          const update::SealedArchive& archive, const std::string& signature,
                                          const std::string& build) {
        return privileged->install(archive, signature, build);
      };
    }
    // The defaults are read on each call rather than once, so a date written by the setter below
    // is seen by the next read.
    environment.lastCheckDate = [] { return system::UserDefaults::standard()->number(kLastCheckKey); };
    environment.setLastCheckDate = [](double date) { system::UserDefaults::standard()->setNumber(kLastCheckKey, date); };
    // The window receives the installed version as text in the form "2.0.3 (207)", short version
    // first and build in brackets. The environment is moved, so nothing may use it after this
    // line.
    return update::Updater::make(std::move(environment), std::move(delegate),
                                 std::make_shared<UpdateWindow>(values.shortVersion + " (" + values.version + ")"));
  };
  // The coordinator knows no navigator; it posts routes, such as the quit before a relaunch,
  // through this function.
  parts.post = [navigator = std::move(navigator)](const Route& route) { navigator.navigate(route); };
  return UpdaterCoordinator::make(std::move(parts));
}

}  // namespace vessora
