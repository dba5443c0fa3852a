#pragma once

#include <functional>
#include <memory>
#include <string>

#include "foundation/async/future.h"

namespace vessora {

// Puts a privileged helper from the application's bundle in place and
// starts it, with an administrator's authorization.
class HelperBlessing {
 public:
  virtual ~HelperBlessing() = default;
  // Completes with whether the helper `label` is now installed; fails when
  // no authorization was given or the installation reported an error.
  virtual FuturePtr<bool> bless(std::string label) = 0;
};

// Installs `label` through `blessing` (without one nothing is installed) and
// tells `installed` the outcome before the future completes: success when
// the helper is in place, else FutureError::none.
FuturePtr<Void> blessHelper(const std::shared_ptr<HelperBlessing>& blessing, std::string label,
                            std::function<void(bool)> installed);

}  // namespace vessora
