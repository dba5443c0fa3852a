#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/appkit/button.h"

namespace vessora::appkit {

class Menu;
class StatusItem;
class Window;

// The button of a status item. With a menu on its item, a mouse-down opens
// the menu under the button; otherwise it is an ordinary button.
class StatusBarButton : public Button {
 public:
  void mouseDown(const Event& event) override;
  std::shared_ptr<StatusItem> statusItem() const { return item_.lock(); }

 private:
  friend class StatusItem;
  std::weak_ptr<StatusItem> item_;
};

// One item of the system status bar: a button in a small window at the top
// of the screen, and an optional menu.
class StatusItem : public Object {
 public:
  static constexpr double squareLength = -2;
  static constexpr double variableLength = -1;

  explicit StatusItem(double length) : length_(length) {}

  std::shared_ptr<StatusBarButton> button() const { return button_; }
  std::shared_ptr<Menu> menu() const { return menu_; }
  void setMenu(std::shared_ptr<Menu> menu) { menu_ = std::move(menu); }
  double length() const { return length_; }
  bool isVisible() const { return visible_; }
  void setVisible(bool visible);
  std::shared_ptr<Window> window() const { return window_; }
  // False while the desktop has no tray to show the item in: whatever
  // stands in for the item then is forced, not the person's choice.
  bool isInTray() const { return inTray_; }
  void setInTray(bool inTray);
  // Calls `changed` on the thread that changes it, each time the item goes
  // into or out of a tray, for as long as the result is held.
  std::shared_ptr<void> observeInTray(std::function<void()> changed);

 protected:
  void setUp() override;

 private:
  friend class StatusBar;
  std::shared_ptr<StatusBarButton> button_;
  std::shared_ptr<Menu> menu_;
  double length_;
  bool visible_ = true;
  bool inTray_ = true;
  std::shared_ptr<Window> window_;
};

// The bar of status items along the top of the main screen, right to left
// in the order the items were made.
class StatusBar {
 public:
  static constexpr double thickness = 22;
  static StatusBar& system();

  std::shared_ptr<StatusItem> statusItem(double length);
  void removeStatusItem(const std::shared_ptr<StatusItem>& item);
  const std::vector<std::shared_ptr<StatusItem>>& items() const { return items_; }
  // Drops every item (tests).
  void reset() { items_.clear(); }

 private:
  void place();
  std::vector<std::shared_ptr<StatusItem>> items_;
};

}  // namespace vessora::appkit
