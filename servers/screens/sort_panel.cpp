/*
 * Builds the controls above the server list and turns taps and typed text into calls on the list.
 * Input runs from the view through the presenter to the list; after a tap the presenter also calls
 * back into the view to redraw the order buttons, which are told apart by their tags. The view
 * owns the presenter, while the presenter holds the view and the list weakly, so this chain has no
 * ownership cycle.
 */
#include "servers/screens/sort_panel.h"

#include "foundation/support/trimmed.h"
#include "platform/appkit/layout_constraint.h"
#include "platform/appkit/weak_action.h"
#include "platform/appkit/window.h"
#include "platform/dispatch/thread_check.h"
#include "platform/quartz/image.h"
#include "platform/system/bundle.h"

namespace vessora {

namespace {

constexpr quartz::Color kBackground = quartz::Color::rgb255(45, 51, 82);

}  // namespace

ServerListRecord::Order listOrder(SortPanelOrder order) {
  switch (order) {
    case SortPanelOrder::defaultOrder:
    case SortPanelOrder::nameASC: return ServerListRecord::Order::nameASC;
    case SortPanelOrder::nameDESC: return ServerListRecord::Order::nameDESC;
    case SortPanelOrder::latencyASC: return ServerListRecord::Order::latencyASC;
    case SortPanelOrder::latencyDESC: return ServerListRecord::Order::latencyDESC;
  }
  return ServerListRecord::Order::nameASC;
}

// Presenter.

void SortPanelPresenter::orderButtonTapped(int tag) {
  VESSORA_ASSERT_MAIN_QUEUE();
  // A tag of neither button leaves the order alone and tells the list nothing, but the view is
  // still updated below and then shows no button as active.
  if (tag == nameTag || tag == latencyTag) {
    if (tag == nameTag) {
      // Both buttons share one `order_`, so switching column forgets the old direction: from the
      // default, taps on name, name, latency, name give nameASC, nameDESC, latencyASC, nameASC.
      order_ = order_ == SortPanelOrder::nameASC ? SortPanelOrder::nameDESC : SortPanelOrder::nameASC;
    } else {
      order_ = order_ == SortPanelOrder::latencyASC ? SortPanelOrder::latencyDESC : SortPanelOrder::latencyASC;
    }
    if (auto output = output_.lock()) output->sortOrderChanged(order_);
  }
  if (auto view = view_.lock()) view->updateButtons(order_, tag);
}

void SortPanelPresenter::search(const std::string& text) {
  VESSORA_ASSERT_MAIN_QUEUE();
  // A query of blanks alone goes on as an empty string.
  if (auto output = output_.lock()) output->search(trimmingWhitespaceAndNewlines(text));
}

void SortPanelPresenter::cancelSearch() {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (auto output = output_.lock()) output->cancelSearch();
}

// View.

std::shared_ptr<DropDownButton> SortPanelView::makeOrderButton(const char* key, int tag) {
  auto button = appkit::make<DropDownButton>(system::Bundle::main()->localizedString(key), false, true);
  button->setTag(tag);
  // The view holds the button and with it this action, so a strong reference back to the view
  // would keep both alive for good.
  button->setOnAction(appkit::weakAction(sharedAs<SortPanelView>(), [](SortPanelView& self, appkit::Control& sender) {
    if (self.output_) self.output_->orderButtonTapped(sender.tag());
  }));
  button->setTranslatesAutoresizingMaskIntoConstraints(false);
  addSubview(button);
  return button;
}

void SortPanelView::setupViews() {
  setTranslatesAutoresizingMaskIntoConstraints(false);
  setWantsLayer(true);
  layer()->setBackgroundColor(kBackground);

  searchButton_ = appkit::make<appkit::Button>();
  searchButton_->setImage(quartz::Image::named("search"));
  searchButton_->setImagePosition(appkit::ImagePosition::imageOnly);
  searchButton_->setOnAction(appkit::weakAction(sharedAs<SortPanelView>(), &SortPanelView::showSearch));
  searchButton_->setBordered(false);
  searchButton_->setWantsLayer(true);
  searchButton_->layer()->setBackgroundColor(quartz::Color::clear());
  searchButton_->setTranslatesAutoresizingMaskIntoConstraints(false);
  addSubview(searchButton_);

  // `setupConstraints` reads these by position: name at 0, latency at 1.
  orderButtons_ = {makeOrderButton("serverlist.panelSort.sortByName", SortPanelPresenter::nameTag),
                   makeOrderButton("serverlist.panelSort.sortByLatency", SortPanelPresenter::latencyTag)};
}

void SortPanelView::setupConstraints() {
  const auto& name = orderButtons_[0];
  const auto& latency = orderButtons_[1];
  // The widths are constants measured now, so later content does not widen a button. Nothing ties
  // name to latency, so the gap between them takes up a change in the panel's width.
  appkit::LayoutConstraint::activate({
      heightAnchor().equalToConstant(panelHeight),
      searchButton_->centerYAnchor().equalTo(centerYAnchor()),
      searchButton_->widthAnchor().equalToConstant(searchButton_->intrinsicContentSize().width),
      searchButton_->leftAnchor().equalTo(leftAnchor(), 23.3),
      name->topAnchor().equalTo(topAnchor()),
      name->bottomAnchor().equalTo(bottomAnchor()),
      name->widthAnchor().equalToConstant(name->intrinsicContentSize().width),
      name->leadingAnchor().equalTo(searchButton_->trailingAnchor(), 26.7),
      latency->topAnchor().equalTo(topAnchor()),
      latency->bottomAnchor().equalTo(bottomAnchor()),
      latency->widthAnchor().equalToConstant(latency->intrinsicContentSize().width),
      latency->trailingAnchor().equalTo(trailingAnchor(), -59),
  });
}

void SortPanelView::updateButtons(SortPanelOrder order, int activeTag) {
  const bool ascending = order == SortPanelOrder::nameASC || order == SortPanelOrder::latencyASC;
  for (const auto& button : orderButtons_) {
    const bool active = button->tag() == activeTag;
    button->setActive(active);
    // Only the active button of a descending order points down: latencyDESC with tag 2048 turns
    // the latency arrow down, while name, being inactive, points up.
    button->setArrowUp(ascending || !active);
    button->updateTitle();
  }
}

void SortPanelView::showSearch() {
  auto strip = appkit::make<appkit::View>();
  strip->setTranslatesAutoresizingMaskIntoConstraints(false);
  strip->setWantsLayer(true);
  strip->layer()->setBackgroundColor(kBackground);
  auto field = appkit::make<SearchField>(std::static_pointer_cast<SearchFieldOutput>(sharedAs<SortPanelView>()));
  strip->addSubview(field);
  appkit::LayoutConstraint::activate({
      field->topAnchor().equalTo(strip->topAnchor(), 4),
      field->bottomAnchor().equalTo(strip->bottomAnchor(), -4),
      field->leadingAnchor().equalTo(strip->leadingAnchor(), 19),
      field->trailingAnchor().equalTo(strip->trailingAnchor(), -19),
  });
  // Added after the buttons, the strip lies over them. It has to be in the panel before the
  // constraints below are activated, as they need a common ancestor.
  addSubview(strip);
  appkit::LayoutConstraint::activate({
      strip->topAnchor().equalTo(topAnchor()),
      strip->bottomAnchor().equalTo(bottomAnchor()),
      strip->leadingAnchor().equalTo(leadingAnchor()),
      strip->trailingAnchor().equalTo(trailingAnchor()),
  });
  searchField_ = field;
  searchView_ = strip;
  // Focus comes last, once the field is in the panel's window; without a window it is skipped.
  if (auto w = window()) w->makeFirstResponder(field);
}

void SortPanelView::queryChanged(const std::string& query) {
  if (output_) output_->search(query);
}

void SortPanelView::searchCancelled() {
  if (output_) output_->cancelSearch();
  // `searchView_` and `searchField_` keep their objects after the removal, so the field outlives a
  // callback it is making; the next `showSearch` replaces them.
  if (searchView_) searchView_->removeFromSuperview();
}

std::shared_ptr<SortPanelView> SortPanelBuilder::build(std::weak_ptr<SortPanelOutput> output) {
  // The view's constructor needs the presenter, so the presenter learns of its view afterwards. It
  // then lives on through the view returned here.
  auto presenter = std::make_shared<SortPanelPresenter>(std::move(output));
  auto view = appkit::make<SortPanelView>(presenter);
  presenter->setViewInput(view);
  return view;
}

}  // namespace vessora
