#pragma once

#include <memory>

#include "platform/appkit/responder.h"
#include "platform/appkit/view.h"

namespace vessora {

// The kit's base view. Subclasses build their subviews in `setupViews` and
// activate their constraints in `setupConstraints`, both run once while the
// view is made. With the hand cursor on, the view shows a pointing hand and
// a click sends its action.
class View : public appkit::View {
 public:
  explicit View(appkit::Rect frame = {}) : appkit::View(frame) {}

  bool useHandCursor() const { return useHandCursor_; }
  void setUseHandCursor(bool use);
  bool isHoverEnabled() const { return isHoverEnabled_; }
  void setHoverEnabled(bool enabled) { isHoverEnabled_ = enabled; }
  std::shared_ptr<appkit::Responder> target() const { return target_.lock(); }
  void setTarget(std::weak_ptr<appkit::Responder> target) { target_ = std::move(target); }
  const appkit::Action& action() const { return action_; }
  void setAction(appkit::Action action) { action_ = std::move(action); }

  void resetCursorRects() override;
  void mouseDown(const appkit::Event& event) override;
  void mouseEntered(const appkit::Event& event) override;
  void mouseExited(const appkit::Event& event) override;

 protected:
  void setUp() override;
  virtual void setupViews() {}
  virtual void setupConstraints() {}
  virtual void hoverChanged(bool) {}

 private:
  bool useHandCursor_ = false;
  bool isHoverEnabled_ = false;
  std::weak_ptr<appkit::Responder> target_;
  appkit::Action action_;
};

}  // namespace vessora
