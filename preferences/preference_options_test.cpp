/*
 * Exercises the option widgets inside a shown window. The widget tests build one view with
 * `makeOptionViews`, then drive it by clicks or by calling the menu's delegate method directly,
 * and check both the widget's look and what reached the shared recorder. The last test compares
 * option values alone and builds no view.
 */
#include "preferences/preference_options.h"

#include "preferences/test/preferences_test_support.h"
#include "ui/controls/buttons/drop_button.h"
#include "ui/controls/buttons/radio_button.h"
#include "ui/controls/buttons/radio_button_container.h"

namespace vessora {
namespace {

// Stands in for the owning pane. The view refers to its delegate weakly, so the fixture has to own
// this object.
struct Reports final : PreferenceOptionsViewDelegate {
  void optionDidChange(int index, const PreferenceOptions& option, std::optional<bool> isOn,
                       std::optional<int> selectedIndex) override {
    const auto* menu = option.menu();
    // `builtSelection` comes from the option handed over with the report, and is -1 for one that
    // is not a menu. Kept beside the reported index, it shows that the option still holds its
    // first selection after a choice.
    seen.push_back({index, menu ? menu->selectedIndex : -1, isOn, selectedIndex});
  }
  struct Seen {
    int index, builtSelection;
    std::optional<bool> isOn;
    std::optional<int> selectedIndex;
    friend bool operator==(const Seen&, const Seen&) = default;
  };
  std::vector<Seen> seen;
};

std::vector<RadioButtonOption> threeChoices() {
  return {AutoConnectPreferenceRecord{"best", PreferredServerType::best},
          AutoConnectPreferenceRecord{"last", PreferredServerType::last},
          AutoConnectPreferenceRecord{"random", PreferredServerType::random}};
}

const std::vector<PreferenceOptionsValue> kPorts = {{"1194", 1194}, {"443", 443}, {"8080", 8080}};

class OptionWidgetsTest : public testing::PreferencesTest {
 protected:
  // The row is fixed at 4, so a report can be told from one with a default index of 0. One option
  // goes in, so the front view is the only one.
  std::shared_ptr<PreferenceOptionsView> build(PreferenceOptions option) {
    auto views = makeOptionViews(4, std::vector<PreferenceOptions>{std::move(option)}, reports_);
    auto view = views.front();
    auto window = shownWindow({0, 0, 300, 200});
    window->contentView()->addSubview(view);
    appkit::LayoutConstraint::activate({view->topAnchor().equalTo(window->contentView()->topAnchor()),
                                        view->leadingAnchor().equalTo(window->contentView()->leadingAnchor()),
                                        view->widthAnchor().equalToConstant(250),
                                        view->heightAnchor().equalToConstant(150)});
    window->updateIfNeeded();
    // Only the view is returned, so the fixture holds its window until the test ends.
    kept_.push_back(window);
    return view;
  }
  std::vector<bool> radioStates(const PreferenceOptionsView& view) {
    std::vector<bool> on;
    for (const auto& b : view.buttonsContainer()->buttons()) on.push_back(b->isOn());
    return on;
  }

