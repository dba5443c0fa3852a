#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "platform/base/result.h"
#include "platform/quartz/bitmap.h"
#include "platform/quartz/geometry.h"

namespace vessora::quartz {

class Layer;

enum class RenderError { emptySize, writeFailed, readFailed };

// Draws the layer tree under `root` as it shows at the current media time
// (running animations applied) into a picture of `size` points at `scale`
// pixels per point. The picture's origin is its bottom-left corner, y
// growing upwards, and the root is placed by its own frame. Shadows are
// drawn unblurred; everything else as the layer properties say.
Result<Bitmap> renderToBitmap(const Layer& root, Size size, double scale = 1);

// A rectangle of whole pixels of a picture, rows counted from the top.
struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;

  bool isEmpty() const { return width <= 0 || height <= 0; }
  PixelRect united(const PixelRect& other) const;
  PixelRect intersected(const PixelRect& other) const;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// Where the layers of the tree under `root` that `picked` chooses, with
// their sublayers, put ink at the current media time, in pixels of the
// picture renderToBitmap(root, size, scale) makes (within it): under their
// own and their superlayers' transforms, with strokes, borders, shadows and
// antialiasing as drawn, grown by the shadows of superlayers that take
// their shape; text by its glyphs' ink as laid out.
PixelRect inkRect(const Layer& root, Size size, double scale, const std::function<bool(const Layer&)>& picked);

// A picture drawn again after only the layers `picked` chooses moved since
// the last one, whose picked layers had their ink in `before`: `area` is
// where their ink was or is, `pixels` its pixels as renderToBitmap draws
// them (but for a level of antialiasing on the edges the area cuts), at the
// cost of what reaches the area; `ink` is where their ink is now.
struct MovedFrame {
  PixelRect ink;
  PixelRect area;
  Bitmap pixels;
};

// What frames of one tree drawn one after another keep of the layers that
// hold still (no layer `picked` chooses in their subtree): where each puts
// ink, so a frame spends its time where things move. It stands only while
// the model tree stays as it was, the same layers with the same properties
// and animations: forget it when that changes.
class StillLayers {
 public:
  StillLayers();
  ~StillLayers();
  StillLayers(const StillLayers&) = delete;
  StillLayers& operator=(const StillLayers&) = delete;
  void forget();

  struct Memory;
  Memory& memory() { return *memory_; }

 private:
  std::unique_ptr<Memory> memory_;
};

// `still`, when given, is what the earlier frames of the same still model
// left: this frame uses it and adds to it.
Result<MovedFrame> renderMoved(const Layer& root, Size size, double scale,
                               const std::function<bool(const Layer&)>& picked, PixelRect before,
                               StillLayers* still = nullptr);

// Starts decoding the PNG `file` on a thread of its own, for a drawing soon
// to come that would otherwise decode it on its way: the first drawing of
// the file takes the picture, waiting for the rest of the decode if need be,
// and keeps it by the same rule as a picture it decoded itself. A later
// call replaces an earlier one that no drawing took.
void decodeAhead(const std::filesystem::path& file);

Result<Bitmap> readPNG(const std::filesystem::path& file);
Result<Void> writePNG(const Bitmap& bitmap, const std::filesystem::path& file);

}  // namespace vessora::quartz
