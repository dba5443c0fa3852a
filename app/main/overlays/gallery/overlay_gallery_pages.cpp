#include "app/main/overlays/gallery/overlay_gallery_pages.h"

#include "app/main/overlays/menu_coordinator.h"
#include "app/main/overlays/modal_coordinator.h"
#include "app/main/overlays/tutorial_controller.h"
#include "app/main/overlays/tutorial_presenter.h"
#include "app/window/application_window_controller.h"
#include "app/window/empty_screen_view_controller.h"
#include "app/window/header_controller.h"
#include "foundation/store/user_settings.h"
#include "foundation/support/constants.h"
#include "messaging/notifications/notification_presenter.h"
#include "platform/appkit/status_item.h"
#include "platform/quartz/layer.h"
#include "ui/controls/views/view_extensions.h"
#include "ui/controls/indicators/vessora_loader.h"
#include "ui/gallery/gallery_canvas.h"
#include "ui/navigation/lazy_navigation_bar_provider.h"
#include "ui/navigation/navigation_stack_controller.h"

namespace vessora::gallery {
namespace {

using appkit::Rect;

// Whatever a page shows must outlive the page's making.
template <typename T>
std::shared_ptr<T> keep(std::shared_ptr<T> object) {
  // Entries are never removed, so the list grows with each page made and lasts until the program
  // ends. A shared_ptr<void> still destroys its object by the original type, which lets one list
  // hold them all.
  static std::vector<std::shared_ptr<void>> kept;
  kept.push_back(object);
  return object;
}

UserSettings& noSettingsRecord() {
  // One object serves every header and menu page. They get it by reference or pointer, so it has
  // to be static and not a local of the page function.
  static UserSettings settings{nullptr};
  return settings;
}

class PageNotifications : public NotificationModuleInput {
 public:
  Emitter<bool>& hasUnreadEmitter() override { return unread; }
  // No page emits on this, so the header is never told of an unread message.
  Emitter<bool> unread;
};

class PageHost : public HeaderControllerModuleOutput {
 public:
  Emitter<bool>& pinnedPopover() override { return pinned; }
  // Owned by the host, so keeping the host keeps the module that is handed to the header beside
  // it.
  std::shared_ptr<PageNotifications> module = std::make_shared<PageNotifications>();
  Emitter<bool> pinned;
};

// The screen the overlays lie on: the bell header above a dark screen with
// the connect button, as the main screen has them.
class ScreenUnder : public appkit::ViewController, public LazyNavigationBarProvider {
 public:
  // The lambda holds the header strongly. containerWithScreen does not pass the header to keep(),
  // so the screen is what owns it from then on.
  explicit ScreenUnder(std::shared_ptr<HeaderController> header)
      : LazyNavigationBarProvider([header] { return header; }) {}
  void loadView() override {
    auto body = appkit::make<appkit::View>();
    body->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The view has to be layer-backed before its layer is given a colour.
    body->setWantsLayer(true);
    body->layer()->setBackgroundColor(EmptyScreenViewController::backgroundColor);
    // Placed by its frame, unlike the body: it covers x from 90 to 210 and y from 115 to 235, with
    // its centre at (150, 175).
    auto loader = appkit::make<VessoraLoader>(Rect{90, 115, 120, 120}, false);
    loader->setArcWidth(4.0);
    body->addSubview(loader);
    setView(body);
  }
  void viewDidAppear() override {
    appkit::ViewController::viewDidAppear();
    // Pins once. If no constraints come back, pinned_ stays false and the next appearance tries
    // again; after a success, later appearances add no second set.
    if (!pinned_) pinned_ = !pinToSuperviewEdges(view()).empty();
  }

