#pragma once

#include <optional>
#include <string>

#include "api/response.h"
#include "api/service_type.h"
#include "platform/base/result.h"
#include "platform/net/request.h"

namespace vessora {

// Watches and steers every request of a router. Each hook's default neither
// stops nor changes anything. Hooks run on whatever thread the request's
// stage runs on.
class NetworkPluginType {
 public:
  virtual ~NetworkPluginType() = default;

  virtual std::optional<std::string> name() const { return std::nullopt; }
  // True stops the request before it leaves.
  virtual bool willSend(const net::Request& /*request*/, const ServiceType& /*target*/) { return false; }
  // True turns an answer that came over HTTP into an error.
  virtual bool didReceive(const net::URLResponse& /*response*/, const std::optional<std::string>& /*data*/,
                          const ServiceType& /*target*/) {
    return false;
  }
  // The request to go on with; nothing stops it.
  virtual std::optional<net::Request> prepare(net::Request request, const ServiceType& /*target*/) { return request; }
  // The result to go on with; nothing turns it into an error.
  virtual std::optional<Result<Response>> process(Result<Response> result, const ServiceType& /*target*/) {
    return result;
  }
};

// Whether a request goes to the network or is answered with the
// endpoint's canned body.
struct StubBehavior {
  enum class Kind { never, immediate, delayed };

  Kind kind = Kind::never;
  double seconds = 0;

  static StubBehavior never() { return {Kind::never}; }
  static StubBehavior immediate() { return {Kind::immediate}; }
  static StubBehavior delayed(double seconds) { return {Kind::delayed, seconds}; }
};

// A request in flight.
class Cancellable {
 public:
  virtual ~Cancellable() = default;
  virtual const std::string& token() const = 0;
  virtual void cancel() = 0;
};

}  // namespace vessora
