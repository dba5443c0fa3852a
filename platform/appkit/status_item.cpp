/*
 * Gives each status item a borderless window of its own holding one button, and lines these
 * windows up leftwards from the top right corner of the main screen. The shared bar owns the items
 * and places them all again whenever one is added or removed. Tray changes travel over the default
 * notification center, with the item as sender.
 */
#include "platform/appkit/status_item.h"

#include <algorithm>

#include "platform/appkit/menu.h"
#include "platform/appkit/screen.h"
#include "platform/appkit/window.h"
#include "platform/dispatch/notification_center.h"

namespace vessora::appkit {
namespace {

constexpr const char* inTrayDidChange = "StatusItemInTrayDidChange";

}  // namespace

void StatusBarButton::mouseDown(const Event& event) {
  auto item = statusItem();
  // The menu takes the whole click, so the button's own action does not run while the item has
  // one.
  if (auto menu = item ? item->menu() : nullptr) {
    menu->open(sharedAs<View>(), {0, 0});
    return;
  }
  Button::mouseDown(event);
}

void StatusItem::setUp() {
  Object::setUp();
  // The special lengths are negative and have no size of their own, so they give a square of the
  // bar's thickness, 22 by 22.
  const double width = length_ > 0 ? length_ : StatusBar::thickness;
  window_ = make<Window>(Rect{0, 0, width, StatusBar::thickness}, style::borderless);
  window_->setLevel(level::status);
  window_->setBackgroundColor(std::nullopt);
  button_ = make<StatusBarButton>();
  button_->item_ = sharedAs<StatusItem>();
  button_->setImagePosition(ImagePosition::imageOnly);
  button_->setFrame({0, 0, width, StatusBar::thickness});
  window_->contentView()->addSubview(button_);
}

void StatusItem::setInTray(bool inTray) {
  // Setting the same value again posts nothing, so observers hear real changes only.
  if (inTray_ == inTray) return;
  inTray_ = inTray;
  dispatch::NotificationCenter::defaultCenter().post(inTrayDidChange, shared_from_this());
}

std::shared_ptr<void> StatusItem::observeInTray(std::function<void()> changed) {
  auto& center = dispatch::NotificationCenter::defaultCenter();
  auto token = std::make_shared<dispatch::NotificationCenter::Token>(center.addObserver(
      inTrayDidChange, this, nullptr, [changed = std::move(changed)](const dispatch::Notification&) { changed(); }));
  // The result owns nothing visible to the caller; its deleter holds the token and removes the
  // observer when the last copy goes.
  return std::shared_ptr<void>(token.get(), [token](void*) mutable {
    dispatch::NotificationCenter::defaultCenter().removeObserver(*token);
  });
}

void StatusItem::setVisible(bool visible) {
  visible_ = visible;
  if (visible) {
    window_->orderFront();
  } else {
    window_->orderOut();
  }
}

StatusBar& StatusBar::system() {
  static StatusBar bar;
  return bar;
}

std::shared_ptr<StatusItem> StatusBar::statusItem(double length) {
  auto item = make<StatusItem>(length);
  items_.push_back(item);
  // Placed before it is ordered front, so the window first shows at its final position.
  place();
  item->window_->orderFront();
  return item;
}

void StatusBar::removeStatusItem(const std::shared_ptr<StatusItem>& item) {
  if (!item) return;
  items_.erase(std::remove(items_.begin(), items_.end(), item), items_.end());
  item->window_->orderOut();
  place();
}

void StatusBar::place() {
  const Rect screen = Screen::main().frame();
  double right = screen.maxX() - 8;
  // Earlier items stand further right: on a screen 1440 wide, items of 22 start at 1410 and 1388.
  // An item hidden with setVisible keeps its place.
  for (const auto& item : items_) {
    const double width = item->window_->frame().size.width;
    right -= width;
    item->window_->setFrameOrigin({right, screen.maxY() - thickness});
  }
}

}  // namespace vessora::appkit
