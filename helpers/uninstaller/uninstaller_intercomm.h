#pragma once

#include <memory>

#include "helpers/daemon/helper_settings.h"
#include "intercomm/intercomm_uninstaller_type.h"

namespace vessora {

class IntercommConsoleClientType;

// The object one uninstaller connection exports.
class UninstallerIntercomm final : public IntercommUninstallerType {
 public:
  explicit UninstallerIntercomm(helpers::ToolTable tools, std::filesystem::path systemRoot = "/")
      : tools_(std::move(tools)), systemRoot_(std::move(systemRoot)) {}

  // Removes the installed hive; every step runs and the reply always comes.
  void uninstallWithCompletion(std::function<void()> completion) override;

  // The application's console; never called.
  std::shared_ptr<IntercommConsoleClientType> client;

 private:
  helpers::ToolTable tools_;
  std::filesystem::path systemRoot_;
};

}  // namespace vessora
