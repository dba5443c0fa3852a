/*
 * Checks the base button's state rules and the container's weak hold on its buttons through two
 * recording subclasses. One logs the button's hooks in the order they run, the other the state
 * changes the container hears. The tests drive them by direct calls, by clicks in a shown window
 * and by releasing one side while the other lives on.
 */
#include <gtest/gtest.h>

#include "platform/appkit/test_support.h"
#include "ui/controls/buttons/radio_base_button.h"
#include "ui/controls/buttons/radio_base_container.h"

namespace vessora {
namespace {

class Recording : public RadioBaseButton {
 public:
  using RadioBaseButton::RadioBaseButton;
  std::vector<std::string> calls;

 protected:
  // Logged before the base call, so a redraw of an off button reads appearance, then deselect.
  void updateAppearance() override {
    calls.push_back("appearance");
    RadioBaseButton::updateAppearance();
  }
  void didSelect() override { calls.push_back("select"); }
  void didDeselect() override { calls.push_back("deselect"); }
  void didChangeSelection() override { calls.push_back("change"); }
};

class Group : public RadioBaseContainer<Recording> {
 public:
  using RadioBaseContainer::RadioBaseContainer;
  // The raw pointers serve to tell which button reported, not to reach it.
  std::vector<std::pair<Recording*, bool>> changes;

 protected:
  void buttonStateChanged(Recording& button, RadioBaseButton::Change change) override {
    changes.emplace_back(&button, change.newValue);
  }
};

using Buttons = std::vector<std::shared_ptr<Recording>>;

class RadioBaseTest : public appkit::test::AppKitTest {
 protected:
  static Buttons three() {
    return {appkit::make<Recording>(), appkit::make<Recording>(), appkit::make<Recording>()};
  }
  static std::vector<bool> states(const Buttons& buttons) {
    std::vector<bool> on;
    for (const auto& b : buttons) on.push_back(b->isOn());
    return on;
  }
};

TEST_F(RadioBaseTest, StateHooksRunOnlyOnChangeWhileObserversHearEveryCall) {
  auto button = appkit::make<Recording>(appkit::Rect{0, 0, 20, 20});
  EXPECT_EQ(button->calls, (std::vector<std::string>{"appearance", "deselect"})) << "set up draws the off state";
  button->calls.clear();
  int heard = 0;
  auto token = button->observeIsOn([&](RadioBaseButton&, RadioBaseButton::Change) { ++heard; });

  button->setIsOn(true);
  button->setIsOn(true);
  button->setIsOn(false);
  // Three calls but two changes: the repeated true runs no hook, yet it is one of the three the
  // observer counts.
  EXPECT_EQ(button->calls, (std::vector<std::string>{"select", "change", "deselect", "change"}));
  EXPECT_EQ(heard, 3);

  button->calls.clear();
  // A new size redraws through frameDidChange without touching the state, so change is missing
  // from the log.
  button->setFrameSize({30, 30});
  EXPECT_EQ(button->calls, (std::vector<std::string>{"appearance", "deselect"}));
  token.reset();
  button->setIsOn(true);
  EXPECT_EQ(heard, 3) << "a released token ends the observation";
}

TEST_F(RadioBaseTest, ClickTurnsAnEnabledButtonOnAndNeverOff) {
  auto window = shownWindow({0, 0, 200, 100});
  auto button = appkit::make<Recording>(appkit::Rect{0, 0, 20, 20});
  window->contentView()->addSubview(button);
  button->setEnabled(false);
  click(window, {5, 5});
  EXPECT_FALSE(button->isOn());
  button->setEnabled(true);
  click(window, {5, 5});
  EXPECT_TRUE(button->isOn());
  button->calls.clear();
  click(window, {5, 5});
  EXPECT_TRUE(button->isOn());
  EXPECT_TRUE(button->calls.empty()) << "a click on an on button calls no hook";
  button->setIsOn(false);
  button->selectionAction();
  EXPECT_TRUE(button->isOn());
}

TEST_F(RadioBaseTest, ContainerAddsOnceRemovesOnlyWhatItHoldsAndSelects) {
  auto buttons = three();
  // The group adds these two while it is set up, so offering the first again is refused as a
  // duplicate.
  auto group = appkit::make<Group>(Buttons{buttons[0], buttons[1]});
  EXPECT_FALSE(group->addButton(buttons[0]));
  EXPECT_TRUE(group->addButton(buttons[2]));
  EXPECT_EQ(group->buttons(), buttons);
  EXPECT_FALSE(group->removeButton(appkit::make<Recording>()));
  EXPECT_EQ(group->buttonContainer().size(), 3u);

  group->selectButton(1);
  EXPECT_EQ(states(buttons), (std::vector<bool>{false, true, false}));
  EXPECT_EQ(group->selectedButtons(), Buttons{buttons[1]});
  // Selecting 1 first gives the outside index something to clear: -1 and 3 both miss the live
  // positions 0 to 2, so the three buttons end off.
  for (int outside : {-1, 3}) {
    group->selectButton(1);
    group->selectButton(outside);
    EXPECT_EQ(states(buttons), (std::vector<bool>{false, false, false}));
  }

  auto other = three();
  // On before the call, so it would show if the group also turned off buttons it does not hold.
  other[0]->setIsOn(true);
  group->setSelectedButtons({buttons[2], other[1]});
  EXPECT_EQ(states(buttons), (std::vector<bool>{false, false, true}));
  EXPECT_EQ(states(other), (std::vector<bool>{true, false, false})) << "another group's buttons are left alone";
  group->setSelectedButtons({});
  EXPECT_TRUE(group->selectedButtons().empty());
}

TEST_F(RadioBaseTest, ContainerHearsEveryChangeAndForgetsReleasedButtons) {
  auto buttons = three();
  auto group = appkit::make<Group>(buttons);
  buttons[1]->setIsOn(true);
  buttons[1]->setIsOn(true);
  ASSERT_EQ(group->changes.size(), 2u) << "setting the same value still reaches the group";
  EXPECT_EQ(group->changes[0], std::make_pair(buttons[1].get(), true));

  // The vector holds the only strong reference, so this destroys the first button. Positions count
  // live buttons, so index 0 below means the former second one.
  buttons.erase(buttons.begin());
  EXPECT_EQ(group->buttons(), buttons);
  EXPECT_EQ(group->buttonContainer().size(), 3u) << "the entry stays but no longer counts";
  group->selectButton(0);
  EXPECT_EQ(states(buttons), (std::vector<bool>{true, false}));
}

TEST_F(RadioBaseTest, NeitherTheGroupNorItsButtonsKeepTheOtherAlive) {
  auto buttons = three();
  auto group = appkit::make<Group>(buttons);
  std::weak_ptr<Group> weakGroup = group;
  // The group's entries own the observation tokens, so they go with it, and the setIsOn below
  // drops the expired observers before telling any.
  group.reset();
  EXPECT_TRUE(weakGroup.expired()) << "the buttons' observations must not own their group";
  buttons[0]->setIsOn(true);

  auto kept = appkit::make<Group>(buttons);
  std::weak_ptr<Recording> weakButton = buttons[2];
  buttons.pop_back();
  EXPECT_TRUE(weakButton.expired());
  EXPECT_EQ(kept->buttons().size(), 2u);
}

}  // namespace
}  // namespace vessora
