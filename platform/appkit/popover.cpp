/*
 * Shows a content view controller in a borderless window beside a rectangle of a host window, and
 * takes it down again. show() builds the window when there is none, places it, attaches it to the
 * host as a child and registers a mouse-down monitor and a resign-active observer; close() undoes
 * this but keeps the content. A set window_ is what marks the popover as shown, so the setters
 * store their value and pass it on only while the window exists.
 */
#include "platform/appkit/popover.h"

#include <algorithm>

#include "platform/appkit/screen.h"
#include "platform/appkit/view.h"
#include "platform/appkit/view_controller.h"
#include "platform/appkit/window.h"

namespace vessora::appkit {

namespace {
// A borderless window that can still take the keyboard, as a popover's can.
// Escape closes a popover that closes when the person turns away, before
// any field in it sees the key.
class PopoverWindow : public Window {
 public:
  PopoverWindow(Rect contentRect, StyleMask styleMask, std::weak_ptr<Popover> popover)
      : Window(contentRect, styleMask), popover_(std::move(popover)) {}
  bool canBecomeKeyWindow() const override { return true; }
  void sendEvent(const Event& event) override {
    constexpr ModifierFlags held = modifier::command | modifier::control | modifier::option;
    // Command, Control or Option held with Escape leaves the popover open, while Shift+Escape
    // still closes it.
    if (event.type == EventType::keyDown && event.keyCode == keycode::escape && !(event.modifierFlags & held)) {
      if (auto popover = popover_.lock(); popover && popover->behavior() != PopoverBehavior::applicationDefined) {
        popover->close();
        return;
      }
    }
    Window::sendEvent(event);
  }

 private:
  std::weak_ptr<Popover> popover_;
};
}  // namespace

Popover::~Popover() { stopObserving(); }

void Popover::setBehavior(PopoverBehavior behavior) {
  behavior_ = behavior;
  if (window_) window_->setHidesOnDeactivate(behavior_ == PopoverBehavior::transient);
}

void Popover::setContentViewController(std::shared_ptr<ViewController> controller) {
  content_ = std::move(controller);
  if (window_) window_->setContentViewController(content_);
}

void Popover::setContentSize(Size size) {
  contentSize_ = size;
  if (window_) window_->setContentSize(size);
}

void Popover::show(Rect rect, const std::shared_ptr<View>& view, RectEdge preferredEdge) {
  auto host = view ? view->window() : nullptr;
  if (!host || !content_) return;
  if (!window_) {
    Size size = contentSize_;
    // A zero in either dimension gives up the stored size altogether: {300, 0} takes both width
    // and height from the content view's frame.
    if (size.width == 0 || size.height == 0) size = content_->view()->frame().size;
    window_ = make<PopoverWindow>(Rect{{0, 0}, size}, style::borderless, sharedAs<Popover>());
    window_->setLevel(level::popUpMenu);
    window_->setBackgroundColor(std::nullopt);
    window_->setOpaque(false);
    window_->setContentViewController(content_);
    window_->setContentSize(size);
  }
  const Rect inWindow = view->convertRectToView(rect, nullptr);
  place(host->convertRectToScreen(inWindow), preferredEdge);
  host->addChildWindow(window_);
  window_->makeKeyAndOrderFront();

  // Repeated on each showing, because setBehavior() has no window to tell while the popover is
  // closed.
  window_->setHidesOnDeactivate(behavior_ == PopoverBehavior::transient);

  // Both watch whatever the behaviour is now: it may change while shown
  // (a pin), and each asks it when its moment comes.
  if (!monitor_) {
    // Held weakly, so that the registered monitor does not keep the popover alive.
    std::weak_ptr<Popover> weak = sharedAs<Popover>();
    monitor_ = Application::shared().addLocalMonitor(anyMouseDownMask, [weak](const Event& e) -> std::optional<Event> {
      auto self = weak.lock();
      if (!self || !self->window_) return e;
      auto target = e.windowPtr();
      // A direct child window counts as inside too, such as that of a second popover shown from a
      // view in this one, which show() attaches as a child.
      const bool inside = target == self->window_ || (target && target->parentWindow() == self->window_);
      if (!inside && self->behavior_ != PopoverBehavior::applicationDefined) self->close();
      return e;  // the click still reaches what it was aimed at
    });
  }
  if (!resignObserver_) {
    std::weak_ptr<Popover> weak = sharedAs<Popover>();
    resignObserver_ = dispatch::NotificationCenter::defaultCenter().addObserver(
        Application::didResignActiveNotification, nullptr, nullptr, [weak](const dispatch::Notification&) {
          if (auto self = weak.lock(); self && self->behavior_ == PopoverBehavior::transient) self->close();
        });
  }
  if (auto d = delegate()) d->popoverDidShow();
}

// Centres the window along the chosen edge, then clamps it to the screen. With an anchor of (150,
// 550, 40, 20) and a 300 by 200 window, minY gives x = 170 - 150 = 20 and y = 550 - 200 = 350.
void Popover::place(Rect anchor, RectEdge edge) {
  const Size s = window_->frame().size;
  Point origin;
  switch (edge) {
    case RectEdge::minY: origin = {anchor.midX() - s.width / 2, anchor.minY() - s.height}; break;
    case RectEdge::maxY: origin = {anchor.midX() - s.width / 2, anchor.maxY()}; break;
    case RectEdge::minX: origin = {anchor.minX() - s.width, anchor.midY() - s.height / 2}; break;
    case RectEdge::maxX: origin = {anchor.maxX(), anchor.midY() - s.height / 2}; break;
  }
  // Kept on the anchor's screen, below its menu bar.
  const Rect visible = Screen::containing(anchor).visibleFrame();
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp
  // requires; a window wider than the screen starts at the left edge.
  origin.x = std::clamp(origin.x, visible.minX(), std::max(visible.minX(), visible.maxX() - s.width));
  origin.y = std::clamp(origin.y, visible.minY(), std::max(visible.minY(), visible.maxY() - s.height));
  window_->setFrameOrigin(origin);
}

void Popover::stopObserving() {
  if (monitor_) {
    Application::shared().removeMonitor(*monitor_);
    monitor_.reset();
  }
  if (resignObserver_) dispatch::NotificationCenter::defaultCenter().removeObserver(resignObserver_);
}

void Popover::close() {
  if (!window_) return;
  stopObserving();
  // Emptying window_ before the teardown makes a nested close() return at once, while the local
  // pointer keeps the window alive until it is detached and ordered out.
  auto window = std::move(window_);
  window_.reset();
  // The content stays with the popover for the next showing.
  window->setContentViewController(nullptr);
  if (auto parent = window->parentWindow()) parent->removeChildWindow(window);
  window->orderOut();
  // Told last, when isShown() is already false.
  if (auto d = delegate()) d->popoverDidClose();
}

}  // namespace vessora::appkit
