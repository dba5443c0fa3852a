/*
 * Drives a navigation stack over a host with real views and a clock moved by hand, and checks view
 * order, bar, bar height and delegate events before, during and after slides. The fixture shows a
 * plain root first and sets the recorder afterwards, so the root's own showing is not among the
 * events. advance() moves the time and runs what has fallen due, which lets a test stop in the
 * middle of a slide.
 */
#include "ui/navigation/navigation_stack_controller.h"

#include <gtest/gtest.h>

#include "platform/appkit/test_support.h"
#include "ui/navigation/empty_view_controller.h"
#include "ui/navigation/lazy_navigation_bar_provider.h"

namespace vessora {
namespace {

using appkit::View;
using appkit::ViewPtr;

// Stands in for the hosting view and leaves its views and height constraint open, so tests can
// look at what the stack did to them.
class Host : public NavigationStackControllerViewDelegate {
 public:
  // Starts at -1, a height the stack does not set, so a later 0 or 50 must have come from it. bar_
  // can be used here although it is declared below, since members are initialised before the
  // constructor's body runs.
  Host() { height_ = bar_->heightAnchor().equalToConstant(-1); }
  ViewPtr barView() const override { return bar_; }
  ViewPtr contentView() const override { return content_; }
  appkit::ConstraintPtr navigationBarHeightAnchor() const override { return height_; }

  ViewPtr bar_ = appkit::make<View>(appkit::Rect{0, 350, 300, 50});
  ViewPtr content_ = appkit::make<View>(appkit::Rect{0, 0, 300, 350});
  appkit::ConstraintPtr height_;
};

class Screen : public appkit::ViewController {};

// Makes a new header whenever asked to: the bar only finds it again by
// identity if the screen keeps the first.
class HeaderScreen : public appkit::ViewController, public LazyNavigationBarProvider {
 public:
  HeaderScreen()
      : LazyNavigationBarProvider([this] {
          // Runs on the first request for a header, not while the base is being built, so
          // headersMade has its 0 by then.
          ++headersMade;
          return appkit::make<appkit::ViewController>();
        }) {}

  int headersMade = 0;
};

// Keeps both kinds of call in one list, so their order can be checked along with their arguments.
struct Recorder : NavigationStackControllerDelegate {
  void navigationControllerWillShow(NavigationStackController&, const ViewControllerPtr& c, bool animated) override {
    events.push_back({"will", c, animated});
  }
  void navigationControllerDidShow(NavigationStackController&, const ViewControllerPtr& c, bool animated) override {
    events.push_back({"did", c, animated});
  }
  struct Event {
    std::string kind;
    ViewControllerPtr controller;
    bool animated;
    // Compares member by member, so two events match only if they hold the very same controller.
    friend bool operator==(const Event&, const Event&) = default;
  };
  std::vector<Event> events;
};

class NavigationStackTest : public appkit::test::AppKitTest {
 protected:
  NavigationStackTest() { stack_->setDelegate(recorder_); }

  void advance(double seconds) {
    clock_.advance(dispatch::seconds(seconds));
    clock_.runUntilIdle();
  }
  std::vector<ViewControllerPtr> barControllers() const { return stack_->navigationBarController()->viewControllers(); }
  // Gives the screens' views in the order listed, to compare with subviews(), where the lowest
  // view comes first.
  static std::vector<ViewPtr> views(std::initializer_list<ViewControllerPtr> controllers) {
    std::vector<ViewPtr> result;
    for (const auto& c : controllers) result.push_back(c->view());
    return result;
  }
  bool barIsEmptyPlaceholder() const {
    return std::dynamic_pointer_cast<EmptyViewController>(barControllers().back()) != nullptr;
  }

