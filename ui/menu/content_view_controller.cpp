/*
 * Builds the menu's content and turns a click on a row into an item id and index for the delegate.
 * The constructor only creates the stack, clip and scroll views; loading the view puts them
 * together, adds the optional title and then one view per item. Items and their views are kept in
 * two lists in the same order, and the click handler depends on that to get from a row back to its
 * item.
 */
#include "ui/menu/content_view_controller.h"

#include <algorithm>

#include "ui/menu/configuration.h"
#include "ui/menu/menu_scroller.h"
#include "ui/menu/menu_label.h"

namespace vessora {

ContentViewController::ContentViewController(std::optional<std::string> title, std::vector<WindowMenuItem> menuItems,
                                             std::optional<UUID> selectedId,
                                             std::shared_ptr<const Configuration> configuration)
    : titleString_(std::move(title)),
      menuItems_(std::move(menuItems)),
      configuration_(std::move(configuration)),
      selectedId_(selectedId),
      stackView_(appkit::make<appkit::StackView>()),
      clipView_(appkit::make<FlippedClipView>()),
      scrollView_(appkit::make<ScrollView>()) {
  stackView_->setOrientation(appkit::Orientation::vertical);
  stackView_->setDistribution(appkit::StackDistribution::equalSpacing);
  // Rows touch; separators bring their own padding.
  stackView_->setSpacing(0);
  scrollView_->setVerticalScroller(appkit::make<MenuScroller>(appkit::Rect{}));
  scrollView_->setDrawsBackground(false);
}

// A bare root view, which viewDidLoad fills.
void ContentViewController::loadView() { setView(appkit::make<appkit::View>()); }

void ContentViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  const Configuration& style = *configuration_;
  const auto insets = style.contentInsets();
  auto root = view();
  if (titleString_) {
    // The title's bottom stays free here; the list is hung from it further down.
    headerLabel_ = makeHeaderLabel(*titleString_);
    root->addSubview(headerLabel_);
    appkit::LayoutConstraint::activate({
        headerLabel_->leadingAnchor().equalTo(root->leadingAnchor(), insets.left),
        headerLabel_->trailingAnchor().equalTo(root->trailingAnchor(), -insets.right),
        headerLabel_->topAnchor().equalTo(root->topAnchor(), insets.top),
    });
  }
  const auto listHeight = style.listHeight();
  scrollView_->isScrollingEnabled = listHeight.has_value();
  scrollView_->setContentView(clipView_);
  scrollView_->setDocumentView(stackView_);
  // Otherwise constraints made from the frames would conflict with the ones below.
  scrollView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  stackView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  root->addSubview(scrollView_);
  // Views are already in the tree, as constraints between them need a common ancestor. The stack's
  // bottom is left open: whether it is tied depends on the list height.
  appkit::LayoutConstraint::activate({
      scrollView_->leadingAnchor().equalTo(root->leadingAnchor()),
      scrollView_->trailingAnchor().equalTo(root->trailingAnchor()),
      scrollView_->bottomAnchor().equalTo(root->bottomAnchor(), -insets.bottom),
      stackView_->leadingAnchor().equalTo(clipView_->leadingAnchor()),
      stackView_->trailingAnchor().equalTo(clipView_->trailingAnchor()),
      stackView_->topAnchor().equalTo(clipView_->topAnchor()),
      stackView_->widthAnchor().equalTo(clipView_->widthAnchor()),
  });
  scrollView_->setHasVerticalScroller(listHeight.has_value());
  if (listHeight) {
    // The list may now be taller than the scroll view and scroll inside it. A height of -200
    // counts as 200.
    scrollView_->heightAnchor().equalToConstant(std::abs(*listHeight))->setActive(true);
  } else {
    // Ties the visible area to the rows, so the menu grows with its items.
    stackView_->bottomAnchor().equalTo(clipView_->bottomAnchor())->setActive(true);
  }
  if (headerLabel_) {
    scrollView_->topAnchor().equalTo(headerLabel_->bottomAnchor(), style.titleSpacing())->setActive(true);
  } else {
    scrollView_->topAnchor().equalTo(root->topAnchor(), insets.top)->setActive(true);
  }
  for (const auto& item : menuItems_) {
    if (item.isSeparator) {
      addSeparator();
    } else {
      // Without a selected id no row is marked; items sharing the id would all be.
      addMenuElement(item, selectedId_ && item.id == *selectedId_);
    }
  }
}