  std::shared_ptr<Reports> reports_ = std::make_shared<Reports>();
  std::vector<std::shared_ptr<appkit::Window>> kept_;
};

TEST_F(OptionWidgetsTest, RadioTurnsOnTheStoredChoiceOnlyWhenThereIsOne) {
  // With three choices the valid positions are 0 to 2; both 5 and -1 must leave the whole group
  // off rather than fall back to the first button.
  const struct {
    int selected;
    std::vector<bool> on;
  } cases[] = {{2, {false, false, true}}, {0, {true, false, false}}, {5, {false, false, false}}, {-1, {false, false, false}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selected);
    auto view = build(PreferenceOptions::Radio{threeChoices(), "Preferred Server", c.selected});
    EXPECT_TRUE(view->isRadio());
    EXPECT_EQ(radioStates(*view), c.on);
  }
  // Without a title the first button sits at the top.
  auto untitled = build(PreferenceOptions::Radio{threeChoices(), "", 0});
  EXPECT_EQ(untitled->buttonsContainer()->buttons().front()->frame().maxY(), untitled->bounds().maxY());
}

TEST_F(OptionWidgetsTest, RadioReportsTheClickedPositionAndFadesWhenDisabled) {
  auto view = build(PreferenceOptions::Radio{threeChoices(), "title", 0});
  // Setting the flag alone changes nothing on screen; `updateEnabledState` passes it on to the
  // buttons.
  view->isEnabled = true;
  view->updateEnabledState();
  clickOn(view->buttonsContainer()->buttons()[1]);
  // Row 4, no menu in the option, no on/off state, and position 1 for the second button.
  EXPECT_EQ(reports_->seen, (std::vector<Reports::Seen>{{4, -1, std::nullopt, 1}}));
  EXPECT_EQ(radioStates(*view), (std::vector<bool>{false, true, false}));

  view->isEnabled = false;
  view->updateEnabledState();
  auto fade = view->layer()->animation("opacity");
  ASSERT_TRUE(fade);
  EXPECT_EQ(fade->duration, PreferenceOptionsView::fadeDuration);
  // These 300 ms are the whole `fadeDuration` of 0.3 s, so the alpha read next is the final one.
  clock_.advance(std::chrono::milliseconds(300));
  EXPECT_EQ(view->alphaValue(), PreferenceOptionsView::disabledAlpha);
  clickOn(view->buttonsContainer()->buttons()[2]);
  EXPECT_EQ(reports_->seen.size(), 1u) << "a disabled button neither reports nor changes";
  EXPECT_EQ(radioStates(*view), (std::vector<bool>{false, true, false}));
}

TEST_F(OptionWidgetsTest, MenuShowsTheChoiceAndReportsItsPosition) {
  auto view = build(PreferenceOptions::Menu{2200, "Port", 0, kPorts});
  EXPECT_EQ(view->dropDownField()->title(), "1194");
  view->dropDownField()->performClick();
  clickOn(view->dropDownField());
  EXPECT_TRUE(view->myMenu()->window()) << "the menu opens under its button";

  // With `closed` false the index is a choice: port 443 at position 1. The expected report holds 0
  // as the built selection and 1 as the chosen one.
  view->menuDidSelectItemAt(*view->myMenu(), 1, false);
  EXPECT_EQ(view->dropDownField()->title(), "443");
  EXPECT_EQ(view->dropDownField()->state(), appkit::ControlState::off);
  EXPECT_EQ(reports_->seen, (std::vector<Reports::Seen>{{4, 0, std::nullopt, 1}}));

  // Closing without a choice reports nothing and turns the button off.
  clickOn(view->dropDownField());
  EXPECT_EQ(view->dropDownField()->state(), appkit::ControlState::on);
  // Index 0 is a valid position, yet `closed` true must win over it, so the count of reports stays
  // at 1.
  view->menuDidSelectItemAt(*view->myMenu(), 0, true);
  EXPECT_EQ(view->dropDownField()->state(), appkit::ControlState::off);
  EXPECT_EQ(reports_->seen.size(), 1u);
}

// Indexes from stored values or from the menu may be out of range.
TEST_F(OptionWidgetsTest, OutOfRangeIndexesChangeNothing) {
  // Three ports leave 7 without an entry, hence no title; the later 9 and -1 miss the list on
  // either side.
  auto view = build(PreferenceOptions::Menu{2200, "Port", 7, kPorts});
  EXPECT_EQ(view->dropDownField()->title(), "");
  view->menuDidSelectItemAt(*view->myMenu(), 9, false);
  view->menuDidSelectItemAt(*view->myMenu(), -1, false);
  EXPECT_EQ(view->dropDownField()->title(), "");
  EXPECT_TRUE(reports_->seen.empty());
}

TEST_F(OptionWidgetsTest, OptionsCompareByKindOnly) {
  const PreferenceOptions radioA = PreferenceOptions::Radio{threeChoices(), "a", 0};
  // Differs from `radioA` in its options, title and index, so only the shared kind can make the
  // two equal.
  const PreferenceOptions radioB = PreferenceOptions::Radio{{}, "b", 2};
  const PreferenceOptions menu = PreferenceOptions::Menu{1, "m", 0, kPorts};
  EXPECT_TRUE(radioA == radioB);
  EXPECT_FALSE(radioA == menu);
  EXPECT_FALSE(PreferenceOptions() == PreferenceOptions());
  EXPECT_TRUE(sameOptions(std::nullopt, std::nullopt));
  EXPECT_FALSE(sameOptions(std::vector{radioA}, std::nullopt));
  // The first elements match, so it is the differing length that makes these lists unequal.
  EXPECT_FALSE(sameOptions(std::vector{radioA}, std::vector{radioA, menu}));
}

}  // namespace
}  // namespace vessora
