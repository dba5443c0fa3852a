/*
 * Copy-constructs the layer, then resets the two fields added here.
 */
#include "ui/controls/indicators/connection_layer.h"

namespace vessora {

std::shared_ptr<quartz::Layer> ConnectionLayer::copyProperties() const {
  // Plain new, because make_shared cannot reach the protected copy constructor.
  std::shared_ptr<ConnectionLayer> copy(new ConnectionLayer(*this));
  copy->newColor = quartz::Color::clear();
  copy->arcWidth = 2.0;
  return copy;
}

}  // namespace vessora
