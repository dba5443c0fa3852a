#pragma once

#include <memory>

#include "platform/appkit/view.h"
#include "platform/appkit/window.h"

namespace vessora {

class Configuration;

// The popup menu's window: borderless, clear, shadowed as the style says,
// its content set inside a rounded background of the menu's colour.
class Window : public appkit::Window {
 public:
  Window(appkit::Rect contentRect, appkit::StyleMask styleMask, std::shared_ptr<const Configuration> configuration);

  appkit::Rect frameRectForContentRect(appkit::Rect contentRect) const override { return contentRect; }
  // The view that was set, not the rounded background holding it.
  appkit::ViewPtr contentView() const override { return content_ ? content_ : appkit::Window::contentView(); }
  void setContentView(appkit::ViewPtr view) override;

 protected:
  void setUp() override;

 private:
  std::shared_ptr<const Configuration> configuration_;
  appkit::ViewPtr content_;
};

// Fills its bounds with the menu's background colour, corners rounded.
class RoundedRectangleView : public appkit::View {
 public:
  explicit RoundedRectangleView(std::shared_ptr<const Configuration> configuration)
      : configuration_(std::move(configuration)) {}
  void draw(quartz::GraphicsContext& context, appkit::Rect dirtyRect) override;

 private:
  std::shared_ptr<const Configuration> configuration_;
};

}  // namespace vessora
