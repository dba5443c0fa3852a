#include "platform/quartz/renderer.h"

#include <cairo.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/quartz/decoded_pngs.h"
#include "platform/quartz/layer.h"
#include "platform/quartz/layer_renderer.h"

namespace vessora::quartz {

StillLayers::StillLayers() : memory_(std::make_unique<Memory>()) {}
StillLayers::~StillLayers() = default;
void StillLayers::forget() { memory_->entries.clear(); }

namespace {

// The pictures of the last drawings of areas, kept for the next ones of
// their size (a few windows drawn in turn): a fresh one costs the system a
// page fault for every page of it.
cairo_surface_t* targetSurface(int width, int height) {
  static thread_local std::vector<Surface> kept;
  auto it = std::find_if(kept.begin(), kept.end(), [&](const Surface& s) {
    return cairo_image_surface_get_width(s.get()) == width && cairo_image_surface_get_height(s.get()) == height;
  });
  if (it == kept.end()) {
    if (kept.size() == 4) kept.pop_back();
    kept.emplace(kept.begin(), cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  } else {
    std::rotate(kept.begin(), it, it + 1);
  }
  return kept.front().get();
}

int pixelWidth(Size size, double scale) { return static_cast<int>(std::ceil(size.width * scale)); }
int pixelHeight(Size size, double scale) { return static_cast<int>(std::ceil(size.height * scale)); }

// A context on `surface` whose user space is the picture's: points, y
// growing upwards from the bottom edge.
cairo_t* pictureContext(cairo_surface_t* surface, Size size, double scale) {
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, scale, scale);
  cairo_translate(cr, 0, size.height);
  cairo_scale(cr, 1, -1);
  return cr;
}

void clear(cairo_t* cr) {
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

// Maps every page of a block just allocated in one call: a window's
// picture comes from memory fresh from the system, and the fault its first
// write takes on each page costs ten times what mapping them together does.
void mapPages(const void* data, std::size_t bytes) {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(data) & ~(page - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(data) + bytes;
  // Best effort: a kernel without it faults them in one by one as before.
  madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

// Draws straight into the picture's own pixels, made clear: copied out of a
// kept surface, a whole picture cost a second window's worth of memory
// written, and a fault for each of its pages, on the way to a window's first
// frame.
Bitmap drawWhole(const Layer& root, Size size, double scale) {
  Bitmap bitmap;
  bitmap.width = pixelWidth(size, scale);
  bitmap.height = pixelHeight(size, scale);
  const std::size_t count = static_cast<std::size_t>(bitmap.width) * static_cast<std::size_t>(bitmap.height);
  bitmap.pixels.reserve(count);
  mapPages(bitmap.pixels.data(), count * sizeof(std::uint32_t));
  bitmap.pixels.resize(count);
  // Rows of 32-bit pixels need no padding to be cairo's.
  Surface surface(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(bitmap.pixels.data()),
                                                      CAIRO_FORMAT_ARGB32, bitmap.width, bitmap.height,
                                                      bitmap.width * static_cast<int>(sizeof(std::uint32_t))));
  cairo_t* cr = pictureContext(surface.get(), size, scale);
  {
    LayerRenderer renderer(cr);
    renderer.drawLayer(*root.presentationLayer());
  }
  cairo_destroy(cr);
  cairo_surface_finish(surface.get());
  return bitmap;
}

// The pixels of `surface` from column `x` and row `y` on.
Bitmap toBitmap(cairo_surface_t* surface, int x, int y, int width, int height) {
  Bitmap bitmap;
  bitmap.width = width;
  bitmap.height = height;
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  // Rows appended as they are copied: a window's worth of pixels is not
  // first cleared only to be written over.
  bitmap.pixels.reserve(static_cast<size_t>(bitmap.width) * static_cast<size_t>(bitmap.height));
  for (int row = 0; row < bitmap.height; ++row) {
    const auto* from = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y + row) * stride) + x;
    bitmap.pixels.insert(bitmap.pixels.end(), from, from + bitmap.width);
  }
  return bitmap;
}

Bitmap toBitmap(cairo_surface_t* surface) {
  return toBitmap(surface, 0, 0, cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface));
}

PixelRect toPixels(const DeviceBox& box, int width, int height) {
  if (box.isAll()) return {0, 0, width, height};
  if (box.isEmpty()) return {};
  const int x0 = std::clamp(static_cast<int>(std::floor(box.x0)), 0, width);
  const int y0 = std::clamp(static_cast<int>(std::floor(box.y0)), 0, height);
  const int x1 = std::clamp(static_cast<int>(std::ceil(box.x1)), 0, width);
  const int y1 = std::clamp(static_cast<int>(std::ceil(box.y1)), 0, height);
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

Result<Bitmap> renderToBitmap(const Layer& root, Size size, double scale) {
  if (size.width <= 0 || size.height <= 0 || scale <= 0) return RenderError::emptySize;
  decodedPNGs().beginDrawing();
  return drawWhole(root, size, scale);
}

PixelRect PixelRect::intersected(const PixelRect& other) const {
  const int x0 = std::max(x, other.x), y0 = std::max(y, other.y);
  const int x1 = std::min(x + width, other.x + other.width), y1 = std::min(y + height, other.y + other.height);
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

PixelRect PixelRect::united(const PixelRect& other) const {
  if (other.isEmpty()) return *this;
  if (isEmpty()) return other;
  const int x0 = std::min(x, other.x), y0 = std::min(y, other.y);
  const int x1 = std::max(x + width, other.x + other.width), y1 = std::max(y + height, other.y + other.height);
  return {x0, y0, x1 - x0, y1 - y0};
}

PixelRect inkRect(const Layer& root, Size size, double scale, const std::function<bool(const Layer&)>& picked) {
  if (size.width <= 0 || size.height <= 0 || scale <= 0) return {};
  // Only extents are asked of it: a pixel to draw on is enough.
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
  cairo_t* cr = pictureContext(surface.get(), size, scale);
  DeviceBox box;
  {
    LayerRenderer renderer(cr);
    box = renderer.pickedExtent(root, *root.presentationLayer(), picked, 0);
  }
  cairo_destroy(cr);
  return toPixels(box, pixelWidth(size, scale), pixelHeight(size, scale));
}

Result<MovedFrame> renderMoved(const Layer& root, Size size, double scale,
                               const std::function<bool(const Layer&)>& picked, PixelRect before,
                               StillLayers* still) {
  if (size.width <= 0 || size.height <= 0 || scale <= 0) return RenderError::emptySize;
  const int width = pixelWidth(size, scale), height = pixelHeight(size, scale);
  auto box = [](const PixelRect& r) {
    return DeviceBox{static_cast<double>(r.x), static_cast<double>(r.y), static_cast<double>(r.x + r.width),
                     static_cast<double>(r.y + r.height)};
  };
  const std::shared_ptr<Layer> shown = root.presentationLayer();
  cairo_surface_t* surface = targetSurface(width, height);
  cairo_t* cr = pictureContext(surface, size, scale);
  MovedFrame frame;
  {
    // One renderer measures and draws: what it measured of a layer for the
    // area it knows again when it draws.
    LayerRenderer renderer(cr);
    if (still) renderer.keepStill(still->memory(), picked);
    frame.ink = toPixels(renderer.pickedExtent(root, *shown, picked, 0), width, height);
    frame.area = before.united(frame.ink).intersected({0, 0, width, height});
    if (!frame.area.isEmpty()) {
      decodedPNGs().beginDrawing();
      const PixelRect drawn = toPixels(box(frame.area).grownBy(renderer.shadowMargin(*shown, &root)), width, height);
      cairo_save(cr);
      cairo_identity_matrix(cr);
      cairo_rectangle(cr, drawn.x, drawn.y, drawn.width, drawn.height);
      cairo_restore(cr);
      cairo_clip(cr);
      clear(cr);
      renderer.drawOnly(box(drawn));
      renderer.drawLayer(*shown, &root);
    }
  }
  cairo_destroy(cr);
  if (!frame.area.isEmpty()) {
    cairo_surface_flush(surface);
    frame.pixels = toBitmap(surface, frame.area.x, frame.area.y, frame.area.width, frame.area.height);
  }
  return frame;
}

Result<Bitmap> readPNG(const std::filesystem::path& file) {
  Surface read(cairo_image_surface_create_from_png(file.c_str()));
  if (cairo_surface_status(read.get()) != CAIRO_STATUS_SUCCESS) return RenderError::readFailed;
  // Whatever format the file had, the pixels come out as the renderer's.
  Surface argb(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(read.get()),
                                          cairo_image_surface_get_height(read.get())));
  cairo_t* cr = cairo_create(argb.get());
  cairo_set_source_surface(cr, read.get(), 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(argb.get());
  return toBitmap(argb.get());
}

Result<Void> writePNG(const Bitmap& bitmap, const std::filesystem::path& file) {
  if (bitmap.width <= 0 || bitmap.height <= 0) return RenderError::emptySize;
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bitmap.width, bitmap.height));
  cairo_surface_flush(surface.get());
  unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  for (int y = 0; y < bitmap.height; ++y) {
    std::memcpy(data + y * stride, &bitmap.pixels[static_cast<size_t>(y) * static_cast<size_t>(bitmap.width)],
                static_cast<size_t>(bitmap.width) * sizeof(std::uint32_t));
  }
  cairo_surface_mark_dirty(surface.get());
  if (cairo_surface_write_to_png(surface.get(), file.c_str()) != CAIRO_STATUS_SUCCESS) return RenderError::writeFailed;
  return Void{};
}

}  // namespace vessora::quartz
