#include <csignal>

#include "app/application_delegate.h"
#include "app/application_menu.h"
#include "app/product_launch_steps.h"
#include "app/shell_settings.h"
#include "platform/appkit/application.h"
#include "platform/dispatch/main_run_loop.h"
#include "platform/dispatch/signal_watch.h"

int main() {
  using namespace vessora;
  // A signal asks for termination like the desktop does, so it takes the
  // quit road (kill switch lifted, tunnel closed).
  dispatch::stopMainRunLoopOnSignals({SIGINT, SIGTERM}, [](int) { appkit::Application::shared().terminate(); });
  auto& application = appkit::Application::shared();
  application.setActivationPolicy(appkit::ActivationPolicy::regular);
  auto delegate = std::make_shared<ApplicationDelegate>(makeProductLaunchSteps());
  application.setDelegate(delegate);
  auto menu = appkit::make<ApplicationMenu>();
  application.setMainMenu(menu->menu());
  application.run();
  // The signal watch stops the loop at once; the quit road runs to its end.
  const auto bound = std::chrono::duration<double>(ShellSettings::shared().quitTimeoutSeconds + 5);
  dispatch::MainRunLoop::runUntil([&] { return application.isTerminated(); },
                                  std::chrono::duration_cast<std::chrono::milliseconds>(bound));
  return 0;
}
