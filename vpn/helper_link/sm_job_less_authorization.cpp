#include "vpn/helper_link/sm_job_less_authorization.h"

#include "platform/base/thread_annotations.h"
#include "platform/system/helper_installer.h"

namespace vessora {

std::optional<system::Authorization> SMJobLessAuthorization::obtain() {
  // Held while the prompt is up, so two installs never ask twice.
  MutexLock lock(mutex_);
  if (cached_) return cached_;
  auto granted = authorizer_.authorize(system::kInstallHelperRight);
  if (granted) cached_ = *granted;
  return cached_;
}

}  // namespace vessora
