#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/base/result.h"
#include "platform/quartz/bitmap.h"
#include "platform/quartz/geometry.h"
#include "platform/quartz/renderer.h"

namespace vessora::appkit {

class Window;

// Lays the window out, draws what is pending and writes it, as it shows at
// the current time, into a PNG of its frame's size; an opaque window's
// picture has no see-through pixels. For people looking at screens; tests
// read the model instead.
Result<Void> renderWindowToPNG(Window& window, const std::filesystem::path& file, double scale = 1);
// The same picture, kept in memory.
Result<quartz::Bitmap> renderWindow(Window& window, double scale = 1);

// Whether the next frame of the tree under `layer` may differ from this one
// without a change of the model. A hidden layer draws nothing, and an
// animation kept after its end holds still: counting either would redraw
// an unchanging window at the frame rate for as long as it shows.
bool animates(const quartz::Layer& layer);

// What changed in a window's picture since its last frame: the pixels of
// `area` (all of them when `whole`), each as renderWindow has it now.
struct WindowFrame {
  quartz::PixelRect area;
  quartz::Bitmap pixels;
  bool whole = false;
};

// Draws a window's frames one after another. When nothing in the model
// changed since the last frame but animations ran, a frame is drawn only
// where their ink was in the last frame and where it is now (nowhere when
// none runs); any other change, or a new size or scale, draws it whole.
class WindowPainter {
 public:
  Result<WindowFrame> draw(Window& window, double scale = 1);
  // Every frame whole, as without areas: for measuring what they save.
  void setDrawsWhole(bool whole) { drawsWhole_ = whole; }
  // Whether frames of areas keep what they measured of the layers that
  // hold still for the next (the default); off, for measuring what that saves.
  void setKeepsStill(bool keeps) { keepsStill_ = keeps; }
  // The next frame whole: what shows was put there by other means.
  void redrawWhole() { changes_.reset(); }

 private:
  std::optional<std::uint64_t> changes_;
  quartz::Size size_;
  double scale_ = 0;
  quartz::PixelRect moving_;
  bool drawsWhole_ = false;
  bool keepsStill_ = true;
  // Kept from one frame of areas to the next; a whole frame starts it anew.
  std::shared_ptr<quartz::StillLayers> still_ = std::make_shared<quartz::StillLayers>();
};

}  // namespace vessora::appkit