 private:
  bool pinned_ = false;
};

// The undocked window with the screen under the overlays on top.
std::shared_ptr<ApplicationWindowController> containerWithScreen() {
  auto host = keep(std::make_shared<PageHost>());
  // The popover counts as not pinned from the start, in line with updateDocked(false) below.
  host->pinned.emit(false);
  auto header = HeaderControllerBuilder::build(HeaderControllerLeftIconType::bell, host, host->module,
                                               noSettingsRecord(), Navigator());
  // Loads the header's view first, so the undocked look is applied to views that exist.
  header->view();
  header->updateDocked(false);
  auto container = keep(ApplicationWindowController::make(windowContentWidth, windowContentHeight));
  container->stackManager()->push(appkit::make<ScreenUnder>(header), false);
  container->showWindow(nullptr);
  return container;
}

std::shared_ptr<appkit::Window> dialogPage(const Route::ModalSettings& settings) {
  auto container = containerWithScreen();
  // Kept because the function returns only the window, while the dialog on it still belongs to
  // this coordinator.
  auto modal = keep(std::make_shared<ModalCoordinator>(container->stackManager(), nullptr, Navigator()));
  modal->navigate(Route::modal(settings));
  // Gives the dialog a second to come up before its window is handed over to be drawn.
  advance(1.0);
  return container->window();
}

// `inTray` false: no tray shows the status item, so the window is free.
std::shared_ptr<appkit::Window> menuOverScreen(bool inTray) {
  auto container = containerWithScreen();
  MenuPageParts parts{&noSettingsRecord()};
  parts.statusItem = keep(appkit::make<appkit::StatusItem>(appkit::StatusItem::squareLength));
  // Set before navigate(), which passes the status item on to the menu's presenter, so the page is
  // built with the right tray state from the start.
  parts.statusItem->setInTray(inTray);
  // navigate() gives the presenter a weak pointer to this coordinator, so it must be owned by a
  // shared_ptr, and it must be kept or that pointer would run empty while the page is still up.
  auto menu = keep(std::make_shared<MenuCoordinator>(container->stackManager(), std::move(parts)));
  menu->navigate(Route::menu);
  advance(1.0);
  return container->window();
}

// The sheet reads the two addresses and the stored credentials from here.
class PageTutorial final : public TutorialOutputProtocol, public TutorialInteractorInput {
 public:
  // The two commands do nothing: a page is only drawn, so there is no module to clear and no
  // address to forget.
  void clearModule() override {}
  std::string customerEmail() const override { return "jo.traveller@example.org"; }
  std::string verifiedEmail() const override { return "jo.traveller@example.org"; }
  void forgetVerifiedEmail() override {}
  std::string username() override { return "jo.traveller"; }
  std::string password() override { return "Tq7!mVe2"; }
};

// Takes a size it does not use so that it fits the page table directly. The sheet is a window of
// its own, so the container's first child window is returned, or null if none came up.
std::shared_ptr<appkit::Window> welcomeSheet(appkit::Size) {
  auto container = containerWithScreen();
  advance(0.5);
  auto source = keep(std::make_shared<PageTutorial>());
  auto controller = appkit::make<TutorialController>(container->stackManager());
  // The one source fills two roles, the presenter's output and its interactor. Presenter and
  // controller need each other, so the controller gets its output in a second step, before start()
  // sets things going.
  auto presenter = keep(std::make_shared<TutorialPresenter>(source, controller, source));
  controller->setOutput(presenter);
  presenter->start();
  advance(1.0);
  const auto& children = container->window()->childWindows();
  return children.empty() ? nullptr : children.front();
}

}  // namespace

const std::vector<Page>& overlayPages() {
  using Settings = Route::ModalSettings;
  static const appkit::Size size{windowContentWidth, windowContentHeight};
  // Made on the first call and shared by later ones. An entry holds a function, not a window, so
  // asking for the list opens nothing until a page is drawn.
  static const std::vector<Page> pages{
      {"overlay_modal_closable", size,
       [](appkit::Size) {
         return dialogPage(Settings::makeClosable("Your free traffic is used up",
                                                  "Upgrade to Premium for unlimited traffic on every server.",
                                                  "Upgrade", "https://vessora.net/pricing/"));
       }},
      {"overlay_modal_modal", size,
       [](appkit::Size) {
         return dialogPage(Settings::makeModal("Your account is inactive",
                                               "Renew your plan to connect again. Your settings are kept.",
                                               "Renew plan", "https://vessora.net/pricing/"));
       }},
      {"overlay_modal_notification", size,
       [](appkit::Size) {
         return dialogPage(
             Settings::makeNotification(true, "Your password was changed on another device. Please sign in again."));
       }},
      {"overlay_modal_notification_long", size,
       [](appkit::Size) {
         // The same kind as the page before with a far longer text, to show how the dialog takes
         // many lines.
         return dialogPage(Settings::makeNotification(
             true,
             "We will move our servers in Frankfurt, Amsterdam and London to new hardware this weekend. "
             "Connections there may drop for a few minutes between 02:00 and 04:00 UTC on Saturday and Sunday. "
             "Your app reconnects by itself once the move is done, and the kill switch keeps your traffic "
             "blocked while it does. If you need a stable connection during these hours, pick a location in "
             "another country for the weekend. Thank you for your patience while we make the network faster."));
       }},
      {"overlay_modal_closable_long", size,
       [](appkit::Size) {
         // The closable dialog again, here with both a longer title and a longer text.
         return dialogPage(Settings::makeClosable(
             "You have used all the free traffic of this month on this account",
             "Upgrade to Premium for unlimited traffic on every server in every country, five devices at once "
             "and the fastest routes, or wait until the first day of next month for new free traffic.",
             "Upgrade", "https://vessora.net/pricing/"));
       }},
      {"overlay_modal_image", size,
       [](appkit::Size) {
         return dialogPage(Settings::makeImage("connection.lock", "This location is for Premium accounts",
                                               "Upgrade", "https://vessora.net/pricing/"));
       }},
      {"overlay_menu_page", size, [](appkit::Size) { return menuOverScreen(true); }},
      {"overlay_menu_page_no_tray", size, [](appkit::Size) { return menuOverScreen(false); }},
      {"overlay_tutorial_sheet", size, welcomeSheet},
  };
  return pages;
}

}  // namespace vessora::gallery
