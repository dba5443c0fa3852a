/*
 * Exercises windows through the shared Application: who holds key and main status, which screen a
 * window counts for, and how child windows, fades, closing, dragging and termination behave.
 * Notices are recorded as text in the order they arrive, so a test can compare a whole sequence at
 * once. Fades and delayed replies run on the fixture's clock, which the tests advance by hand to
 * look at a state halfway. Small delegates, views and controllers declared beside the tests give
 * the answers that steer each case.
 */
#include <gtest/gtest.h>

#include "platform/appkit/animation_context.h"
#include "platform/appkit/screen.h"
#include "platform/appkit/test_support.h"
#include "platform/appkit/view_controller.h"
#include "platform/dispatch/notification_center.h"
#include "platform/dispatch/queue.h"
#include "platform/quartz/layer.h"

namespace vessora::appkit {
namespace {

class WindowTest : public test::AppKitTest {
 protected:
  // Notices of the window kind, as "<name>:<title>".
  std::vector<std::string> notices;
  // Kept so the destructor can take back each registration made by observe().
  std::vector<dispatch::NotificationCenter::Token> tokens;

  // The handler casts the notice's object to Window unchecked, so pass only names of notices that
  // windows post. It also keeps the pointer `name`, not a copy of the text, so the string must
  // outlive the fixture.
  void observe(const char* name) {
    tokens.push_back(dispatch::NotificationCenter::defaultCenter().addObserver(
        name, nullptr, nullptr, [this, name](const dispatch::Notification& n) {
          notices.push_back(std::string(name) + ":" + static_cast<Window*>(n.object.get())->title());
        }));
  }
  // The handlers hold `this`: one left registered would write into `notices` after the fixture is
  // gone.
  ~WindowTest() override {
    for (auto& t : tokens) dispatch::NotificationCenter::defaultCenter().removeObserver(t);
  }
  // The title is what tells windows apart in `notices`. The default mask includes a close button,
  // which performClose needs.
  static std::shared_ptr<Window> named(std::string title, StyleMask mask = style::titled | style::closable) {
    auto w = make<Window>(Rect{0, 0, 200, 100}, mask);
    w->setTitle(std::move(title));
    return w;
  }
};

TEST_F(WindowTest, KeyAndMainRulesWithResignNotices) {
  observe(Window::didResignKeyNotification);
  observe(Window::didBecomeKeyNotification);
  auto& app = Application::shared();
  auto a = named("a");
  auto b = named("b");
  auto panel = named("panel", style::borderless);

  a->makeKeyAndOrderFront();
  b->makeKeyAndOrderFront();
  EXPECT_EQ(app.keyWindow(), b);
  EXPECT_EQ(app.mainWindow(), b);
  // A borderless window takes neither status.
  panel->makeKeyAndOrderFront();
  EXPECT_EQ(app.keyWindow(), b);
  EXPECT_TRUE(panel->isVisible());
  // Ordering and key status are separate: the panel comes to the front while b stays key behind
  // it.
  EXPECT_EQ(app.orderedWindows().front(), panel);

  // Closing the key window hands key status to the next window that can.
  b->close();
  EXPECT_EQ(app.keyWindow(), a);
  EXPECT_EQ(app.mainWindow(), a);
  // The application resigning active takes key status away and back.
  app.deactivate();
  EXPECT_EQ(app.keyWindow(), nullptr);
  app.activate();
  EXPECT_TRUE(a->isKeyWindow());
  // One pair per handover, the resigning window first: a, then a to b, then b to a on closing,
  // then a alone for the deactivation and the activation. The panel leaves no entry.
  EXPECT_EQ(notices, (std::vector<std::string>{
                         "WindowDidBecomeKeyNotification:a", "WindowDidResignKeyNotification:a",
                         "WindowDidBecomeKeyNotification:b", "WindowDidResignKeyNotification:b",
                         "WindowDidBecomeKeyNotification:a", "WindowDidResignKeyNotification:a",
                         "WindowDidBecomeKeyNotification:a"}));
}

TEST_F(WindowTest, AWindowIsOnTheScreenThatHoldsMostOfIt) {
  // Takes the added screens away again when the test's scope ends, however it is left, so later
  // tests don't find them.
  struct Added {
    ~Added() { Screen::removeAdded(); }
  } added;
  // Spans x from -1280 to 0 and y from 100 to 900. The window below spans x from -200 to 100, so
  // 200 of its 300 points lie here; moved to -100, only 100 do.
  auto& left = Screen::add({-1280, 100, 1280, 800}, 2);
  auto window = shownWindow({-200, 300, 300, 200});
  EXPECT_EQ(window->screen(), &left) << "two thirds of it lie on the added screen";
  window->setFrameOrigin({-100, 300});
  EXPECT_EQ(window->screen(), &Screen::main());
  window->setFrameOrigin({5000, 5000});
  EXPECT_EQ(window->screen(), &Screen::main()) << "off every screen: the main one";
  // An empty rectangle overlaps nothing by area, so a choice by largest overlap alone would not
  // find this screen.
  EXPECT_EQ(&Screen::containing({-10, 500, 0, 0}), &left) << "a point counts for the screen it lies on";
  EXPECT_EQ(Screen::screens(), (std::vector<Screen*>{&Screen::main(), &left}));
  Screen::removeAdded();
  EXPECT_EQ(window->screen(), &Screen::main());
}

TEST_F(WindowTest, ChildWindowsFollowTheirParent) {
  auto parent = named("parent");
  parent->setFrame({100, 100, 300, 200});
  parent->makeKeyAndOrderFront();
  auto child = named("child", style::borderless);
  child->setFrame({120, 80, 100, 50});
  // The child was never ordered in by itself: joining a visible parent shows it, in front of the
  // parent.
  parent->addChildWindow(child);
  EXPECT_TRUE(child->isVisible());
  EXPECT_EQ(child->parentWindow(), parent);
  EXPECT_EQ(Application::shared().orderedWindows().front(), child);

  parent->setFrameOrigin({150, 90});
  // The parent moved by (50, -10), and the child by the same: 120 + 50 = 170 and 80 - 10 = 70. Its
  // size stays.
  EXPECT_EQ(child->frame(), (Rect{170, 70, 100, 50}));
  // Moving the child alone does not move the parent.
  child->setFrameOrigin({0, 0});
  EXPECT_EQ(parent->frame().origin, (Point{150, 90}));

  parent->orderOut();
  EXPECT_FALSE(child->isVisible());
  parent->removeChildWindow(child);
  parent->setFrameOrigin({0, 0});
  // Were it still attached, the parent's move by (-150, -90) would have carried the child to
  // (-150, -90).
  EXPECT_EQ(child->frame().origin, (Point{0, 0}));
}

TEST_F(WindowTest, FadesRunThroughAnimationGroupsOnTheClock) {
  auto w = named("w");
  w->makeKeyAndOrderFront();
  // Set outside an animator, so the fade below starts from 0 with nothing else running.
  w->setAlphaValue(0);
  bool done = false;
  AnimationContext::runAnimationGroup(
      [&](AnimationContext& context) {
        context.setDuration(0.25);
        w->animator().setAlphaValue(1);
      },
      [&] { done = true; });
  EXPECT_EQ(w->alphaValue(), 1) << "the model value is the target at once";
  EXPECT_EQ(w->layer()->animationKeys().size(), 1u);
  clock_.advance(dispatch::seconds(0.1));
  // 0.1 of 0.25 seconds is 40% of the way. The wide tolerance leaves room for a timing curve, 0.05
  // to 0.75, yet rules out both the start value 0 and the target 1.
  EXPECT_NEAR(w->layer()->presentationLayer()->opacity(), 0.4, 0.35);
  EXPECT_FALSE(done);
  // 0.3 seconds in all, past the fade's 0.25; running until idle then lets a completion still
  // queued be delivered.
  clock_.advance(dispatch::seconds(0.2));
  clock_.runUntilIdle();
  EXPECT_TRUE(done);

  // A plain change outside an animator never animates.
  w->setAlphaValue(0.5);
  // Empty also means that the finished fade has left the layer.
  EXPECT_TRUE(w->layer()->animationKeys().empty());
}

TEST_F(WindowTest, PerformCloseAsksTheDelegateAndNeedsACloseButton) {
  // Refuses until `allow` is set; the test keeps its own pointer to change the answer between two
  // attempts.
  class Refusing : public WindowDelegate {
   public:
    bool windowShouldClose(Window&) override { return allow; }
    bool allow = false;
  };
  auto d = std::make_shared<Refusing>();
  auto w = named("w");
  w->setDelegate(d);
  w->makeKeyAndOrderFront();
  w->performClose();
  EXPECT_TRUE(w->isVisible());
  d->allow = true;
  w->performClose();
  EXPECT_FALSE(w->isVisible());
  // It has no delegate that could refuse, so only the missing close button keeps it open.
  auto borderless = named("b", style::borderless);
  borderless->orderFront();
  borderless->performClose();
  EXPECT_TRUE(borderless->isVisible());
}

TEST_F(WindowTest, ViewControllersAppearWithTheirWindowAndSetUpHooksSeeTheSubclass) {
  // Within this test the name hides appkit's Screen.
  class Screen : public ViewController {
   public:
    void loadView() override {
      setView(make<View>(Rect{0, 0, 300, 400}));
    }
    void viewDidLoad() override { log.push_back("load"); }
    void viewDidAppear() override { log.push_back("appear"); }
    void viewDidDisappear() override { log.push_back("disappear"); }
    std::vector<std::string> log;
  };
  auto screen = make<Screen>();
  auto w = named("w");
  w->setContentViewController(screen);
  // The 400 points are the content's height; the title bar is added on top of them.
  EXPECT_EQ(w->frame().size, (Size{300, 400 + Window::titleBarHeight})) << "the window takes the view's size";
  w->makeKeyAndOrderFront();
  w->orderOut();
  // The view is loaded once, before it first appears, and hiding the window reports the
  // disappearance.
  EXPECT_EQ(screen->log, (std::vector<std::string>{"load", "appear", "disappear"}));

  // Two-phase creation: the hook runs on the finished object.
  class Base : public View {
   protected:
    // Calls a virtual that a subclass overrides. From Base's constructor the call would reach
    // Base's own version, before `label` exists, and give "base".
    void setUp() override {
      View::setUp();
      built = describe();
    }
    virtual std::string describe() const { return "base"; }

   public:
    std::string built;
  };
  class Derived : public Base {
   protected:
    std::string describe() const override { return "derived " + label; }
    std::string label = "ready";
  };
  EXPECT_EQ(make<Derived>()->built, "derived ready");
}

TEST_F(WindowTest, WindowDragMovesTheWindowWithThePointer) {
  class Handle : public View {
   public:
    // Hands the press to the window, which follows the pointer from there on; a view in no window
    // ignores it.
    void mouseDown(const Event& e) override {
      if (auto w = window()) w->performWindowDrag(e);
    }
  };
  auto w = named("w", style::borderless);
  w->setFrame({100, 100, 200, 100});
  w->orderFront();
  auto handle = make<Handle>();
  // Covers the whole window, so the press lands on it.
  handle->setFrame({0, 0, 200, 100});
  w->contentView()->addSubview(handle);
  send(w, EventType::leftMouseDown, {10, 10});
  send(w, EventType::leftMouseDragged, {40, 30});
  send(w, EventType::leftMouseUp, {40, 30});
  // The pointer went from (10, 10) to (40, 30), so the origin moves by (30, 20) from (100, 100).
  EXPECT_EQ(w->frame().origin, (Point{130, 120}));
  send(w, EventType::leftMouseDragged, {80, 80});
  EXPECT_EQ(w->frame().origin, (Point{130, 120})) << "the drag ended with the mouse-up";
}

// Answers a termination request with whatever `reply` holds at that moment, and counts the calls
// so a test can tell a repeated question from an ignored one.
class Terminating : public ApplicationDelegate {
 public:
  TerminateReply applicationShouldTerminate() override {
    ++asked;
    return reply;
  }
  void applicationWillTerminate() override { ++willTerminate; }
  TerminateReply reply = TerminateReply::later;
  int asked = 0;
  int willTerminate = 0;
};

TEST_F(WindowTest, TerminateWaitsForALaterReply) {
  auto& app = Application::shared();
  auto delegate = std::make_shared<Terminating>();
  app.setDelegate(delegate);
  int stopped = 0;
  app.setTerminationHandler([&] { ++stopped; });

  app.terminate();
  EXPECT_TRUE(app.isAwaitingTerminationReply());
  app.terminate();  // a second request while waiting is not asked again
  EXPECT_EQ(delegate->asked, 1);
  // Due at 2 seconds: after the first advance of 1 second nothing has stopped, after the second
  // the reply has come and the handler has run once.
  dispatch::Queue::main().asyncAfter(dispatch::seconds(2), [&] { app.replyToApplicationShouldTerminate(true); });
  clock_.advance(dispatch::seconds(1));
  EXPECT_EQ(stopped, 0);
  clock_.advance(dispatch::seconds(1));
  EXPECT_EQ(stopped, 1);
  EXPECT_EQ(delegate->willTerminate, 1);
  EXPECT_TRUE(app.isTerminated());

  // "No" keeps the application running; "cancel" never asks for a reply.
  Application::resetShared();
  // The first application has terminated, so the refusals need a fresh one. The delegate is
  // carried over and still replies `later`.
  auto& again = Application::shared();
  again.setDelegate(delegate);
  again.setTerminationHandler([&] { ++stopped; });
  again.terminate();
  // Ends the wait, so the next terminate() is a new request and meets the changed reply.
  again.replyToApplicationShouldTerminate(false);
  delegate->reply = TerminateReply::cancel;
  again.terminate();
  EXPECT_FALSE(again.isTerminated());
  EXPECT_FALSE(again.isAwaitingTerminationReply());
  // Still the 1 from the first application: neither refusal ran the handler.
  EXPECT_EQ(stopped, 1);
}

}  // namespace
}  // namespace vessora::appkit
