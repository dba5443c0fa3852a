#include "ui/menu/window.h"

#include "platform/quartz/graphics_context.h"
#include "ui/menu/configuration.h"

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

void Window::setContentView(appkit::ViewPtr view) {
  content_ = view;
  if (!view) return appkit::Window::setContentView(nullptr);
  auto background = appkit::make<RoundedRectangleView>(configuration_);
  appkit::Window::setContentView(background);
  view->setWantsLayer(true);
  view->layer()->setCornerRadius(configuration_->cornerRadius());
  view->layer()->setMasksToBounds(true);
  view->setTranslatesAutoresizingMaskIntoConstraints(false);
  background->addSubview(view);
  appkit::LayoutConstraint::activate({
      view->leadingAnchor().equalTo(background->leadingAnchor()),
      view->trailingAnchor().equalTo(background->trailingAnchor()),
      view->topAnchor().equalTo(background->topAnchor()),
      view->bottomAnchor().equalTo(background->bottomAnchor()),
  });
}

void RoundedRectangleView::draw(quartz::GraphicsContext& context, appkit::Rect) {
  quartz::Path shape;
  shape.addRoundedRect(bounds(), configuration_->cornerRadius(), configuration_->cornerRadius());
  context.setFillColor(configuration_->backgroundColor());
  context.fill(shape);
}

}  // namespace vessora
