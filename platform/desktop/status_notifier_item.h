#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/base/result.h"

namespace vessora::appkit {
class StatusItem;
}

namespace vessora::desktop {

enum class StatusNotifierError { noSessionBus, busFailure };
std::string describe(StatusNotifierError error);

// The status item as Linux desktops show one: a StatusNotifierItem on the
// session bus with the item's picture and tooltip, and its menu as a D-Bus
// menu (com.canonical.dbusmenu) built from the model's menu each time the
// tray opens it. Choosing an entry performs the model's item; a click on
// an item without a menu moves the model's status button under the pointer
// and clicks it, so whatever it opens is anchored there: on a bar along the
// top of the screen, the button hangs from the bar's lower edge. A click
// while what it opened shows and hides on deactivation (a popover not
// pinned) closes that instead. Main thread only.
class StatusNotifierItem {
 public:
  struct Options {
    std::string id = "vessoravpn";
    std::string title = "VessoraVPN";
    // Told once when no tray watches for items (nothing would show ours).
    std::function<void()> noWatcher;
    // Told when a tray takes the item after `noWatcher` was told.
    std::function<void()> watcherAppeared;
    // Told as a click on the item in the tray arrives, before it acts: the
    // desktop's bars may have changed since they were last read.
    std::function<void()> willActivate;
  };

  static Result<std::shared_ptr<StatusNotifierItem>> start(std::shared_ptr<appkit::StatusItem> item, Options options);
  ~StatusNotifierItem();

  // Tells the tray that the picture, tooltip or menu may have changed.
  void refresh();
  // Whether a watcher took the item.
  bool isRegistered() const;
  // The bus name the item is served under.
  std::string serviceName() const;

  struct State;

 private:
  explicit StatusNotifierItem(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace vessora::desktop
