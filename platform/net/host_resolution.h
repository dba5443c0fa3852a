#pragma once

#include <netinet/in.h>

#include <string>

#include "platform/base/result.h"

namespace vessora::net {

struct HostResolutionError {
  enum class Kind {
    lookup,    // the resolver answered with one of its own errors
    system,    // the resolver failed for a system reason
    noIPv4     // the name has no IPv4 address
  };
  Kind kind;
  int code = 0;

  std::string description() const;
  friend bool operator==(const HostResolutionError&, const HostResolutionError&) = default;
};

// The host's first IPv4 address, port 0. Blocks while the resolver works:
// call it off the main queue.
Result<sockaddr_in> resolveIPv4(const std::string& host);

}  // namespace vessora::net
