#pragma once

#include "platform/appkit/types.h"

namespace vessora::appkit {

class View;

// Turns the constraints of a view tree into frames. Each pass that has
// anything new to solve builds a solver from scratch: the root keeps its place, views that translate their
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

 private:
  // Solves the tree under `root`, then each island in it that has anything
  // to lay out (an island nothing touched keeps its frames).
  static void solve(View& root, bool rootFixed);
};

}  // namespace vessora::appkit
