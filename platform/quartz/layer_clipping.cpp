#include "platform/quartz/layer_renderer.h"

namespace vessora::quartz {

void LayerRenderer::clipToDeviceBox(const DeviceBox& box) {
  if (box.isAll()) return;
  clipToDeviceBox(Rect{box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0});
}

// Clips to a rectangle of whole device pixels, which takes nothing from
// the pixels inside it.
void LayerRenderer::clipToDeviceBox(const Rect& box) {
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  cairo_identity_matrix(cr_);
  cairo_rectangle(cr_, box.origin.x, box.origin.y, box.size.width, box.size.height);
  cairo_clip(cr_);
  cairo_set_matrix(cr_, &m);
}

}  // namespace vessora::quartz
