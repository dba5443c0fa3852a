/*
 * Renders a window's layer tree to bitmaps, either once as a picture or PNG, or as successive
 * frames that redraw just what moved. Both paths go through drawFromCorner, which brings the
 * window up to date and shifts its layer to the origin for the drawing. WindowPainter remembers
 * the change count, size, scale and moving area of its last successful frame to choose between a
 * whole and a partial one.
 */
#include "platform/appkit/window_renderer.h"

#include <algorithm>

#include "platform/appkit/window.h"
#include "platform/quartz/layer.h"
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
// its place on screen. The move is undone before anyone looks, so it is no
// change of the model.
template <class Draw>
auto drawFromCorner(Window& window, Draw draw) {
  window.updateIfNeeded();
  // Declared after the update, so real layout changes still count, while both moves below stay out
  // of the count that WindowPainter compares.
  quartz::UncountedChanges quiet;
  auto& layer = *window.layer();
  const quartz::Point onScreen = layer.position();
  moveQuietly(layer, {0, 0});
  auto result = draw(layer, window.frame().size);
  moveQuietly(layer, onScreen);
  return result;
}

// An opaque window has no see-through pixels: what its layers leave clear
// shows the black of its backing store, as it does on screen.
void flattenIfOpaque(const Window& window, quartz::Bitmap& picture) {
  if (!window.isOpaque()) return;
  // Sets the top byte and keeps the rest: 0x00000000 becomes 0xff000000.
  for (auto& pixel : picture.pixels) pixel |= 0xff000000u;
}

}  // namespace

// A hidden layer ends the search, so animations beneath it don't count.
bool animates(const quartz::Layer& layer) {
  if (layer.isHidden()) return false;
  if (layer.hasRunningAnimations()) return true;
  if (layer.mask() && animates(*layer.mask())) return true;
  return std::any_of(layer.sublayers().begin(), layer.sublayers().end(), [](const auto& sub) { return animates(*sub); });
}

Result<Void> renderWindowToPNG(Window& window, const std::filesystem::path& file, double scale) {
  auto picture = renderWindow(window, scale);
  if (!picture) return picture.error();
  return quartz::writePNG(picture.value(), file);
}

Result<quartz::Bitmap> renderWindow(Window& window, double scale) {
  auto picture = drawFromCorner(window, [&](quartz::Layer& layer, quartz::Size size) {
    return quartz::renderToBitmap(layer, size, scale);
  });
  if (picture) flattenIfOpaque(window, picture.value());
  return picture;
}

Result<WindowFrame> WindowPainter::draw(Window& window, double scale) {
  // Pending layout has to run before the count is read, or its changes would show up one frame
  // late.
  window.updateIfNeeded();
  const std::uint64_t changes = quartz::layerChangeCount();
  return drawFromCorner(window, [&](quartz::Layer& layer, quartz::Size size) -> Result<WindowFrame> {
    const bool whole = drawsWhole_ || changes_ != changes || size != size_ || scale != scale_;
    auto moving = [](const quartz::Layer& l) { return l.hasRunningAnimations(); };
    WindowFrame frame;
    frame.whole = whole;
    quartz::PixelRect ink;
    if (whole) {
      // What was kept from earlier frames no longer matches the changed layers.
      still_->forget();
      auto picture = quartz::renderToBitmap(layer, size, scale);
      if (!picture) return picture.error();
      frame.pixels = std::move(picture).value();
      frame.area = {0, 0, frame.pixels.width, frame.pixels.height};
      if (animates(layer)) ink = quartz::inkRect(layer, size, scale, moving);
    } else if (animates(layer) || !moving_.isEmpty()) {
      auto moved = quartz::renderMoved(layer, size, scale, moving, moving_, keepsStill_ ? still_.get() : nullptr);
      if (!moved) return moved.error();
      frame.area = moved->area;
      frame.pixels = std::move(moved->pixels);
      ink = moved->ink;
    }
    flattenIfOpaque(window, frame.pixels);
    // Reached only on success, so after a failed whole draw the next call still sees the
    // difference and draws whole again.
    changes_ = changes;
    size_ = size;
    scale_ = scale;
    moving_ = ink;
    return frame;
  });
}

}  // namespace vessora::appkit
