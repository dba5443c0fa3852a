/*
 * Drives the tutorial from the coordinator down to the sheet's window, with an in-memory keychain,
 * a defaults file in the test's folder and a customer address that the tests can change. Each test
 * sets the verified and the customer address and navigates to the tutorial route. It then checks
 * the coordinator's module and, where there is one, the child window and its fields.
 */
#include <gtest/gtest.h>

#include "app/main/overlays/test/overlay_test_support.h"
#include "app/main/overlays/tutorial_controller.h"
#include "app/main/overlays/tutorial_coordinator.h"
#include "app/main/overlays/tutorial_presenter.h"
#include "foundation/support/keychain_storage.h"
#include "platform/appkit/text_field.h"
#include "platform/keychain/memory_backend.h"
#include "platform/quartz/layer.h"
#include "platform/system/user_defaults.h"
#include "foundation/logging/shared_log_recorder.h"
#include "ui/controls/text_fields/dynamic_text_field.h"
#include "ui/controls/text_fields/edit_text_field.h"
#include "ui/controls/buttons/flat_button.h"

namespace vessora {
namespace {

class TutorialTest : public testing::OverlayTest {
 protected:
  TutorialTest() {
    // Swapped in before KeychainStorage is first used, so the credentials below land in memory and
    // not in the user's keychain.
    keychain::setBackend(std::make_shared<keychain::InMemoryBackend>());
    // The value comes first and the key second; the keys have to match usernameKey and passwordKey
    // in TutorialInteractor.
    KeychainStorage("").set("jo", "vessora.username");
    KeychainStorage("").set("s3cret-pw", "vessora.password");
    testing::SharedLogRecorder::attached().clear();
  }
  ~TutorialTest() override {
    // A sheet left up holds its window and controller in each other.
    coordinator->clearModule();
  }

  // No value removes the key, while an empty string is stored as such; the check has to refuse
  // both.
  void verified(const std::optional<std::string>& address) {
    if (address) {
      defaults->setString("verifiedEmail", *address);
    } else {
      defaults->removeObject("verifiedEmail");
    }
  }
  // Null without a module. A non-null result does not mean that the sheet is up, since a module
  // can exist without showing one.
  std::shared_ptr<TutorialController> sheet() const {
    auto module = coordinator->tutorialModule();
    return module ? std::dynamic_pointer_cast<TutorialController>(module->viewInput()) : nullptr;
  }

