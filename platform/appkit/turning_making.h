#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "platform/appkit/turning_composition.h"
#include "platform/appkit/turning_layers.h"
#include "platform/appkit/turning_pictures.h"

namespace vessora::quartz {
class ShapeLayer;
}

namespace vessora::appkit {

// The stages of TurningComposition::make, each false (or none) when the
// window's motion cannot be composed: which layers turn (turning_making.cpp),
// what changes colour, where the layers sit; the runs' pictures and what
// they sweep (turning_runs.cpp); the tints' pictures (turning_tints.cpp);
// what lies under and over them, laid into the composition
// (turning_layering.cpp).
class TurningComposition::Making {
 public:
  Making(Window& window, double scale) : window(window), scale(scale) {}
  std::optional<TurningComposition> make();

 private:
  using AffineTransform = quartz::AffineTransform;
  using Layer = quartz::Layer;
  using Step = turning::Step;
  using Disc = turning::Disc;

  // The turning layers, neighbours under one parent, outside any group.
  bool findLayers();
  // What changes colour or opacity beside them, and how each is laid.
  bool findTints();
  // Where the chain of superlayers puts the window's pixels.
  void placeChain();
  // Each run drawn alone as it stands, alike runs about one centre merged.
  bool drawRuns();
  // The discs the runs sweep, all inside the window.
  bool sweepArea();
  bool drawTints();
  // Whether the superlayers let the turning layers be lifted out: no border
  // over them, no clip within their sweep, no shadowed body they change.
  bool chainAllows();
  Result<quartz::Bitmap> drawBelow(double rim);
  // What lies under the turning layers, lit and unlit, and what lies over.
  bool drawUnderAndOver();
  // The pictures cut to the area and laid into the composition.
  void compose();

  // Where a pixel of the window is in the pictures drawn of `frame`.
  std::size_t framed(int x, int y) const;
  // Whether the parent's own fill or stroke has ink at that pixel.
  bool ownInk(std::size_t k) const;

  Window& window;
  const double scale;
  std::shared_ptr<Layer> root;
  quartz::Size size;

  // Which layers turn and which tint.
  std::shared_ptr<Layer> parent;
  std::vector<std::size_t> at;
  std::vector<std::shared_ptr<Layer>> tinted;
  std::vector<Step> chain;

  // What changes colour or opacity.
  const quartz::ShapeLayer* parentShape = nullptr;
  std::vector<TintSource> sources;
  bool litRim = false;
  // Whether the parent's fill is opaque whatever its colour of the moment.
  bool opaqueFill = false;

  TurningComposition made;
  int width = 0, height = 0;
  // Each chain layer's own space into the picture's pixels, rows from the top.
  std::vector<AffineTransform> toPixels;
  std::size_t last = 0;
  double now = 0;

  // Runs that turn alike about one centre are one picture, the later laid
  // over the earlier, when what lies between them never reaches the
  // later's ink: the rings of a loader, each a run of its own.
  struct Drawn {
    Run run;
    std::shared_ptr<Layer> first;
    quartz::Bitmap picture;
    Disc disc;
    double inner = 0;
    bool apart(const Drawn& other) const {
      return disc.centre == other.disc.centre && (inner >= other.disc.radius || disc.radius <= other.inner);
    }
  };
  std::vector<Drawn> drawn;
  std::vector<Disc> discs;
  std::vector<quartz::PixelRect> boxes;

  bool tints = false;
  bool parentShadowed = false;
  quartz::PixelRect whole;
  quartz::PixelRect frame;
  std::vector<quartz::Bitmap> tintPictures;
  std::vector<bool> tintInk;

  Result<quartz::Bitmap> below = quartz::Bitmap{};
  Result<quartz::Bitmap> lit = quartz::Bitmap{};
  Result<quartz::Bitmap> above = quartz::Bitmap{};
};

}  // namespace vessora::appkit
