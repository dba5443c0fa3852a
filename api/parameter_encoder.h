#pragma once

#include "api/parameters.h"
#include "platform/base/result.h"
#include "platform/net/request.h"

namespace vessora {

// Writes parameters into a request. On failure (a NetworkRouterError) the
// request is left as it was.
class ParameterEncoder {
 public:
  virtual ~ParameterEncoder() = default;
  virtual Result<Void> encode(const Parameters& parameters, net::Request& request) const = 0;
};

// Replaces the URL's query with one item per parameter. Names go in as they
// are; values are percent-encoded.
class URLParameterEncoder final : public ParameterEncoder {
 public:
  Result<Void> encode(const Parameters& parameters, net::Request& request) const override;
};

// Sends the parameters as a JSON object body with "Content-Type"
// "application/json".
class JSONParameterEncoder final : public ParameterEncoder {
 public:
  Result<Void> encode(const Parameters& parameters, net::Request& request) const override;
};

}  // namespace vessora
