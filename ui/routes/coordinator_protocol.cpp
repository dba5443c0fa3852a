/*
 * Gives each coordinator a fresh UUID text as its identity; by default, finishing just runs any
 * completion.
 */
#include "ui/routes/coordinator_protocol.h"

#include "platform/base/uuid.h"

namespace vessora {

CoordinatorProtocol::CoordinatorProtocol() : uniqueIdentifier_(UUID().string()) {}

void CoordinatorProtocol::finish(bool /*animated*/, const std::function<void()>& completion) {
  if (completion) completion();
}

}  // namespace vessora
