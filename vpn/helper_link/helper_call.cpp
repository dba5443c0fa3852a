#include "vpn/helper_link/helper_call.h"

#include "foundation/logging/comet_logger.h"
#include "platform/dispatch/queue.h"
#include "vpn/helper_link/xpc_client_errors.h"

namespace vessora {

void HelperCall::limitInTime(const std::shared_ptr<HelperCall>& call, dispatch::Duration limit) {
  // Held weakly: a call that ended is not kept for the rest of the limit.
  dispatch::Queue::global().asyncAfter(limit, [weakCall = std::weak_ptr<HelperCall>(call)] {
    if (auto call = weakCall.lock()) call->fail(XPCCommonClientError::proxy(HelperCallTimedOut{call->selector()}));
  });
}

intercomm::ProxyErrorHandler HelperCall::failOnLinkError(const std::shared_ptr<HelperCall>& call, CometLogger* logger) {
  return [call, logger](const Error& error) {
    const Error failure = XPCCommonClientError::proxy(error);
    if (logger) logger->error(failure);
    call->fail(failure);
  };
}

}  // namespace vessora
