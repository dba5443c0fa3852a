/*
 * Builds the windows that the shell gallery draws, one builder function per kind of page.
 * shellPages() pairs a name and a size with a builder, which makes real shell controllers, feeds
 * them fixed state and returns a window. The controllers are handed to keep(), since the caller
 * gets only the window. The status bar and the keychain backend are shared by the whole process,
 * so a builder that needs one sets it up afresh before use.
 */
#include "app/gallery/shell_gallery_pages.h"

#include "account/session.h"
#include "app/window/application_popover.h"
#include "app/window/application_window_controller.h"
#include "app/window/empty_screen_view_controller.h"
#include "app/window/header_controller.h"
#include "app/window/tray_icon_controller.h"
#include "foundation/support/constants.h"
#include "foundation/support/keychain_storage.h"
#include "messaging/notifications/notification_presenter.h"
#include "platform/appkit/status_item.h"
#include "platform/appkit/image_view.h"
#include "platform/appkit/text_field.h"
#include "platform/keychain/memory_backend.h"
#include "platform/quartz/image.h"
#include "platform/quartz/layer.h"
#include "ui/controls/indicators/vessora_loader.h"
#include "ui/gallery/gallery_canvas.h"
#include "ui/navigation/lazy_navigation_bar_provider.h"
#include "ui/navigation/navigation_stack_controller.h"

