#pragma once

#include <memory>
#include <vector>

#include "platform/appkit/layout_constraint.h"
#include "platform/appkit/tracking_area.h"
#include "platform/appkit/view.h"

namespace vessora {

// One second from now, makes the view's window key and brings it to the
// front, when the view then has one. Every call schedules its own.
void bringWindowToFrontAfterDelay(const std::shared_ptr<appkit::View>& view);

// Pins the view to the four edges of its superview, horizontal constraints
// first; a view without a superview gets none, and that is reported.
std::vector<appkit::ConstraintPtr> pinToSuperviewEdges(const std::shared_ptr<appkit::View>& view);

// Takes the view's previous area (if any) off and puts in its place one over
// the view's current bounds that tells the view when the pointer enters and
// leaves, while the given activity holds.
void replaceTrackingArea(appkit::View& view, std::shared_ptr<appkit::TrackingArea>& area,
                         appkit::TrackingOptions activity = appkit::tracking::activeAlways);

}  // namespace vessora
