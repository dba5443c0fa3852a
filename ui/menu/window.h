#pragma once

#include <memory>

#include "platform/appkit/view.h"
#include "platform/appkit/window.h"

namespace vessora {

class Configuration;
class RoundedRectangleView;

// The popup menu's window: borderless and clear, shadowed as the style
// says. Whatever content it is given sits inside one rounded background of
// the menu's colour, clipped to the menu's corner radius.
class Window : public appkit::Window {
 public:
  Window(appkit::Rect contentRect, appkit::StyleMask styleMask, std::shared_ptr<const Configuration> configuration);

  // Window and content area coincide: the body is all there is.
  appkit::Rect frameRectForContentRect(appkit::Rect contentRect) const override { return contentRect; }
  // The view that was set, never the rounded background holding it.
  appkit::ViewPtr contentView() const override { return content_ ? content_ : appkit::Window::contentView(); }
  // The content cannot be cleared this way: null keeps what is there.
  void setContentView(appkit::ViewPtr view) override;

 protected:
  void setUp() override;

 private:
  // Made with the first content and kept for every later one.
  std::shared_ptr<RoundedRectangleView> background();

  std::shared_ptr<const Configuration> configuration_;
  appkit::ViewPtr content_;
};

}  // namespace vessora
