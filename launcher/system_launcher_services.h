#pragma once

#include <memory>

#include "launcher/launcher_delegate.h"
#include "platform/system/distributed_notification_center.h"

namespace vessora {

// The launcher's services on this system: running programs from /proc, the
// session bus, and the main run loop of the launcher's own process.
class SystemLauncherServices final : public LauncherDelegate::Services {
 public:
  bool isRunning(const std::filesystem::path& executable) override;
  Result<Void> observeApplicationStarted(std::function<void()> handler) override;
  Result<Void> launch(const std::filesystem::path& executable) override;
  void terminate() override;

 private:
  std::shared_ptr<system::DistributedNotificationCenter> center_;
};

}  // namespace vessora
