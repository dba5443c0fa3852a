/*
 * Builds a menu row from a text field on a rounded background and recolours both as the pointer
 * comes and goes. The constructor makes the two views, the set-up steps style, nest and pin them,
 * and the hover hook later changes nothing but colours.
 */
#include "app/main/overlays/menu_table_view_cell.h"

#include "platform/appkit/text_field.h"
#include "platform/quartz/font.h"
#include "platform/quartz/layer.h"
#include "ui/controls/views/rounded_view.h"
#include "ui/controls/views/view_extensions.h"

namespace vessora {

MenuTableViewCell::MenuTableViewCell() {
  // Made before the base's set-up runs, which builds the views from them.
  textField_ = appkit::make<appkit::TextField>();
  backgroundView_ = appkit::make<RoundedView>();
  setHoverEnabled(true);
}

void MenuTableViewCell::setupViews() {
  setWantsLayer(true);
  layer()->setBackgroundColor(quartz::Color::clear());
  auto& text = *textField_;
  text.setTranslatesAutoresizingMaskIntoConstraints(false);
  // High, but below the required 1000, so a title too wide for its row gives way instead of
  // breaking the edge constraints.
  text.setContentCompressionResistancePriority(750, appkit::Orientation::horizontal);
  text.setEditable(false);
  text.setSelectable(false);
  text.setUsesSingleLineMode(false);
  text.setBezeled(false);
  text.setDrawsBackground(false);
  text.setFocusRingType(appkit::FocusRingType::none);
  text.setAlignment(appkit::TextAlignment::left);
  text.setFont(quartz::Font::namedOrSystem("Spartan-Medium", 13.0));
  text.setTextColor(textColor);
  backgroundView_->layer()->setBackgroundColor(quartz::Color::clear());
  backgroundView_->addSubview(textField_);
  addSubview(backgroundView_);
}

void MenuTableViewCell::setupConstraints() {
  auto& back = backgroundView_;
  // The title is inset on both sides: a row 200 points wide leaves it 200 - 2 * 20 = 160.
  appkit::LayoutConstraint::activate({
      back->topAnchor().equalTo(topAnchor()),
      back->bottomAnchor().equalTo(bottomAnchor()),
      back->leadingAnchor().equalTo(leadingAnchor()),
      back->trailingAnchor().equalTo(trailingAnchor()),
      textField_->centerYAnchor().equalTo(back->centerYAnchor()),
      textField_->leadingAnchor().equalTo(back->leadingAnchor(), textLeading),
      // The row's width, not the text's own: a title measured to the point
      // must not wrap on its last word.
      textField_->trailingAnchor().equalTo(back->trailingAnchor(), -textLeading),
  });
}

std::shared_ptr<appkit::View> MenuTableViewCell::hitTest(appkit::Point) { return nullptr; }

void MenuTableViewCell::updateTrackingAreas() {
  View::updateTrackingAreas();
  // Goes through the held area, so repeated calls leave one on the view and not one per call.
  replaceTrackingArea(*this, trackingArea_);
}

void MenuTableViewCell::hoverChanged(bool inside) {
  // The resting colours are those `setupViews` gave, so leaving puts the row back as it was.
  backgroundView_->layer()->setBackgroundColor(inside ? hoverBackground : quartz::Color::clear());
  textField_->setTextColor(inside ? quartz::Color::white() : textColor);
}

}  // namespace vessora
