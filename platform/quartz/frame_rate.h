#pragma once

namespace vessora::quartz {

class Layer;

// How many frames a second show what the animations running in the tree
// under `root` change, drawn at `scale` pixels a point: a turn or a slide
// needs a frame each time its fastest ink has gone a pixel (a turn's, a
// pixel and a half at its rim), so a slow turn
// is drawn as often as it moves on screen rather than as often as the
// screen could show; any other change (a colour, an opacity, a path) has no
// pixel to count by and gets `most`, which also bounds the rest. 0 when
// nothing that shows runs: a hidden layer, or an animation kept after its
// end, moves nothing.
double visibleFrameRate(const Layer& root, double scale, double most);

}  // namespace vessora::quartz
