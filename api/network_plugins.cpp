/*
 * Two plugins for the router: one passes traffic to a logger and never stops it, the other stops
 * an answer whose body carries the session error code and posts a reaction.
 */
#include "api/network_plugins.h"

#include "api/response.h"
#include "platform/base/thread_annotations.h"

namespace vessora {

bool NetworkLoggerPlugin::willSend(const net::Request& request, const ServiceType&) {
  logger_->request(request);
  return false;
}

bool NetworkLoggerPlugin::didReceive(const net::URLResponse& response, const std::optional<std::string>& data,
                                     const ServiceType&) {
  logger_->response(response, data);
  return false;
}

bool ErrorNetworkPlugin::didReceive(const net::URLResponse&, const std::optional<std::string>& data,
                                    const ServiceType&) {
  if (!data) return false;
  auto body = coding::decodeJSON<ErrorResponse>(*data);
  if (body.isFailure() || body->code != kSessionErrorCode) return false;
  Reaction reaction;
  {
    // Two such answers at once must post one refresh and one clear.
    MutexLock lock(mutex_);
    // The count before this answer decides: starting at 0, the first gives refresh, the second
    // clear, the third refresh.
    reaction = count_ % 2 == 0 ? Reaction::refresh : Reaction::clear;
    ++count_;
  }
  // Called after the lock is released, so the callback may itself call count().
  post_(reaction);
  return true;
}

int ErrorNetworkPlugin::count() const {
  MutexLock lock(mutex_);
  return count_;
}

}  // namespace vessora
