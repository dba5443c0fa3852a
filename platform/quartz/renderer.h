#pragma once

#include <filesystem>

#include "platform/base/result.h"
#include "platform/quartz/bitmap.h"
#include "platform/quartz/geometry.h"

namespace vessora::quartz {

class Layer;

enum class RenderError { emptySize, writeFailed, readFailed };

// Draws the layer tree under `root` as it shows at the current media time
// (running animations applied) into a PNG of `size` points at `scale`
// pixels per point. The picture's origin is its bottom-left corner, y
// growing upwards, and the root is placed by its own frame. Shadows are
// drawn unblurred; everything else as the layer properties say.
Result<Void> renderToPNG(const Layer& root, Size size, const std::filesystem::path& file, double scale = 1);
// The same picture, kept in memory.
Result<Bitmap> renderToBitmap(const Layer& root, Size size, double scale = 1);

Result<Bitmap> readPNG(const std::filesystem::path& file);
Result<Void> writePNG(const Bitmap& bitmap, const std::filesystem::path& file);

}  // namespace vessora::quartz