  // Declared ahead of coordinator, whose initialiser copies this pointer: members are initialised
  // in the order of their declaration.
  std::shared_ptr<system::UserDefaults> defaults =
      std::make_shared<system::UserDefaults>(folder.path() / "defaults.json");
  // The lambda below reads this on each call, so a test can change it after the coordinator is
  // made.
  std::string customer;
  std::shared_ptr<TutorialCoordinator> coordinator = std::make_shared<TutorialCoordinator>(
      container->stackManager(), TutorialParts{defaults, [this] { return customer; }});
};

TEST_F(TutorialTest, TheSheetShowsOnlyForAStoredAddressThatIsExactlyTheCustomers) {
  // The second row differs from the first in the case of one letter, which is enough to fail the
  // exact comparison.
  const struct {
    std::optional<std::string> verified;
    std::string customer;
    bool shown;
  } cases[] = {
      {"new@example.org", "new@example.org", true},
      {"New@example.org", "new@example.org", false},
      {"other@example.org", "new@example.org", false},
      {std::nullopt, "new@example.org", false},
      // Nothing verified and no customer loaded: both sides are empty, and
      // that is no reason to show the stored credentials.
      {std::nullopt, "", false},
      {"", "", false},
      {"new@example.org", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.verified.value_or("(none)") + " / " + c.customer);
    // The first row leaves its sheet up, and that sheet would absorb the route of the second row.
    coordinator->clearModule();
    verified(c.verified);
    customer = c.customer;
    ASSERT_TRUE(coordinator->canHandle(Route::tutorial));
    coordinator->navigate(Route::tutorial);
    EXPECT_EQ(coordinator->tutorialModule() != nullptr, c.shown) << "a failed check drops the module";
    EXPECT_EQ(window()->childWindows().size(), c.shown ? 1u : 0u);
  }
}

TEST_F(TutorialTest, TheSheetCoversTheWindowWithTheCredentialsAsSelectableTextAndLogsNoPassword) {
  verified("new@example.org");
  customer = "new@example.org";
  coordinator->navigate(Route::tutorial);
  ASSERT_EQ(window()->childWindows().size(), 1u);
  auto child = window()->childWindows().front();
  EXPECT_TRUE(child->isVisible());
  // Equal as long as the stack's host view sits at (0, 0), because show() shifts the sheet by the
  // host's origin.
  EXPECT_EQ(child->frame(), window()->frame());
  EXPECT_EQ(child->styleMask(), appkit::style::borderless);
  auto s = sheet();
  ASSERT_TRUE(s);
  EXPECT_EQ(child->contentViewController(), s);
  EXPECT_EQ(s->view()->layer()->cornerRadius(), 5.0);
  EXPECT_EQ(s->emailField()->stringValue(), "new@example.org");
  EXPECT_EQ(s->usernameValueField()->stringValue(), "jo");
  EXPECT_EQ(s->passwordValueField()->stringValue(), "s3cret-pw");
  for (const auto& field : {s->emailField(), s->usernameValueField(), s->passwordValueField()}) {
    EXPECT_TRUE(field->isSelectable());
    EXPECT_FALSE(field->isEditable());
  }
  // The button gets its frame from constraints, so layout has to run before the size is read.
  child->updateIfNeeded();
  EXPECT_EQ(s->useTheAppButton()->frame().size, TutorialController::buttonSize);
  EXPECT_EQ(s->reminderField()->font().pointSize, 14.0) << "a short reminder keeps its size";

  // It stays above the window when the window moves.
  window()->setFrameOrigin({window()->frame().origin.x + 40, window()->frame().origin.y - 25});
  EXPECT_EQ(child->frame(), window()->frame());
  for (const auto& line : testing::SharedLogRecorder::attached().lines()) {
    EXPECT_EQ(line.find("s3cret-pw"), std::string::npos) << line;
  }
}

TEST_F(TutorialTest, ARepeatedRouteIsAbsorbedByTheShownSheetWhoseButtonStillWorks) {
  verified("new@example.org");
  customer = "new@example.org";
  coordinator->navigate(Route::tutorial);
  auto first = coordinator->tutorialModule();
  coordinator->navigate(Route::tutorial);
  EXPECT_EQ(coordinator->tutorialModule(), first);
  ASSERT_EQ(window()->childWindows().size(), 1u);

  sheet()->useTheAppButton()->performClick();
  // The local pointer still holds the presenter, so its destructor has not run yet: it was
  // useTheApp itself that took the sheet down.
  EXPECT_TRUE(window()->childWindows().empty());
  EXPECT_EQ(coordinator->tutorialModule(), nullptr);
  EXPECT_FALSE(defaults->contains("verifiedEmail"));
  // The same customer again: the verification is spent.
  coordinator->navigate(Route::tutorial);
  EXPECT_EQ(coordinator->tutorialModule(), nullptr);
  EXPECT_TRUE(window()->childWindows().empty());
}

TEST_F(TutorialTest, MissingCredentialsLeaveTheValuesEmptyAndFinishTakesTheSheetAway) {
  KeychainStorage("").remove("vessora.password");
  verified("new@example.org");
  customer = "new@example.org";
  coordinator->navigate(Route::tutorial);
  ASSERT_TRUE(sheet());
  EXPECT_EQ(sheet()->usernameValueField()->stringValue(), "jo");
  EXPECT_EQ(sheet()->passwordValueField()->stringValue(), "");
  int completions = 0;
  // finish merely drops the module. The sheet goes because the presenter's destructor hides it,
  // and the completion runs after that.
  coordinator->finish(false, [&] { ++completions; });
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(coordinator->tutorialModule(), nullptr);
  EXPECT_TRUE(window()->childWindows().empty()) << "no sheet is left with a button nobody answers";
}

TEST_F(TutorialTest, WithoutAScreenOnAStackNothingShowsAndTheModuleWaits) {
  verified("new@example.org");
  customer = "new@example.org";
  // With an empty stack pointer show() finds no window and returns, but the addresses match, so
  // start() does not clear the module.
  auto orphan = std::make_shared<TutorialCoordinator>(std::weak_ptr<ViewControllersStackManager>{},
                                                      TutorialParts{defaults, [this] { return customer; }});
  orphan->navigate(Route::tutorial);
  ASSERT_TRUE(orphan->tutorialModule());
  EXPECT_FALSE(orphan->tutorialModule()->isSheetShown());
  // Not shown, so a later route builds afresh rather than being absorbed.
  auto waiting = orphan->tutorialModule();
  orphan->navigate(Route::tutorial);
  EXPECT_NE(orphan->tutorialModule(), waiting);
}

}  // namespace
}  // namespace vessora
