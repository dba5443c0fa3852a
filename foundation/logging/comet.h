#pragma once

#include <optional>
#include <string>

#include "foundation/logging/log_value.h"
#include "platform/base/error.h"
#include "platform/net/request.h"

namespace vessora {

// The common base of every log sink. A sink derives from each of the
// interfaces below whose calls it wants; the facade finds them by type.
class Comet {
 public:
  virtual ~Comet() = default;
};

class ErrorComet : public virtual Comet {
 public:
  virtual void error(const Error& error) = 0;
};

class EventComet : public virtual Comet {
 public:
  virtual void event(const std::string& name, const LogParameters& parameters,
                     const std::optional<LogParameters>& extra) = 0;
};

// A logger of API traffic. Sinks record what identifies an exchange (the URL,
// the status code) and never the request's body or authorization field.
class NetworkComet : public virtual Comet {
 public:
  virtual void request(const net::Request& request) = 0;
  virtual void response(const net::URLResponse& response, const std::optional<std::string>& data) = 0;
};

class VPNComet : public virtual Comet {
 public:
  virtual void vpnError(const std::string& label, const Error& error) = 0;
  virtual void vpnEvent(const std::string& label, const std::optional<LogParameters>& parameters,
                        const std::optional<std::string>& extra) = 0;
};

}  // namespace vessora
