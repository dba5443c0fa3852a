/*
 * Builds one menu row, either around the item's custom view or as a stack of image, title and
 * checkmark above a click surface. That surface receives the row's pointer hits through hitTest(),
 * recolours the row while hovered, and after a click calls clicked(), which runs the item's action
 * and then tells the delegate. A custom view gets no such surface, so its hits stay with it.
 */
#include "ui/menu/menu_element.h"

#include "platform/appkit/stack_view.h"
#include "platform/appkit/weak_action.h"
#include "ui/controls/views/view_extensions.h"
#include "ui/menu/configuration.h"
#include "ui/menu/menu_label.h"

namespace vessora {

// An item without an action gets an empty handler, so clicked() can call it unchecked.
MenuElement::MenuElement(WindowMenuItem item, bool isSelected, std::shared_ptr<const Configuration> configuration)
    : appkit::View(appkit::Rect{}),
      item_(std::move(item)),
      isSelected_(isSelected),
      handler_(item_.action ? item_.action : [] {}),
      configuration_(std::move(configuration)) {}

void MenuElement::setUp() {
  View::setUp();
  // Only dims the row; in a standard row the disabled click surface is what stops clicks.
  setAlphaValue(item_.isEnabled ? 1.0 : 0.5);
  if (item_.customView) {
    setupLayout(item_.customView);
  } else {
    setupContent(isSelected_);
  }
}

// Sets no row height, so the custom view's own height decides.
void MenuElement::setupLayout(const appkit::ViewPtr& view) {
  const auto insets = configuration_->contentInsets();
  view->setTranslatesAutoresizingMaskIntoConstraints(false);
  addSubview(view);
  // One side is fixed and the other may stop short. In a row 100 wide with insets of 10, a view 60
  // wide spans 10 to 70 when aligned left, and 30 to 90 otherwise.
  const bool left = configuration_->alignment() == Alignment::left;
  appkit::LayoutConstraint::activate({
      left ? view->leadingAnchor().equalTo(leadingAnchor(), insets.left)
           : view->leadingAnchor().greaterThanOrEqualTo(leadingAnchor(), insets.left),
      left ? view->trailingAnchor().lessThanOrEqualTo(trailingAnchor(), -insets.right)
           : view->trailingAnchor().equalTo(trailingAnchor(), -insets.right),
      view->topAnchor().equalTo(topAnchor()),
      view->bottomAnchor().equalTo(bottomAnchor()),
  });
}

// The image must already be in the stack, because constraints between two views need a common
// ancestor.
void MenuElement::constrainImage(const std::shared_ptr<appkit::ImageView>& image, const appkit::ViewPtr& stack) {
  appkit::LayoutConstraint::activate({image->heightAnchor().equalTo(image->widthAnchor(), 1.0, 0),
                                      image->centerYAnchor().equalTo(stack->centerYAnchor())});
  const auto side = configuration_->imageSize();
  // Without a configured size the constraint stays inactive, so the 0 is never applied and the
  // image view stays square at whatever size the layout gives it.
  auto height = image->heightAnchor().equalToConstant(side.value_or(0));
  height->setActive(side.has_value());
}

void MenuElement::setupContent(bool isSelected) {
  const Configuration& style = *configuration_;
  auto stack = appkit::make<appkit::StackView>();
  stack->setTranslatesAutoresizingMaskIntoConstraints(false);
  stack->setOrientation(appkit::Orientation::horizontal);
  stack->setDistribution(appkit::StackDistribution::fill);
  stack->setSpacing(style.itemSpacing());
  stack_ = stack;
  // One of the two image views is made, never both. Image on the left gives image, title,
  // checkmark; otherwise the order is checkmark, title, image.
  const bool imageFirst = style.imageAlignment() == Alignment::left;
  auto leading = imageFirst ? makeLeadingImageView(item_.image) : nullptr;
  auto trailing = imageFirst ? nullptr : makeTrailingImageView(item_.image);
  titleLabel_ = makeTitleLabel(item_.title);
  if (leading) {
    stack->addArrangedSubview(leading);
    constrainImage(leading, stack);
  }
  stack->addArrangedSubview(titleLabel_);
  if (trailing) {
    stack->addArrangedSubview(trailing);
    constrainImage(trailing, stack);
  }
  if (style.showsCheckmark()) {
    // Unselected rows get the view as well, so the checkmark takes up the same width there.
    checkmark_ = appkit::make<CheckmarkView>(configuration_);
    checkmark_->setTranslatesAutoresizingMaskIntoConstraints(false);
    if (imageFirst) {
      stack->addArrangedSubview(checkmark_);
    } else {
      stack->insertArrangedSubview(checkmark_, 0);
    }
    if (isSelected) {
      checkmark_->animateCheckmark(0);
      if (leading) leading->setContentTintColor(style.selectedImageTintColor());
      titleLabel_->setTextColor(style.selectedItemTextColor());
    }
  }
  clickControl_ = makeClickControl(titleLabel_, leading, trailing, item_.isEnabled, isSelected);
  // Added before the stack and so lies beneath it, which is why hitTest() has to redirect hits.
  addSubview(clickControl_);
  addSubview(stack);
  const auto insets = style.contentInsets();
  // The width is what the row would like; the list it is pinned to, as
  // wide as the menu's target, decides.
  auto width = widthAnchor().equalToConstant(style.itemWidth());
  width->setPriority(appkit::priority::defaultHigh);
  appkit::LayoutConstraint::activate({
      heightAnchor().equalToConstant(style.itemHeight()),
      width,
      stack->leadingAnchor().equalTo(leadingAnchor(), insets.left),
      stack->trailingAnchor().equalTo(trailingAnchor(), -insets.right),
      stack->topAnchor().equalTo(topAnchor()),
      stack->bottomAnchor().equalTo(bottomAnchor()),
  });
  pinToSuperviewEdges(clickControl_);
  if (checkmark_) {
    appkit::LayoutConstraint::activate({checkmark_->heightAnchor().equalTo(checkmark_->widthAnchor(), 1.0, 0),
                                        checkmark_->centerYAnchor().equalTo(stack->centerYAnchor()),
                                        checkmark_->widthAnchor().equalToConstant(style.checkmarkSize())});
  }
}

std::shared_ptr<appkit::TextField> MenuElement::makeTitleLabel(const std::string& title) {
  return makeMenuLabel(title, configuration_->itemFont(), configuration_->itemTextColor(),
                       textAlignment(configuration_->alignment()));
}

std::shared_ptr<appkit::ImageView> MenuElement::makeLeadingImageView(const std::shared_ptr<const quartz::Image>& image) {
  auto view = makeTrailingImageView(image);
  view->setImageScaling(appkit::ImageScaling::proportionallyUpOrDown);
  return view;
}

// A missing image still yields a view, hidden, so setupContent() can add and constrain it without
// asking whether there is an image.
std::shared_ptr<appkit::ImageView> MenuElement::makeTrailingImageView(const std::shared_ptr<const quartz::Image>& image) {
  auto view = appkit::make<appkit::ImageView>();
  view->setTranslatesAutoresizingMaskIntoConstraints(false);
  view->setImage(image);
  if (image && image->isTemplate()) view->setContentTintColor(configuration_->imageTintColor());
  view->setHidden(!image);
  return view;
}

std::shared_ptr<Control> MenuElement::makeClickControl(const std::shared_ptr<appkit::TextField>& titleLabel,
                                                       const std::shared_ptr<appkit::ImageView>& leading,
                                                       const std::shared_ptr<appkit::ImageView>& trailing,
                                                       bool isEnabled, bool isSelected) {
  auto control = appkit::make<Control>(*configuration_);
  control->setEnabled(isEnabled);
  // The row is captured weakly, because it owns the control and with it this callback. The label
  // and images can be held strongly, as they do not own the control.
  control->hover = [row = std::weak_ptr(sharedAs<MenuElement>()), titleLabel, leading, trailing,
                    isSelected](bool hovered) {
    auto self = row.lock();
    if (!self) return;
    const Configuration& style = *self->configuration_;
    titleLabel->setTextColor(hovered      ? style.selectedItemTextColor()
                             : isSelected ? style.selectedImageTintColor()
                                          : style.itemTextColor());
    for (const auto& image : {leading, trailing}) {
      if (image) image->setContentTintColor(hovered || isSelected ? style.selectedImageTintColor() : style.imageTintColor());
    }
  };
  control->setTranslatesAutoresizingMaskIntoConstraints(false);
  control->setOnAction(appkit::weakAction(sharedAs<MenuElement>(), &MenuElement::clicked));
  control->setContentCompressionResistancePriority(appkit::priority::defaultLow, appkit::Orientation::horizontal);
  return control;
}

// Reached after the control's delay. The handler comes first, so it has run by the time the menu
// reports the choice.
void MenuElement::clicked() {
  handler_();
  if (auto d = delegate()) d->menuElementClicked(*this);
}

appkit::ViewPtr MenuElement::hitTest(appkit::Point point) {
  auto hit = View::hitTest(point);
  // Keeps misses null and leaves custom rows alone, which have no control.
  if (!hit || !clickControl_) return hit;
  return clickControl_;
}

std::vector<appkit::ViewPtr> MenuElement::contentOrder() const {
  // stack_ is unset in a custom row, which gives an empty list.
  auto stack = std::dynamic_pointer_cast<appkit::StackView>(stack_);
  return stack ? stack->arrangedSubviews() : std::vector<appkit::ViewPtr>{};
}

}  // namespace vessora
