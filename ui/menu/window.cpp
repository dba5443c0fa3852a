/*
 * Keeps the caller's content apart from the rounded body that really fills the window: content_
 * holds the first, the base class the second. New content replaces the old inside the same body
 * and is pinned to its four edges.
 */
#include "ui/menu/window.h"

#include "ui/menu/configuration.h"
#include "ui/menu/rounded_rectangle_view.h"

namespace vessora {

Window::Window(appkit::Rect contentRect, appkit::StyleMask styleMask,
               std::shared_ptr<const Configuration> configuration)
    : appkit::Window(contentRect, styleMask), configuration_(std::move(configuration)) {}

void Window::setUp() {
  appkit::Window::setUp();
  setOpaque(false);
  setHasShadow(configuration_->hasShadow());
  setBackgroundColor(quartz::Color::clear());
}

std::shared_ptr<RoundedRectangleView> Window::background() {
  // Asks the base class, because this class's own contentView() returns the caller's content.
  if (auto existing = std::dynamic_pointer_cast<RoundedRectangleView>(appkit::Window::contentView())) return existing;
  auto made = appkit::make<RoundedRectangleView>(content_->bounds(), configuration_);
  appkit::Window::setContentView(made);
  return made;
}

void Window::setContentView(appkit::ViewPtr view) {
  if (!view || view == content_) return;
  // content_ has to be set before background() runs, since the first body takes its size from it.
  auto previous = std::exchange(content_, view);
  auto body = background();
  if (previous) previous->removeFromSuperview();
  view->setTranslatesAutoresizingMaskIntoConstraints(false);
  view->setWantsLayer(true);
  view->layer()->setCornerRadius(configuration_->cornerRadius());
  view->layer()->setMasksToBounds(true);
  body->addSubview(view);
  appkit::LayoutConstraint::activate({
      view->leadingAnchor().equalTo(body->leadingAnchor()),
      view->trailingAnchor().equalTo(body->trailingAnchor()),
      view->topAnchor().equalTo(body->topAnchor()),
      view->bottomAnchor().equalTo(body->bottomAnchor()),
  });
}

}  // namespace vessora
