#include <malloc.h>

#include <csignal>

#include "app/application_delegate.h"
#include "app/desktop_session.h"
#include "app/launcher_notice.h"
#include "app/link_arguments.h"
#include "app/application_menu.h"
#include "app/product_launch_steps.h"
#include "app/product_services.h"
#include "app/session_replacement_dialog.h"
#include "app/single_instance.h"
#include "foundation/store/settings.h"
#include "foundation/store/user_settings.h"
#include "platform/appkit/application.h"
#include "platform/dispatch/main_run_loop.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/signal_watch.h"
#include "platform/keychain/backend.h"
#include "platform/net/http_client.h"
#include "platform/quartz/font.h"
#include "platform/quartz/image.h"
#include "platform/quartz/renderer.h"
#include "vpn/engine/open_vpn_config_helper.h"

// Desktops hand links over the session bus; a terminal, or a desktop that
// starts the program by its Exec line, still puts them in the arguments,
// where every local user can read them until they are wiped. The loader
// runs this before the initializers of the libraries the program maps,
// which take tens of milliseconds.
__attribute__((section(".preinit_array"), used)) static void (*const setArgumentsAside)(int, char**, char**) =
    vessora::setLinkArgumentsAside;

int main(int argc, char** argv) {
  using namespace vessora;
  const std::vector<std::string> urls = takeLinkArguments(argc, argv);
  // A large block freed goes back to the system. Left to itself, malloc
  // raises its mapping threshold to the largest block freed so far (and its
  // trim threshold to twice that): after a decoded picture or a response
  // body of a few megabytes, the next ones come from the heap and stay
  // resident, free, for the rest of the run.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  // Each thread that allocates while the others do would get an arena of its
  // own, up to eight a core, each keeping its freed pages: the few threads
  // that work beside the main one here share one.
  mallopt(M_ARENA_MAX, 2);
  // A signal asks for termination like the desktop does, so it takes the
  // quit road (kill switch lifted, tunnel closed).
  dispatch::stopMainRunLoopOnSignals({SIGINT, SIGTERM}, [](int) { appkit::Application::shared().terminate(); });
  // The first text, on the screens after the first frame, needs the font
  // configuration: read on a thread of its own while the single-instance
  // name is claimed, the store, the buses and the display are opened and
  // the first frame is drawn (which waits for none of it); a start that
  // ends here for another instance leaves it unfinished.
  quartz::prepareFonts();
  // Setting up the display's connection waits on the server twice: it
  // does so beside the single-instance claim and the launch, not before
  // the first window. A start that ends here for another instance never
  // uses it.
  DesktopSession::connectAhead();
  const auto instance = becomeSingleInstance(urls);
  if (instance.ended) return 0;
  // The launch tells a running launcher it is up; whether one runs is asked
  // of the bus meanwhile, once the bus has answered the claim above.
  askWhetherLauncherRuns();
  // The sign-in reads the keychain only after the helper check; by then the
  // keychain's agent runs, with its bus link and the service's session open.
  dispatch::Queue::global().async([] { keychain::backend()->open(); });
  auto& application = appkit::Application::shared();
  application.setActivationPolicy(appkit::ActivationPolicy::regular);
  const auto services = std::make_shared<ProductServices>();
  auto delegate = std::make_shared<ApplicationDelegate>(makeProductLaunchSteps(services), services->navigator);
  delegate->isSignedIn = [services] { return services->isSignedIn(); };
  delegate->linkKey = services->deployment.api.apiKey;
  delegate->confirmSessionReplacement = [dialog = appkit::make<SessionReplacementDialog>()](auto answer) {
    dialog->ask(std::move(answer));
  };
  application.setDelegate(delegate);
  auto menu = appkit::make<ApplicationMenu>(services->navigator);
  application.setMainMenu(menu->menu());
  // Real windows and the tray when a display is there; the model alone otherwise.
  const auto desktop = DesktopSession::startIfDisplayed(services->navigator, [services] {
    const auto record = services->settings ? services->settings->settings() : nullptr;
    return !record || record->isDocked();
  });
  // Every window starts on the empty screen over the map, a picture of
  // megabytes once decoded: decoded beside the launch, not in the first frame.
  if (desktop) {
    if (const auto map = quartz::Image::named("map.background")) quartz::decodeAhead(map->file());
  }
  if (!urls.empty()) {
    dispatch::Queue::main().async([urls] { appkit::Application::shared().openURLs(urls); });
  }
  application.run();
  // The signal watch stops the loop at once; the quit road runs to its end.
  const auto bound = std::chrono::duration<double>(services->deployment.shell.quitTimeoutSeconds + 5);
  dispatch::MainRunLoop::runUntil([&] { return application.isTerminated(); },
                                  std::chrono::duration_cast<std::chrono::milliseconds>(bound));
  // A quit that gave up on a slow helper leaves the tunnel's stop to the
  // hive, which works from copies of its own: this run's tunnel files, the
  // password among them, still go with the process.
  OpenVPNConfigHelper::purgeStaleFiles();
  // Nothing may still be talking TLS when exit tears the library down.
  net::HttpClient::shared().stop();
  return 0;
}
