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

// Draws the window as it shows now, from its own corner rather than from
// its place on screen.
template <class Draw>
auto drawFromCorner(Window& window, Draw draw) {
  window.updateIfNeeded();
  auto& layer = *window.layer();
  const quartz::Point onScreen = layer.position();
  moveQuietly(layer, {0, 0});
  auto result = draw(layer, window.frame().size);
  moveQuietly(layer, onScreen);
  return result;
}

}  // namespace

Result<Void> renderWindowToPNG(Window& window, const std::filesystem::path& file, double scale) {
  return drawFromCorner(window, [&](quartz::Layer& layer, quartz::Size size) {
    return quartz::renderToPNG(layer, size, file, scale);
  });
}

Result<quartz::Bitmap> renderWindow(Window& window, double scale) {
  return drawFromCorner(window, [&](quartz::Layer& layer, quartz::Size size) {
    return quartz::renderToBitmap(layer, size, scale);
  });
}

}  // namespace vessora::appkit
