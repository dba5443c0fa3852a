/*
 * Keeps a window's frame, layer, content view, first responder and child windows in step, and
 * routes input events into the view tree. Geometry changes funnel through setFrame, which updates
 * the layer, shifts the children, posts the move and lays out the content. Front order, key and
 * main status live in the shared Application, which is asked for them, while visibility is held
 * here. Mouse input goes from sendEvent to the hit view or the view that took the press, and key
 * input goes to the first responder. The window must already be owned by a shared_ptr before most
 * of these calls, since they take a shared reference to it.
 */
#include "platform/appkit/window.h"

#include <algorithm>

#include "platform/appkit/animation_context.h"
#include "platform/appkit/application.h"
#include "platform/appkit/field_editor.h"
#include "platform/appkit/screen.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/view.h"
#include "platform/appkit/view_controller.h"
#include "platform/dispatch/notification_center.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/thread_check.h"
#include "platform/quartz/animation.h"
#include "platform/quartz/layer.h"
#include "platform/quartz/transaction.h"

namespace vessora::appkit {

namespace {

// Throws if no shared_ptr owns the window yet, so it can't be used during construction.
void post(const char* name, Window& window) {
  dispatch::NotificationCenter::defaultCenter().post(name, window.shared_from_this());
}

// Scope guard around one layer transaction. Implicit actions are turned off unless an
// AnimationContext is animating, so plain changes land at once while animated ones may still run.
// The commit comes in the destructor, so an early return can't leave the transaction open.
class QuietLayerChange {
 public:
  QuietLayerChange() {
    quartz::Transaction::begin();
    quartz::Transaction::setDisableActions(!AnimationContext::isAnimating());
  }
  ~QuietLayerChange() { quartz::Transaction::commit(); }
};

}  // namespace

// Pairs an area with its rectangle already in window coordinates, so it can be tested directly
// against an event's locationInWindow. The shared pointer keeps the area alive during delivery.
struct Window::Tracked {
  std::shared_ptr<TrackingArea> area;
  Rect rectInWindow;
};

Window::Window(Rect contentRect, StyleMask styleMask)
    : styleMask_(styleMask), layer_(quartz::Layer::make()) {
  // A virtual call made in a constructor resolves to Window's own version, not to a subclass
  // override.
  frame_ = frameRectForContentRect(contentRect);
}

Window::~Window() = default;

// Does the work that needs shared ownership: setContentView takes a shared reference to the
// window, which doesn't exist yet in the constructor.
void Window::setUp() {
  VESSORA_ASSERT_MAIN_QUEUE();
  Responder::setUp();
  layer_->setAnchorPoint({0, 0});
  layer_->setBackgroundColor(backgroundColor_);
  // With Window's own conversions the rectangle normally comes back unchanged, so this call just
  // copies the frame to the layer, without a move notice.
  setFrame(frameRectForContentRect(contentRectForFrameRect(frame_)));
  setContentView(make<View>());
}

// The title bar adds height above the content and leaves the origin alone: titled content of 400
// by 300 gives a frame of 400 by 328. Without a title bar, or with full-size content, both
// rectangles are the same.
Rect Window::frameRectForContentRect(Rect r) const {
  if (!(styleMask_ & style::titled) || (styleMask_ & style::fullSizeContentView)) return r;
  return {r.origin, {r.size.width, r.size.height + titleBarHeight}};
}

// Inverse of frameRectForContentRect, except that a frame shorter than the title bar gives a
// content height of 0 instead of a negative one.
Rect Window::contentRectForFrameRect(Rect r) const {
  if (!(styleMask_ & style::titled) || (styleMask_ & style::fullSizeContentView)) return r;
  return {r.origin, {r.size.width, std::max(0.0, r.size.height - titleBarHeight)}};
}

void Window::setStyleMask(StyleMask mask) {
  VESSORA_ASSERT_MAIN_QUEUE();
  // Must be read before the mask changes, as the conversion depends on it. A titled 400 by 328
  // frame holds 400 by 300 of content, so going borderless shrinks the frame to 400 by 300 at the
  // same origin.
  const Rect content = contentRectForFrameRect(frame_);
  styleMask_ = mask;
  setFrame(frameRectForContentRect(content));
}

Screen* Window::screen() const { return &Screen::containing(frame_); }

// The new frame is stored before children move or observers run, so they read the current value. A
// pure resize posts no move notice, and a pure move skips the content layout.
void Window::setFrame(Rect frame) {
  VESSORA_ASSERT_MAIN_QUEUE();
  const Rect old = frame_;
  frame_ = frame;
  {
    QuietLayerChange quiet;
    layer_->setBounds({0, 0, frame.size.width, frame.size.height});
    layer_->setPosition(frame.origin);
  }
  // Children keep their place relative to the parent.
  const double dx = frame.origin.x - old.origin.x, dy = frame.origin.y - old.origin.y;
  if (dx != 0 || dy != 0) {
    // Iterates over a copy, because a child's own move notice may lead an observer to add or
    // remove children. Each child passes the shift on to its own children in turn.
    for (const auto& child : std::vector(children_)) {
      child->setFrameOrigin({child->frame_.origin.x + dx, child->frame_.origin.y + dy});
    }
    post(didMoveNotification, *this);
  }
  if (frame.size != old.size) layoutContentView();
}

// Screen y grows upwards, so keeping the top edge means moving the origin. A titled frame at y 100
// and 328 high has its top at 428; a content height of 200 makes it 228 high, so y becomes 200.
void Window::setContentSize(Size size) {
  VESSORA_ASSERT_MAIN_QUEUE();
  const Rect content = contentRectForFrameRect(frame_);
  const Rect frame = frameRectForContentRect({content.origin, size});
  // The top edge stays where it was, as when a window grows downwards.
  setFrame({frame.origin.x, frame_.origin.y + frame_.size.height - frame.size.height, frame.size.width,
            frame.size.height});
}

void Window::layoutContentView() {
  // The local shared pointer keeps the view alive if its setFrame leads to the content view being
  // replaced.
  auto view = contentView_;
  if (!view) return;
  const Rect content = contentRectForFrameRect(frame_);
  view->setFrame({0, 0, content.size.width, content.size.height});
}

// Null and the current view are ignored, so once set up the window isn't left without a content
// view through this path.
void Window::setContentView(std::shared_ptr<View> view) {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (!view || view == contentView_) return;
  auto self = sharedAs<Window>();
  if (contentView_) {
    // Runs while the old view is still attached, since it relies on ancestry to find a first
    // responder or pressed view inside it.
    viewWillLeave(*contentView_);
    QuietLayerChange quiet;
    contentView_->layer()->removeFromSuperlayer();
    contentView_->setWindow(nullptr);
  }
  // Detaches the view from a former parent before its layer goes under the window's layer.
  view->removeFromSuperview();
  contentView_ = view;
  {
    QuietLayerChange quiet;
    layer_->addSublayer(view->layer());
  }
  view->syncLayerGeometry();
  layoutContentView();
  // Builds the action chain from view to controller, if there is one, to window. It is in place
  // before setWindow tells the view where it now lives.
  if (auto controller = view->viewController()) {
    view->setNextResponder(controller);
    controller->setNextResponder(self);
  } else {
    view->setNextResponder(self);
  }
  view->setWindow(self);
  cursorRectsValid_ = false;
  setNeedsUpdate();
}

void Window::setContentViewController(std::shared_ptr<ViewController> controller) {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (controller == contentViewController_) return;
  contentViewController_ = controller;
  if (!controller) {
    setContentView(make<View>());
    return;
  }
  auto view = controller->view();
  // The window takes the view's size when it has one, else gives it its own.
  if (!view->frame().isEmpty()) setContentSize(view->frame().size);
  // Comes after the resize, so the view is laid out once against the final content size.
  setContentView(view);
}

void Window::setLevel(int level) {
  VESSORA_ASSERT_MAIN_QUEUE();
  level_ = level;
  // A visible window is handed to the application again so that the new level can take effect; a
  // hidden one just stores it until it is next shown.
  if (visible_) Application::shared().windowOrderedFront(sharedAs<Window>());
}

void Window::setAlphaValue(double alpha) {
  VESSORA_ASSERT_MAIN_QUEUE();
  const double old = alpha_;
  alpha_ = alpha;
  {
    QuietLayerChange quiet;
    // The layer gets its final value first; the fade below runs on top of it, so nothing has to be
    // set when the fade ends.
    layer_->setOpacity(alpha);
  }
  // The window's layer is a root, which runs no implicit animations, so an
  // animator change adds its own.
  if (AnimationContext::isAnimating() && old != alpha) {
    auto fade = quartz::BasicAnimation::make("opacity");
    fade->fromValue = old;
    fade->toValue = alpha;
    fade->duration = AnimationContext::current()->duration();
    fade->timingFunction = AnimationContext::current()->timingFunction();
    layer_->addAnimation(fade, "opacity");
  }
}

void Window::Animator::setAlphaValue(double alpha) {
  AnimationContext::animate([&] { window_.setAlphaValue(alpha); });
}

void Window::setBackgroundColor(std::optional<quartz::Color> color) {
  VESSORA_ASSERT_MAIN_QUEUE();
  backgroundColor_ = color;
  QuietLayerChange quiet;
  layer_->setBackgroundColor(color);
}

// Tells the view controllers in the content tree about a real change of visibility; the early
// return prevents repeated notices. It doesn't touch the application's window order, which
// orderFront and orderOut handle.
void Window::setVisible(bool visible) {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (visible == visible_) return;
  visible_ = visible;
  std::function<void(View&)> walk = [&](View& v) {
    if (auto controller = v.viewController()) controller->setAppeared(visible);
    for (const auto& sub : std::vector(v.subviews())) walk(*sub);
  };
  if (contentView_) walk(*contentView_);
}

// Registers with the application first, then marks the views as appeared, then lays out and draws
// without waiting for the queue. Children follow last, so they are ordered in after their parent.
void Window::orderFront(const std::shared_ptr<Object>&) {
  VESSORA_ASSERT_MAIN_QUEUE();
  auto self = sharedAs<Window>();
  Application::shared().windowOrderedFront(self);
  setVisible(true);
  updateIfNeeded();
  for (const auto& child : std::vector(children_)) child->orderFront();
}

void Window::orderOut(const std::shared_ptr<Object>&) {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (!visible_) return;
  // Holds the window through the call, because the application may drop its own reference in
  // windowOrderedOut.
  auto self = sharedAs<Window>();
  for (const auto& child : std::vector(children_)) child->orderOut();
  setVisible(false);
  Application::shared().windowOrderedOut(self);
}

void Window::makeKeyAndOrderFront(const std::shared_ptr<Object>& sender) {
  VESSORA_ASSERT_MAIN_QUEUE();
  orderFront(sender);
  makeKeyWindow();
  makeMainWindow();
}

void Window::makeKeyWindow() {
  VESSORA_ASSERT_MAIN_QUEUE();
  // The request is silently ignored when the window can't become key, so callers must check
  // isKeyWindow if they depend on it.
  if (canBecomeKeyWindow()) Application::shared().setKeyWindow(sharedAs<Window>());
}

void Window::makeMainWindow() {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (canBecomeMainWindow()) Application::shared().setMainWindow(sharedAs<Window>());
}

bool Window::isKeyWindow() const { return Application::shared().keyWindow().get() == this; }
bool Window::isMainWindow() const { return Application::shared().mainWindow().get() == this; }

// These four hooks just announce a change; the status itself is read from the application.
void Window::becomeKeyWindow() { post(didBecomeKeyNotification, *this); }
void Window::resignKeyWindow() { post(didResignKeyNotification, *this); }
void Window::becomeMainWindow() { post(didBecomeMainNotification, *this); }
void Window::resignMainWindow() { post(didResignMainNotification, *this); }

// Observers are told while the window is still on screen and still attached to its parent. The
// local reference keeps it alive after both have let go. No delegate is asked here; performClose
// does that.
void Window::close() {
  VESSORA_ASSERT_MAIN_QUEUE();
  auto self = sharedAs<Window>();
  post(willCloseNotification, *this);
  orderOut();
  if (auto parent = parentWindow()) parent->removeChildWindow(self);
}

void Window::performClose(const std::shared_ptr<Object>&) {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (!(styleMask_ & style::closable)) return;
  // A missing or expired delegate counts as consent.
  if (auto d = delegate_.lock(); d && !d->windowShouldClose(*this)) return;
  close();
}

// The parent holds the child strongly and the child points back weakly, so the pair forms no
// ownership cycle. A child has one parent at a time, so it leaves the old one first. Adding the
// same child again moves it to the end of the list.
void Window::addChildWindow(const std::shared_ptr<Window>& child, Ordering ordering) {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (!child || child.get() == this) return;
  if (auto old = child->parentWindow()) old->removeChildWindow(child);
  children_.push_back(child);
  child->parent_ = sharedAs<Window>();
  if (visible_ && ordering == Ordering::above) child->orderFront();
}

void Window::removeChildWindow(const std::shared_ptr<Window>& child) {
  VESSORA_ASSERT_MAIN_QUEUE();
  auto it = std::find(children_.begin(), children_.end(), child);
  if (it == children_.end()) return;
  (*it)->parent_.reset();
  // Comes after the parent link is cleared, as erasing may release the last reference to the
  // child.
  children_.erase(it);
}

// Falls back to the window when nothing is set or the responder has been destroyed, so callers get
// a non-null result.
std::shared_ptr<Responder> Window::firstResponder() const {
  if (auto r = firstResponder_.lock()) return r;
  return std::const_pointer_cast<Window>(sharedAs<Window>());
}

bool Window::makeFirstResponder(const std::shared_ptr<Responder>& responder) {
  VESSORA_ASSERT_MAIN_QUEUE();
  auto current = firstResponder_.lock();
  if (current == responder || (current && responder && current == responder->firstResponderStandIn())) return true;
  // A refusal here leaves the old responder in place. If the new one refuses further down, the old
  // one has already resigned and the window itself is left as first responder.
  if (current && !current->resignFirstResponder()) return false;
  firstResponder_.reset();
  if (!responder || responder.get() == this) return true;
  if (!responder->acceptsFirstResponder() || !responder->becomeFirstResponder()) return false;
  firstResponder_ = responder->firstResponderStandIn();
  return true;
}

std::shared_ptr<FieldEditor> Window::fieldEditor(bool create) {
  if (!fieldEditor_ && create) fieldEditor_ = make<FieldEditor>();
  return fieldEditor_;
}

// Drops the window's references into a subtree that is about to be detached: focus, pressed view
// and cursor rectangles. It must run while the subtree is still connected.
void Window::viewWillLeave(View& view) {
  auto isInside = [&](const std::shared_ptr<Object>& object) {
    auto v = std::dynamic_pointer_cast<View>(object);
    return v && (v.get() == &view || v->isDescendantOf(view));
  };
  if (auto r = firstResponder_.lock()) {
    // The field editor stands in for the text field it edits.
    auto editor = std::dynamic_pointer_cast<FieldEditor>(r);
    if (isInside(r) || (editor && isInside(std::static_pointer_cast<Object>(editor->client())))) {
      makeFirstResponder(nullptr);
    }
  }
  if (auto v = mouseDownView_.lock(); v && isInside(v)) mouseDownView_.reset();
  cursorRectsValid_ = false;
}

// Several changes in one turn of the main queue share a single update. The block holds the window
// weakly, so a pending update doesn't prolong its life.
void Window::setNeedsUpdate() {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (updateScheduled_) return;
  updateScheduled_ = true;
  std::weak_ptr<Window> weak = sharedAs<Window>();
  dispatch::Queue::main().async([weak] {
    if (auto w = weak.lock()) w->updateIfNeeded();
  });
}

void Window::updateIfNeeded() {
  VESSORA_ASSERT_MAIN_QUEUE();
  // Cleared before the work, so a change made during layout or drawing can schedule another pass.
  updateScheduled_ = false;
  if (!contentView_) return;
  contentView_->layoutSubtreeIfNeeded();
  contentView_->displayIfNeeded();
}

// Offers the event to a view before its subviews and stops at the first that takes it. Hidden
// subtrees are skipped, and the copied list lets handlers change the hierarchy.
bool Window::performKeyEquivalent(const Event& event) {
  VESSORA_ASSERT_MAIN_QUEUE();
  std::function<bool(View&)> walk = [&](View& v) {
    if (v.isHidden()) return false;
    if (v.performKeyEquivalent(event)) return true;
    for (const auto& sub : std::vector(v.subviews())) {
      if (walk(*sub)) return true;
    }
    return false;
  };
  return contentView_ && walk(*contentView_);
}

// Records the pointer and the window origin for sendEvent's drag case. With the window at (100,
// 100) and a press at (10, 10), the start is (110, 110). A later drag to (30, 10) reads as (130,
// 110) and puts the window at (120, 100).
void Window::performWindowDrag(const Event& event) {
  dragStart_ = convertPointToScreen(event.locationInWindow);
  dragOrigin_ = frame_.origin;
}

// Options are tested in order and the first match decides; with none of them set, the area is
// active while the application is.
bool Window::trackingActive(const TrackingArea& area) const {
  const TrackingOptions o = area.options();
  if (o & tracking::activeAlways) return true;
  if (o & tracking::activeInKeyWindow) return isKeyWindow();
  if (o & tracking::activeWhenFirstResponder) return firstResponder() == area.owner();
  return Application::shared().isActive();
}

void Window::collectTracked(View& view, std::vector<Tracked>& out) {
  if (view.isHidden()) return;
  for (const auto& area : view.trackingAreas()) {
    // With inVisibleRect the area follows the view's current bounds and its own rectangle is
    // ignored.
    const Rect r = (area->options() & tracking::inVisibleRect) ? view.bounds() : area->rect();
    out.push_back({area, view.convertRectToView(r, nullptr)});
  }
  for (const auto& sub : view.subviews()) collectTracked(*sub, out);
}

// Compares the areas under the pointer now with those in inside_ from the previous event, and
// collects all notices before sending any. Owners can then change views or tracking areas without
// disturbing the walk.
void Window::updateTracking(const Event& event) {
  std::vector<Tracked> areas;
  if (contentView_) collectTracked(*contentView_, areas);
  const Point p = event.locationInWindow;
  const bool dragging = event.type == EventType::leftMouseDragged;
  auto wasInside = [&](const std::shared_ptr<TrackingArea>& area) {
    return std::any_of(inside_.begin(), inside_.end(), [&](const auto& w) { return w.lock() == area; });
  };
  std::vector<std::weak_ptr<TrackingArea>> nowInside;
  std::vector<std::pair<std::shared_ptr<TrackingArea>, EventType>> notices;
  // Areas that disappeared count as left, without a notice.
  for (const Tracked& t : areas) {
    const bool inside = pointInRect(p, t.rectInWindow) && trackingActive(*t.area);
    if (inside) nowInside.push_back(t.area);
    const bool before = wasInside(t.area);
    if (t.area->options() & tracking::mouseEnteredAndExited) {
      if (inside && !before) notices.emplace_back(t.area, EventType::mouseEntered);
      if (!inside && before) notices.emplace_back(t.area, EventType::mouseExited);
    }
    // Requires having been inside before, so the event that enters an area gives an entry and not
    // a move as well.
    if (inside && before && !dragging && (t.area->options() & tracking::mouseMoved)) {
      notices.emplace_back(t.area, EventType::mouseMoved);
    }
  }
  // Stored before delivery, so an event handled from within an owner's callback compares against
  // the new state.
  inside_ = std::move(nowInside);
  // Exits before entries, so that moving between two views reads in order.
  std::stable_sort(notices.begin(), notices.end(), [](const auto& a, const auto& b) {
    return a.second == EventType::mouseExited && b.second != EventType::mouseExited;
  });
  for (const auto& [area, type] : notices) {
    auto owner = area->owner();
    if (!owner) continue;
    Event e = event;
    e.type = type;
    e.trackingArea = area;
    switch (type) {
      case EventType::mouseEntered: owner->mouseEntered(e); break;
      case EventType::mouseExited: owner->mouseExited(e); break;
      default: owner->mouseMoved(e); break;
    }
  }
}

void Window::invalidateCursorRectsForView(const View&) {
  VESSORA_ASSERT_MAIN_QUEUE();
  cursorRectsValid_ = false;
}

Cursor Window::cursorAt(Point point) {
  if (!cursorRectsValid_ && contentView_) {
    // Rebuilds the whole tree at once, since one flag covers all views. Each view drops its old
    // rectangles first, or they would pile up.
    std::function<void(View&)> reset = [&](View& v) {
      v.discardCursorRects();
      v.resetCursorRects();
      for (const auto& sub : v.subviews()) reset(*sub);
    };
    reset(*contentView_);
    cursorRectsValid_ = true;
  }
  // The topmost view's rectangles win: search front to back.
  std::function<std::optional<Cursor>(View&)> find = [&](View& v) -> std::optional<Cursor> {
    if (v.isHidden()) return std::nullopt;
    // Subviews are searched before the view's own rectangles, and the last subview first. A text
    // cursor set in a child therefore beats an arrow set by its parent at the same point.
    for (auto it = v.subviews().rbegin(); it != v.subviews().rend(); ++it) {
      if (auto c = find(**it)) return c;
    }
    for (const auto& r : v.cursorRects()) {
      if (pointInRect(point, v.convertRectToView(r.rect, nullptr))) return r.cursor;
    }
    return std::nullopt;
  };
  if (contentView_) {
    if (auto c = find(*contentView_)) return *c;
  }
  return Cursor::arrow;
}

void Window::sendEvent(const Event& event) {
  VESSORA_ASSERT_MAIN_QUEUE();
  // Keeps the window alive while a handler closes it or drops its last outside reference.
  auto self = sharedAs<Window>();
  const Point p = event.locationInWindow;
  auto hit = [&]() -> std::shared_ptr<View> {
    if (ignoresMouseEvents_ || !contentView_) return nullptr;
    return contentView_->hitTest(p);
  };
  switch (event.type) {
    case EventType::leftMouseDown: {
      dragStart_.reset();
      if (!isKeyWindow()) makeKeyWindow();
      auto view = hit();
      // Remembered before the handlers run, so later drags and the release reach this view even
      // when the pointer has left it.
      mouseDownView_ = view;
      if (!view) return;
      if (view->acceptsFirstResponder()) makeFirstResponder(view);
      view->mouseDown(event);
      return;
    }
    case EventType::leftMouseDragged:
      // Window dragging takes precedence: while it is on, neither the pressed view nor the
      // tracking areas see the drags.
      if (dragStart_) {
        const Point now = {p.x + dragOrigin_.x, p.y + dragOrigin_.y};
        setFrameOrigin({dragOrigin_.x + now.x - dragStart_->x, dragOrigin_.y + now.y - dragStart_->y});
        return;
      }
      if (auto view = mouseDownView_.lock()) view->mouseDragged(event);
      updateTracking(event);
      return;
    case EventType::leftMouseUp: {
      dragStart_.reset();
      auto view = mouseDownView_.lock();
      // Cleared before mouseUp is delivered, so a handler sees the press as finished. If the
      // pressed view is gone, the view under the pointer gets the release instead.
      mouseDownView_.reset();
      if (!view) view = hit();
      if (view) view->mouseUp(event);
      updateTracking(event);
      return;
    }
    case EventType::rightMouseDown:
      if (auto view = hit()) view->rightMouseDown(event);
      return;
    case EventType::rightMouseUp:
      if (auto view = hit()) view->rightMouseUp(event);
      return;
    case EventType::otherMouseDown:
      if (auto view = hit()) view->otherMouseDown(event);
      return;
    case EventType::otherMouseUp:
      return;
    case EventType::mouseMoved:
      // Runs before the cursor lookup, so cursor rectangles invalidated by an entry or exit
      // handler are rebuilt in time.
      updateTracking(event);
      Application::shared().setCursor(cursorAt(p));
      return;
    case EventType::scrollWheel:
      if (auto view = hit()) view->scrollWheel(event);
      return;
    case EventType::keyDown:
      firstResponder()->keyDown(event);
      return;
    case EventType::keyUp:
      firstResponder()->keyUp(event);
      return;
    case EventType::mouseEntered:
    case EventType::mouseExited:
      return;
  }
}

}  // namespace vessora::appkit
