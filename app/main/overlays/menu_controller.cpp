/*
 * Builds the menu page and turns clicks on it into calls on its output. The constructor makes the
 * controls, and viewDidLoad styles them, joins them to the controller, lays them out and loads the
 * rows. The table asks back for its row count and cells, which are read from the output each time
 * and not stored here. Closing, quitting and choosing a row all go to the output, so the
 * controller never removes itself. Once the page is in a container, viewDidAppear pins it to the
 * edges.
 */
#include "app/main/overlays/menu_controller.h"

#include "app/main/overlays/menu_table_view_cell.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/weak_action.h"
#include "platform/quartz/font.h"
#include "platform/quartz/image.h"
#include "platform/quartz/layer.h"
#include "ui/controls/views/background_view.h"
#include "ui/controls/views/bottom_view.h"
#include "ui/controls/views/image_view.h"

namespace vessora {
namespace {

// An icon that acts on clicks only when its picture exists.
std::shared_ptr<ImageView> makeMenuIcon(const char* image) {
  auto icon = appkit::make<ImageView>();
  icon->setTranslatesAutoresizingMaskIntoConstraints(false);
  if (auto picture = quartz::Image::named(image)) {
    icon->setImage(std::move(picture));
    icon->setUseHandCursor(true);
  }
  // Returned even when no picture was found, since viewDidLoad uses both icons without a null
  // check.
  return icon;
}

}  // namespace

// The controls exist from here on, so the accessors work before the view is loaded. Delegates and
// actions wait for viewDidLoad because sharedAs needs a shared_ptr that already owns the
// controller, which is not yet so in a constructor.
MenuController::MenuController(std::shared_ptr<MenuControllerOutput> output) {
  tableView_ = appkit::make<appkit::TableView>();
  closeButton_ = makeMenuIcon("closeMenu");
  quitButton_ = makeMenuIcon("quit");
  mainView_ = appkit::make<appkit::View>();
  bottomView_ = appkit::make<BottomView>();
  bottomView_->backgroundColor = stripColor;
  bottomView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  bottomText_ = appkit::make<AdvancedTextField>();
  output_ = std::move(output);
}

void MenuController::loadView() { setView(BackgroundView::withColor(backdrop)); }

void MenuController::viewDidLoad() {
  appkit::ViewController::viewDidLoad();
  auto root = view();
  auto& panel = mainView_;
  panel->setTranslatesAutoresizingMaskIntoConstraints(false);
  // Makes the panel layer-backed first; the corner, colour and shadow below are set on that layer.
  panel->setWantsLayer(true);
  panel->layer()->setCornerRadius(5.0);
  panel->layer()->setBackgroundColor(panelColor);
  panel->layer()->setShadowColor(quartz::Color::black());
  panel->layer()->setShadowRadius(6.0);
  panel->layer()->setShadowOffset({0, 0});
  panel->layer()->setShadowOpacity(1.0);

  bottomText_->setTranslatesAutoresizingMaskIntoConstraints(false);
  bottomText_->setStringValue(quitText);
  bottomText_->setBezeled(false);
  bottomText_->setDrawsBackground(false);
  bottomText_->setEditable(false);
  bottomText_->setSelectable(false);
  bottomText_->setTextColor(AdvancedTextField::normalTextColor);
  bottomText_->setFont(quartz::Font::namedOrSystem("Spartan-Medium", 12.0));
  bottomText_->setUseHandCursor(true);
  bottomText_->setAdvancedDelegate(sharedAs<MenuController>());

  tableView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  // No background of its own, so the panel's colour shows behind the rows.
  tableView_->setBackgroundColor(std::nullopt);
  tableView_->setColumnAutoresizingStyle(appkit::TableColumnAutoresizingStyle::uniform);
  tableView_->setAllowsColumnResizing(true);
  // Rows work like buttons: selecting one only serves to trigger selectionDidChange, so neither a
  // highlight nor a focus ring is drawn.
  tableView_->setSelectionHighlightStyle(appkit::TableSelectionHighlightStyle::none);
  tableView_->setFocusRingType(appkit::FocusRingType::none);
  tableView_->setStyle(appkit::TableStyle::fullWidth);
  tableView_->setCornerView(appkit::make<appkit::View>());
  tableView_->setHeaderView(nullptr);

  root->addSubview(panel);
  // The controller owns the icon and the icon owns its action, so the action holds the controller
  // weakly; a strong pointer would close a circle and neither would be freed.
  quitButton_->setOnAction(appkit::weakAction(sharedAs<MenuController>(), [](MenuController& self) {
    if (self.output_) self.output_->quit();
  }));
  bottomView_->addSubview(quitButton_);
  bottomView_->addSubview(bottomText_);
  closeButton_->setOnAction(appkit::weakAction(sharedAs<MenuController>(), [](MenuController& self) {
    if (self.output_) self.output_->close();
  }));
  auto me = sharedAs<MenuController>();
  tableView_->setDelegate(std::static_pointer_cast<appkit::TableViewDelegate>(me));
  tableView_->setDataSource(std::static_pointer_cast<appkit::TableViewDataSource>(me));
  // The table asks for cells by column, so without this one no row would have anything to show.
  auto column = std::make_shared<appkit::TableColumn>(columnIdentifier);
  column->setEditable(false);
  tableView_->addTableColumn(column);
  panel->addSubview(bottomView_);
  panel->addSubview(tableView_);
  panel->addSubview(closeButton_);

  auto& strip = bottomView_;
  // Runs after all the views are added, as constraints need a common ancestor. In a root 400 wide
  // and 600 high the panel is 300 by 400. The table begins 15 + 15 + 10 = 40 below the panel's top
  // and ends 40 above its bottom, which leaves 320, or ten full rows of 30. The strip has no
  // height of its own: it fills the 40 left under the table.
  appkit::LayoutConstraint::activate({
      panel->topAnchor().equalTo(root->topAnchor()),
      panel->bottomAnchor().equalTo(root->bottomAnchor(), -panelBottomInset),
      panel->leadingAnchor().equalTo(root->leadingAnchor(), panelLeading),
      panel->trailingAnchor().equalTo(root->trailingAnchor()),
      closeButton_->topAnchor().equalTo(panel->topAnchor(), 15.0),
      closeButton_->trailingAnchor().equalTo(panel->trailingAnchor(), -15.0),
      closeButton_->widthAnchor().equalToConstant(15.0),
      closeButton_->heightAnchor().equalToConstant(15.0),
      tableView_->topAnchor().equalTo(closeButton_->bottomAnchor(), 10.0),
      tableView_->leadingAnchor().equalTo(panel->leadingAnchor()),
      tableView_->trailingAnchor().equalTo(panel->trailingAnchor()),
      tableView_->bottomAnchor().equalTo(panel->bottomAnchor(), -stripHeight),
      strip->topAnchor().equalTo(tableView_->bottomAnchor()),
      strip->leadingAnchor().equalTo(panel->leadingAnchor()),
      strip->trailingAnchor().equalTo(panel->trailingAnchor()),
      strip->bottomAnchor().equalTo(panel->bottomAnchor()),
      quitButton_->centerYAnchor().equalTo(strip->centerYAnchor()),
      quitButton_->leadingAnchor().equalTo(strip->leadingAnchor(), 25.0),
      quitButton_->widthAnchor().equalTo(quitButton_->heightAnchor()),
      bottomText_->centerYAnchor().equalTo(strip->centerYAnchor(), 3.0),
      bottomText_->leadingAnchor().equalTo(quitButton_->trailingAnchor(), 15.0),
  });
  // Comes last, when the delegate, data source and column are in place to answer for the rows.
  tableView_->reloadData();
}

void MenuController::viewDidAppear() {
  appkit::ViewController::viewDidAppear();
  auto root = view();
  auto container = root->superview();
  // Without a superview there is nothing to pin to, and the edges stay as they were.
  if (!container) return;
  // Drops the set from an earlier appearance, so that showing the page again does not pile up
  // constraints or leave some tied to a former container. The first time the list is empty.
  appkit::LayoutConstraint::deactivate(edges_);
  edges_ = {root->topAnchor().equalTo(container->topAnchor()),
            root->leadingAnchor().equalTo(container->leadingAnchor()),
            root->trailingAnchor().equalTo(container->trailingAnchor()),
            root->bottomAnchor().equalTo(container->bottomAnchor())};
  appkit::LayoutConstraint::activate(edges_);
}

void MenuController::reloadItems() {
  // Before the view is loaded there is nothing to refresh: viewDidLoad ends with a reload that
  // reads the items as they are then.
  if (isViewLoaded()) tableView_->reloadData();
}

void MenuController::textFieldClicked(AdvancedTextField&) {
  // The quit text is the only field with this delegate, so the field need not be looked at; the
  // text does the same as the icon beside it.
  if (output_) output_->quit();
}

int MenuController::numberOfRows(appkit::TableView&) {
  return output_ ? static_cast<int>(output_->menuItems().size()) : 0;
}

appkit::ViewPtr MenuController::viewFor(appkit::TableView&, const appkit::TableColumnPtr&, int row) {
  // The items are read anew here, so a row from an earlier count may lie past the end. With three
  // items, rows 0 to 2 get a cell and row 3 gets null.
  if (!output_ || row < 0 || row >= static_cast<int>(output_->menuItems().size())) return nullptr;
  auto cell = appkit::make<MenuTableViewCell>();
  cell->textField()->setStringValue(output_->title(output_->menuItems()[row]));
  return cell;
}

double MenuController::heightOfRow(appkit::TableView&, int) { return rowHeight; }

void MenuController::selectionDidChange(appkit::TableView& table) {
  if (!output_) return;
  // Both go out through the main queue in this order, so the page is gone
  // before the item's route is handled.
  output_->close();
  // The row number is an index into menuItems(), the same numbering that viewFor used for the
  // titles.
  output_->didSelectItem(table.selectedRow());
}

}  // namespace vessora
