#pragma once

#include <memory>
#include <string>

namespace vessora {

// Supplies the API host: a name (with an optional port), no scheme, no slash.
class NetworkEnvironment {
 public:
  virtual ~NetworkEnvironment() = default;
  virtual std::string host() const = 0;
};

// An environment that is one position in an ordered list of hosts.
class NetworkEnvironmentSwitchable : public NetworkEnvironment {
 public:
  using Ptr = std::shared_ptr<const NetworkEnvironmentSwitchable>;

  virtual bool hasNext() const = 0;
  // The environment of the next host of the same list, or nothing at its end.
  virtual Ptr next() const = 0;
  // The environment of the list's first host.
  virtual Ptr first() const = 0;
};

}  // namespace vessora
