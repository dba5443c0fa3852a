#pragma once

#include <functional>
#include <memory>

#include "platform/appkit/responder.h"
#include "platform/appkit/view.h"

namespace vessora {

// The kit's base view. Subclasses build their subviews in `setupViews` and
// activate their constraints in `setupConstraints`, both run once while the
// view is made. With the hand cursor on, the view shows a pointing hand and
// a click sends its action: the typed callback its owner gave it, or, with
// none, the named action to whoever answers it in the responder chain.
class View : public appkit::View {
 public:
  using ViewAction = std::function<void(View& sender)>;

  explicit View(appkit::Rect frame = {}) : appkit::View(frame) {}

  bool useHandCursor() const { return useHandCursor_; }
  void setUseHandCursor(bool use);
  bool isHoverEnabled() const { return isHoverEnabled_; }
  void setHoverEnabled(bool enabled) { isHoverEnabled_ = enabled; }
  void setOnAction(ViewAction action) { onAction_ = std::move(action); }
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
  ViewAction onAction_;
  appkit::Action action_;
};

}  // namespace vessora
