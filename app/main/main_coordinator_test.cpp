/*
 * Checks how the main controller lays out and replaces its content, and how the coordinator
 * builds, feeds and closes the screen. The controller tests use a real window and plain panels of
 * fixed height, so positions can be compared exactly. The coordinator tests take their stack and
 * services from a shared rig and look at what is left on the stack and which presenter is held.
 */
#include <gtest/gtest.h>

#include "app/main/test/main_test_support.h"
#include "platform/appkit/layout_constraint.h"
#include "platform/appkit/test_support.h"
#include "ui/controls/indicators/vessora_loader.h"

namespace vessora {
namespace {

using appkit::test::AppKitTest;
using C = MainControllerComponent;

// Stands in for the presenter and counts how often the controller reports a loaded view.
class NoOutput final : public MainControllerOutput {
 public:
  void viewDidLoad() override { ++loads; }
  int loads = 0;
};

class MainControllerTest : public AppKitTest {
 protected:
  // The window and the output are initialised before this body runs, whatever their place among
  // the members, so both can be used here.
  MainControllerTest() {
    controller = std::make_shared<MainController>(output, nullptr, [this](C) {
      // Counts the panels asked for over the whole test, not those on screen.
      ++made;
      // Five of them fill the screen's 350 points exactly.
      auto panel = appkit::make<appkit::View>();
      panel->setTranslatesAutoresizingMaskIntoConstraints(false);
      appkit::LayoutConstraint::activate({panel->heightAnchor().equalToConstant(70)});
      return panel;
    });
    // Asking for the view loads it, which is when the output gets its one viewDidLoad call.
    window->contentView()->addSubview(controller->view());
  }
  std::vector<appkit::ViewPtr> subviews() { return controller->view()->subviews(); }
  // Counts by dynamic type, so a loader is told apart from the plain views that stand for panels.
  std::size_t loaders() {
    const auto shown = subviews();
    return std::count_if(shown.begin(), shown.end(),
                         [](const auto& v) { return std::dynamic_pointer_cast<VessoraLoader>(v) != nullptr; });
  }

