#pragma once

#include <memory>

#include "helpers/daemon/helper_removal.h"
#include "intercomm/intercomm_uninstaller_type.h"

namespace vessora {

class IntercommConsoleClientType;

// The object one uninstaller connection exports.
class UninstallerIntercomm final : public IntercommUninstallerType {
 public:
  UninstallerIntercomm(helpers::ToolTable tools, helpers::InstalledHelpers installed)
      : tools_(std::move(tools)), installed_(std::move(installed)) {}

  // Removes the installed hive; every step runs and the reply always comes.
  void uninstallWithCompletion(std::function<void()> completion) override;

  // The application's console; never called.
  std::shared_ptr<IntercommConsoleClientType> client;

 private:
  helpers::ToolTable tools_;
  helpers::InstalledHelpers installed_;
};

}  // namespace vessora