namespace vessora::gallery {
namespace {

using appkit::Rect;
using quartz::Color;

// Whatever a page shows must outlive the page's making.
template <typename T>
std::shared_ptr<T> keep(std::shared_ptr<T> object) {
  // Each T has its own list, and nothing is ever taken out of it, so a kept object lives until the
  // process ends.
  static std::vector<std::shared_ptr<void>> kept;
  kept.push_back(object);
  return object;
}

// Stands in for the notification module: the emitter is public, so a page can set the unread state
// itself.
class GalleryNotifications : public NotificationModuleInput {
 public:
  Emitter<bool>& hasUnreadEmitter() override { return unread; }
  Emitter<bool> unread;
};

// The host owns its notification module, so keeping the host alive keeps both emitters the header
// is built with.
class GalleryHost : public HeaderControllerModuleOutput {
 public:
  Emitter<bool>& pinnedPopover() override { return pinned; }
  std::shared_ptr<GalleryNotifications> module = std::make_shared<GalleryNotifications>();
  Emitter<bool> pinned;
};

// A dark screen with the turning connect button under a bell header, as
// the main screen puts one there.
class HeaderedScreen : public appkit::ViewController, public LazyNavigationBarProvider {
 public:
  // The lambda holds the header by shared pointer, so the header lives as long as the screen and
  // each request gets the same one.
  explicit HeaderedScreen(std::shared_ptr<HeaderController> header)
      : LazyNavigationBarProvider([header] { return header; }) {}
  void loadView() override {
    auto body = appkit::make<appkit::View>(Rect{0, 0, windowContentWidth, windowContentHeight - 50});
    body->setWantsLayer(true);
    body->layer()->setBackgroundColor(EmptyScreenViewController::backgroundColor);
    auto loader = appkit::make<VessoraLoader>(Rect{90, 115, 120, 120}, false);
    loader->setArcWidth(4.0);
    body->addSubview(loader);
    loader->startRotation(false);
    setView(body);
  }
};

std::shared_ptr<HeaderedScreen> headeredScreen(bool docked, bool unread) {
  // Shared by all headers made here, and static so that it outlives the call that passes it on.
  static UserSettings noRecord{nullptr};
  auto host = keep(std::make_shared<GalleryHost>());
  host->pinned.emit(false);
  auto header =
      HeaderControllerBuilder::build(HeaderControllerLeftIconType::bell, host, host->module, noRecord, Navigator());
  // Asked for only to have the view made before the docked style and the unread state reach the
  // header.
  header->view();
  header->updateDocked(docked);
  host->module->unread.emit(unread);
  return appkit::make<HeaderedScreen>(header);
}

// Clears the process-wide bar first, so an item from an earlier page is not left beside the new
// one.
std::shared_ptr<appkit::StatusItem> statusItem() {
  appkit::StatusBar::system().reset();
  return appkit::StatusBar::system().statusItem(appkit::StatusItem::squareLength);
}

// Content must be pushed before this call, because the popover is shown and advanced here and its
// window is returned as it then stands.
std::shared_ptr<appkit::Window> shownPopover(const std::shared_ptr<ApplicationPopover>& popover) {
  auto item = statusItem();
  keep(item);
  keep(popover)->show(item->button()->bounds(), item->button(), appkit::RectEdge::minY);
  advance(1.5);
  return popover->window();
}

std::shared_ptr<appkit::Window> dockedPopover(appkit::Size size) {
  return shownPopover(ApplicationPopover::make(size.width, size.height));
}

std::shared_ptr<appkit::Window> dockedPopoverWithHeader(appkit::Size size) {
  auto popover = ApplicationPopover::make(size.width, size.height);
  popover->stackManager()->push(headeredScreen(true, false), false);
  return shownPopover(popover);
}

// The counterpart of the docked page with a header: here the bell has unread notifications and the
// header takes its undocked style.
std::shared_ptr<appkit::Window> undockedWindow(appkit::Size size) {
  auto window = keep(ApplicationWindowController::make(size.width, size.height));
  window->stackManager()->push(headeredScreen(false, true), false);
  window->showWindow(nullptr);
  advance(1.5);
  return window->window();
}

// The status bar's strip with the item, and the item's menu as it opens
// for a signed-in user whose engine takes a connect or a disconnect.
std::shared_ptr<appkit::Window> statusMenu(appkit::Size size, bool connects, bool ends) {
  // Set before the session is made, so that its record goes to memory and not to the person's
  // keychain. Each call installs a new store.
  keychain::setBackend(keep(std::make_shared<keychain::InMemoryBackend>()));
  auto session = Session::make(std::make_shared<KeychainStorage>());
  session->set(SessionRecord{"jo", std::nullopt, 1, 0, 0, "token", "refresh"});
  advance(0);

  static UserSettings noRecord{nullptr};
  appkit::StatusBar::system().reset();
  auto tray = keep(TrayIconModuleBuilder::build(
      noRecord, Navigator(),
      {[session] { return session; }, [connects] { return connects; }, [ends] { return ends; }}));
  tray->setMenuEnabled(true);
  auto menu = tray->menu();
  // The menu is opened only to have its items as a person would find them; the picture is
  // assembled by hand below.
  menu->open();

  auto w = pageWindow(size, Color::rgb255(60, 66, 96));
  auto strip = appkit::make<appkit::View>();
  strip->setWantsLayer(true);
  strip->layer()->setBackgroundColor(Color::rgb255(236, 236, 236));
  place(w, strip, {0, size.height - 22, size.width, 22});
  auto icon = appkit::make<appkit::ImageView>();
  icon->setImage(quartz::tinted(tray->statusItem()->button()->image(), Color::black()));
  place(w, icon, {size.width - 40, size.height - 20, 18, 18});

  constexpr double row = 22, left = 70, width = 150;
  // With four items, say, the height is 4 * 22 + 8 = 96. On a page 130 high the panel then spans
  // 10 to 106, and the rows start at 80 and end at 14, which leaves 4 above and below them.
  const double height = menu->numberOfItems() * row + 8;
  auto panel = appkit::make<appkit::View>();
  panel->setWantsLayer(true);
  panel->layer()->setBackgroundColor(Color::rgb255(246, 246, 246));
  panel->layer()->setCornerRadius(6);
  place(w, panel, {left, size.height - 24 - height, width, height});
  double y = size.height - 28 - row;
  for (const auto& item : menu->items()) {
    if (item->isSeparatorItem()) {
      auto line = appkit::make<appkit::View>();
      line->setWantsLayer(true);
      line->layer()->setBackgroundColor(Color::rgb255(210, 210, 210));
      place(w, line, {left + 10, y + row / 2, width - 20, 1});
    } else {
      auto label = appkit::TextField::labelWithString(item->title());
      // The grey shows which entries cannot be chosen, which is what tells the moving page from
      // the connected one.
      label->setTextColor(item->isEnabled() ? Color::black() : Color::rgb255(170, 170, 170));
      place(w, label, {left + 14, y + 2, width - 20, row - 4});
    }
    // A separator takes a full row too, which keeps the rows in step with the height worked out
    // from the item count.
    y -= row;
  }
  // Closed only now, once the titles and enabled states have been copied into the labels.
  menu->cancelTracking();
  return w;
}

}  // namespace

const std::vector<Page>& shellPages() {
  // Built once, so the returned reference stays valid; the builders themselves run only when a
  // page is drawn.
  static const std::vector<Page> all{
      // Connected: a disconnect is taken.
      {"shell_status_menu", {240, 130}, [](appkit::Size s) { return statusMenu(s, false, true); }},
      // Moving to another server: nothing to connect or disconnect until
      // the new tunnel is up.
      {"shell_status_menu_moving", {240, 130}, [](appkit::Size s) { return statusMenu(s, false, false); }},
      {"shell_docked_popover", {windowContentWidth, windowContentHeight}, dockedPopover},
      {"shell_docked_popover_header", {windowContentWidth, windowContentHeight}, dockedPopoverWithHeader},
      {"shell_undocked_window", {windowContentWidth, windowContentHeight}, undockedWindow},
  };
  return all;
}

}  // namespace vessora::gallery