std::shared_ptr<appkit::TextField> ContentViewController::makeHeaderLabel(const std::string& title) {
  return makeMenuLabel(title, configuration_->titleFont(), configuration_->titleColor(),
                       textAlignment(configuration_->alignment()));
}

// A separator is two views: a container that takes the padding and a coloured line inside it. With
// horizontal padding of 16 on both sides, a list 100 wide gets a line of 68.
void ContentViewController::addSeparator() {
  const Configuration& style = *configuration_;
  auto container = appkit::make<appkit::View>();
  container->setTranslatesAutoresizingMaskIntoConstraints(false);
  // Must come before the constraints that tie the container to the stack.
  stackView_->addArrangedSubview(container);
  auto line = appkit::make<appkit::View>();
  line->setTranslatesAutoresizingMaskIntoConstraints(false);
  line->setWantsLayer(true);
  line->layer()->setBackgroundColor(style.separatorColor());
  container->addSubview(line);
  const auto vertical = style.separatorVerticalPadding();
  const auto horizontal = style.separatorHorizontalPadding();
  appkit::LayoutConstraint::activate({
      line->topAnchor().equalTo(container->topAnchor(), vertical.top),
      line->bottomAnchor().equalTo(container->bottomAnchor(), -vertical.bottom),
      line->leadingAnchor().equalTo(container->leadingAnchor()),
      line->trailingAnchor().equalTo(container->trailingAnchor()),
      line->heightAnchor().equalToConstant(style.separatorHeight()),
      container->leadingAnchor().equalTo(stackView_->leadingAnchor(), horizontal.left),
      container->trailingAnchor().equalTo(stackView_->trailingAnchor(), -horizontal.right),
  });
  // Separators are recorded too, so that positions here match the item list. An override that
  // leaves this out would shift every later row's index.
  menuElements_.push_back(container);
}

void ContentViewController::addMenuElement(const WindowMenuItem& item, bool isSelected) {
  auto row = appkit::make<MenuElement>(item, isSelected, configuration_);
  row->setTranslatesAutoresizingMaskIntoConstraints(false);
  row->setDelegate(std::static_pointer_cast<MenuElementDelegate>(sharedAs<ContentViewController>()));
  // Lets a long row give way to the menu's width instead of pushing it wider.
  row->setContentCompressionResistancePriority(appkit::priority::defaultLow, appkit::Orientation::horizontal);
  stackView_->addArrangedSubview(row);
  appkit::LayoutConstraint::activate({row->leadingAnchor().equalTo(stackView_->leadingAnchor()),
                                      row->trailingAnchor().equalTo(stackView_->trailingAnchor())});
  menuElements_.push_back(row);
}

// Finds the row by identity, not by id, so rows with equal ids stay distinct. The index counts
// separators: in row, separator, row, a click on the last gives 2.
void ContentViewController::menuElementClicked(MenuElement& element) {
  auto found = std::ranges::find_if(menuElements_, [&](const appkit::ViewPtr& v) { return v.get() == &element; });
  // A row this controller did not record is ignored.
  if (found == menuElements_.end()) return;
  const auto index = static_cast<size_t>(found - menuElements_.begin());
  if (index >= menuItems_.size()) return;
  // The delegate is held weakly; if it is unset or gone, the click has no effect.
  if (auto d = delegate()) d->didSelectItem(menuItems_[index].id, static_cast<int>(index));
}

}  // namespace vessora
