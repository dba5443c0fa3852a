#pragma once

#include <memory>

#include "vpn/helper_link/helper_blessing.h"

namespace vessora::dispatch {
class Queue;
}

namespace vessora::system {
class PrivilegedInstaller;
}

namespace vessora {

class CometLogger;
class SMJobLessAuthorization;

// Installs helpers once the run's authorization is granted, through the
// privileged installer program (the application itself never runs as
// root), one at a time and off the caller's thread (the prompt and the
// copies take a while).
class JobBlessing final : public HelperBlessing {
 public:
  // An installer's failure is logged to `logger`, when there is one.
  JobBlessing(std::shared_ptr<SMJobLessAuthorization> authorization,
              std::shared_ptr<system::PrivilegedInstaller> installer, CometLogger* logger);

  // Fails with FutureError::none without an authorization, and with the
  // installer's error when it could not install.
  FuturePtr<bool> bless(std::string label) override;

 private:
  std::shared_ptr<SMJobLessAuthorization> authorization_;
  std::shared_ptr<system::PrivilegedInstaller> installer_;
  CometLogger* const logger_;
  std::shared_ptr<dispatch::Queue> queue_;
};

}  // namespace vessora
