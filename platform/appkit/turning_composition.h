#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/quartz/bitmap.h"
#include "platform/quartz/geometry.h"
#include "platform/quartz/renderer.h"

namespace vessora::quartz {
class Layer;
}

namespace vessora::appkit {

class Window;

// A window whose only motion is layers turning about their anchor points,
// as pictures a compositor turns instead of drawing the window again: in
// the `area` the turning layers sweep, what lies under them (`below`, as
// renderWindow has it) and what is drawn over them (`above`), and each run
// of neighbouring layers that turn alike drawn alone as it stands unturned
// (`runs`; alike runs apart from what lies between them are one). A frame
// is `below`, each run's picture turned by `placesNow`, then `above`, laid
// over each other: the pixels renderWindow draws, but for the resampling of
// the turned pictures. The pictures of runs and of `above` are
// premultiplied and clear where nothing is drawn; all have the area's size,
// but for an empty `above` when what is drawn over the turning layers never
// meets their ink: `below` holds it then.
//
// The turning layers' superlayer and its other sublayers may change colour
// or opacity meanwhile (a hint fading in and out as the arcs turn): each of
// them is then a picture of its own (`tints`), laid with its colour or
// opacity of the moment, and `below` leaves them out. A superlayer whose
// shadow follows its rim's alpha has that shadow in `below` as the rim
// casts none and in `belowLit` as it casts its whole: the frame's is the
// one laid over the other by the rim's alpha of the moment (`tintsNow`).
class TurningComposition {
 public:
  // None when something else moves, when nothing turns, or when the turning
  // layers cannot be lifted out of the picture: not neighbours under one
  // parent, under a group (an opacity below one, a mask), clipped by a
  // superlayer within their sweep, casting a shadow that would turn with
  // them, or inside a shadowed body that they could change.
  static std::optional<TurningComposition> make(Window& window, double scale);

  // Whether the pictures still stand for the window at that scale: no
  // change of any model layer since they were drawn.
  bool stands(const Window& window, double scale) const;
  // For each run, the map from the area's pixels as they show now to the
  // pixels of its picture (pixel centres at halves).
  std::vector<quartz::AffineTransform> placesNow() const;

  struct Tint {
    // A coverage to fill with a colour (its alpha the coverage), or a
    // layer as drawn fully opaque, to lay with its opacity.
    bool coverage = false;
    // Laid after the turning layers, rather than before.
    bool overRuns = false;
    quartz::Bitmap picture;
    // Where it has ink, in pixels of the area: its box, and bands of rows
    // that cover it, clear of a hole in its middle (a rim's).
    quartz::PixelRect box;
    std::vector<quartz::PixelRect> bands;
  };
  std::vector<Tint> tints;
  quartz::Bitmap belowLit;
  // Where anything of `below` shows through the tints: bands of rows clear
  // of where an opaque fill covers it all; none: the whole area.
  std::vector<quartz::PixelRect> belowBands;

  struct TintsNow {
    // For each tint, the colour to fill its coverage with, or white with
    // the opacity to lay its picture with as alpha.
    std::vector<quartz::Color> colours;
    // How far `belowLit` is laid over `below`.
    double lit = 0;
  };
  TintsNow tintsNow() const;

  quartz::PixelRect area;
  quartz::Bitmap below;
  quartz::Bitmap above;
  std::vector<quartz::Bitmap> runs;
  // Where each run's ink can go as it turns, in pixels of the area: the
  // box of the disc it sweeps, and bands of rows that cover the ring it
  // sweeps, clear of the hole in its middle.
  std::vector<quartz::PixelRect> runBoxes;
  std::vector<std::vector<quartz::PixelRect>> runBands;

 private:
  // The making, stage by stage (turning_making.h).
  class Making;
  struct Run {
    std::weak_ptr<const quartz::Layer> layer;
    // From the run's superlayer's space to the window's pixels.
    quartz::AffineTransform parentToPixels;
    // From the first layer's own space to the window's pixels as drawn.
    quartz::AffineTransform drawnToPixels;
  };
  std::vector<Run> turning_;
  // What each tint takes its colour or opacity from, in a presentation of
  // the turning layers' superlayer: the superlayer's fill or stroke, or
  // one of its sublayers' fill or opacity, or a sublayer that holds still.
  enum class Source { fill, stroke, sublayerFill, sublayerOpacity, still };
  struct TintSource {
    Source source = Source::fill;
    std::size_t sublayer = 0;
  };
  std::vector<TintSource> tintSources_;
  std::weak_ptr<const quartz::Layer> tinted_;
  // What the tints' values are worked out on, in tintsNow: a copy of the
  // superlayer with its sublayers, made once.
  mutable std::shared_ptr<quartz::Layer> tintStandIn_;
  // What each run's turn is worked out on, in placesNow.
  mutable std::shared_ptr<quartz::Layer> standIn_;
  std::uint64_t changes_ = 0;
  quartz::Size size_;
  double scale_ = 0;
};

}  // namespace vessora::appkit
