#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/quartz/geometry.h"
#include "platform/quartz/value.h"

namespace vessora::quartz {
class Animation;
class Layer;
struct Transform3D;
}  // namespace vessora::quartz

// What turns in a window's tree and what only changes its colours, and
// where the layers sit.
namespace vessora::appkit::turning {

using quartz::AffineTransform;
using quartz::Layer;

// The way from the root to the turning layers' parent: each layer and the
// index of the next one among its sublayers.
struct Step {
  std::shared_ptr<Layer> layer;
  std::size_t next = 0;
};

AffineTransform inverted(const AffineTransform& m);
AffineTransform placement(const Layer& layer, const quartz::Transform3D& transform);
bool findTurning(const std::shared_ptr<Layer>& layer, std::shared_ptr<Layer>& parent, std::vector<std::size_t>& at,
                 std::vector<std::shared_ptr<Layer>>& tinted);
void tintTargets(const quartz::Animation& animation, const Layer& on,
                 std::vector<std::pair<const Layer*, std::string>>& out);
void coloursOf(const quartz::Animation& animation, std::string_view property, std::vector<quartz::Value>& out);
bool turnAlike(const Layer& a, const Layer& b, double now);
void clearOwn(Layer& layer);
std::vector<Step> chainTo(const std::shared_ptr<Layer>& root, const Layer& parent);
std::vector<Step> follow(const std::shared_ptr<Layer>& copy, const std::vector<Step>& chain);
bool onlyFilled(const Layer& layer);

}  // namespace vessora::appkit::turning
