#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/appkit/view.h"
#include "platform/quartz/animation.h"

namespace vessora {

using AnimationList = std::vector<std::shared_ptr<quartz::Animation>>;

// Builds the animations of one stack change: those of the leaving view
// first, those of the arriving view second. Each call makes new objects.
using StackTransition =
    std::function<std::pair<AnimationList, AnimationList>(const appkit::ViewPtr& leaving, const appkit::ViewPtr& arriving)>;

// The slides of the content area and the slide-and-fade of the bar. Each
// reads the width of `container` when it is called, 0 once it is gone.
StackTransition contentPushTransition(std::weak_ptr<appkit::View> container);
StackTransition contentPopTransition(std::weak_ptr<appkit::View> container);
StackTransition barPushTransition(std::weak_ptr<appkit::View> container);
StackTransition barPopTransition(std::weak_ptr<appkit::View> container);

// Adds the transition's animations, without keys, to the leaving and the
// arriving view's layers.
void applyTransition(const appkit::ViewPtr& leaving, const appkit::ViewPtr& arriving, const StackTransition& transition);

}  // namespace vessora
