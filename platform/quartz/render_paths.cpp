/*
 * Turns colours, compositing operations and paths into cairo calls, and works on paths in
 * flattened form. appendPath is the common step: roundedRect feeds a temporary path through it,
 * and flatten replays a path on a scratch context to read it back as polylines. trimCurrentPath
 * instead rewrites whatever path the caller's context already holds. The scratch context and the
 * cache of flattened paths exist once per thread, so neither needs a lock.
 */
#include "platform/quartz/render_paths.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/quartz/render_surface.h"

namespace vessora::quartz {

void setColor(cairo_t* cr, const Color& c, double alpha) {
  // The two alphas multiply: a colour at 0.5 drawn with alpha 0.5 is set at 0.25.
  cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha * alpha);
}

cairo_operator_t toCairo(CompositingOperation op) {
  switch (op) {
    case CompositingOperation::sourceAtop: return CAIRO_OPERATOR_ATOP;
    case CompositingOperation::copy: return CAIRO_OPERATOR_SOURCE;
    case CompositingOperation::sourceOver: break;
  }
  return CAIRO_OPERATOR_OVER;
}

// Adds to the context's current path without clearing it, so a caller wanting this path alone
// starts with cairo_new_path. Points pass through the matrix in force at the call.
void appendPath(cairo_t* cr, const Path& path) {
  for (const Path::Element& e : path.elements()) {
    const auto& p = e.points;
    switch (e.type) {
      case Path::Element::Type::moveTo: cairo_move_to(cr, p[0].x, p[0].y); break;
      case Path::Element::Type::lineTo: cairo_line_to(cr, p[0].x, p[0].y); break;
      case Path::Element::Type::curveTo: cairo_curve_to(cr, p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y); break;
      case Path::Element::Type::closeSubpath: cairo_close_path(cr); break;
    }
  }
}

void roundedRect(cairo_t* cr, const Rect& r, double radius) {
  Path p;
  p.addRoundedRect(r, radius, radius);
  appendPath(cr, p);
}

// Replaces the current path by the part between fractions `from` and `to`
// of its length, measured along its flattened form.
void trimCurrentPath(cairo_t* cr, double from, double to) {
  cairo_path_t* flat = cairo_copy_path_flat(cr);
  struct Segment {
    Point a, b;
    bool startsSubpath;
  };
  std::vector<Segment> segments;
  Point start, current;
  bool fresh = true;
  for (int i = 0; i < flat->num_data; i += flat->data[i].header.length) {
    const cairo_path_data_t* d = &flat->data[i];
    switch (d->header.type) {
      case CAIRO_PATH_MOVE_TO:
        start = current = {d[1].point.x, d[1].point.y};
        fresh = true;
        break;
      case CAIRO_PATH_LINE_TO:
      case CAIRO_PATH_CLOSE_PATH: {
        const Point next = d->header.type == CAIRO_PATH_LINE_TO ? Point{d[1].point.x, d[1].point.y} : start;
        segments.push_back({current, next, fresh});
        fresh = false;
        current = next;
        break;
      }
      case CAIRO_PATH_CURVE_TO: break;  // absent from a flattened path
    }
  }
  cairo_path_destroy(flat);
  double total = 0;
  for (const auto& s : segments) total += std::hypot(s.b.x - s.a.x, s.b.y - s.a.y);
  cairo_new_path(cr);
  // With a length of 100, fractions 0.25 and 0.5 keep 25 to 50: a first segment of 40 gives its
  // part from 25 on, the next one its first 10.
  const double begin = std::clamp(from, 0.0, 1.0) * total, end = std::clamp(to, 0.0, 1.0) * total;
  double walked = 0;
  bool drawing = false;
  for (const auto& s : segments) {
    const double length = std::hypot(s.b.x - s.a.x, s.b.y - s.a.y);
    const double s0 = walked, s1 = walked + length;
    walked = s1;
    // Skipping zero lengths also keeps `at` from dividing by zero.
    if (s1 <= begin || s0 >= end || length == 0) continue;
    auto at = [&](double d) {
      const double t = (d - s0) / length;
      return Point{s.a.x + (s.b.x - s.a.x) * t, s.a.y + (s.b.y - s.a.y) * t};
    };
    const Point a = at(std::max(s0, begin)), b = at(std::min(s1, end));
    // Pieces that follow on continue the same line, so the stroke joins them instead of capping
    // each.
    if (!drawing || s.startsSubpath) cairo_move_to(cr, a.x, a.y);
    cairo_line_to(cr, b.x, b.y);
    drawing = true;
  }
}

FlatPath flatten(const Path& path) {
  static constexpr double kFine = 0.01;
  struct SurfaceContext {
    Surface surface{cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1)};
    cairo_t* cr = cairo_create(surface.get());
    // Runs before the surface member is released, so the context goes first.
    ~SurfaceContext() { cairo_destroy(cr); }
  };
  static thread_local SurfaceContext scratch;
  cairo_t* cr = scratch.cr;
  cairo_new_path(cr);
  // Tolerance counts in device units; the scratch context is never scaled, so here they are the
  // path's own.
  cairo_set_tolerance(cr, kFine);
  appendPath(cr, path);
  cairo_path_t* flat = cairo_copy_path_flat(cr);
  cairo_new_path(cr);
  FlatPath result;
  std::optional<Point> start, previous, firstDirection, direction;
  auto join = [&](Point in, Point out) {
    // For unit directions this is the sine of half the angle between the two edges. A right-angled
    // turn has dot product 0, giving 0.707 and a miter of 1.414; a full reversal gives 0 and has
    // no miter.
    const double halfAngleSine = std::sqrt(std::max(0.0, (1 + in.x * out.x + in.y * out.y) / 2));
    if (halfAngleSine <= 0) return;
    const double miter = 1 / halfAngleSine;
    if (miter <= 10) result.sharpestMiter = std::max(result.sharpestMiter, miter);
  };
  auto lineTo = [&](Point p) {
    if (previous) {
      const double length = std::hypot(p.x - previous->x, p.y - previous->y);
      if (length > 0) {
        const Point d{(p.x - previous->x) / length, (p.y - previous->y) / length};
        if (direction) join(*direction, d);
        if (!firstDirection) firstDirection = d;
        direction = d;
      }
    }
    previous = p;
    result.points.push_back(p);
  };
  for (int i = 0; i < flat->num_data; i += flat->data[i].header.length) {
    const cairo_path_data_t* d = &flat->data[i];
    switch (d->header.type) {
      case CAIRO_PATH_MOVE_TO:
        // Forgetting the directions keeps one subpath's last edge from joining the next one's
        // first.
        start = previous = firstDirection = direction = std::nullopt;
        lineTo({d[1].point.x, d[1].point.y});
        start = previous;
        break;
      case CAIRO_PATH_LINE_TO: lineTo({d[1].point.x, d[1].point.y}); break;
      case CAIRO_PATH_CLOSE_PATH:
        if (start) lineTo(*start);
        // The closing corner lies between the last edge and the first, which lineTo never sees as
        // a pair.
        if (direction && firstDirection) join(*direction, *firstDirection);
        break;
      case CAIRO_PATH_CURVE_TO: break;  // absent from a flattened path
    }
  }
  cairo_path_destroy(flat);
  return result;
}

FlatPaths& flatPaths() {
  static thread_local FlatPaths cache;
  return cache;
}

}  // namespace vessora::quartz
