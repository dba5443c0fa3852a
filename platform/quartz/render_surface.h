/*
 * Lets a unique_ptr own a reference to a cairo surface and drop it.
 */
#pragma once

#include <cairo.h>

#include <memory>

namespace vessora::quartz {

struct SurfaceFree {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceFree>;

}  // namespace vessora::quartz
