#include "platform/quartz/layer_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/quartz/layer.h"
#include "platform/quartz/render_paths.h"
#include "platform/quartz/shadow_cache.h"

namespace vessora::quartz {
namespace {

// The shadow as the copies of the body's alpha add up, worked out on the
// alpha itself: where the device's axes are the user space's, each copy's
// shift is one along x and one along y, so the grid of copies is a row of
// shifts followed by a column of them, ten samples a pixel rather than
// twenty-five filtered pictures. A body that changes at every frame (a rim
// that fades in) casts its shadow anew at every frame. None where the user
// space turns or shears on the device, or the ink does not sit on whole
// pixels.
cairo_pattern_t* spreadAlongAxes(const ShadowKey& key, const Color& color, const auto& spread, int steps) {
  const auto& m = key.matrix;
  if (m[1] != 0 || m[2] != 0) return nullptr;
  const Rect& ink = key.inkBox;
  const Rect& box = key.box;
  if (ink.origin.x != std::floor(ink.origin.x) || ink.origin.y != std::floor(ink.origin.y)) return nullptr;
  const int inkX = static_cast<int>(ink.origin.x), inkY = static_cast<int>(ink.origin.y);
  const int inkW = static_cast<int>(ink.size.width), inkH = static_cast<int>(ink.size.height);
  const int boxX = static_cast<int>(box.origin.x), boxY = static_cast<int>(box.origin.y);
  const int boxW = static_cast<int>(box.size.width), boxH = static_cast<int>(box.size.height);
  // A copy shifted by s samples the alpha s before each pixel, between the
  // two pixels around it as a bilinear filter does.
  struct Tap {
    int whole;
    double part;
  };
  auto taps = [&](double scale, double offset) {
    std::vector<Tap> out;
    for (int k = 0; k < steps; ++k) {
      const double back = -scale * (offset + spread(k));
      const double whole = std::floor(back);
      out.push_back({static_cast<int>(whole), back - whole});
    }
    return out;
  };
  const std::vector<Tap> across = taps(m[0], key.look[0]), down = taps(m[3], key.look[1]);
  const double share = 1.0 / (255.0 * steps * steps);
  // Each of the ink's rows spread along x over the box's columns.
  std::vector<double> rows(static_cast<std::size_t>(inkH) * static_cast<std::size_t>(boxW), 0.0);
  for (int y = 0; y < inkH; ++y) {
    const std::uint8_t* alpha = key.alpha.data() + static_cast<std::ptrdiff_t>(y) * inkW;
    double* out = rows.data() + static_cast<std::ptrdiff_t>(y) * boxW;
    for (const Tap& tap : across) {
      for (int x = 0; x < boxW; ++x) {
        const int k = boxX + x - inkX + tap.whole;
        const double a0 = k >= 0 && k < inkW ? alpha[k] : 0.0;
        const double a1 = k + 1 >= 0 && k + 1 < inkW ? alpha[k + 1] : 0.0;
        out[x] += a0 + tap.part * (a1 - a0);
      }
    }
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, boxW, boxH);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const double premultiplied[] = {color.alpha, color.red * color.alpha, color.green * color.alpha,
                                  color.blue * color.alpha};
  std::vector<double> column(static_cast<std::size_t>(boxW));
  for (int y = 0; y < boxH; ++y) {
    std::fill(column.begin(), column.end(), 0.0);
    for (const Tap& tap : down) {
      const int k = boxY + y - inkY + tap.whole;
      const double* r0 = k >= 0 && k < inkH ? rows.data() + static_cast<std::ptrdiff_t>(k) * boxW : nullptr;
      const double* r1 = k + 1 >= 0 && k + 1 < inkH ? rows.data() + static_cast<std::ptrdiff_t>(k + 1) * boxW : nullptr;
      for (int x = 0; x < boxW; ++x) {
        const double a0 = r0 ? r0[x] : 0.0, a1 = r1 ? r1[x] : 0.0;
        column[static_cast<std::size_t>(x)] += a0 + tap.part * (a1 - a0);
      }
    }
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < boxW; ++x) {
      const double cover = std::min(1.0, column[static_cast<std::size_t>(x)] * share);
      std::uint32_t pixel = 0;
      for (double channel : premultiplied) pixel = pixel << 8 | static_cast<std::uint32_t>(channel * cover * 255 + 0.5);
      row[x] = pixel;
    }
  }
  cairo_surface_mark_dirty(surface);
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
  cairo_surface_destroy(surface);
  // From the user space the shadow is drawn in to the box's pixels.
  cairo_matrix_t toBox{m[0], m[1], m[2], m[3], m[4] - boxX, m[5] - boxY};
  cairo_pattern_set_matrix(pattern, &toBox);
  return pattern;
}

}  // namespace

