/*
 * Runs fades on a test clock and checks the window before, during and after them. Visibility, key
 * status and alpha show what the presentation and close choices did, and a counter shows whether
 * the completion ran.
 */
#include "ui/controls/windows/window_fade.h"

#include <gtest/gtest.h>

#include "platform/appkit/test_support.h"

namespace vessora {
namespace {

class WindowFadeTest : public appkit::test::AppKitTest {
 protected:
  void advance(double seconds) {
    clock_.advance(dispatch::seconds(seconds));
    // Moving the clock makes the end of a fade due; this runs the work left waiting, such as the
    // completion handlers.
    clock_.runUntilIdle();
  }
  // Not yet on screen, so a test that needs it visible has to show it first.
  std::shared_ptr<appkit::Window> window_ =
      appkit::make<appkit::Window>(appkit::Rect{0, 0, 200, 100}, appkit::style::titled);
};

TEST_F(WindowFadeTest, FadeInActionShowsAHiddenWindowKeyAtZeroAndBringsItToOne) {
  fadeIn(window_);
  EXPECT_TRUE(window_->isVisible());
  EXPECT_TRUE(window_->isKeyWindow());
  EXPECT_EQ(window_->alphaValue(), 1.0) << "the model holds the target at once";
  advance(0.125);
  // The window's own alpha is already 1, so the value in motion is read from the presentation
  // layer. Halfway through the 0.25 seconds the curve need not be at 0.5, hence the open range.
  const double halfway = window_->layer()->presentationLayer()->opacity();
  EXPECT_GT(halfway, 0.0);
  EXPECT_LT(halfway, 1.0);
}

TEST_F(WindowFadeTest, FadeOutActionOrdersOutAndPutsTheAlphaBack) {
  window_->makeKeyAndOrderFront();
  // Neither 0 nor 1, so a restored alpha cannot be mistaken for the fade's target or for a
  // default.
  window_->setAlphaValue(0.8);
  fadeOut(window_);
  EXPECT_TRUE(window_->isVisible());
  advance(0.3);
  EXPECT_FALSE(window_->isVisible());
  EXPECT_EQ(window_->alphaValue(), 0.8);
  window_->orderFront();
  EXPECT_EQ(window_->alphaValue(), 0.8);
}

TEST_F(WindowFadeTest, CloseFunctionsAndCompletion) {
  struct Case {
    CloseFunction close;
    bool staysOpen;
  };
  // Both cases get the same refusing delegate: close goes ahead regardless, while performClose
  // leaves the window open, though faded to 0.
  for (auto [close, vetoed] : {Case{CloseFunction::close, false}, Case{CloseFunction::performClose, true}}) {
    struct Veto : appkit::WindowDelegate {
      bool windowShouldClose(appkit::Window&) override { return false; }
    };
    auto veto = std::make_shared<Veto>();
    auto window = shownWindow();
    window->setDelegate(veto);
    int completions = 0;
    fadeOut(window, nullptr, 0.2, quartz::TimingFunction::easeInEaseOut(), 0.0, false, close, [&] { ++completions; });
    advance(0.25);
    EXPECT_EQ(window->isVisible(), vetoed) << "only performClose asks the delegate";
    EXPECT_EQ(window->alphaValue(), 0.0) << "alpha not put back";
    // The completion runs even when the delegate kept the window open.
    EXPECT_EQ(completions, 1);
  }
}

TEST_F(WindowFadeTest, WithoutPresentationOrCloseTheWindowKeepsItsPlace) {
  fadeIn(window_, nullptr, 0.2, quartz::TimingFunction::defaultFunction(), 0, 1.0, PresentationFunction::none);
  EXPECT_FALSE(window_->isVisible()) << "a hidden window stays hidden";
  EXPECT_EQ(window_->alphaValue(), 1.0);

  auto window = shownWindow();
  int completions = 0;
  fadeOut(window, nullptr, 0.2, quartz::TimingFunction::defaultFunction(), 0.0, false, CloseFunction::none,
          [&] { ++completions; });
  advance(0.25);
  EXPECT_TRUE(window->isVisible()) << "taking it away is left to the completion";
  EXPECT_EQ(completions, 1);
}

TEST_F(WindowFadeTest, ReleasedWindowGetsNoCloseCallAndNoCompletion) {
  auto window = shownWindow();
  int completions = 0;
  fadeOut(window, nullptr, 0.2, quartz::TimingFunction::defaultFunction(), 0.0, true, CloseFunction::orderOut,
          [&] { ++completions; });
  window->close();
  // Gives up the test's own reference while the 0.2 second fade is still running, so its handler
  // finds no window when the time comes.
  window.reset();
  advance(1);
  EXPECT_EQ(completions, 0);
}

}  // namespace
}  // namespace vessora