  std::shared_ptr<NoOutput> output = std::make_shared<NoOutput>();
  std::shared_ptr<appkit::Window> window = shownWindow({0, 0, 300, 350}, appkit::style::borderless);
  std::shared_ptr<MainController> controller;
  int made = 0;
};

// Five panels of 70 points fill all 350, so the last one starts at 0. Four take 280 and leave 70
// free, which puts the last one's lower edge at 70. The second round reuses the controller, so it
// also shows that the pin to the bottom does not survive a replacement.
TEST_F(MainControllerTest, OnlyAFullStackReachesTheBottom) {
  for (const std::size_t count : {5u, 4u}) {
    std::vector<C> list(std::begin(allMainControllerComponents), std::begin(allMainControllerComponents) + count);
    controller->setComponents(list);
    window->updateIfNeeded();
    const auto panels = subviews();
    ASSERT_EQ(panels.size(), count);
    const auto& last = panels.back()->frame();
    // Frames count from the bottom edge.
    EXPECT_EQ(last.origin.y, count == 5 ? 0.0 : 70.0) << count;
  }
  // Two sets of panels went through the same view, which was loaded only once.
  EXPECT_EQ(output->loads, 1);
}

TEST_F(MainControllerTest, EachSetOfPanelsReplacesTheLast) {
  controller->setComponents({C::notification, C::connection});
  // Holding the old panels keeps their addresses from being reused, so the comparison below really
  // tells a new view from an old one.
  const auto first = subviews();
  controller->setComponents({C::connection});
  ASSERT_EQ(subviews().size(), 1u);
  EXPECT_NE(subviews().front(), first[1]);
  // Two panels for the first set and one for the second: the connection panel is made anew, not
  // carried over.
  EXPECT_EQ(made, 3);
  controller->setComponents({});
  EXPECT_TRUE(subviews().empty());
}

TEST_F(MainControllerTest, TheLoaderShowsOnceAndOnlyBeforeThePanels) {
  controller->showLoading(false);
  EXPECT_TRUE(controller->firstLoading()) << "clearing first does not count as the first loading";
  controller->showLoading(true);
  // The repeated request returns early because the first one cleared the flag, so no second loader
  // is added.
  controller->showLoading(true);
  EXPECT_EQ(loaders(), 1u);
  EXPECT_TRUE(controller->loader()->wasAnimated());
  // Setting panels empties the view first, which is what removes the loader.
  controller->setComponents({C::notification});
  controller->showLoading(true);
  EXPECT_EQ(loaders(), 0u) << "after the first loading the panels stay";
  // Clearing still works after the first loading and takes the panel away.
  controller->showLoading(false);
  EXPECT_TRUE(subviews().empty());
}

class MainCoordinatorTest : public AppKitTest {
 protected:
  testing::MainScreenRig rig{false};
};

// The three routes sent first find no presenter and leave nothing behind. Of the two main routes
// only the first builds a screen, so the stack holds one controller and the type stays `some`.
TEST_F(MainCoordinatorTest, TheScreenIsBuiltOnceAndOtherRoutesNeedIt) {
  auto coordinator = rig.makeCoordinator();
  for (const auto& route : {Route::connect, Route::disconnect, Route::customer}) coordinator->navigate(route);
  EXPECT_FALSE(coordinator->mainPresenterInput());
  EXPECT_FALSE(coordinator->serverListInput());
  coordinator->navigate(Route::main(Route::Main::some));
  coordinator->navigate(Route::main(Route::Main::verifyAutologin));
  EXPECT_EQ(rig.stack->controllers.size(), 1u);
  EXPECT_EQ(coordinator->mainPresenterInput()->type(), Route::Main::some);
  EXPECT_EQ(coordinator->serverListInput(), coordinator->mainPresenterInput()) << "the server list reaches the presenter";
  for (const auto& route : {Route::main(Route::Main::some), Route::customer, Route::connect, Route::disconnect}) {
    EXPECT_TRUE(coordinator->canHandle(route));
  }
  EXPECT_FALSE(coordinator->canHandle(Route::servers));
  coordinator->navigate(Route::customer);
  EXPECT_EQ(rig.customers->loads, 2) << "the screen's load and the customer route each ask for the record";
}

// The popover's state is read once at creation, giving true. The later emit(false) is passed on,
// and the recorded list holds that one value because the starting one was never sent back.
TEST_F(MainCoordinatorTest, ThePinFollowsThePopoverBothWays) {
  bool pinned = true;
  std::vector<bool> set;
  auto parts = MainCoordinator::Parts{};
  parts.stackManager = rig.stack;
  parts.vpnSession = rig.vpnSession;
  parts.popoverPinned = [&]() -> std::optional<bool> { return pinned; };
  parts.setPopoverPinned = [&](bool value) { set.push_back(value); };
  parts.dependencies = rig.dependencies();
  auto coordinator = MainCoordinator::make(std::move(parts));
  EXPECT_EQ(coordinator->pinnedPopover().value(), true);
  coordinator->pinnedPopover().emit(false);
  EXPECT_EQ(set, std::vector<bool>{false});
}

TEST_F(MainCoordinatorTest, FinishingPopsTheScreenAndKeepsThePresenter) {
  auto coordinator = rig.makeCoordinator();
  // A plain screen underneath shows that finishing removes just one: the stack goes from two back
  // to one.
  rig.stack->push(appkit::make<appkit::ViewController>(), false);
  coordinator->navigate(Route::main(Route::Main::some));
  bool finished = false;
  coordinator->finish(false, [&] { finished = true; });
  EXPECT_TRUE(finished);
  EXPECT_EQ(rig.stack->controllers.size(), 1u);
  EXPECT_TRUE(coordinator->mainPresenterInput());
}

// A coordinator that showed nothing, or whose screen is covered by another
// coordinator's, closes nothing when it finishes: Back from it must not
// take the server list away.
TEST_F(MainCoordinatorTest, FinishingClosesNoScreenOfAnotherCoordinator) {
  auto main = rig.makeCoordinator();
  main->navigate(Route::main(Route::Main::some));
  const auto serverList = appkit::make<appkit::ViewController>();
  rig.stack->push(serverList, false);
  // This coordinator gets only a connect route, so it never pushes a screen and has none of its
  // own to close.
  auto empty = rig.makeCoordinator();
  empty->navigate(Route::connect);
  int completions = 0;
  for (const auto& finishing : {empty, main}) {
    finishing->finish(false, [&] { ++completions; });
    ASSERT_EQ(rig.stack->controllers.size(), 2u);
    EXPECT_EQ(rig.stack->controllers.back(), serverList);
  }
  // Both completions ran although neither call popped a screen.
  EXPECT_EQ(completions, 2);
}

}  // namespace
}  // namespace vessora
