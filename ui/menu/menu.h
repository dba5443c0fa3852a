#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/view.h"
#include "platform/base/uuid.h"
#include "platform/dispatch/notification_center.h"
#include "ui/controls/windows/window_menu_item.h"
#include "ui/menu/content_view_controller.h"
#include "ui/menu/event_monitor.h"
#include "ui/menu/window.h"

namespace vessora {

class Configuration;
class Menu;

class MenuDelegate {
 public:
  virtual ~MenuDelegate() = default;
  // A choice: its index in the items and closed false. A dismissal without
  // a choice: closed true (the index then means nothing).
  virtual void menuDidSelectItemAt(Menu& menu, int index, bool closed) = 0;
};

// The drop-down menu: a rounded, shadowed child window under a target view
// that lists items with an optional title, fades in and out, and reports
// the chosen row or, once per opening, its dismissal.
class Menu : public std::enable_shared_from_this<Menu>, public ContentViewControllerDelegate {
 public:
  Menu();
  Menu(std::optional<std::string> title, std::vector<WindowMenuItem> items,
       std::shared_ptr<const Configuration> configuration);
  ~Menu() override;

  std::shared_ptr<MenuDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<MenuDelegate> d) { delegate_ = std::move(d); }
  const std::vector<WindowMenuItem>& items() const { return items_; }
  const std::shared_ptr<Window>& window() const { return window_; }
  const std::optional<UUID>& selectedId() const { return selectedId_; }
  const std::optional<std::string>& title() const { return title_; }
  std::optional<WindowMenuItem> selectedItem() const;

  void show(const std::shared_ptr<appkit::View>& target, bool animated);
  void close(bool animated);
  void didSelectItem(const UUID& id, int index) override;

  void selectItem(int index);
  std::optional<WindowMenuItem> item(int index) const;
  std::optional<WindowMenuItem> item(const std::string& title) const;
  void insert(WindowMenuItem item, int index);
  void append(WindowMenuItem item);
  void append(const std::vector<WindowMenuItem>& items);
  void remove(int index);
  void remove(const WindowMenuItem& item);
  void removeAll();
  void disableAll();
  void enableAll();

 private:
  void position(const std::shared_ptr<appkit::View>& target);
  void startObserving(const std::shared_ptr<appkit::View>& target, const std::shared_ptr<appkit::Window>& host);
  void stopObserving();
  void fadeIn();
  void fadeOutAndClose();
  void closeWindow();
  void reportDismissal();
  std::optional<appkit::Event> mouseDown(const appkit::Event& event, const std::weak_ptr<appkit::View>& target,
                                         const std::weak_ptr<appkit::Window>& host);

  std::vector<WindowMenuItem> items_;
  std::weak_ptr<MenuDelegate> delegate_;
  std::shared_ptr<Window> window_;
  dispatch::NotificationCenter::Token lostFocusObserver_;
  std::unique_ptr<EventMonitor> localMonitor_;
  std::shared_ptr<const Configuration> configuration_;
  std::optional<UUID> selectedId_;
  std::optional<std::string> title_;
  // Whether this opening has reported its end, a choice or a dismissal.
  bool reported_ = false;
};

}  // namespace vessora