// A shadow takes the shape of everything the layer shows, through its
// alpha: a clear background casts none, a rounded track a rounded one.
// The blur is a box of shifted copies spread over the shadow's radius,
// added up so that where they all overlap the shadow has its opacity.
// The copies are added only around where the body has ink (a switch's
// shadow need not cover the window), and a shadow drawn before from the
// same ink at the same place is painted again as it was.
void LayerRenderer::drawShadow(const Layer& layer, cairo_pattern_t* body) {
  const double radius = std::max(0.0, layer.shadowRadius());
  const int steps = radius > 0 ? 5 : 1;
  auto spread = [&](int k) { return steps > 1 ? (double(k) / (steps - 1) - 0.5) * radius : 0.0; };
  ShadowKey key;
  if (!describeShadow(layer, body, spread(0), spread(steps - 1), key)) return;
  cairo_pattern_t* shadow = shadowCache().find(key);
  cairo_save(cr_);
  clipToDeviceBox(key.box);
  const bool cached = shadow != nullptr;
  if (!shadow) shadow = spreadAlongAxes(key, *layer.shadowColor(), spread, steps);
  if (!shadow) {
    const double share = 1.0 / (steps * steps);
    cairo_push_group(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_ADD);
    for (int i = 0; i < steps; ++i) {
      for (int j = 0; j < steps; ++j) {
        cairo_save(cr_);
        cairo_translate(cr_, layer.shadowOffset().width + spread(i), layer.shadowOffset().height + spread(j));
        setColor(cr_, *layer.shadowColor(), share);
        cairo_mask(cr_, body);
        cairo_restore(cr_);
      }
    }
    shadow = cairo_pop_group(cr_);
  }
  if (!cached) shadow = shadowCache().insert(std::move(key), shadow);
  cairo_set_source(cr_, shadow);
  cairo_paint_with_alpha(cr_, layer.shadowOpacity());
  cairo_restore(cr_);
}

// What the shadow of `body` depends on: where the user space sits on the
// device, the shadow's own look, and the body's alpha inside the box of
// its ink; the box grown by the farthest copy is where the shadow can
// fall. False when the body has no ink (and so casts no shadow).
bool LayerRenderer::describeShadow(const Layer& layer, cairo_pattern_t* body, double nearSpread, double farSpread, ShadowKey& key) {
  cairo_surface_t* surface = nullptr;
  if (cairo_pattern_get_surface(body, &surface) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) {
    return false;
  }
  cairo_surface_flush(surface);
  const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  int minX = width, minY = height, maxX = -1, maxY = -1;
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      if ((row[x] >> 24) == 0) continue;
      minX = std::min(minX, x);
      maxX = std::max(maxX, x);
      minY = std::min(minY, y);
      maxY = y;
    }
  }
  if (maxX < 0) return false;
  key.alpha.reserve(static_cast<std::size_t>(maxX - minX + 1) * static_cast<std::size_t>(maxY - minY + 1));
  for (int y = minY; y <= maxY; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = minX; x <= maxX; ++x) key.alpha.push_back(static_cast<std::uint8_t>(row[x] >> 24));
  }
  double offsetX = 0, offsetY = 0;
  cairo_surface_get_device_offset(surface, &offsetX, &offsetY);
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  key.matrix = {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
  const Size offset = layer.shadowOffset();
  const Color color = *layer.shadowColor();
  key.look = {offset.width, offset.height, nearSpread, farSpread, color.red, color.green, color.blue, color.alpha};
  // The ink's box on the device, grown by the farthest shift of a copy
  // either way and a pixel more for the filtering of a shift that falls
  // between pixels.
  double reach = 0;
  for (double dx : {offset.width + nearSpread, offset.width + farSpread}) {
    for (double dy : {offset.height + nearSpread, offset.height + farSpread}) {
      double x = dx, y = dy;
      cairo_user_to_device_distance(cr_, &x, &y);
      reach = std::max({reach, std::fabs(x), std::fabs(y)});
    }
  }
  const int grow = static_cast<int>(std::ceil(reach)) + 2;
  key.inkBox = {minX - offsetX, minY - offsetY, static_cast<double>(maxX - minX + 1), static_cast<double>(maxY - minY + 1)};
  key.box = {std::floor(key.inkBox.origin.x) - grow, std::floor(key.inkBox.origin.y) - grow,
             std::ceil(key.inkBox.size.width) + 2.0 * grow + 1, std::ceil(key.inkBox.size.height) + 2.0 * grow + 1};
  return true;
}

}  // namespace vessora::quartz
