#pragma once

#include <filesystem>

#include "platform/base/result.h"
#include "platform/quartz/bitmap.h"

namespace vessora::appkit {

class Window;

// Lays the window out, draws what is pending and writes it, as it shows at
// the current time, into a PNG of its frame's size. For people looking at
// screens; tests read the model instead.
Result<Void> renderWindowToPNG(Window& window, const std::filesystem::path& file, double scale = 1);
// The same picture, kept in memory.
Result<quartz::Bitmap> renderWindow(Window& window, double scale = 1);

}  // namespace vessora::appkit
