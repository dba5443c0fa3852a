#include "app/update/product_updater.h"

#include "app/update/update_window.h"
#include "app/update/updater_coordinator.h"
#include "foundation/support/launch_values.h"
#include "platform/system/bundle.h"
#include "platform/system/user_defaults.h"

namespace vessora {
namespace {

constexpr const char* kLastCheckKey = "io.vessora.update.lastCheckDate";

}  // namespace

std::shared_ptr<UpdaterCoordinator> makeProductUpdaterCoordinator(UpdateSettings settings) {
  UpdaterCoordinator::Parts parts;
  parts.feedURL = settings.feedURL();
  parts.publicKey = settings.publicKey;
  parts.makeController = [settings](std::weak_ptr<update::UpdaterDelegate> delegate) {
    const auto bundle = system::Bundle::main();
    const auto values = bundleValues(*bundle);
    update::UpdaterEnvironment environment;
    environment.installedBundle = bundle->bundlePath();
    environment.currentBuild = values.version;
    environment.bundleIdentifier = bundle->bundleIdentifier().value_or("");
    environment.systemVersion = settings.systemVersion;
    environment.caFile = settings.caFile;
    // Beside the application in the bundle it exchanges; it keeps running
    // from its open file once the bundle has moved.
    environment.installProgram = bundle->bundlePath() / "Contents" / "MacOS" / "io.vessora.main.update";
    environment.checkIntervalSeconds = settings.checkIntervalSeconds;
    environment.lastCheckDate = [] { return system::UserDefaults::standard()->number(kLastCheckKey); };
    environment.setLastCheckDate = [](double date) { system::UserDefaults::standard()->setNumber(kLastCheckKey, date); };
    return update::Updater::make(std::move(environment), std::move(delegate),
                                 std::make_shared<UpdateWindow>(values.shortVersion + " (" + values.version + ")"));
  };
  return UpdaterCoordinator::make(std::move(parts));
}

}  // namespace vessora
