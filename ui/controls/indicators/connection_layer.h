#pragma once

#include <memory>

#include "platform/quartz/color.h"
#include "platform/quartz/shape_layer.h"

namespace vessora {

// The shape layer of one arc of the connect button (and of its keyhole):
// it remembers the colour it rests at and the width it was last given.
class ConnectionLayer : public quartz::ShapeLayer {
 public:
  ConnectionLayer() = default;
  static std::shared_ptr<ConnectionLayer> make() { return std::make_shared<ConnectionLayer>(); }

  quartz::Color newColor = quartz::Color::clear();
  double arcWidth = 2.0;

 protected:
  ConnectionLayer(const ConnectionLayer&) = default;
  // Presentation copies start from the defaults, not from the source.
  std::shared_ptr<quartz::Layer> copyProperties() const override;
};

}  // namespace vessora
