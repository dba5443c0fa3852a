#pragma once

#include <cairo.h>

#include <vector>

#include "platform/quartz/color.h"
#include "platform/quartz/geometry.h"
#include "platform/quartz/graphics_context.h"
#include "platform/quartz/path.h"
#include "platform/quartz/recent_values.h"

namespace vessora::quartz {

void setColor(cairo_t* cr, const Color& c, double alpha = 1);
cairo_operator_t toCairo(CompositingOperation op);
void appendPath(cairo_t* cr, const Path& path);
void roundedRect(cairo_t* cr, const Rect& r, double radius);
void trimCurrentPath(cairo_t* cr, double from, double to);

// A path flattened in its own space, finely enough that its points stand
// for it on any device: the points of its polylines and the sharpest miter
// (up to cairo's limit, 10) its joins would make, 1 when none is sharper.
struct FlatPath {
  std::vector<Point> points;
  double sharpestMiter = 1;
};

FlatPath flatten(const Path& path);

// Paths flattened lately: a moving shape is measured on every frame, and
// flattening is the dearest part of measuring it. A screen's shapes: a
// loader's arcs, a switch, a checkmark.
using FlatPaths = RecentValues<Path, FlatPath, 64>;

FlatPaths& flatPaths();

}  // namespace vessora::quartz
