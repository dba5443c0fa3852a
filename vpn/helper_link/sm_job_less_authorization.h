#pragma once

#include <optional>

#include "platform/base/thread_annotations.h"
#include "platform/system/authorizer.h"

namespace vessora {

// The administrator's authorization to install helpers, asked for once per
// run and kept for every later install. Only a granted one is kept: after a
// dismissed or refused prompt the next install asks again.
class SMJobLessAuthorization {
 public:
  explicit SMJobLessAuthorization(system::Authorizer authorizer) : authorizer_(std::move(authorizer)) {}

  // The kept authorization, else a new one; none when the prompt did not
  // grant it (why is not shown to the user).
  std::optional<system::Authorization> obtain();

 private:
  const system::Authorizer authorizer_;
  Mutex mutex_;
  std::optional<system::Authorization> cached_ VESSORA_GUARDED_BY(mutex_);
};

}  // namespace vessora
