/*
 * Runs a drop-down menu from opening to end. show() builds a child window from the current items,
 * places it by the target and starts watching for lost focus and mouse clicks. An opening then
 * ends by a chosen row, by one of the watched events or by close(), which sends no report of its
 * own. reported_ stops a second report for the same opening, and window_ stays set until a
 * fade-out is over. The editing methods change only the stored items and selection, not a window
 * already open.
 */
#include "ui/menu/menu.h"

#include <algorithm>
#include <cmath>

#include "platform/quartz/timing_function.h"
#include "ui/controls/windows/window_fade.h"
#include "ui/menu/configuration.h"

namespace vessora {

using quartz::TimingFunction;

Menu::Menu() : Menu(std::nullopt, {}, std::make_shared<MenuConfiguration>()) {}

Menu::Menu(std::optional<std::string> title, std::vector<WindowMenuItem> items,
           std::shared_ptr<const Configuration> configuration)
    : items_(std::move(items)), configuration_(std::move(configuration)), title_(std::move(title)) {}

Menu::~Menu() { stopObserving(); }

// Null also when the stored id matches no item; with duplicate ids the first item wins.
std::optional<WindowMenuItem> Menu::selectedItem() const {
  if (!selectedId_) return std::nullopt;
  auto it = std::ranges::find_if(items_, [&](const WindowMenuItem& i) { return i.id == *selectedId_; });
  return it == items_.end() ? std::nullopt : std::optional(*it);
}

void Menu::show(const std::shared_ptr<appkit::View>& target, bool animated) {
  // Also refuses a menu that is still fading out.
  if (window_) return;
  auto host = target->window();
  if (!host) return;
  auto content = appkit::make<ContentViewController>(title_, items_, selectedId_, configuration_);
  // shared_from_this() requires the menu to be owned by a shared_ptr.
  content->setDelegate(std::static_pointer_cast<ContentViewControllerDelegate>(shared_from_this()));
  auto window = appkit::make<Window>(appkit::Rect{}, appkit::style::borderless, configuration_);
  window->setContentViewController(content);
  // The window is as tall as its content asks; positioning makes it as wide
  // as the target.
  window->setContentSize({target->frame().size.width, window->contentView()->fittingSize().height});
  host->addChildWindow(window, appkit::Window::Ordering::above);
  // Has to be set before position(), which does nothing without a window.
  window_ = window;
  position(target);
  // Cleared before the observers start; a value left from the last opening would silence this
  // one's report.
  reported_ = false;
  startObserving(target, host);
  if (animated) {
    fadeIn();
  } else {
    window_->setAlphaValue(1.0);
  }
}

void Menu::position(const std::shared_ptr<appkit::View>& target) {
  auto host = target->window();
  if (!host || !host->contentView() || !window_) return;
  const appkit::Point p = target->convertPointToView(host->contentView()->frame().origin, nullptr);
  const double height = window_->frame().size.height;
  const appkit::Rect r = host->convertRectToScreen({p, {target->frame().size.width, height}});
  // The sign of the offset is ignored. With a target 30 high, an offset of -4 and opening below,
  // the drop is 34; a menu 60 high at a converted y of 500 then gets 406, its top edge at 466.
  const double drop =
      (configuration_->opensBelowTarget() ? target->frame().size.height : 0) + std::abs(configuration_->verticalOffset());
  window_->setFrame({r.origin.x, r.origin.y - height - drop, target->frame().size.width, height});
}

void Menu::startObserving(const std::shared_ptr<appkit::View>& target, const std::shared_ptr<appkit::Window>& host) {
  // The menu owns the monitor and so its handler; a strong capture would keep the menu alive
  // through itself.
  std::weak_ptr<Menu> weak = shared_from_this();
  lostFocusObserver_ = dispatch::NotificationCenter::defaultCenter().addObserver(
      appkit::Window::didResignKeyNotification, static_cast<const appkit::Object*>(host.get()), nullptr,
      [weak](const dispatch::Notification&) {
        auto self = weak.lock();
        if (!self || !self->window_) return;
        self->closeWindow();
        self->reportDismissal();
      });
  localMonitor_ = std::make_unique<EventMonitor>(
      EventMonitor::MonitorType::local, appkit::anyMouseDownMask, nullptr,
      [weak, weakTarget = std::weak_ptr(target), weakHost = std::weak_ptr(host)](const appkit::Event& event) {
        auto self = weak.lock();
        return self ? self->mouseDown(event, weakTarget, weakHost) : std::optional(event);
      });
  localMonitor_->start();
}

void Menu::stopObserving() {
  if (localMonitor_) localMonitor_->stop();
  localMonitor_.reset();
  if (lostFocusObserver_) dispatch::NotificationCenter::defaultCenter().removeObserver(lostFocusObserver_);
}

// Each path hands the event on, since a local monitor that returns nothing swallows the click.
// Clicks in windows other than the host are not treated as a dismissal here.
std::optional<appkit::Event> Menu::mouseDown(const appkit::Event& event, const std::weak_ptr<appkit::View>& weakTarget,
                                             const std::weak_ptr<appkit::Window>& weakHost) {
  auto target = weakTarget.lock();
  auto host = weakHost.lock();
  if (target) {
    const appkit::Rect onTarget = target->convertRectToView(target->bounds(), nullptr);
    // The target handles its own clicks.
    if (event.windowPtr() == host && appkit::pointInRect(event.locationInWindow, onTarget)) return event;
  }
  // Rows handle their own clicks.
  if (event.windowPtr() == std::static_pointer_cast<appkit::Window>(window_)) return event;
  if (host && event.windowPtr() == host && window_) {
    fadeOutAndClose();
    reportDismissal();
  }
  return event;
}

// Qualified inside, because this method hides the free function of the same name.
void Menu::fadeIn() {
  // The window is already on screen as a child of its host.
  vessora::fadeIn(window_, nullptr, configuration_->fadeDuration(), TimingFunction::named(TimingFunction::Name::easeIn),
                  0, 1.0, PresentationFunction::none);
}

void Menu::fadeOutAndClose() {
  // Stop watching at once: a click or a loss of focus during the fade must
  // not end this opening a second time.
  stopObserving();
  // Lets the completion recognise its own window: if the menu was closed and opened again
  // meanwhile, the newer window must stay.
  auto fading = window_;
  // Rows of a menu on its way out take no more clicks.
  fading->setIgnoresMouseEvents(true);
  // The fade holds the window only weakly; the completion keeps it alive
  // until the fade ends.
  vessora::fadeOut(fading, nullptr, configuration_->fadeDuration(),
                   TimingFunction::named(TimingFunction::Name::easeOut), 0.0, false, CloseFunction::none,
                   [weak = weak_from_this(), fading] {
                     auto self = weak.lock();
                     if (self && self->window_ == fading) self->closeWindow();
                   });
}

void Menu::closeWindow() {
  if (!window_) return;
  if (auto parent = window_->parentWindow()) parent->removeChildWindow(window_);
  window_->orderOut();
  window_.reset();
  // Needed for closings without a fade, where nothing has stopped the observers yet.
  stopObserving();
}

void Menu::reportDismissal() {
  if (reported_) return;
  // Set before the delegate runs, so nothing it triggers can report the same opening again.
  reported_ = true;
  if (auto d = delegate()) d->menuDidSelectItemAt(*this, 0, true);
}

void Menu::close(bool animated) {
  if (!window_) return;
  if (animated) {
    fadeOutAndClose();
  } else {
    closeWindow();
  }
}

void Menu::didSelectItem(const UUID& id, int index) {
  // A row chosen after this opening ended (during the dismissal's fade) is
  // dropped: the owner already heard that nothing was chosen.
  if (reported_) return;
  selectedId_ = id;
  if (window_) fadeOutAndClose();
  // A second click queued during the first one's delay now ends at the check above.
  reported_ = true;
  if (auto d = delegate()) d->menuDidSelectItemAt(*this, index, false);
}

// Chooses from code: runs the item's action but does not itself close the window or tell the
// delegate.
void Menu::selectItem(int index) {
  auto chosen = item(index);
  if (!chosen) return;
  selectedId_ = chosen->id;
  if (chosen->action) chosen->action();
}

std::optional<WindowMenuItem> Menu::item(int index) const {
  if (index < 0 || index >= static_cast<int>(items_.size())) return std::nullopt;
  return items_[static_cast<size_t>(index)];
}

std::optional<WindowMenuItem> Menu::item(const std::string& title) const {
  auto it = std::ranges::find_if(items_, [&](const WindowMenuItem& i) { return i.title == title; });
  return it == items_.end() ? std::nullopt : std::optional(*it);
}

void Menu::insert(WindowMenuItem item, int index) {
  // With three items, index -2 inserts at the front and 9 at the end.
  items_.insert(items_.begin() + std::clamp(index, 0, static_cast<int>(items_.size())), std::move(item));
}

void Menu::append(WindowMenuItem item) { items_.push_back(std::move(item)); }

void Menu::append(const std::vector<WindowMenuItem>& items) { items_.insert(items_.end(), items.begin(), items.end()); }

void Menu::remove(int index) {
  auto removed = item(index);
  if (!removed) return;
  items_.erase(items_.begin() + index);
  if (selectedId_ == removed->id) selectedId_.reset();
}

void Menu::remove(const WindowMenuItem& item) {
  // Takes out every item with this id, where removal by index takes one.
  std::erase_if(items_, [&](const WindowMenuItem& i) { return i.id == item.id; });
  if (selectedId_ == item.id) selectedId_.reset();
}

void Menu::removeAll() {
  items_.clear();
  selectedId_.reset();
}

// Rows already on screen hold their own copies and keep their look.
void Menu::disableAll() {
  for (auto& i : items_) i.isEnabled = false;
}

void Menu::enableAll() {
  for (auto& i : items_) i.isEnabled = true;
}

}  // namespace vessora
