#pragma once

#include <functional>

namespace vessora {

// The uninstaller helper's one request: remove the installed hive.
class IntercommUninstallerType {
 public:
  virtual ~IntercommUninstallerType() = default;

  virtual void uninstallWithCompletion(std::function<void()> completion) = 0;
};

}  // namespace vessora
