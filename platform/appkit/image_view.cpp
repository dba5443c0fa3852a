/*
 * Keeps the image in the control's cell and draws it where scaledImageRect puts it within the
 * bounds. Setters ask for a redraw, and draw reads the current image, tint and enabled state each
 * time.
 */
#include "platform/appkit/image_view.h"

#include "platform/quartz/graphics_context.h"
#include "platform/quartz/image.h"

namespace vessora::appkit {

std::shared_ptr<ImageView> ImageView::withImage(std::shared_ptr<const quartz::Image> image) {
  auto view = make<ImageView>();
  view->setImage(std::move(image));
  return view;
}

void ImageView::setImage(std::shared_ptr<const quartz::Image> image) {
  cell()->setImage(std::move(image));
  contentChanged();
}

void ImageView::setImageScaling(ImageScaling scaling) {
  imageScaling_ = scaling;
  // A redraw is enough, since the intrinsic size does not depend on the scaling.
  setNeedsDisplay(true);
}

void ImageView::setContentTintColor(std::optional<quartz::Color> color) {
  contentTintColor_ = color;
  setNeedsDisplay(true);
}

Rect ImageView::imageRect() const {
  auto img = image();
  return img ? scaledImageRect(img->size(), bounds(), imageScaling_) : Rect{};
}

Size ImageView::intrinsicContentSize() const {
  auto img = image();
  return img ? img->size() : Size{noIntrinsicMetric, noIntrinsicMetric};
}

void ImageView::draw(quartz::GraphicsContext& context, Rect) {
  auto img = image();
  if (!img) return;
  // The tinted image replaces just the local pointer; the cell keeps the template, so the tint can
  // change later.
  if (img->isTemplate() && contentTintColor_) img = quartz::tinted(img, *contentTintColor_);
  context.drawImage(img, imageRect(), isEnabled() ? 1.0 : 0.5);
}

}  // namespace vessora::appkit
