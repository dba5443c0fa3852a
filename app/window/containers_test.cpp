/*
 * Checks that the popover and the borderless window can each hold the same navigation stack, and
 * that content moves between them without being rebuilt. The fixture turns the status item's
 * button into the anchor point that places the window, while the settings and the recorded docked
 * emissions come from its base. The first cases look at a freshly made stack, its bar and its
 * placeholder; the later ones run the undock and dock sequence and the placement rule. View frames
 * are read after the window has been told to update, since layout settles them only then.
 */
#include <gtest/gtest.h>

#include "app/window/application_popover.h"
#include "app/window/application_view.h"
#include "app/window/application_window.h"
#include "app/window/application_window_controller.h"
#include "app/window/empty_screen_view_controller.h"
#include "app/window/test/window_test_support.h"
#include "foundation/support/constants.h"
#include "platform/quartz/layer.h"
#include "ui/controls/views/image_view.h"
#include "ui/controls/indicators/vessora_loader.h"
#include "ui/navigation/navigation_stack_controller.h"

namespace vessora {
namespace {

using appkit::Rect;

// It is no NavigationBarViewControllerProvider, so the stack finds no header to ask it for.
class Screen : public appkit::ViewController {};

// Hands out the same header at every call, and ignores the stack it is given because these tests
// navigate from outside.
class HeaderScreen : public appkit::ViewController, public NavigationBarViewControllerProvider {
 public:
  void setNavigationController(const std::shared_ptr<NavigationStackController>&) override {}
  ViewControllerPtr navigationBarViewController() override { return header_; }
  ViewControllerPtr header_ = appkit::make<appkit::ViewController>();
};

// Looks only at the direct children of the stack's view, where makeContainerStack adds the root,
// and gives null when none of them is an ApplicationView.
std::shared_ptr<ApplicationView> rootViewOf(const ViewControllerPtr& stack) {
  for (const auto& sub : stack->view()->subviews()) {
    if (auto root = std::dynamic_pointer_cast<ApplicationView>(sub)) return root;
  }
  return nullptr;
}

class ContainersTest : public testing::ShellWindowTest {
 protected:
  std::shared_ptr<appkit::StatusItem> item = appkit::StatusBar::system().statusItem(appkit::StatusItem::squareLength);

