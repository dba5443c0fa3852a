#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "platform/base/result.h"

namespace vessora {

// Starts the application at login unless it already runs, then waits until
// the application says it has started.
class LauncherDelegate {
 public:
  // What the launcher asks of the system.
  class Services {
   public:
    virtual ~Services() = default;
    virtual bool isRunning(const std::filesystem::path& executable) = 0;
    // From the moment this succeeds, the application's start runs `handler`
    // on the main queue.
    virtual Result<Void> observeApplicationStarted(std::function<void()> handler) = 0;
    virtual Result<Void> launch(const std::filesystem::path& executable) = 0;
    virtual void terminate() = 0;
  };

  LauncherDelegate(std::shared_ptr<Services> services, std::filesystem::path launcherBundle);

  void applicationDidFinishLaunching();

 private:
  std::shared_ptr<Services> services_;
  std::filesystem::path launcherBundle_;
};

}  // namespace vessora
