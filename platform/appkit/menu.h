#pragma once

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/event.h"
#include "platform/appkit/responder.h"

namespace vessora::quartz {
class Image;
}

namespace vessora::appkit {

class Menu;
class MenuItem;
class View;

enum class ControlState { off, on, mixed };

// One entry of a menu. The target is held weakly; with no target the
// action goes through the responder chain.
class MenuItem : public Object {
 public:
  MenuItem(std::string title = {}, Action action = {}, std::string keyEquivalent = {})
      : title_(std::move(title)), action_(std::move(action)), keyEquivalent_(std::move(keyEquivalent)) {}
  static std::shared_ptr<MenuItem> separatorItem();

  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  const Action& action() const { return action_; }
  void setAction(Action action) { action_ = std::move(action); }
  std::shared_ptr<Responder> target() const { return target_.lock(); }
  void setTarget(std::weak_ptr<Responder> target) { target_ = std::move(target); }
  const std::string& keyEquivalent() const { return keyEquivalent_; }
  void setKeyEquivalent(std::string key) { keyEquivalent_ = std::move(key); }
  ModifierFlags keyEquivalentModifierMask() const { return keyModifiers_; }
  void setKeyEquivalentModifierMask(ModifierFlags mask) { keyModifiers_ = mask; }
  int tag() const { return tag_; }
  void setTag(int tag) { tag_ = tag; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden) { hidden_ = hidden; }
  bool isSeparatorItem() const { return separator_; }
  ControlState state() const { return state_; }
  void setState(ControlState state) { state_ = state; }
  std::shared_ptr<const quartz::Image> image() const { return image_; }
  void setImage(std::shared_ptr<const quartz::Image> image) { image_ = std::move(image); }
  std::shared_ptr<Menu> submenu() const { return submenu_; }
  void setSubmenu(std::shared_ptr<Menu> submenu) { submenu_ = std::move(submenu); }
  const std::any& representedObject() const { return representedObject_; }
  void setRepresentedObject(std::any object) { representedObject_ = std::move(object); }
  std::shared_ptr<Menu> menu() const { return menu_.lock(); }

 private:
  friend class Menu;
  std::string title_;
  Action action_;
  std::weak_ptr<Responder> target_;
  std::string keyEquivalent_;
  ModifierFlags keyModifiers_ = modifier::command;
  int tag_ = 0;
  bool enabled_ = true;
  bool hidden_ = false;
  bool separator_ = false;
  ControlState state_ = ControlState::off;
  std::shared_ptr<const quartz::Image> image_;
  std::shared_ptr<Menu> submenu_;
  std::any representedObject_;
  std::weak_ptr<Menu> menu_;
};

// A responder that decides whether a menu item of its action is enabled.
class MenuItemValidation {
 public:
  virtual ~MenuItemValidation() = default;
  virtual bool validateMenuItem(const MenuItem& item) = 0;
};

// Told around the opening of a menu. With `numberOfItems` answering a
// count, the menu is resized to it before opening and each item is passed
// to `updateItem` in order; a false answer stops the updating.
class MenuDelegate {
 public:
  virtual ~MenuDelegate() = default;
  virtual std::optional<int> numberOfItems(Menu&) { return std::nullopt; }
  virtual bool updateItem(Menu&, const std::shared_ptr<MenuItem>&, int /*index*/, bool /*shouldCancel*/) {
    return true;
  }
  virtual void menuNeedsUpdate(Menu&) {}
  virtual void menuWillOpen(Menu&) {}
  virtual void menuDidClose(Menu&) {}
};

// A list of items. Opening is not modal here: `open` runs the update steps
// and leaves the menu open until `performActionForItem` or `cancelTracking`
// closes it; `Menu::openMenu` tells which menu is open. With
// `autoenablesItems` (the default) an item is enabled at opening when it
// has an action that its target, or the responder chain, answers and that
// a validating receiver allows.
class Menu : public Object {
 public:
  explicit Menu(std::string title = {}) : title_(std::move(title)) {}

  const std::string& title() const { return title_; }
  const std::vector<std::shared_ptr<MenuItem>>& items() const { return items_; }
  int numberOfItems() const { return static_cast<int>(items_.size()); }
  std::shared_ptr<MenuItem> itemAt(int index) const;
  int indexOfItem(const MenuItem& item) const;
  void addItem(std::shared_ptr<MenuItem> item);
  void insertItem(std::shared_ptr<MenuItem> item, int index);
  void removeItemAt(int index);
  void removeAllItems();

  bool autoenablesItems() const { return autoenables_; }
  void setAutoenablesItems(bool autoenables) { autoenables_ = autoenables; }
  std::shared_ptr<MenuDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<MenuDelegate> delegate) { delegate_ = std::move(delegate); }

  // Enables or disables the items by the auto-enabling rule.
  void update();
  void open(const std::shared_ptr<View>& positioningView = nullptr, Point location = {});
  bool isOpen() const { return open_; }
  void cancelTracking();
  // Chooses an item of the open menu (or of a closed one, as a shortcut
  // does): closes the menu and sends the item's action. False when the item
  // is disabled or has no action, or nobody handled it.
  bool performActionForItem(int index);
  // A key-down with modifiers that matches an enabled item's key
  // equivalent (including submenus) performs it.
  bool performKeyEquivalent(const Event& event);
  // The menu open right now, if any.
  static std::shared_ptr<Menu> openMenu();
  static void popUpContextMenu(const std::shared_ptr<Menu>& menu, const Event& event,
                               const std::shared_ptr<View>& view);
  // Where the menu was last opened (positioning view coordinates).
  Point openLocation() const { return openLocation_; }

 private:
  void runDelegateUpdate();
  void close();

  std::string title_;
  std::vector<std::shared_ptr<MenuItem>> items_;
  bool autoenables_ = true;
  std::weak_ptr<MenuDelegate> delegate_;
  bool open_ = false;
  Point openLocation_;
};

}  // namespace vessora::appkit
