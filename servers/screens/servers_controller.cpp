/*
 * Shows the server list in an outline and turns clicks into opened countries or picked cities. The
 * outline asks for children, heights and cells by item; rowOf turns the item into its record, and
 * the output supplies counts and child records. Items only point weakly at records, which the
 * output's side owns, apart from the empty row that its item keeps alive. When the data changes,
 * the output calls reloadData or reloadRow and the outline asks again. Country and notice items
 * are cached in items_, because the outline remembers what is open by item identity.
 */
#include "servers/screens/servers_controller.h"

#include <typeinfo>

#include "platform/appkit/layout_constraint.h"
#include "servers/screens/server_cells.h"
#include "ui/controls/views/view.h"

namespace vessora {

ServersController::ServersController(std::shared_ptr<ServersControllerOutput> output,
                                     std::function<ViewControllerPtr()> headerCreationClosure,
                                     std::function<appkit::ViewPtr()> sortPanelCreationClosure)
    : LazyNavigationBarProvider(std::move(headerCreationClosure)),
      output_(std::move(output)),
      sortPanelCreationClosure_(std::move(sortPanelCreationClosure)) {
  // Both views exist from construction on, so reloadData and reloadRow have an outline to work
  // with even before the view is loaded.
  outlineView_ = appkit::make<ServerOutlineView>();
  scrollView_ = appkit::make<appkit::ScrollView>();
}

void ServersController::loadView() {
  auto root = appkit::make<View>();
  root->setAutoresizesSubviews(true);
  root->setTranslatesAutoresizingMaskIntoConstraints(false);
  root->setWantsLayer(true);
  root->layer()->setBackgroundColor(background);
  setView(root);
}

void ServersController::viewDidLoad() {
  appkit::ViewController::viewDidLoad();
  // The order matters: constraints need the views to share an ancestor, and the output answers
  // viewDidLoad with reloadData, which needs the data source that setupViews sets.
  setupViews();
  setupConstraints();
  output_->viewDidLoad();
}

void ServersController::viewDidAppear() {
  appkit::ViewController::viewDidAppear();
  auto root = view();
  if (auto parent = root->superview()) {
    // The view can appear more than once, perhaps under another parent, so the earlier edge
    // constraints are dropped before new ones are made. On the first appearance the list is empty.
    appkit::LayoutConstraint::deactivate(edges_);
    edges_ = {root->topAnchor().equalTo(parent->topAnchor()), root->leadingAnchor().equalTo(parent->leadingAnchor()),
              root->trailingAnchor().equalTo(parent->trailingAnchor()),
              root->bottomAnchor().equalTo(parent->bottomAnchor())};
    appkit::LayoutConstraint::activate(edges_);
  }
}

void ServersController::setupViews() {
  auto root = view();
  // Both the closure and the view it returns may be null; the list then takes the whole height,
  // see setupConstraints.
  if (sortPanelCreationClosure_) sortPanel_ = sortPanelCreationClosure_();
  if (sortPanel_) root->addSubview(sortPanel_);

  auto column = std::make_shared<appkit::TableColumn>(columnIdentifier);
  column->setEditable(false);
  column->setWidth(1);
  outlineView_->addTableColumn(column);
  // Neither the outline nor the scroll view paints a background, so the colour of the root's layer
  // shows through.
  outlineView_->setBackgroundColor(std::nullopt);
  outlineView_->setSelectionHighlightStyle(appkit::TableSelectionHighlightStyle::none);
  outlineView_->setRowSizeStyle(appkit::TableRowSizeStyle::large);
  outlineView_->setHeaderView(nullptr);
  outlineView_->setStyle(appkit::TableStyle::plain);
  outlineView_->setIndentationMarkerFollowsCell(false);
  // Cities start at the same left edge as countries; any inset has to come from the cells.
  outlineView_->setIndentationPerLevel(0);
  auto self = sharedAs<ServersController>();
  // The casts pick one base out of several, as the controller is both delegate and data source.
  outlineView_->setDelegate(std::static_pointer_cast<appkit::OutlineViewDelegate>(self));
  outlineView_->setDataSource(std::static_pointer_cast<appkit::OutlineViewDataSource>(self));

  scrollView_->setDrawsBackground(false);
  scrollView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  scrollView_->setHasVerticalScroller(true);
  scrollView_->setHasHorizontalScroller(false);
  scrollView_->setDocumentView(outlineView_);
  root->addSubview(scrollView_);
}

void ServersController::setupConstraints() {
  auto root = view();
  std::vector<appkit::ConstraintPtr> constraints;
  // The sort panel gets no height here, so the height has to come from the panel itself. The list
  // begins where it ends.
  if (sortPanel_) {
    constraints = {sortPanel_->topAnchor().equalTo(root->topAnchor()),
                   sortPanel_->leadingAnchor().equalTo(root->leadingAnchor()),
                   sortPanel_->trailingAnchor().equalTo(root->trailingAnchor()),
                   scrollView_->topAnchor().equalTo(sortPanel_->bottomAnchor())};
  } else {
    constraints = {scrollView_->topAnchor().equalTo(root->topAnchor())};
  }
  constraints.push_back(scrollView_->leadingAnchor().equalTo(root->leadingAnchor()));
  constraints.push_back(scrollView_->trailingAnchor().equalTo(root->trailingAnchor()));
  constraints.push_back(scrollView_->bottomAnchor().equalTo(root->bottomAnchor()));
  appkit::LayoutConstraint::activate(constraints);
}

void ServersController::reloadData() {
  // Items of rows that are gone are let go; the rest keep their identity,
  // so open countries stay open across a sort.
  std::erase_if(items_, [](const auto& entry) { return entry.second->row.expired(); });
  outlineView_->reloadData();
}

void ServersController::reloadRow(const std::shared_ptr<ServerListRecord>& row) {
  // A row out of sight is asked for afresh when it comes into it.
  const auto [first, past] = outlineView_->rowsInSight();
  // City items are not cached, so a record can't be turned into its item directly. The rows in
  // sight are searched for it instead, with past itself excluded, and the first match ends the
  // search.
  for (int shown = first; shown < past; ++shown) {
    auto item = outlineView_->itemAtRow(shown);
    if (rowOf(item) == row) return outlineView_->reloadItem(item);
  }
}

appkit::OutlineItem ServersController::itemFor(const std::shared_ptr<ServerListRecord>& row) {
  if (!row) return nullptr;
  // A city is never open, so any item will do: opening a country with
  // thousands of cities makes one each and keeps none.
  if (row->isCity) return appkit::make<ServerListItem>(row);
  // For a row not seen before, this puts in a null entry that the check below fills. A known row
  // gets the same item back after every sort.
  auto& item = items_[row.get()];
  // A stale entry whose row died, and whose address a new row now has.
  if (!item || item->row.lock() != row) item = appkit::make<ServerListItem>(row);
  return item;
}

std::shared_ptr<ServerListRecord> ServersController::rowOf(const appkit::OutlineItem& item) {
  // Asked for every row the outline shows; the item class is final, so its
  // type alone tells.
  if (!item) return nullptr;
  // typeid gives the dynamic type only through a reference to the object; on the pointer it would
  // give the pointer's type.
  const appkit::Object& object = *item;
  if (typeid(object) != typeid(ServerListItem)) return nullptr;
  return static_cast<const ServerListItem&>(object).row.lock();
}

int ServersController::numberOfChildren(appkit::OutlineView&, const appkit::OutlineItem& item) {
  // A null item stands for the top level. rowOf passes the null on, and the output then counts
  // countries and notices instead of cities.
  return output_->numberOfChildren(rowOf(item).get());
}

appkit::OutlineItem ServersController::child(appkit::OutlineView&, int index, const appkit::OutlineItem& item) {
  auto parent = rowOf(item);
  // The presenter answers a bad index with an empty record rather than null, so the flags can be
  // read unchecked.
  auto row = output_->child(index, parent.get());
  // The empty row for an index out of range lives only as long as its item.
  if (!row->isCountry && !row->isCity && !row->isNotification) return appkit::make<ServerListItem>(row, row);
  return itemFor(row);
}

bool ServersController::isItemExpandable(appkit::OutlineView&, const appkit::OutlineItem& item) {
  auto row = rowOf(item);
  // The flag is tested before the cast, which is valid only for country records. A country without
  // cities can't be opened.
  return row && row->isCountry && !static_cast<const ServerListCountryRecord&>(*row).cities.empty();
}

appkit::ViewPtr ServersController::makeCell(const ServerListRecord& row) {
  // Cell appears in no parameter type and can't be deduced, hence the explicit operator() calls
  // below. A recycled cell still shows its former row, so configure has to set everything that
  // create would. Only newly made cells are counted.
  auto reuse = [&]<typename Cell>(const char* identifier, auto&& configure, auto&& create) -> appkit::ViewPtr {
    if (reusesCells_) {
      if (auto cell = std::dynamic_pointer_cast<Cell>(outlineView_->makeView(identifier))) {
        configure(*cell);
        return cell;
      }
    }
    std::shared_ptr<Cell> cell = create();
    // Without an identifier the table drops the cell once its row leaves.
    if (reusesCells_) cell->setIdentifier(identifier);
    ++cellsMade_;
    return cell;
  };
  if (row.isCountry) {
    const auto& country = static_cast<const ServerListCountryRecord&>(row);
    return reuse.operator()<CountryServerCell>(
        CountryServerCell::identifier,
        [&](CountryServerCell& cell) { cell.configure(country.flag, country.country, country.isExpanded); },
        [&] { return appkit::make<CountryServerCell>(country.flag, country.country, country.isExpanded); });
  }
  if (row.isCity) {
    const auto& city = static_cast<const ServerListCityRecord&>(row);
    // Latency is read when the cell is made or refilled, so a ping that comes later needs
    // reloadRow to become visible.
    const auto latency = city.latency();
    return reuse.operator()<CityServerCell>(
        CityServerCell::identifier, [&](CityServerCell& cell) { cell.configure(city.city(), latency); },
        [&] { return appkit::make<CityServerCell>(city.city(), latency); });
  }
  if (row.isNotification) {
    const auto& notice = static_cast<const ServerListNotificationRecord&>(row);
    return reuse.operator()<InfoServerCell>(
        InfoServerCell::identifier, [&](InfoServerCell& cell) { cell.configure(notice.notification); },
        [&] { return appkit::make<InfoServerCell>(notice.notification); });
  }
  return nullptr;
}

appkit::ViewPtr ServersController::viewFor(appkit::OutlineView&, const appkit::TableColumnPtr&,
                                           const appkit::OutlineItem& item) {
  auto row = rowOf(item);
  return row ? makeCell(*row) : nullptr;
}

double ServersController::heightOfRowByItem(appkit::OutlineView&, const appkit::OutlineItem& item) {
  auto row = rowOf(item);
  // An item without a living row gets the height of a city, and whatever is neither city nor
  // country gets that of the notice.
  if (!row || row->isCity) return CityServerCell::rowHeight;
  if (row->isCountry) return CountryServerCell::rowHeight;
  return InfoServerCell::rowHeight;
}

bool ServersController::shouldSelectItem(appkit::OutlineView&, const appkit::OutlineItem& item) {
  // The outline's question about selecting serves as the click. As the answer is false every time,
  // the row stays unselected and the next click on it asks again.
  handleClick(item);
  return false;
}

void ServersController::handleClick(const appkit::OutlineItem& item) {
  if (auto row = rowOf(item); row && row->isCity) {
    // The country is found through the outline, since a city is handed on only together with its
    // parent.
    auto country = rowOf(outlineView_->parentForItem(item));
    if (country && country->isCountry) output_->didSelect(row, country);
    return;
  }
  // Opening goes by the row actually clicked, not by the item asked about. The index is negative
  // when no row was clicked, and then nothing opens or closes.
  const int clicked = outlineView_->clickedRow();
  auto clickedItem = clicked >= 0 ? outlineView_->itemAtRow(clicked) : nullptr;
  auto row = rowOf(clickedItem);
  if (!row || !row->isCountry) return;
  const bool wasExpanded = outlineView_->isItemExpanded(clickedItem);
  if (wasExpanded) {
    outlineView_->collapseItem(clickedItem);
  } else {
    outlineView_->expandItem(clickedItem);
  }
  // The outline's own state decides and the record follows. A closed country has wasExpanded
  // false, is expanded, gets isExpanded true, and the reload then refills its cell with the arrow
  // for open.
  static_cast<ServerListCountryRecord&>(*row).isExpanded = !wasExpanded;
  outlineView_->reloadItem(clickedItem);
}

}  // namespace vessora
