#pragma once

#include <memory>

#include "platform/appkit/scroll_view.h"
#include "platform/appkit/tracking_area.h"

namespace vessora {

enum class MenuScrollerType { horizontal, vertical };

// The popup menu list's scroller: a white knob over a faint track, resting
// at 30 % opacity and fully opaque while the pointer is on it or the list
// scrolls, dimming again a second after the last scroll.
class MenuScroller : public appkit::Scroller {
 public:
  static constexpr double restingAlpha = 0.3;
  static constexpr double fullAlpha = 1.0;
  static constexpr double dimmingDuration = 0.25;
  static constexpr double brighteningDuration = 0.1;
  static constexpr double dimmingDelay = 1.0;

  explicit MenuScroller(appkit::Rect frame = {}) : Scroller(frame) {}

  MenuScrollerType type = MenuScrollerType::vertical;
  // The opacity the scroller last aimed for (not a reading of alphaValue).
  double alpha() const { return alpha_; }
  const std::shared_ptr<appkit::TrackingArea>& installedTrackingArea() const { return trackingArea_; }

  virtual void fadeOut();
  virtual void setAlpha(double alpha, bool animated, double duration);

  void setDoubleValue(double value) override;
  void mouseEntered(const appkit::Event& event) override;
  void mouseMoved(const appkit::Event& event) override;
  void mouseExited(const appkit::Event& event) override;
  void updateTrackingAreas() override;
  void draw(quartz::GraphicsContext& context, appkit::Rect dirtyRect) override;

 protected:
  void setUp() override;

 private:
  void installTrackingArea();
  void scheduleFadeOut();
  void cancelFadeOut();

  double alpha_ = 0;
  std::shared_ptr<appkit::TrackingArea> trackingArea_;
};

}  // namespace vessora
