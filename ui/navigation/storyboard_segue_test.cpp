/*
 * Runs segues from template to result: which slot of a screen a destination reaches, how often
 * destinations are made, and how screens and stacks made this way behave when pushed or shown.
 * Most templates hand out an object made beforehand, so the tests can compare identity; where it
 * matters whether a destination was made at all, a lambda counts its calls.
 */
#include <gtest/gtest.h>

#include "platform/appkit/test_support.h"
#include "platform/base/diagnostics.h"
#include "ui/navigation/empty_view_controller.h"
#include "ui/navigation/navigation_stack_controller.h"
#include "ui/navigation/stack_view_controller.h"

namespace vessora {
namespace {

using appkit::ViewController;

class StoryboardTest : public appkit::test::AppKitTest {
 protected:
  // A sink set by a test may refer to that test's locals, so it must not outlive the test.
  ~StoryboardTest() override { diagnostics::setSink({}); }
  static SegueTemplate segue(std::optional<std::string> identifier, std::shared_ptr<appkit::Object> destination) {
    return {std::move(identifier), [destination] { return destination; }};
  }
};

// An object that fails the cast to a view controller, for the cases where a segue clears a slot.
struct NotAController : appkit::Object {};

TEST_F(StoryboardTest, SegueIdentifiersDecideWhereTheDestinationGoes) {
  auto existing = appkit::make<ViewController>();
  struct Case {
    std::string identifier;
    bool isController;
    std::optional<std::string> key;  // none: the plain push destination
    bool stored;
  };
  // Of "#a#b" the last piece counts, and after a bare "#" the last non-empty piece is the push
  // name itself. The plain name matches anywhere in the identifier, but case matters, so the
  // spelling with a capital N is ignored.
  const Case cases[] = {
      {"navigationControllerPush#settings", true, "settings", true},
      {"navigationControllerPush#a#b", true, "b", true},
      {"navigationControllerPush#", true, "navigationControllerPush", true},
      {"navigationControllerPush", true, std::nullopt, true},
      {"xnavigationControllerPushY", true, std::nullopt, true},
      {"NavigationControllerPush#key", true, "key", false},
      {"navigationControllerPush#key", false, "key", false},
      {"navigationControllerPush", false, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.identifier);
    std::shared_ptr<appkit::Object> destination;
    if (c.isController) {
      destination = appkit::make<ViewController>();
    } else {
      destination = appkit::make<NotAController>();
    }
    // The first two segues put `existing` under "key" and in the plain slot. Templates are
    // performed in order, so the case's own segue comes last and can be seen to replace, clear or
    // leave alone what is there.
    auto screen = StackViewController::fromStoryboard<StackViewController>(
        "Main", {segue("navigationControllerPush#x#key", existing), segue("earlier navigationControllerPush", existing),
                 segue(c.identifier, destination)});
    if (c.key) {
      auto found = screen->destinationViewControllers().find(*c.key);
      if (c.stored) {
        ASSERT_NE(found, screen->destinationViewControllers().end());
        EXPECT_EQ(found->second, destination);
      } else if (*c.key == "key") {
        // The ignored identifier leaves the earlier entry in place, while the matching one with a
        // non-controller erases it.
        const bool removed = found == screen->destinationViewControllers().end();
        EXPECT_EQ(removed, !c.isController) << "only a non-controller destination removes the entry";
      }
      // Keyed segues must not touch the plain destination.
      EXPECT_EQ(screen->destinationViewController(), existing);
    } else {
      EXPECT_EQ(screen->destinationViewController(), c.stored ? destination : nullptr);
    }
  }
}

TEST_F(StoryboardTest, BarSegueSetsOrClearsTheHeaderAndTemplatesWithoutIdentifiersAreSkipped) {
  auto header = appkit::make<ViewController>();
  int made = 0;
  SegueTemplate unnamed{std::nullopt, [&] {
                          ++made;
                          return appkit::make<ViewController>();
                        }};
  auto screen = StackViewController::fromStoryboard(
      "Main", {segue("navigationBarViewController", header), unnamed});
  EXPECT_EQ(screen->navigationBarViewController(), header);
  EXPECT_EQ(made, 0);

  screen->setSegueTemplates(std::vector{segue("navigationBarViewController", appkit::make<NotAController>())});
  screen->performSegue("navigationBarViewController", nullptr);
  // Read through the plain accessor, because navigationBarViewController() would fill the empty
  // slot with a placeholder.
  EXPECT_EQ(screen->navigationBarVC(), nullptr);
}

TEST_F(StoryboardTest, ScreenWithoutAHeaderGetsAPlaceholderAndTheOmissionIsReported) {
  std::vector<std::string> reported;
  diagnostics::setSink([&](diagnostics::Level, std::string_view, std::string_view text) {
    reported.emplace_back(text);
  });
  struct Host : NavigationStackControllerViewDelegate {
    appkit::ViewPtr barView() const override { return bar; }
    appkit::ViewPtr contentView() const override { return content; }
    appkit::ConstraintPtr navigationBarHeightAnchor() const override { return nullptr; }
    appkit::ViewPtr bar = appkit::make<appkit::View>();
    appkit::ViewPtr content = appkit::make<appkit::View>();
  };
  auto host = std::make_shared<Host>();
  auto stack = NavigationStackController::make(appkit::make<ViewController>(), host);
  auto screen = StackViewController::fromStoryboard("Main", {});

  stack->push(screen, false);
  const auto& bar = stack->navigationBarController()->viewControllers();
  ASSERT_EQ(bar.size(), 2u);
  // Nothing here asked for the header before, so it was the push that had the placeholder made.
  EXPECT_TRUE(std::dynamic_pointer_cast<EmptyViewController>(bar.back()));
  EXPECT_EQ(screen->navigationBarViewController(), bar.back()) << "the same placeholder on every call";
  // One report although the header was asked for twice, by the push and by the check above: the
  // placeholder is stored on first use.
  EXPECT_EQ(reported, std::vector<std::string>{"You must set the navigationBar view controller"});
  EXPECT_EQ(screen->navigationController(), stack);

  // The same screen goes through a plain pop, another push and an animated pop, to show that it
  // can be reused.
  stack->popViewController(false);
  stack->push(screen, false);
  stack->popViewController(true);
  // Well past the longest slide of 0.35 s, so the animated pop has ended before the screens are
  // counted.
  clock_.advance(dispatch::seconds(1));
  EXPECT_EQ(stack->viewControllers().size(), 1u);
}

TEST_F(StoryboardTest, StackFromAStoryboardTakesItsRootEachTimeItIsShown) {
  auto root = appkit::make<ViewController>();
  int made = 0;
  SegueTemplate rootSegue{"rootViewController", [&] {
                            ++made;
                            return root;
                          }};
  auto stack = NavigationStackController::fromStoryboard("Main", {rootSegue, segue("other", root)});
  // Making the stack does not yet perform its root segue; that waits until the stack is shown.
  EXPECT_TRUE(stack->viewControllers().empty());
  EXPECT_FALSE(stack->navigationBarController());

  auto window = shownWindow();
  window->setContentViewController(stack);
  EXPECT_EQ(stack->viewControllers(), std::vector<ViewControllerPtr>{root});
  // Hiding and showing the window performs the segue a second time, and it hands out the same
  // root.
  window->orderOut();
  window->orderFront();
  EXPECT_EQ(made, 2) << "performed again when shown again";
  EXPECT_EQ(stack->viewControllers().size(), 1u) << "the same root is not pushed twice";

  auto inCode = appkit::make<NavigationStackController>();
  // Templates set afterwards do not turn a stack made in code into a storyboard one, so the count
  // stays at 2.
  inCode->setSegueTemplates(std::vector{rootSegue});
  shownWindow()->setContentViewController(inCode);
  EXPECT_TRUE(inCode->viewControllers().empty()) << "a stack made in code performs no segues";
  EXPECT_EQ(made, 2);
}

}  // namespace
}  // namespace vessora
