#pragma once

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

}  // namespace vessora
