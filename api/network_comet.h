#pragma once

#include <optional>
#include <string>

#include "platform/net/request.h"

namespace vessora {

// A logger of API traffic. Sinks record what identifies an exchange (the URL,
// the status code) and never the request's body or authorization field.
class NetworkComet {
 public:
  virtual ~NetworkComet() = default;
  virtual void request(const net::Request& request) = 0;
  virtual void response(const net::URLResponse& response, const std::optional<std::string>& data) = 0;
};

}  // namespace vessora
