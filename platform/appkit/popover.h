#pragma once

#include <memory>
#include <optional>

#include "platform/appkit/application.h"
#include "platform/appkit/responder.h"
#include "platform/appkit/types.h"
#include "platform/dispatch/notification_center.h"

namespace vessora::appkit {

class View;
class ViewController;
class Window;

enum class PopoverBehavior { applicationDefined, transient, semitransient };
enum class RectEdge { minX, minY, maxX, maxY };

class PopoverDelegate {
 public:
  virtual ~PopoverDelegate() = default;
  virtual void popoverDidShow() {}
  virtual void popoverDidClose() {}
};

// A panel shown next to a rectangle of a view, on the preferred edge, in a
// borderless window of its own that follows the view's window. A transient
// popover closes on a mouse-down outside it, on Escape and when the
// application resigns active; a semitransient one on the mouse-down and on
// Escape; an application-defined one stays until closed. The behaviour may
// change while it shows.
class Popover : public Responder {
 public:
  Popover() = default;
  ~Popover() override;

  std::shared_ptr<ViewController> contentViewController() const { return content_; }
  void setContentViewController(std::shared_ptr<ViewController> controller);
  Size contentSize() const { return contentSize_; }
  void setContentSize(Size size);
  PopoverBehavior behavior() const { return behavior_; }
  void setBehavior(PopoverBehavior behavior);
  bool animates() const { return animates_; }
  void setAnimates(bool animates) { animates_ = animates; }
  std::shared_ptr<PopoverDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<PopoverDelegate> delegate) { delegate_ = std::move(delegate); }

  bool isShown() const { return window_ != nullptr; }
  // `rect` is in `view`'s coordinates; nothing happens when the view is not
  // in a window. Showing again moves the shown popover.
  virtual void show(Rect rect, const std::shared_ptr<View>& view, RectEdge preferredEdge);
  void close();
  void performClose(const std::shared_ptr<Object>& = nullptr) { close(); }
  // The window the popover shows in, while shown.
  std::shared_ptr<Window> window() const { return window_; }

  bool acceptsFirstResponder() const override { return true; }

 private:
  void place(Rect anchorInScreen, RectEdge edge);
  void stopObserving();

  std::shared_ptr<ViewController> content_;
  Size contentSize_;
  PopoverBehavior behavior_ = PopoverBehavior::applicationDefined;
  bool animates_ = true;
  std::weak_ptr<PopoverDelegate> delegate_;
  std::shared_ptr<Window> window_;
  std::optional<Application::MonitorToken> monitor_;
  dispatch::NotificationCenter::Token resignObserver_;
};

}  // namespace vessora::appkit
