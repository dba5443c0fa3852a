/*
 * Turns the two ways a catalogue request can go wrong, a failed request and a decoded error body,
 * into one failure path, and groups the servers on success. The request's completion passes its
 * decoded answer through the same conversion that callers can use directly.
 */
#include "servers/catalogue_request.h"

#include "api/network_router.h"
#include "api/server_service.h"

namespace vessora {

Result<MainInteractorResult> handleServersResponse(const Result<Either<VPNServers, ErrorResponse>>& answer) {
  if (answer.isFailure()) return answer.error();
  return answer->fold(
      [](const VPNServers& catalogue) -> Result<MainInteractorResult> {
        return MainInteractorResult{groupServers(catalogue.servers), catalogue.geoLocation};
      },
      [](const ErrorResponse& body) -> Result<MainInteractorResult> { return body; });
}

void requestServerGroups(NetworkRouter& router, const std::string& token,
                         std::function<void(Result<MainInteractorResult>)> completion) {
  using Answer = Either<VPNServers, ErrorResponse>;
  router.request<Answer>(ServerService::servers(token, true), StubBehavior::never(), std::nullopt,
                         [completion = std::move(completion)](Result<NetworkRouter::Decoded<Answer>> decoded) {
                           if (decoded.isFailure()) {
                             completion(decoded.error());
                             // Without this return the completion would run twice, and the second
                             // run would read a value from a failed result.
                             return;
                           }
                           completion(handleServersResponse(decoded->first));
                         });
}

}  // namespace vessora
