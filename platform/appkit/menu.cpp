/*
 * Keeps a menu's items, decides which of them are enabled, and turns a chosen item or a matching
 * key press into an action. Opening cancels another open menu, lets the delegate refill the list
 * and only then runs the enabling pass, so that pass sees the final items. One weak slot shared by
 * all menus records the open one: opening fills it and closing empties it. Choosing an item closes
 * the menu first and then sends the action through the application.
 */
#include "platform/appkit/menu.h"

#include <algorithm>
#include <cctype>

#include "platform/appkit/application.h"
#include "platform/appkit/view.h"

namespace vessora::appkit {

namespace {
// Weak, so the slot does not keep a menu alive: once the open menu is destroyed, it reads as null.
std::weak_ptr<Menu>& openSlot() {
  static std::weak_ptr<Menu> menu;
  return menu;
}

std::string lower(std::string s) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values other
  // than EOF, which a plain char can hold.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}
}  // namespace

std::shared_ptr<MenuItem> MenuItem::separatorItem() {
  auto item = make<MenuItem>();
  item->separator_ = true;
  item->enabled_ = false;
  return item;
}

std::shared_ptr<MenuItem> Menu::itemAt(int index) const {
  if (index < 0 || index >= numberOfItems()) return nullptr;
  return items_[static_cast<size_t>(index)];
}

int Menu::indexOfItem(const MenuItem& item) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].get() == &item) return static_cast<int>(i);
  }
  return -1;
}

void Menu::addItem(std::shared_ptr<MenuItem> item) { insertItem(std::move(item), numberOfItems()); }

void Menu::insertItem(std::shared_ptr<MenuItem> item, int index) {
  // An index equal to the count is allowed and appends, which is how addItem works.
  if (!item || index < 0 || index > numberOfItems()) return;
  item->menu_ = sharedAs<Menu>();
  items_.insert(items_.begin() + index, std::move(item));
}

void Menu::removeItemAt(int index) {
  if (auto item = itemAt(index)) {
    item->menu_.reset();
    items_.erase(items_.begin() + index);
  }
}

void Menu::removeAllItems() {
  for (const auto& item : items_) item->menu_.reset();
  items_.clear();
}

void Menu::update() {
  if (!autoenables_) return;
  auto& app = Application::shared();
  for (const auto& item : items_) {
    if (item->separator_) continue;
    // An item that leads to a submenu is enabled whatever its action, and no validator is asked.
    if (item->submenu_) {
      item->enabled_ = true;
      continue;
    }
    std::shared_ptr<Responder> receiver;
    if (!item->action_.empty()) {
      auto target = item->target();
      // A live target that does not respond leaves no receiver; the responder chain is not tried
      // instead. An expired target reads as null, so the chain is searched as if none had been
      // set.
      receiver = target ? (target->respondsToAction(item->action_) ? target : nullptr)
                        : app.targetForAction(item->action_);
    }
    bool enabled = receiver != nullptr;
    if (auto validator = std::dynamic_pointer_cast<MenuItemValidation>(receiver)) {
      enabled = validator->validateMenuItem(*item);
    }
    item->enabled_ = enabled;
  }
}

void Menu::runDelegateUpdate() {
  auto d = delegate();
  if (!d) return;
  if (auto count = d->numberOfItems(*this)) {
    while (numberOfItems() > *count) removeItemAt(numberOfItems() - 1);
    while (numberOfItems() < *count) addItem(make<MenuItem>());
    // With 2 items and a count of 4, two blank items were appended above; with a count of 1, the
    // second was removed from the end.
    for (int i = 0; i < *count; ++i) {
      // The delegate may replace the item (a separator, for one).
      auto item = itemAt(i);
      if (!item || !d->updateItem(*this, item, i, false)) break;
    }
  }
  d->menuNeedsUpdate(*this);
}

void Menu::open(const std::shared_ptr<View>&, Point location) {
  if (auto other = openMenu(); other && other.get() != this) other->cancelTracking();
  if (open_) return;
  runDelegateUpdate();
  update();
  openLocation_ = location;
  open_ = true;
  openSlot() = sharedAs<Menu>();
  if (auto d = delegate()) d->menuWillOpen(*this);
}

void Menu::close() {
  if (!open_) return;
  open_ = false;
  // The slot is emptied only if it still names this menu, so another menu's entry survives.
  if (openSlot().lock().get() == this) openSlot().reset();
  if (auto d = delegate()) d->menuDidClose(*this);
}

void Menu::cancelTracking() { close(); }

bool Menu::performActionForItem(int index) {
  // Fetched before closing, because the close calls the delegate, which may change the list.
  auto item = itemAt(index);
  close();
  if (!item || !item->enabled_ || item->separator_ || item->action_.empty()) return false;
  return Application::shared().sendAction(item->action_, item->target(), item);
}

bool Menu::performKeyEquivalent(const Event& event) {
  if (event.type != EventType::keyDown) return false;
  const ModifierFlags flags = event.modifierFlags & modifier::deviceIndependentMask & ~modifier::capsLock;
  // Enabled states may be stale while the menu is closed, so they are worked out again before
  // matching.
  update();
  for (int i = 0; i < numberOfItems(); ++i) {
    const auto& item = items_[static_cast<size_t>(i)];
    // Submenus are searched even when the item that holds them does not match itself.
    if (item->submenu_ && item->submenu_->performKeyEquivalent(event)) return true;
    if (item->keyEquivalent_.empty() || !item->enabled_) continue;
    if (lower(item->keyEquivalent_) != lower(event.charactersIgnoringModifiers)) continue;
    // The flags must be equal: Command-Shift-S does not trigger an item set to Command-S.
    if (item->keyModifiers_ != flags) continue;
    return performActionForItem(i);
  }
  return false;
}

std::shared_ptr<Menu> Menu::openMenu() { return openSlot().lock(); }

void Menu::popUpContextMenu(const std::shared_ptr<Menu>& menu, const Event& event, const std::shared_ptr<View>& view) {
  if (!menu) return;
  const Point location = view ? view->convertPointFromView(event.locationInWindow, nullptr) : event.locationInWindow;
  menu->open(view, location);
}

}  // namespace vessora::appkit
