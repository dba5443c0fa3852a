#include "ui/controls/text_fields/search_field.h"

#include "platform/appkit/layout_constraint.h"
#include "platform/appkit/weak_action.h"
#include "platform/quartz/font.h"
#include "platform/quartz/graphics_context.h"
#include "platform/quartz/image.h"
#include "platform/quartz/layer.h"

namespace vessora {

void SearchField::setUp() {
  appkit::SearchField::setUp();
  setTranslatesAutoresizingMaskIntoConstraints(false);
  setTextColor(queryColor);
  // Reports come once typing rests, and again on Return.
  setSendsSearchStringImmediately(false);
  setUsesSingleLineMode(false);
  // Answered by the field itself: the field editor that has the keys does
  // not lead to the field, and after Return nothing is first responder at
  // all, so a report sent up the responder chain would be lost.
  setOnAction(appkit::weakAction(sharedAs<SearchField>(), [](SearchField& self) {
    if (auto out = self.output()) out->queryChanged(self.stringValue());
  }));
  setFont(quartz::Font::namedOrSystem("Spartan-Regular", 12.0));
  setFocusRingType(appkit::FocusRingType::none);
  setWantsLayer(true);
  layer()->setCornerRadius(cornerRadius);
  layer()->setBackgroundColor(boxColor);
  installMagnifier();
  installClearButton();
}

void SearchField::installMagnifier() {
  const auto magnifier = quartz::Image::named("search");
  if (!magnifier) return;
  const appkit::Rect box{{0, 0}, magnifierSize};
  searchFieldCell()->setSearchButtonImage(
      quartz::Image::drawn(box.size, [magnifier, box](quartz::GraphicsContext& c) { c.drawImage(magnifier, box); }));
}

void SearchField::installClearButton() {
  clearButton_ = appkit::make<appkit::Button>();
  clearButton_->setBordered(false);
  clearButton_->setTranslatesAutoresizingMaskIntoConstraints(false);
  clearButton_->setWantsLayer(true);
  clearButton_->layer()->setBackgroundColor(quartz::Color::clear());
  const auto cross = quartz::tinted(quartz::Image::named("search_cancel"), clearButtonTint);
  const appkit::Rect square{0, 0, clearButtonSize, clearButtonSize};
  clearButton_->setImage(
      quartz::Image::drawn(square.size, [cross, square](quartz::GraphicsContext& c) { c.drawImage(cross, square); }));
  clearButton_->setOnAction(appkit::weakAction(sharedAs<SearchField>(), [](SearchField& self) {
    if (auto out = self.output()) out->searchCancelled();
  }));
  addSubview(clearButton_);
  appkit::LayoutConstraint::activate({
      clearButton_->widthAnchor().equalToConstant(clearButtonSize),
      clearButton_->heightAnchor().equalToConstant(clearButtonSize),
      clearButton_->centerYAnchor().equalTo(centerYAnchor()),
      clearButton_->rightAnchor().equalTo(rightAnchor(), -clearButtonInset),
  });
}

}  // namespace vessora
