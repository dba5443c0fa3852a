/*
 * Drives the preferences container end to end: PreferencesWindowController::make builds the
 * window, its toolbar and its tab controller from three panes of known size. A toolbar click, a
 * segment change, a menu item or a direct activateTab then switches panes. Each test reads back
 * which pane's view sits in the tab view, along with the title, the selection or the window size
 * that must follow it. Switches may be animated, so the fixture's shown helper moves the test
 * clock before it looks.
 */
#include "preferences/toolbar_preferences.h"

#include "platform/appkit/button.h"
#include "platform/appkit/event.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/test_support.h"
#include "ui/controls/buttons/segmented_control.h"

namespace vessora {
namespace {

// A pane of a fixed size.
class FixedPane final : public PreferencePane {
 public:
  FixedPane(PreferencePaneIdentifier identifier, appkit::Size size) : PreferencePane(std::move(identifier)), size_(size) {}
  // The width and height constraints are the pane's whole size, which the container reads when it
  // fits the window. Autoresizing translation is turned off first, since the constraints it
  // generates would compete with these two.
  void loadView() override {
    auto root = appkit::make<appkit::View>();
    root->setTranslatesAutoresizingMaskIntoConstraints(false);
    appkit::LayoutConstraint::activate(
        {root->widthAnchor().equalToConstant(size_.width), root->heightAnchor().equalToConstant(size_.height)});
    setView(root);
  }

