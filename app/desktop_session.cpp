#include "app/desktop_session.h"

#include <cstdlib>
#include <filesystem>

#include "platform/appkit/screen.h"
#include "platform/appkit/status_item.h"
#include "platform/appkit/window.h"
#include "platform/base/diagnostics.h"
#include "platform/desktop/link_handler.h"
#include "platform/desktop/status_notifier_item.h"
#include "platform/desktop/x11_presenter.h"
#include "platform/dispatch/queue.h"

namespace vessora {

namespace {

class X11Session : public DesktopSession {
 public:
  X11Session(std::shared_ptr<desktop::X11Presenter> presenter, Navigator navigator, std::function<bool()> keepsDocked)
      : presenter_(std::move(presenter)), navigator_(std::move(navigator)), keepsDocked_(std::move(keepsDocked)) {
    // The status item's own window is what the tray shows instead.
    presenter_->setExcluded([](const appkit::Window& window) {
      for (const auto& item : appkit::StatusBar::system().items()) {
        if (item->window().get() == &window) return true;
      }
      return false;
    });
    presenter_->setAfterFlush([this] { followStatusItem(); });
  }

 private:
  // The status item appears during launch; the tray gets it then, and
  // hears about its picture whenever the model has drawn a change.
  void followStatusItem() {
    if (tray_) {
      tray_->refresh();
      return;
    }
    if (trayFailed_ || appkit::StatusBar::system().items().empty()) return;
    const std::weak_ptr<appkit::StatusItem> item = appkit::StatusBar::system().items().front();
    auto started = desktop::StatusNotifierItem::start(
        appkit::StatusBar::system().items().front(),
        {.noWatcher =
             [item, navigator = navigator_] {
               // Nothing would show the status item: the window stands in
               // for the popover under it, and hangs from the top middle of
               // the screen rather than from an item nobody sees.
               if (auto shown = item.lock()) {
                 shown->setInTray(false);
                 const auto screen = appkit::Screen::main().visibleFrame();
                 const auto size = shown->window()->frame().size;
                 shown->window()->setFrameOrigin({screen.midX() - size.width / 2, screen.maxY() - size.height});
               }
               navigator.navigate(Route::undock);
             },
         .watcherAppeared =
             [item, navigator = navigator_, keepsDocked = keepsDocked_, presenter = std::weak_ptr(presenter_)] {
               dispatch::Queue::main().async([item, navigator, keepsDocked, presenter] {
                 // The tray's panel may be new: the screen it leaves free too.
                 if (auto shown = presenter.lock()) shown->followWorkArea();
                 auto shown = item.lock();
                 if (!shown || shown->isInTray()) return;
                 shown->setInTray(true);
                 // Back to the style the person keeps, which the missing
                 // tray only set aside.
                 if (keepsDocked()) navigator.navigate(Route::dock);
               });
             },
         .willActivate = [presenter = std::weak_ptr(presenter_)] {
           if (auto shown = presenter.lock()) shown->followWorkArea();
         }});
    if (!started) {
      trayFailed_ = true;
      diagnostics::report(diagnostics::Level::warning, "desktop",
                          "no status item in the tray: " + started.error().description());
      return;
    }
    tray_ = *started;
  }

  std::shared_ptr<desktop::X11Presenter> presenter_;
  const Navigator navigator_;
  const std::function<bool()> keepsDocked_;
  std::shared_ptr<desktop::StatusNotifierItem> tray_;
  bool trayFailed_ = false;
};

}  // namespace

void DesktopSession::connectAhead() {
  const char* display = std::getenv("DISPLAY");
  if (display && *display) desktop::X11Presenter::connectAhead();
}

std::shared_ptr<DesktopSession> DesktopSession::startIfDisplayed(Navigator navigator,
                                                                 std::function<bool()> keepsDocked) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    diagnostics::report(diagnostics::Level::info, "desktop", "no display: running the headless model");
    return nullptr;
  }
  auto presenter = desktop::X11Presenter::connect();
  if (!presenter) {
    diagnostics::report(diagnostics::Level::warning, "desktop",
                        "running the headless model: " + presenter.error().description());
    return nullptr;
  }
  diagnostics::report(diagnostics::Level::info, "desktop", std::string("showing windows on display ") + display);
  // The desktop's own registration tool takes a good part of a second on a
  // new home: links wait for it, the first screen does not.
  dispatch::Queue::global().async([] {
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (auto installed = error ? Result<Void>(desktop::LinkHandlerError::unsafeProgramPath)
                               : desktop::LinkHandler{}.install(program);
        !installed) {
      diagnostics::report(diagnostics::Level::warning, "desktop",
                          "links will not open the program: " + installed.error().description());
    }
  });
  return std::make_shared<X11Session>(*presenter, std::move(navigator), std::move(keepsDocked));
}

}  // namespace vessora
