/*
 * Builds the router's errors and puts them into words, once for the person and once for the log.
 * Each factory fills in only the payload of its own kind, and an error can also be made from a
 * kind alone, so both texts check a payload before they read it. Transport failures reach the
 * person through the decode kind, whose response carries the transport error.
 */
#include "api/network_router_error.h"

namespace vessora {

NetworkRouterError NetworkRouterError::encoding(Parameters params) {
  NetworkRouterError error{Kind::encoding};
  // Held through a shared pointer to const, so copies of the error share one set of parameters.
  error.params = std::make_shared<const Parameters>(std::move(params));
  return error;
}

NetworkRouterError NetworkRouterError::cancelledByPlugin(std::optional<std::string> name) {
  return {Kind::cancelledByPlugin, std::move(name)};
}

NetworkRouterError NetworkRouterError::preventedByPlugin(std::optional<std::string> name) {
  return {Kind::preventedByPlugin, std::move(name)};
}

NetworkRouterError NetworkRouterError::decode(Error native, Response response) {
  NetworkRouterError error{Kind::decode};
  error.native = std::move(native);
  error.response = std::make_shared<const Response>(std::move(response));
  return error;
}

namespace {

std::string transportSentence(const net::TransferError& error) {
  using Code = net::TransferError::Code;
  switch (error.code) {
    case Code::offline: return "The Internet connection appears to be offline.";
    case Code::timedOut: return "The request timed out.";
    case Code::cannotConnect: return "Could not connect to the server.";
    case Code::cannotFindHost: return "A server with the specified hostname could not be found.";
    case Code::tls: return "A secure connection to the server could not be made.";
    case Code::cancelled: return "The request was cancelled.";
    // Leaves the switch for the general sentence below.
    case Code::failed: break;
  }
  return "The network connection was lost.";
}

}  // namespace

std::string NetworkRouterError::description() const {
  switch (kind) {
    case Kind::encoding: return "The request could not be prepared.";
    case Kind::cancelledByPlugin:
    case Kind::cancelled: return "The request was cancelled.";
    case Kind::preventedByPlugin: return "The request could not be completed.";
    case Kind::decode:
      // Checked before the status: a connection that broke also leaves a body that cannot be
      // decoded, and the connection is the cause worth showing.
      if (response && response->transportError) return transportSentence(*response->transportError);
      // An HTML page with status 502 gives this sentence; the same page with 404 gives the one
      // about an unreadable answer.
      if (response && response->statusCode && *response->statusCode >= 500) {
        return "The server is not available at the moment.";
      }
      return "The server's answer could not be read.";
    case Kind::invalidEnvironment:
    case Kind::invalidUrl: return "The server's address is not valid.";
  }
  return "The request could not be completed.";
}

std::string NetworkRouterError::detail() const {
  // A plugin named Own yields "NetworkRouterError.cancelledByPlugin by Own"; without a name the
  // suffix is empty.
  auto plugin = [this] { return name ? " by " + *name : std::string(); };
  switch (kind) {
    case Kind::encoding:
      return "NetworkRouterError.encoding (" + std::to_string(params ? params->size() : 0) + " parameters)";
    case Kind::cancelledByPlugin:
      return "NetworkRouterError.cancelledByPlugin" + plugin();
    case Kind::preventedByPlugin:
      return "NetworkRouterError.preventedByPlugin" + plugin();
    case Kind::decode: {
      // "none" means that the answer or its status is absent; a status of 0 is printed as 0.
      const std::string status = response && response->statusCode ? std::to_string(*response->statusCode) : "none";
      const std::string transport =
          response && response->transportError ? ", " + response->transportError->description() : std::string();
      // The decoder's text locates the fault by coding path; it never quotes the body.
      return "NetworkRouterError.decode (status " + status + transport + "): " + (native ? native->description() : "");
    }
    case Kind::invalidEnvironment:
      return "NetworkRouterError.invalidEnvironment";
    case Kind::invalidUrl:
      return "NetworkRouterError.invalidUrl";
    case Kind::cancelled:
      return "NetworkRouterError.cancelled";
  }
  return "NetworkRouterError";
}

}  // namespace vessora