 private:
  appkit::Size size_;
};

class ToolbarContainerTest : public appkit::test::AppKitTest {
 protected:
  // The order gives the tab indices: General 0, Protocol 1, Account 2. No two sizes match, so a
  // window fitted to the wrong pane shows up in the size checks.
  std::vector<PreferencePanePtr> panes() {
    return {appkit::make<FixedPane>(pane::general, appkit::Size{400, 300}),
            appkit::make<FixedPane>(pane::protocol, appkit::Size{500, 200}),
            appkit::make<FixedPane>(pane::account, appkit::Size{300, 350})};
  }
  // Names the pane on display by finding the one whose view is a direct child of the tab view;
  // empty when there is none. The clock first moves one second, well past the 0.25 second
  // transition, so an animated switch has ended. isViewLoaded is tested before view, so a pane
  // that was never shown is passed over without being asked for its view.
  std::string shown(PreferencesWindowController& controller) {
    clock_.advance(std::chrono::seconds(1));
    const auto& tabs = controller.tabViewController();
    for (const auto& pane : tabs->preferencePanes()) {
      if (pane->isViewLoaded() && pane->view()->superview() == tabs->view()) {
        return pane->preferencePaneIdentifier().rawValue;
      }
    }
    return "";
  }
};

TEST_F(ToolbarContainerTest, OffersEachPaneAsAToolbarItem) {
  auto controller = PreferencesWindowController::make(panes(), PreferencesWindowController::Style::toolbarItems, true);
  auto window = controller->window();
  window->makeKeyAndOrderFront();
  // Items carry the panes' raw identifiers in pane order, and the two flexible spaces share the
  // spare width, which centres the row.
  EXPECT_EQ(controller->toolbar()->itemIdentifiers(),
            (std::vector<std::string>{flexibleSpaceItemIdentifier, "General", "Protocol", "Account",
                                      flexibleSpaceItemIdentifier}));
  EXPECT_EQ(shown(*controller), "General");
  EXPECT_EQ(window->title(), "preference.identifier.options");
  EXPECT_EQ(controller->toolbar()->selectedItemIdentifier(), "General");
  // The content area includes the toolbar strip, so General needs 300 + 56 = 356 in height.
  EXPECT_EQ(window->contentRectForFrameRect(window->frame()).size,
            (appkit::Size{400, 300 + PreferencesToolbar::height}));

  // Taken before the click, because the resize is judged against this frame's top edge and centre.
  const auto before = window->frame();
  auto item = std::dynamic_pointer_cast<appkit::Button>(controller->toolbar()->itemView("Protocol"));
  ASSERT_TRUE(item);
  item->performClick();
  // This call also runs the animation to its end, so the frame read further down is the final one.
  EXPECT_EQ(shown(*controller), "Protocol");
  EXPECT_EQ(window->title(), "preference.identifier.protocols");
  EXPECT_EQ(controller->toolbar()->selectedItemIdentifier(), "Protocol");
  // Resized to the pane, top edge kept, still centred where it was.
  const auto after = window->frame();
  // From 400x356 to 500x256: 50 more on each side keeps the centre, and the bottom edge rises by
  // 100 while the top stays.
  EXPECT_EQ(window->contentRectForFrameRect(after).size, (appkit::Size{500, 200 + PreferencesToolbar::height}));
  EXPECT_DOUBLE_EQ(after.maxY(), before.maxY());
  EXPECT_DOUBLE_EQ(after.midX(), before.midX());

  // An unknown identifier falls back to the first pane.
  controller->tabViewController()->activateTab("Nowhere", false);
  // Protocol was on display, so General proves a real switch to index 0 and not an ignored call.
  EXPECT_EQ(shown(*controller), "General");
}

TEST_F(ToolbarContainerTest, OffersThePanesAsASegmentedControl) {
  auto controller =
      PreferencesWindowController::make(panes(), PreferencesWindowController::Style::segmentedControl, false);
  controller->window()->makeKeyAndOrderFront();
  // A single item stands for all the panes here, so pane identifiers do not appear in the toolbar.
  EXPECT_EQ(controller->toolbar()->itemIdentifiers(),
            (std::vector<std::string>{flexibleSpaceItemIdentifier, "toolbarSegmentedControlItem",
                                      flexibleSpaceItemIdentifier}));
  auto control = std::dynamic_pointer_cast<SegmentedControl>(controller->toolbar()->itemView("toolbarSegmentedControlItem"));
  ASSERT_TRUE(control);
  EXPECT_EQ(control->segments().size(), 3u);
  EXPECT_EQ(control->index(), 0);

  // Changing the segment must reach the tab controller through the style controller's output.
  control->setIndex(2, true);
  EXPECT_EQ(shown(*controller), "Account");
  EXPECT_EQ(controller->window()->title(), "preference.identifier.account");
  // Without animation the window keeps its size.
  EXPECT_EQ(controller->window()->contentRectForFrameRect(controller->window()->frame()).size,
            (appkit::Size{400, 300 + PreferencesToolbar::height}));

  // The opposite direction: a switch made in code must move the segment too, or the control would
  // point at a pane no longer shown.
  controller->tabViewController()->activateTab("Protocol", false);
  EXPECT_EQ(control->index(), 1);

  // Where the control does not show, each pane is a menu item of the
  // group; choosing one picks its pane as its segment does.
  auto style = std::dynamic_pointer_cast<SegmentedControlStyleViewController>(
      controller->tabViewController()->styleController());
  ASSERT_TRUE(style);
  auto overflow = std::make_shared<appkit::Menu>();
  std::vector<std::string> identifiers;
  // The subitems already exist because they are made along with the control's toolbar item, which
  // the window has asked for by now.
  for (const auto& subitem : style->subitems()) {
    identifiers.push_back(subitem.identifier + "/" + subitem.label);
    EXPECT_EQ(subitem.menuFormRepresentation->title(), subitem.label);
    EXPECT_EQ(subitem.menuFormRepresentation->keyEquivalent(), "");
    overflow->addItem(subitem.menuFormRepresentation);
  }
  EXPECT_EQ(identifiers, (std::vector<std::string>{
                             "segment-preference.identifier.options/preference.identifier.options",
                             "segment-preference.identifier.protocols/preference.identifier.protocols",
                             "segment-preference.identifier.account/preference.identifier.account"}));
  // Items were added in pane order, so position 2 is Account. Protocol was showing, so both the
  // pane and the segment have to change.
  EXPECT_TRUE(overflow->performActionForItem(2));
  EXPECT_EQ(shown(*controller), "Account");
  EXPECT_EQ(control->index(), 2);
  EXPECT_EQ(controller->window()->title(), "preference.identifier.account");
  EXPECT_TRUE(overflow->performActionForItem(0));
  EXPECT_EQ(shown(*controller), "General");
  EXPECT_EQ(control->index(), 0);
}

TEST_F(ToolbarContainerTest, CommandWClosesTheWindow) {
  auto controller = PreferencesWindowController::make(panes(), PreferencesWindowController::Style::toolbarItems, true);
  auto window = controller->window();
  window->makeKeyAndOrderFront();
  // Key code 13 is the same in all three events; the character and the modifier decide. Command
  // with another letter is left unhandled.
  EXPECT_FALSE(window->performKeyEquivalent(appkit::Event::key(appkit::EventType::keyDown, window, 13, "q",
                                                               appkit::modifier::command)));
  // A plain w is refused as well, so typing the letter cannot close the window.
  EXPECT_FALSE(controller->handleKey(appkit::Event::key(appkit::EventType::keyDown, window, 13, "w")));
  EXPECT_TRUE(window->isVisible());
  // Sent to the window and not to handleKey, which also proves that the window passes key
  // equivalents on to its controller.
  EXPECT_TRUE(window->performKeyEquivalent(appkit::Event::key(appkit::EventType::keyDown, window, 13, "w",
                                                              appkit::modifier::command)));
  EXPECT_FALSE(window->isVisible());
}

// Index 0 is out of range for an empty pane list, so the title has to come from the application's
// name without touching a pane.
TEST_F(ToolbarContainerTest, WithoutPanesTheTitleNamesTheApplication) {
  auto controller = PreferencesWindowController::make({}, PreferencesWindowController::Style::toolbarItems, true);
  EXPECT_EQ(controller->tabViewController()->windowTitle(0), "<Unknown App Name> Settings");
}

}  // namespace
}  // namespace vessora
