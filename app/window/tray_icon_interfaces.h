#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/routes/route.h"

namespace vessora::appkit {
class StatusItem;
}

namespace vessora {

// One entry of the status item's menu. The title "-" marks a separator; an
// entry without an enable decision is always enabled.
struct MenuRecord {
  std::string title;
  std::optional<Route> route;
  std::optional<std::string> keyEquivalent;
  std::function<bool()> enableDecision;
};

// The status item's controller, as its presenter drives it.
class TrayIconControllerInput {
 public:
  virtual ~TrayIconControllerInput() = default;
  virtual void updateImage(const std::string& named) = 0;
  // On: a click opens the menu. Off: a click shows the interface.
  virtual void setMenuEnabled(bool enabled) = 0;
};

// The presenter, as the controller asks it.
class TrayIconControllerOutput {
 public:
  virtual ~TrayIconControllerOutput() = default;
  virtual void viewDidLoad() = 0;
  virtual int numberOfItems() const = 0;
  virtual std::optional<MenuRecord> item(int index) const = 0;
  virtual void didSelectItem(int index) = 0;
};

// What the application coordinator keeps of the module: the status item,
// whose button anchors the popover and the window.
class TrayIconControllerModule {
 public:
  virtual ~TrayIconControllerModule() = default;
  virtual std::shared_ptr<appkit::StatusItem> statusItem() const = 0;
};

}  // namespace vessora
