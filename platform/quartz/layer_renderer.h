#pragma once

#include <cairo.h>

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>

#include "platform/quartz/device_box.h"
#include "platform/quartz/geometry.h"
#include "platform/quartz/graphics_context.h"
#include "platform/quartz/image.h"
#include "platform/quartz/render_surface.h"
#include "platform/quartz/renderer.h"

typedef struct _PangoLayout PangoLayout;

namespace vessora::quartz {

class Layer;
class ShapeLayer;
class TextLayer;
struct ShadowKey;

struct StillLayers::Memory {
  // A layer's own content as drawn once at `place`; the picture's device
  // offset puts it where it was drawn.
  struct Content {
    std::array<double, 6> place{};
    Surface picture;
  };
  struct Entry {
    std::optional<bool> moves;
    std::optional<std::pair<std::array<double, 6>, DeviceBox>> extent;
    std::optional<std::pair<std::array<double, 6>, int>> margin;
    std::optional<Content> content;
  };
  std::unordered_map<const Layer*, Entry> entries;
};

// Draws a layer tree on a cairo context, one pass a file: the walk of the
// tree (layer_renderer.cpp), where things put ink (layer_extents.cpp),
// shadows, clipping, images, shapes and text.
class LayerRenderer {
 public:
  explicit LayerRenderer(cairo_t* cr) : cr_(cr) {}

  // Measures what holds still under `picked` once for all the frames that
  // share `still`.
  void keepStill(StillLayers::Memory& still, const std::function<bool(const Layer&)>& picked) {
    still_ = &still;
    picked_ = &picked;
  }

  // Draws only what reaches `box` of the device: a layer without sublayers
  // that puts no ink there is left out (text is laid out, and paths
  // stroked, only where they show).
  void drawOnly(const DeviceBox& box) { only_ = box; }

  void drawLayer(const Layer& layer, const Layer* model = nullptr);
  DeviceBox pickedExtent(const Layer& model, const Layer& shown, const std::function<bool(const Layer&)>& picked,
                         int growth);
  int shadowMargin(const Layer& layer, const Layer* model = nullptr);
  void drawImage(const Image& image, const Rect& rect, double alpha, cairo_operator_t op);

 private:
  // The walk of the tree.
  void enterLayerSpace(const Layer& layer);
  static bool picksAny(const Layer& layer, const std::function<bool(const Layer&)>& picked);
  static bool hasShadow(const Layer& layer);
  std::array<double, 6> currentPlace() const;
  const Layer* modelSublayer(const Layer* model, std::size_t index) const;
  const Layer* maskOf(const Layer* model) const;
  bool holdsStill(const Layer* model);
  bool moves(const Layer& model);
  void drawBody(const Layer& layer, const Layer* model = nullptr);
  void drawOwnContent(const Layer& layer, const Layer* model);
  void drawOwnContent(const Layer& layer);

  // Where things put ink.
  DeviceBox deviceBoxOf(const Rect& r) const;
  DeviceBox bodyExtent(const Layer& layer, const Layer* model = nullptr);
  DeviceBox ownExtent(const Layer& layer);
  DeviceBox layerExtent(const Layer& layer, const Layer* model = nullptr);
  DeviceBox shapeExtent(const ShapeLayer& shape);
  DeviceBox pathExtent(const ShapeLayer& shape, double lineWidth);
  int shadowReach(const Layer& layer) const;

  // Shadows and clipping.
  void drawShadow(const Layer& layer, cairo_pattern_t* body);
  bool describeShadow(const Layer& layer, cairo_pattern_t* body, double nearSpread, double farSpread, ShadowKey& key);
  void clipToDeviceBox(const DeviceBox& box);
  void clipToDeviceBox(const Rect& box);

  // Images, shapes and borders.
  void replay(const DrawOperation& op);
  static Rect contentsRect(const Layer& layer, const Image& image);
  Surface surfaceFor(const std::filesystem::path& file);
  void drawShape(const ShapeLayer& shape);
  void drawBorder(const Layer& layer);

  // Text.
  void enterTextSpace(const TextLayer& text);
  PangoLayout* layOut(const TextLayer& text);
  double alignmentShift(const TextLayer& text, PangoLayout* layout);
  void drawText(const TextLayer& text);
  PangoLayout* laidOutForDrawing(const TextLayer& text);
  DeviceBox textExtent(const TextLayer& text);
  void underline(PangoLayout* layout, double pointSize);

  cairo_t* cr_;
  DeviceBox only_ = DeviceBox::all();
  StillLayers::Memory* still_ = nullptr;
  const std::function<bool(const Layer&)>* picked_ = nullptr;
  std::unordered_map<const Layer*, std::pair<std::array<double, 6>, DeviceBox>> extents_;
};

}  // namespace vessora::quartz
