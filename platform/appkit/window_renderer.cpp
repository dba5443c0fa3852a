#include "platform/appkit/window_renderer.h"

#include "platform/appkit/window.h"
#include "platform/quartz/layer.h"
#include "platform/quartz/renderer.h"
#include "platform/quartz/transaction.h"

namespace vessora::appkit {

namespace {
void moveQuietly(quartz::Layer& layer, quartz::Point position) {
  quartz::Transaction::begin();
  quartz::Transaction::setDisableActions(true);
  layer.setPosition(position);
  quartz::Transaction::commit();
}
}  // namespace

Result<Void> renderWindowToPNG(Window& window, const std::filesystem::path& file, double scale) {
  window.updateIfNeeded();
  auto& layer = *window.layer();
  // The picture starts at the window's corner, not at its place on screen.
  const quartz::Point onScreen = layer.position();
  moveQuietly(layer, {0, 0});
  auto result = quartz::renderToPNG(layer, window.frame().size, file, scale);
  moveQuietly(layer, onScreen);
  return result;
}

}  // namespace vessora::appkit
