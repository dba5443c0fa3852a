/*
 * Runs the coordinator against a real updater that has no key, with a driver that counts the
 * errors shown. A check then ends at once as a refusal, so the count tells how many requests made
 * it from navigate() through the updater to the driver. The closures given to the coordinator
 * record controllers made and routes posted in the fixture, which the tests read afterwards.
 */
#include "app/update/updater_coordinator.h"

#include <gtest/gtest.h>

#include "app/application_coordinator.h"
#include "app/shell_test_support.h"
#include "platform/appkit/application.h"
#include "platform/base/diagnostics.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/notification_center.h"

namespace vessora {
namespace {

using Case = Route::Case;

// Sees every check the coordinator asks for: the updater runs none without
// a key, and says so at once to the person who asked.
struct CountingDriver final : update::UserDriver {
  int checksRefused = 0;
  void showUpdateFound(const update::AppcastItem&, const std::string&, std::function<void(update::UpdateChoice)>) override {}
  void showUpToDate() override {}
  void showUpdaterError(const Error&) override { ++checksRefused; }
};

class UpdaterCoordinatorTest : public ::testing::Test {
 protected:
  // The closures hold the fixture by plain pointer, so the coordinator must not be used after the
  // test ends. No controller is made here: that waits for the first navigate(), start() or direct
  // request.
  std::shared_ptr<UpdaterCoordinator> make() {
    UpdaterCoordinator::Parts parts;
    parts.feedURL = "https://updates.example/apps/osx/appcast.xml";
    parts.publicKey = "";
    parts.makeController = [this](std::weak_ptr<update::UpdaterDelegate> delegate) {
      ++controllersMade;
      update::UpdaterEnvironment environment;
      environment.checkIntervalSeconds = 0;
      return update::Updater::make(environment, std::move(delegate), driver);
    };
    // Routes are only written down, so a posted quit ends nothing.
    parts.post = [this](const Route& route) { posted.push_back(route.description()); };
    return UpdaterCoordinator::make(std::move(parts));
  }

  dispatch::ManualClockScope clock;
  std::shared_ptr<CountingDriver> driver = std::make_shared<CountingDriver>();
  int controllersMade = 0;
  std::vector<std::string> posted;
};

TEST_F(UpdaterCoordinatorTest, AcceptsOnlyTheUpdateRoute) {
  auto coordinator = make();
  for (const Route& route : {Route::show, Route::quit, Route::menu, Route::servers, Route::hive(Route::Hive::check)}) {
    EXPECT_FALSE(coordinator->canHandle(route)) << route.description();
    // Called even for a route it has just declined, because navigate() has its own guard. Without
    // that guard the refusal count below would rise above zero.
    coordinator->navigate(route);
  }
  EXPECT_TRUE(coordinator->canHandle(Route::update));
  EXPECT_EQ(driver->checksRefused, 0);
}

TEST_F(UpdaterCoordinatorTest, MakesItsControllerOnceWhicheverComesFirst) {
  auto coordinator = make();
  coordinator->navigate(Route::update);
  const auto first = coordinator->standartUpdaterController();
  // Reuses the controller the first navigation made. Its failure goes to the log and not to the
  // driver, so only the two navigations count as refusals.
  coordinator->start();
  coordinator->navigate(Route::update);
  EXPECT_EQ(controllersMade, 1);
  EXPECT_EQ(coordinator->standartUpdaterController(), first);
  // The failed start is dropped; later checks still reach the updater.
  EXPECT_EQ(driver->checksRefused, 2);
}

// A build deployed without a key does not update, and its log says why.
TEST_F(UpdaterCoordinatorTest, AStartWithoutAKeySaysSoInTheLog) {
  std::vector<std::string> lines;
  // The sink writes to a local vector by reference, so it is removed before the assertions, where
  // a failing one could leave the test early.
  diagnostics::setSink([&](diagnostics::Level, std::string_view subsystem, std::string_view text) {
    lines.push_back(std::string(subsystem) + ": " + std::string(text));
  });
  make()->start();
  diagnostics::setSink({});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("update: updates are off")) << lines[0];
  // The plain reason that start() puts in place of the updater's own error when the key is empty.
  EXPECT_NE(lines[0].find("name no update key"), std::string::npos) << lines[0];
}

TEST_F(UpdaterCoordinatorTest, UpdateReachesItWhateverCoordinatorIsCurrent) {
  auto coordinator = make();
  auto journal = std::make_shared<std::vector<std::string>>();
  ApplicationCoordinator::Parts parts;
  parts.updater = coordinator;
  // This screen coordinator accepts every route, so an update route offered to it first would be
  // taken and leave an entry in the journal.
  parts.makeScreenCoordinator = [journal](const Route&) {
    return std::make_shared<testing::RecordingCoordinator>("screen", journal, [](const Route&) { return true; });
  };
  auto application = ApplicationCoordinator::make(std::move(parts));
  application->navigate(Route::menu);
  ASSERT_TRUE(application->currentCoordinator());
  // Drops whatever opening the menu recorded, so that any entry left at the end comes from the
  // update route.
  journal->clear();
  application->navigate(Route::update);
  EXPECT_EQ(driver->checksRefused, 1);
  EXPECT_TRUE(journal->empty());
}

TEST_F(UpdaterCoordinatorTest, AnswersTheUpdatersQuestions) {
  auto coordinator = make();
  EXPECT_EQ(coordinator->feedURLString(), "https://updates.example/apps/osx/appcast.xml");
  EXPECT_EQ(coordinator->decryptionPassword(), "");
  bool installedAtOnce = false;
  // Asked repeatedly, as the answer must not depend on earlier ones. The handler for installing at
  // once is passed in but must stay uncalled.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(coordinator->willInstallUpdateOnQuit({}, [&] { installedAtOnce = true; }));
  }
  EXPECT_FALSE(installedAtOnce);
  coordinator->updaterWillRelaunchApplication();
  EXPECT_EQ(posted, (std::vector<std::string>{Route::quit.description()}));
  bool finished = false;
  // The completion runs before finish() returns, so the flag can be read straight away.
  coordinator->finish(true, [&] { finished = true; });
  EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace vessora
