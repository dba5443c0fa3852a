#pragma once

#include <functional>
#include <memory>
#include <string>

#include "api/response.h"
#include "foundation/async/either.h"
#include "platform/base/result.h"
#include "servers/server_record.h"
#include "servers/vpn_servers.h"

namespace vessora {

class NetworkRouter;

// The catalogue answer as the main screen keeps it: grouped on success. A
// failure stays a failure (an error body becomes its ErrorResponse), so the
// pipeline's failure path runs and the records already shown stay.
Result<MainInteractorResult> handleServersResponse(const Result<Either<VPNServers, ErrorResponse>>& answer);

// Sends the catalogue request with the geolocation included; the completion
// runs on the main queue.
void requestServerGroups(NetworkRouter& router, const std::string& token,
                         std::function<void(Result<MainInteractorResult>)> completion);

}  // namespace vessora
