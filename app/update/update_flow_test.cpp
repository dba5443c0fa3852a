/*
 * Runs a whole update against a local HTTPS server with a throwaway key and bundles in a scratch
 * folder. It uses the real coordinator, updater and window, and presses the window's button as a
 * person would. The quit is only acted out, by posting the will-terminate notice, since the test
 * process has to live on to see the result. Success is read from the disk: the installed bundle's
 * build and the log its program writes when started.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/update/update_window.h"
#include "app/update/updater_coordinator.h"
#include "platform/appkit/application.h"
#include "platform/appkit/window.h"
#include "platform/base/file_contents.h"
#include "platform/dispatch/main_run_loop.h"
#include "platform/dispatch/notification_center.h"
#include "platform/system/plist.h"
#include "platform/update/test/update_fixtures.h"
#include "testing/https_test_server.h"
#include "testing/temp_folder.h"
#include "ui/controls/buttons/flat_button.h"

namespace vessora {
namespace {

namespace fs = std::filesystem;

// Returns an empty text when the plist can't be read or has no version, so a bundle caught in the
// middle of an exchange counts as not yet updated instead of failing the test.
std::string installedBuild(const fs::path& bundle) {
  const auto info = system::readPlistDictionary(bundle / "Contents" / "Info.plist");
  if (!info) return "";
  const auto found = info->find("CFBundleVersion");
  return found == info->end() ? "" : std::get<std::string>(found->second);
}

// From the application menu's check to the new version running: the
// person asks, sees the new version, chooses to install and relaunch; the
// application quits and the new bundle starts in its place.
TEST(UpdateFlowTest, ACheckByHandEndsWithTheNewVersionRelaunched) {
  vessora::testing::TempFolder folder;
  vessora::testing::HttpsTestServer server;
  update::test::ThrowawayKey key(update::test::ThrowawayKey::Kind::ed25519);
  const fs::path installed = folder / "Applications" / "VessoraVPN.app";
  const fs::path startLog = folder / "started.log";
  // Both bundles write to the same start log, so its content tells which build was started. The
  // identifier is the same too, as the new bundle takes the place of the old.
  update::test::writeBundle(installed, "100", "io.vessora.main", startLog);
  const fs::path built = folder / "build" / "VessoraVPN.app";
  update::test::writeBundle(built, "200", "io.vessora.main", startLog);
  const fs::path archiveFile = folder / "archive.tar.gz";
  update::test::writeArchive(archiveFile, update::test::entriesOf(built));
  // The archive has to be complete before the feed is made: the feed states its size and carries a
  // signature of the file, and a later change to it would match neither.
  const std::string archive = fileContents(archiveFile).value_or("");
  const std::string feed = update::test::feedOffering("200", server.url("/a.tar.gz"), archive.size(),
                                                      key.sign(archiveFile), "<v:shortVersion>2.0</v:shortVersion>");
  // Any target other than the feed's gets the archive, so a request for a wrong path would not
  // show up as a missing file here.
  server.setHandler([&](const vessora::testing::RecordedRequest& request) {
    vessora::testing::ScriptedResponse response;
    response.body = request.target == "/apps/osx/appcast.xml" ? feed : archive;
    return response;
  });
  // The install program, without its wait for this (test) process to end.
  const fs::path installProgram = folder / "install-program";
  update::test::writeInstallProgramShim(installProgram, VESSORA_INSTALL_PROGRAM);

  // The same version as the installed bundle and the environment below, in the form the product
  // passes it.
  auto window = std::make_shared<UpdateWindow>("1.0 (100)");
  std::vector<std::string> posted;
  UpdaterCoordinator::Parts parts;
  parts.feedURL = server.url("/apps/osx/appcast.xml");
  parts.publicKey = key.publicKeyText();
  parts.makeController = [&](std::weak_ptr<update::UpdaterDelegate> delegate) {
    update::UpdaterEnvironment environment;
    environment.installedBundle = installed;
    environment.currentBuild = "100";
    environment.bundleIdentifier = "io.vessora.main";
    environment.systemVersion = "14.0";
    environment.caFile = server.caFile();
    environment.installProgram = installProgram;
    // Zero turns scheduled checks off, so the window can only come from the check asked for by
    // hand.
    environment.checkIntervalSeconds = 0;
    environment.startWindowSeconds = 2;
    return update::Updater::make(environment, std::move(delegate), window);
  };
  // The quit route is noted instead of followed, because nothing in this test would carry it out.
  parts.post = [&](const Route& route) { posted.push_back(route.description()); };
  auto coordinator = UpdaterCoordinator::make(std::move(parts));
  coordinator->start();

  coordinator->navigate(Route::update);
  // The check needs the main run loop to turn, so the test drives it until present() has set the
  // window's content, for at most 30 seconds.
  ASSERT_TRUE(dispatch::MainRunLoop::runUntil([&] { return window->content() != nullptr; }, std::chrono::seconds(30)));
  // Three buttons mean a new version was found; the up-to-date and failed windows have one. The
  // check must stop the test on failure, since the next line reads index 2, install and relaunch.
  ASSERT_EQ(window->content()->buttons().size(), 3u);
  window->content()->buttons()[2]->performClick();
  // The click alone must ask for exactly one quit and leave the old bundle in place. The exchange
  // may not happen while the application still runs.
  EXPECT_EQ(posted, (std::vector<std::string>{Route::quit.description()}));
  EXPECT_EQ(installedBuild(installed), "100");

  // The quit sequence ends with the application's will-terminate notice.
  dispatch::NotificationCenter::defaultCenter().post(appkit::Application::willTerminateNotification);
  bool relaunched = false;
  // Polls for up to 400 times 25 ms, about 10 seconds, because the exchange and the start happen
  // in another process.
  for (int i = 0; i < 400 && !relaunched; ++i) {
    // Comparing the whole log with "200\n" also proves that the new build started once and the old
    // one not at all. The build on disk is checked as well, so a start from some other folder
    // would not pass.
    relaunched = fileContents(startLog).value_or("") == "200\n" && installedBuild(installed) == "200";
    if (!relaunched) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_TRUE(relaunched) << fileContents(startLog).value_or("");
}

}  // namespace
}  // namespace vessora
