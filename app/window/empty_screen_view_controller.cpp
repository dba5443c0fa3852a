/*
 * Builds the placeholder in two steps: a bare coloured view of the content size in loadView and
 * then, in viewDidLoad, its size constraints, an oversized map and a turning loader, added last so
 * that it lies over the map.
 */
#include "app/window/empty_screen_view_controller.h"

#include "foundation/support/constants.h"
#include "platform/quartz/image.h"
#include "platform/quartz/layer.h"
#include "ui/controls/views/image_view.h"
#include "ui/controls/indicators/vessora_loader.h"

namespace vessora {

void EmptyScreenViewController::loadView() {
  // Only its size is constrained, and the stack adds it without any; it
  // stays where its frame puts it, so the frame starts filling the content.
  auto view = appkit::make<appkit::View>(appkit::Rect{0, 0, windowContentWidth, windowContentHeight});
  view->setAutoresizesSubviews(true);
  // Otherwise the autoresizing mask would turn into constraints that could conflict with the fixed
  // width and height viewDidLoad activates.
  view->setTranslatesAutoresizingMaskIntoConstraints(false);
  view->setWantsLayer(true);
  view->layer()->setBackgroundColor(backgroundColor);
  setView(view);
}

void EmptyScreenViewController::viewDidLoad() {
  appkit::ViewController::viewDidLoad();
  auto root = view();
  appkit::LayoutConstraint::activate({root->widthAnchor().equalToConstant(windowContentWidth),
                                      root->heightAnchor().equalToConstant(windowContentHeight)});

  map_ = appkit::make<ImageView>();
  map_->setImage(quartz::Image::named("map.background"));
  map_->setImageScaling(appkit::ImageScaling::proportionallyUpOrDown);
  map_->setTranslatesAutoresizingMaskIntoConstraints(false);
  root->addSubview(map_);
  // The top edge has no overhang, so the extra 300 points of height all lie below the bottom edge.
  appkit::LayoutConstraint::activate({
      map_->topAnchor().equalTo(root->topAnchor()),
      map_->bottomAnchor().equalTo(root->bottomAnchor(), mapOverhang),
      map_->leadingAnchor().equalTo(root->leadingAnchor(), -mapOverhang),
      map_->trailingAnchor().equalTo(root->trailingAnchor(), mapOverhang),
  });

  // The empty frame is enough because the constraints below give the loader its size and centre.
  loader_ = appkit::make<VessoraLoader>(appkit::Rect{}, false);
  loader_->setArcWidth(4.0);
  loader_->updateLayer();
  loader_->setTranslatesAutoresizingMaskIntoConstraints(false);
  root->addSubview(loader_);
  appkit::LayoutConstraint::activate({
      loader_->centerXAnchor().equalTo(root->centerXAnchor()),
      loader_->centerYAnchor().equalTo(root->centerYAnchor()),
      loader_->widthAnchor().equalToConstant(loaderSide),
      loader_->heightAnchor().equalToConstant(loaderSide),
  });
  // A loader that has already been started is left as it is.
  if (!loader_->wasAnimated()) loader_->startRotation(false);
}

}  // namespace vessora