  // The status item's anchor as the coordinator hands it over: the centre
  // of the button's window, in screen points.
  appkit::Point anchor() const {
    const Rect f = item->button()->window()->frame();
    return {f.midX(), f.midY()};
  }
};

TEST_F(ContainersTest, AFreshStackShowsThePlaceholderInAContentSizedRootWhateverTheContainerSize) {
  // The container differs from the 300 by 400 content size, so the root frame checked below cannot
  // match by following the container.
  auto popover = ApplicationPopover::make(320, 500);
  EXPECT_EQ(popover->contentSize(), (appkit::Size{320, 500}));
  ASSERT_TRUE(popover->controller());
  EXPECT_EQ(popover->controller(), std::dynamic_pointer_cast<NavigationStackController>(popover->stackManager()));
  EXPECT_EQ(popover->contentViewController(), popover->controller());
  ASSERT_EQ(popover->stackManager()->viewControllers().size(), 1u);
  EXPECT_TRUE(std::dynamic_pointer_cast<EmptyScreenViewController>(popover->stackManager()->topViewController()));
  popover->show(item->button()->bounds(), item->button(), appkit::RectEdge::minY);
  ASSERT_TRUE(popover->isShown());
  popover->window()->updateIfNeeded();
  auto root = rootViewOf(popover->controller());
  ASSERT_TRUE(root);
  EXPECT_EQ(root->frame(), (Rect{0, 0, windowContentWidth, windowContentHeight}));
  EXPECT_EQ(popover->stackManager()->topViewController()->view()->frame(), root->contentView()->bounds())
      << "the placeholder fills the screen area";
  EXPECT_EQ(root->layer()->cornerRadius(), 5.0);
  // The placeholder supplies no header, so the bar takes no height.
  EXPECT_EQ(root->navigationBarHeightAnchor()->constant(), 0.0);

  auto window = ApplicationWindowController::make(windowContentWidth, windowContentHeight);
  auto w = window->window();
  EXPECT_TRUE(std::dynamic_pointer_cast<ApplicationWindow>(w));
  EXPECT_EQ(w->styleMask(), appkit::style::borderless);
  EXPECT_EQ(w->frame(), (Rect{0, 0, windowContentWidth, windowContentHeight}));
  EXPECT_TRUE(w->titleHidden());
  EXPECT_EQ(w->backgroundColor(), quartz::Color::clear());
  // The window is already key and main although nothing here has shown it, which matters to the
  // placement case at the end.
  EXPECT_TRUE(w->isKeyWindow());
  EXPECT_TRUE(w->isMainWindow());
  EXPECT_EQ(w->contentViewController(), window->controller());
  EXPECT_EQ(window->controller(), std::dynamic_pointer_cast<NavigationStackController>(window->stackManager()));
}

TEST_F(ContainersTest, TheBarIsFiftyPointsOnlyUnderAScreenWithAHeader) {
  auto window = ApplicationWindowController::make(windowContentWidth, windowContentHeight);
  auto root = rootViewOf(window->controller());
  ASSERT_TRUE(root);
  window->stackManager()->push(appkit::make<HeaderScreen>(), false);
  EXPECT_EQ(root->navigationBarHeightAnchor()->constant(), ApplicationView::navigationBarHeight);
  window->stackManager()->push(appkit::make<Screen>(), false);
  EXPECT_EQ(root->navigationBarHeightAnchor()->constant(), ApplicationView::hiddenNavigationBarHeight);
  window->showWindow(nullptr);
  window->window()->updateIfNeeded();
  // Y grows upwards, so a bar of no height lies at y 400, the top edge, and the screen area gets
  // all 400 points.
  EXPECT_EQ(root->barView()->frame(), (Rect{0, windowContentHeight, windowContentWidth, 0}));
  EXPECT_EQ(root->contentView()->frame(), (Rect{0, 0, windowContentWidth, windowContentHeight}));
}

TEST_F(ContainersTest, ThePlaceholderTurnsTheConnectButtonInTheMiddleOfTheOverhangingMap) {
  auto placeholder = appkit::make<EmptyScreenViewController>();
  auto host = shownWindow({0, 0, windowContentWidth, windowContentHeight}, appkit::style::borderless);
  host->setContentView(placeholder->view());
  host->updateIfNeeded();
  EXPECT_EQ(placeholder->view()->layer()->backgroundColor(), EmptyScreenViewController::backgroundColor);
  // With 300 by 400 content and an overhang of 300, the width is 300 + 2 * 300 = 900 and the
  // height 400 + 300 = 700, as the top edge does not overhang. The negative y is the overhang at
  // the bottom.
  EXPECT_EQ(placeholder->mapView()->frame(), (Rect{-300, -300, 900, 700}));
  // Centred: (300 - 120) / 2 = 90 across and (400 - 120) / 2 = 140 up.
  EXPECT_EQ(placeholder->loader()->frame(), (Rect{90, 140, 120, 120}));
  EXPECT_EQ(placeholder->loader()->arcWidth(), 4.0);
  EXPECT_TRUE(placeholder->loader()->wasAnimated());
}

TEST_F(ContainersTest, DockUndockDockMovesTheSameStackAndAnnouncesEachChangeOnce) {
  auto popover = ApplicationPopover::make(windowContentWidth, windowContentHeight);
  const ViewControllerPtr content = popover->controller();
  auto screen = appkit::make<Screen>();
  popover->stackManager()->push(screen, false);
  popover->show(item->button()->bounds(), item->button(), appkit::RectEdge::minY);

  // Undock, as the coordinator runs it.
  popover->setContentViewController(nullptr);
  // The popover gives up its content before closing, and only then is the window made around the
  // same stack.
  popover->close();
  auto window = ApplicationWindowController::make(content, windowContentWidth, windowContentHeight);
  window->show(nullptr, anchor(), false);
  window->markUndocked(settings);
  EXPECT_EQ(window->controller(), content);
  EXPECT_EQ(window->window()->contentViewController(), content);
  // The pushed screen is still on top, so the stack itself moved and was not replaced by a fresh
  // one with the placeholder.
  EXPECT_EQ(window->stackManager()->topViewController(), screen);
  EXPECT_TRUE(window->window()->isVisible());
  EXPECT_FALSE(settings.settings()->isDocked());
  EXPECT_EQ(dockedEmissions, std::vector<bool>{false});
  window->markUndocked(settings);
  EXPECT_EQ(dockedEmissions, std::vector<bool>{false}) << "already undocked: nothing stored or announced";

  // Dock again.
  auto docked = ApplicationPopover::make(content, windowContentWidth, windowContentHeight);
  // The new popover has already adopted the stack here; the window lets go of it before the
  // popover is shown.
  window->window()->setContentViewController(nullptr);
  window->close();
  docked->setBehavior(appkit::PopoverBehavior::transient);
  docked->show(item->button()->bounds(), item->button(), appkit::RectEdge::minY);
  docked->markDocked(settings);
  EXPECT_FALSE(window->window()->isVisible());
  EXPECT_EQ(docked->controller(), content);
  EXPECT_EQ(docked->stackManager()->topViewController(), screen);
  ASSERT_TRUE(docked->isShown());
  EXPECT_EQ(docked->window()->contentViewController(), content);
  EXPECT_EQ(content->view()->layer()->cornerRadius(), 5.0);
  EXPECT_TRUE(settings.settings()->isDocked());
  EXPECT_EQ(dockedEmissions, (std::vector<bool>{false, true}));
  docked->markDocked(settings);
  EXPECT_EQ(dockedEmissions, (std::vector<bool>{false, true}));
}

TEST_F(ContainersTest, MarkingAStyleWithoutASettingsRecordStoresAndAnnouncesNothing) {
  UserSettings withoutRecord{nullptr};
  std::vector<bool> heard;
  withoutRecord.isDockedEmitter.subscribe([&](bool d) { return heard.push_back(d), true; });
  ApplicationWindowController::make(windowContentWidth, windowContentHeight)->markUndocked(withoutRecord);
  ApplicationPopover::make(windowContentWidth, windowContentHeight)->markDocked(withoutRecord);
  EXPECT_TRUE(heard.empty());
}

TEST_F(ContainersTest, TheWindowGoesThirtyPointsBelowTheAnchorCentredUnlessTheUserHasItInFront) {
  const appkit::Point a = anchor();
  struct Case {
    const char* name;
    bool keepPosition;
    bool shownAndKeyBefore;
    bool placed;
  };
  // Being key is not enough to stay put: the first window is key as soon as it is made but not
  // visible, so it is still placed.
  for (const Case& c : {Case{"fresh window, made key but never shown", false, false, true},
                        Case{"key window on screen", false, true, false},
                        Case{"keep position asked", true, false, false}}) {
    SCOPED_TRACE(c.name);
    auto window = ApplicationWindowController::make(windowContentWidth, windowContentHeight);
    auto w = window->window();
    const Rect before{500, 100, windowContentWidth, windowContentHeight};
    w->setFrame(before);
    if (c.shownAndKeyBefore) w->makeKeyAndOrderFront();
    window->show(nullptr, a, c.keepPosition);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->isKeyWindow());
    // For an anchor at (1000, 880) and 300 by 400 content, x is 1000 - 150 = 850 and y is 880 - 30
    // - 400 = 450, which puts the top edge at 850, 30 below the anchor.
    const Rect placed{a.x - windowContentWidth / 2, a.y - 30.0 - windowContentHeight, windowContentWidth,
                      windowContentHeight};
    EXPECT_EQ(w->frame(), c.placed ? placed : before);
    w->close();
  }
}

}  // namespace
}  // namespace vessora