  // Owned by the fixture, because the stack holds its host weakly and sets no bar height once it
  // is gone.
  std::shared_ptr<Host> host_ = std::make_shared<Host>();
  ViewControllerPtr root_ = appkit::make<Screen>();
  std::shared_ptr<NavigationStackController> stack_ = NavigationStackController::make(root_, host_);
  // Owned here for the same reason: the stack has only a weak pointer to its delegate.
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
};

TEST_F(NavigationStackTest, StartsWithTheRootShownAndAPlaceholderInTheBar) {
  EXPECT_EQ(stack_->viewControllers(), std::vector<ViewControllerPtr>{root_});
  EXPECT_EQ(host_->content_->subviews(), views({root_}));
  ASSERT_EQ(barControllers().size(), 1u);
  EXPECT_TRUE(barIsEmptyPlaceholder());
  // The host's -1 has become 0, since the root has no header.
  EXPECT_EQ(host_->height_->constant(), 0.0);

  auto own = stack_->view();
  EXPECT_EQ(own->frame(), appkit::Rect{});
  EXPECT_FALSE(own->translatesAutoresizingMaskIntoConstraints());
  EXPECT_TRUE(own->wantsLayer());
}

TEST_F(NavigationStackTest, AnimatedPushKeepsTheOldViewBelowUntilTheSlideEnds) {
  auto next = appkit::make<HeaderScreen>();
  stack_->push(next, true);

  EXPECT_EQ(stack_->topViewController(), next);
  EXPECT_EQ(host_->content_->subviews(), views({root_, next})) << "new view above the old one";
  EXPECT_EQ(recorder_->events, (std::vector<Recorder::Event>{{"will", next, true}}));
  EXPECT_EQ(next->navigationController(), stack_);
  EXPECT_EQ(barControllers().back(), next->navigationBarViewController());
  EXPECT_EQ(host_->bar_->subviews().size(), 2u);
  EXPECT_EQ(host_->height_->constant(), 50.0) << "the bar height changes at once";

  // Content slides last 0.25 s, so after 0.2 s both views are still there. The next step makes 0.3
  // s in all and passes the end.
  advance(0.2);
  EXPECT_EQ(host_->content_->subviews().size(), 2u);
  advance(0.1);
  EXPECT_EQ(host_->content_->subviews(), views({next}));
  EXPECT_TRUE(root_->view()->layer()->presentationLayer()->transform().isIdentity())
      << "the covered view's finished slide was taken off its layer";
  EXPECT_EQ(host_->bar_->subviews(), views({next->navigationBarViewController()}));
  EXPECT_EQ(recorder_->events,
            (std::vector<Recorder::Event>{{"will", next, true}, {"did", next, true}}));
}

TEST_F(NavigationStackTest, PlainPushSwapsAtOnceAndReportsBackToBack) {
  auto next = appkit::make<Screen>();
  stack_->push(next, false);
  EXPECT_EQ(host_->content_->subviews(), views({next}));
  EXPECT_EQ(recorder_->events, (std::vector<Recorder::Event>{{"will", next, false}, {"did", next, false}}));
  EXPECT_EQ(barControllers().size(), 2u);
  EXPECT_TRUE(barIsEmptyPlaceholder()) << "a screen without a header gets a placeholder";
  EXPECT_EQ(host_->height_->constant(), 0.0);
}

TEST_F(NavigationStackTest, PushingAControllerAlreadyInTheStackChangesNothing) {
  auto next = appkit::make<Screen>();
  stack_->push(next, false);
  recorder_->events.clear();
  // Tries the top screen and the covered root, each with and without a slide. Pushing the covered
  // one does not bring it to the top either.
  for (const ViewControllerPtr& again : {ViewControllerPtr(next), root_}) {
    for (bool animated : {false, true}) {
      stack_->push(again, animated);
      EXPECT_EQ(stack_->viewControllers(), (std::vector<ViewControllerPtr>{root_, next}));
      EXPECT_EQ(barControllers().size(), 2u);
      EXPECT_EQ(host_->content_->subviews(), views({next}));
    }
  }
  EXPECT_TRUE(recorder_->events.empty());
}

TEST_F(NavigationStackTest, PopsThatDoNotApplySendNothing) {
  // Three pops with nowhere to go: no screen below the root, the root already on top, and a screen
  // the stack does not hold.
  stack_->popViewController(true);
  stack_->popToRootViewController(true);
  stack_->pop(appkit::make<Screen>(), nullptr, nullptr);
  EXPECT_TRUE(recorder_->events.empty());
  EXPECT_EQ(stack_->viewControllers(), std::vector<ViewControllerPtr>{root_});
}

TEST_F(NavigationStackTest, AnimatedPopToRootKeepsTheStackUntilTheSlideEnds) {
  auto header = appkit::make<HeaderScreen>();
  auto middle = appkit::make<Screen>();
  auto top = appkit::make<Screen>();
  // Plain pushes make both stacks four deep: root, header, middle, top.
  stack_->push(header, false);
  stack_->push(middle, false);
  stack_->push(top, false);
  recorder_->events.clear();

  // Goes from the fourth screen straight to the second, past middle. The header has been asked for
  // at the push, at this pop and by the check below, yet headersMade stays 1, since the provider
  // keeps the first.
  stack_->pop(header, nullptr, nullptr);
  EXPECT_EQ(stack_->viewControllers(), (std::vector<ViewControllerPtr>{root_, header}));
  EXPECT_EQ(barControllers().back(), header->navigationBarViewController())
      << "the bar pops back to the screen's header";
  EXPECT_EQ(header->headersMade, 1);
  EXPECT_EQ(host_->height_->constant(), 50.0);
  // The pop let go of middle and top, so they can be pushed again; while still in the stack they
  // would be ignored.
  stack_->push(middle, false);
  stack_->push(top, false);
  recorder_->events.clear();

  stack_->popToRootViewController(true);
  EXPECT_EQ(host_->content_->subviews(), views({root_, top})) << "root inserted below the top";
  // The controllers are cut only when the slide ends, so there are still four with top as the
  // last, while the bar height already follows the root.
  EXPECT_EQ(stack_->viewControllers().size(), 4u);
  EXPECT_EQ(stack_->topViewController(), top);
  EXPECT_EQ(barControllers().size(), 4u) << "a root without a header leaves the bar alone";
  EXPECT_EQ(host_->height_->constant(), 0.0);
  advance(0.3);
  EXPECT_EQ(stack_->viewControllers(), std::vector<ViewControllerPtr>{root_});
  EXPECT_EQ(host_->content_->subviews(), views({root_}));
  EXPECT_FALSE(middle->view()->superview()) << "the middle view left when it was covered";
  EXPECT_EQ(recorder_->events, (std::vector<Recorder::Event>{{"will", root_, true}, {"did", root_, true}}));
}

TEST_F(NavigationStackTest, OverlappingPopFindsTheStackAlreadyCut) {
  auto middle = appkit::make<Screen>();
  auto top = appkit::make<Screen>();
  stack_->push(middle, false);
  stack_->push(top, false);
  recorder_->events.clear();

  // The stack stays [root, middle, top] during the slide, so the second call takes the screen
  // below top, which is middle. When the first slide ends only the root is left, and the second
  // end has nothing more to cut. Each pop still sends its own pair of events, so the last one
  // names middle while the root is what shows.
  stack_->popToRootViewController(true);
  stack_->popViewController(true);  // chosen from the uncut stack: middle
  advance(0.3);
  EXPECT_EQ(stack_->viewControllers(), std::vector<ViewControllerPtr>{root_});
  EXPECT_EQ(recorder_->events, (std::vector<Recorder::Event>{{"will", root_, true},
                                                             {"will", middle, true},
                                                             {"did", root_, true},
                                                             {"did", middle, true}}));
  EXPECT_EQ(host_->content_->subviews(), views({root_})) << "the root shows, and no screen the stack let go";
}

// Whichever way two animated pops overlap, each end takes away only what
// its own slide moved out and what the stack no longer holds: the content
// area is left with the top screen's view alone.
TEST_F(NavigationStackTest, OverlappingPopsLeaveOnlyTheTopScreenShown) {
  struct Case {
    const char* name;
    bool rootFirst;
  };
  // Going back first chooses middle and then the root; going to the root first chooses the root
  // and then middle, because the second call still sees all three screens. Both orders must end
  // alike.
  for (auto [name, rootFirst] : {Case{"back, then to the root", false}, Case{"to the root, then back", true}}) {
    SCOPED_TRACE(name);
    // Each order gets its own host and stack, so views left behind by one cannot count in the
    // other.
    auto host = std::make_shared<Host>();
    auto root = appkit::make<Screen>();
    auto stack = NavigationStackController::make(root, host);
    auto middle = appkit::make<Screen>();
    auto top = appkit::make<Screen>();
    stack->push(middle, false);
    stack->push(top, false);
    if (rootFirst) {
      stack->popToRootViewController(true);
      stack->popViewController(true);
    } else {
      stack->popViewController(true);
      stack->popToRootViewController(true);
    }
    advance(0.3);
    EXPECT_EQ(stack->viewControllers(), std::vector<ViewControllerPtr>{root});
    EXPECT_EQ(host->content_->subviews(), views({root}));
  }
}

TEST_F(NavigationStackTest, EachCompletionWaitsForItsOwnLongestAnimation) {
  // Both screens have headers, because a destination without one leaves the bar alone and there
  // would be no second slide to time.
  auto first = appkit::make<HeaderScreen>();
  auto second = appkit::make<HeaderScreen>();
  stack_->push(first, false);
  stack_->push(second, false);
  stack_->popViewController(true);
  // Between the two ends: past the content's 0.25 s and short of the bar's 0.35 s. The further 0.1
  // s makes 0.36 s and passes both.
  advance(0.26);
  EXPECT_EQ(host_->content_->subviews(), views({first})) << "content slides last 0.25 s";
  EXPECT_EQ(host_->bar_->subviews().size(), 2u) << "the bar's header leaves over 0.35 s";
  advance(0.1);
  EXPECT_EQ(host_->bar_->subviews(), views({first->navigationBarViewController()}));
  // The root's placeholder and the first screen's header remain.
  EXPECT_EQ(barControllers().size(), 2u);
}

TEST_F(NavigationStackTest, CompletionsAfterTheStackIsGoneDoNothing) {
  auto next = appkit::make<Screen>();
  stack_->push(next, true);
  // Shows whether the stack is really freed; a pending completion that owned it would keep this
  // pointer alive.
  std::weak_ptr<NavigationStackController> weak = stack_;
  stack_.reset();
  // Long enough for the slide to end, so its completion has had the chance to run. The one
  // recorded event is the announcement sent by the push.
  advance(1);
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(recorder_->events.size(), 1u) << "no did-show from a released stack";
}

}  // namespace
}  // namespace vessora
