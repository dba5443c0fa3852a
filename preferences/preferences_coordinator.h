#pragma once

#include <functional>
#include <memory>
#include <string>

#include "preferences/preferences_services.h"
#include "preferences/preferences_window.h"
#include "ui/routes/coordinator_protocol.h"

namespace vessora {

// Opens the preferences window on the pane a route asks for, building it on
// first use and dropping it when it closes. Made once; main thread only.
class PreferencesCoordinator final : public CoordinatorProtocol,
                                     public PreferenceOutputProtocol,
                                     public std::enable_shared_from_this<PreferencesCoordinator> {
 public:
  // `services` is asked for afresh each time a window is built.
  PreferencesCoordinator(std::function<PreferencesServices()> services, std::string launch)
      : services_(std::move(services)), launch_(std::move(launch)) {}

  const std::shared_ptr<WindowController>& window() const { return window_; }

  void navigate(const Route& route) override;
  bool canHandle(const Route& route) override { return route.is(Route::Case::preference); }
  void finish(bool animated, const std::function<void()>& completion) override;
  void closeWindow() override;

 private:
  std::function<PreferencesServices()> services_;
  std::string launch_;
  std::shared_ptr<WindowController> window_;
};

}  // namespace vessora
