/*
 * Puts an item in the status bar and keeps its picture, menu and click in step with the presenter.
 * The presenter decides whether the item carries the menu or a plain click that posts `show`. When
 * the menu updates its entries, each is filled from the presenter's record, and its tag carries
 * the index back once it is chosen.
 */
#include "app/window/tray_icon_controller.h"

#include "app/window/tray_icon_presenter.h"
#include "platform/appkit/status_item.h"
#include "platform/quartz/image.h"

namespace vessora {

std::shared_ptr<TrayIconController> TrayIconModuleBuilder::build(UserSettings& settings, const Navigator& navigator,
                                                                 const TrayIconSessions& sessions) {
  auto presenter = TrayIconPresenter::make(settings, navigator, sessions);
  auto controller = appkit::make<TrayIconController>(presenter, navigator);
  // The view must be set before viewDidLoad, which returns without doing anything when there is
  // none. The presenter keeps it weakly and the controller owns the presenter, so they form no
  // ownership cycle.
  presenter->setViewInput(controller);
  presenter->viewDidLoad();
  return controller;
}

void TrayIconController::setUp() {
  appkit::Responder::setUp();
  menu_ = appkit::make<appkit::Menu>();
  statusItem_ = appkit::StatusBar::system().statusItem(appkit::StatusItem::squareLength);
  menu_->setDelegate(std::static_pointer_cast<appkit::MenuDelegate>(sharedAs<TrayIconController>()));
  setActionHandler(itemAction, [this](const std::shared_ptr<appkit::Object>& sender) {
    if (auto entry = std::dynamic_pointer_cast<appkit::MenuItem>(sender)) output_->didSelectItem(entry->tag());
  });
}

void TrayIconController::updateImage(const std::string& named) {
  if (auto button = statusItem_->button()) button->setImage(quartz::Image::named(named));
}

void TrayIconController::setMenuEnabled(bool enabled) {
  statusItem_->setMenu(enabled ? menu_ : nullptr);
  auto button = statusItem_->button();
  if (!button) return;
  if (enabled) {
    button->setOnAction({});
  } else {
    // The handler holds its own copy of the navigator, so it does not need the controller to be
    // alive.
    button->setOnAction([navigator = navigator_](appkit::Control&) { navigator.navigate(Route::show); });
  }
}

std::optional<int> TrayIconController::numberOfItems(appkit::Menu&) { return output_->numberOfItems(); }

bool TrayIconController::updateItem(appkit::Menu& menu, const std::shared_ptr<appkit::MenuItem>& item, int index,
                                    bool) {
  auto record = output_->item(index);
  if (!record) return false;
  if (record->title == "-") {
    // Swaps the entry in place, so the later ones keep their indices: with the separator at 2,
    // options stays at 3.
    menu.removeItemAt(index);
    menu.insertItem(appkit::MenuItem::separatorItem(), index);
    return true;
  }
  if (record->keyEquivalent) item->setKeyEquivalent(*record->keyEquivalent);
  item->setTitle(record->title);
  item->setTag(index);
  if (!record->enableDecision || record->enableDecision()) {
    item->setAction(itemAction);
    item->setTarget(sharedAs<appkit::Responder>());
  } else {
    // With neither, the menu's automatic enabling shows the entry disabled.
    item->setAction({});
    item->setTarget({});
  }
  return true;
}

}  // namespace vessora
