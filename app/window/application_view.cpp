/*
 * Builds the bar and the screen area and ties them together with constraints, so that changing the
 * bar's height alone moves the border between them.
 */
#include "app/window/application_view.h"

namespace vessora {

void ApplicationView::setUp() {
  appkit::View::setUp();
  barView_ = appkit::make<appkit::View>();
  contentView_ = appkit::make<appkit::View>();
  setTranslatesAutoresizingMaskIntoConstraints(false);
  // Otherwise constraints derived from the frames would compete with the ones below.
  barView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  contentView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  addSubview(barView_);
  addSubview(contentView_);
  // Kept as a member so the stack can change it later. In a view 400 high, a bar of 50 leaves 350
  // for the content.
  navigationBarHeightAnchor_ = barView_->heightAnchor().equalToConstant(hiddenNavigationBarHeight);
  // Both subviews are already added, as constraints need a common ancestor when activated.
  appkit::LayoutConstraint::activate({
      navigationBarHeightAnchor_,
      barView_->leadingAnchor().equalTo(leadingAnchor()),
      barView_->trailingAnchor().equalTo(trailingAnchor()),
      barView_->topAnchor().equalTo(topAnchor()),
      contentView_->topAnchor().equalTo(barView_->bottomAnchor()),
      contentView_->leadingAnchor().equalTo(leadingAnchor()),
      contentView_->trailingAnchor().equalTo(trailingAnchor()),
      contentView_->bottomAnchor().equalTo(bottomAnchor()),
  });
}

}  // namespace vessora
