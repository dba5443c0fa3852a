#pragma once

#include "platform/appkit/types.h"

namespace vessora::appkit {

class View;

// Turns the constraints of a view tree into frames. Each pass builds a
// solver from scratch: the root keeps its place, views that translate their
// autoresizing mask keep their frames, intrinsic sizes add hugging and
// compression resistance, and every other unknown leans weakly on its
// current value so that under-constrained views stay where they were.
class LayoutEngine {
 public:
  // Lays out the whole tree under `root` (a view without a superview) and
  // runs the pending `layout` calls, repeating while they ask for more.
  static void layoutTree(View& root);
  // The smallest size `view`'s constraints allow it, its subtree alone
  // considered.
  static Size fittingSize(View& view);
};

}  // namespace vessora::appkit
