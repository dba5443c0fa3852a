/*
 * Fades a window by animating its alpha, combined with a chosen way of presenting it or taking it
 * away. A fade-in presents first and then animates; a fade-out animates first and leaves the rest
 * to the handler that runs when the animation ends. The short action forms only fill in the
 * arguments of the full ones.
 */
#include "ui/controls/windows/window_fade.h"

#include "platform/appkit/animation_context.h"

namespace vessora {

namespace {

constexpr double kActionFadeDuration = 0.25;

void present(appkit::Window& window, PresentationFunction presentation, const std::shared_ptr<appkit::Object>& sender) {
  switch (presentation) {
    case PresentationFunction::makeKey: window.makeKeyWindow(); break;
    case PresentationFunction::makeKeyAndOrderFront: window.makeKeyAndOrderFront(sender); break;
    case PresentationFunction::orderFront: window.orderFront(sender); break;
    case PresentationFunction::orderFrontRegardless: window.orderFrontRegardless(); break;
    case PresentationFunction::none: break;
  }
}

void takeAway(appkit::Window& window, CloseFunction close, const std::shared_ptr<appkit::Object>& sender) {
  switch (close) {
    case CloseFunction::orderOut: window.orderOut(sender); break;
    case CloseFunction::close: window.close(); break;
    // Unlike close, this asks the window's delegate, which may refuse and leave the window open.
    case CloseFunction::performClose: window.performClose(sender); break;
    case CloseFunction::none: break;
  }
}

}  // namespace

void fadeIn(const std::shared_ptr<appkit::Window>& window, const std::shared_ptr<appkit::Object>& sender,
            double duration, std::shared_ptr<const quartz::TimingFunction> timingFunction, double startAlpha,
            double targetAlpha, PresentationFunction presentation, std::function<void()> completion) {
  // Must come before presenting, or the window would appear for a moment at its old alpha.
  window->setAlphaValue(startAlpha);
  present(*window, presentation, sender);
  appkit::AnimationContext::runAnimationGroup(
      [&](appkit::AnimationContext& context) {
        context.setDuration(duration);
        context.setTimingFunction(std::move(timingFunction));
        window->animator().setAlphaValue(targetAlpha);
      },
      std::move(completion));
}

void fadeOut(const std::shared_ptr<appkit::Window>& window, const std::shared_ptr<appkit::Object>& sender,
             double duration, std::shared_ptr<const quartz::TimingFunction> timingFunction, double targetAlpha,
             bool restoresAlpha, CloseFunction close, std::function<void()> completion) {
  // Read before the animation starts, because the window reports the target as its alpha as soon
  // as the animator is set. Read at the end, a window that began at 0.8 would give 0.
  const double alphaBefore = window->alphaValue();
  appkit::AnimationContext::runAnimationGroup(
      [&](appkit::AnimationContext& context) {
        context.setDuration(duration);
        context.setTimingFunction(std::move(timingFunction));
        window->animator().setAlphaValue(targetAlpha);
      },
      [weakWindow = std::weak_ptr(window), sender, close, restoresAlpha, alphaBefore,
       completion = std::move(completion)] {
        // The handler holds the window weakly, so a running fade does not keep it alive. If it is
        // gone by now, neither the close call nor the completion runs.
        auto window = weakWindow.lock();
        if (!window) return;
        takeAway(*window, close, sender);
        // Only after the window is taken away, or it would flash back at full strength first. If
        // performClose was refused, this makes the window visible again.
        if (restoresAlpha) window->setAlphaValue(alphaBefore);
        // An empty function would throw when called, and the completion is optional.
        if (completion) completion();
      });
}

void fadeIn(const std::shared_ptr<appkit::Window>& window, const std::shared_ptr<appkit::Object>& sender) {
  fadeIn(window, sender, kActionFadeDuration, quartz::TimingFunction::defaultFunction(), 0, 1.0,
         PresentationFunction::makeKeyAndOrderFront);
}

void fadeOut(const std::shared_ptr<appkit::Window>& window, const std::shared_ptr<appkit::Object>& sender) {
  fadeOut(window, sender, kActionFadeDuration, quartz::TimingFunction::defaultFunction(), 0.0, true,
          CloseFunction::orderOut);
}

}  // namespace vessora
