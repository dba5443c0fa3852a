#pragma once

#include <functional>
#include <memory>

#include "platform/appkit/control.h"
#include "platform/quartz/color.h"
#include "platform/quartz/shape_layer.h"

namespace vessora {

class Configuration;

// The surface laid under each popup-menu row: a highlight that fades in
// under the pointer and out when it leaves, and a click that clears the
// highlight and sends the action a moment later, so the highlight is seen
// to go before the menu reacts.
class Control : public appkit::Control {
 public:
  // How long after a click the action goes out.
  static constexpr double actionDelay = 0.15;

  explicit Control(const Configuration& configuration);

  // Told true when the pointer enters, false when it leaves or clicks.
  std::function<void(bool)> hover;

  const std::shared_ptr<quartz::ShapeLayer>& hoverLayer() const { return hoverLayer_; }
  const std::shared_ptr<appkit::TrackingArea>& installedTrackingArea() const { return trackingArea_; }

  virtual void animateHover(quartz::Color from, quartz::Color to);

  void layout() override;
  void mouseEntered(const appkit::Event& event) override;
  void mouseExited(const appkit::Event& event) override;
  void mouseUp(const appkit::Event& event) override;
  void draw(quartz::GraphicsContext& context, appkit::Rect dirtyRect) override;

 protected:
  void setUp() override;

 private:
  std::shared_ptr<quartz::ShapeLayer> hoverLayer_ = quartz::ShapeLayer::make();
  std::shared_ptr<appkit::TrackingArea> trackingArea_;
  quartz::Color hoverColor_;
  double hoverAnimationDuration_;
};

}  // namespace vessora
