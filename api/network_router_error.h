#pragma once

#include <memory>
#include <optional>
#include <string>

#include "api/parameters.h"
#include "api/response.h"
#include "platform/base/error.h"

namespace vessora {

// The errors of the API router and its encoders. Two errors are equal when
// their case and plugin name agree; payloads are for inspection only. The
// text form never shows parameters or bodies: they may hold a password.
struct NetworkRouterError {
  enum class Kind {
    encoding,
    cancelledByPlugin,
    preventedByPlugin,
    decode,
    invalidEnvironment,
    invalidUrl,
    cancelled,
  };

  Kind kind;
  // The stopping plugin's name (cancelledByPlugin, preventedByPlugin).
  std::optional<std::string> name;
  // The parameters that would not serialise (encoding).
  std::shared_ptr<const Parameters> params;
  // The decoder's error and the answer (decode).
  std::optional<Error> native;
  std::shared_ptr<const Response> response;

  static NetworkRouterError encoding(Parameters params);
  static NetworkRouterError cancelledByPlugin(std::optional<std::string> name);
  static NetworkRouterError preventedByPlugin(std::optional<std::string> name);
  static NetworkRouterError decode(Error native, Response response);
  static NetworkRouterError invalidEnvironment() { return {Kind::invalidEnvironment}; }
  static NetworkRouterError invalidUrl() { return {Kind::invalidUrl}; }
  static NetworkRouterError cancelled() { return {Kind::cancelled}; }

  // A sentence for the person, as a banner shows it.
  std::string description() const;
  // What went wrong in the terms of the code, for the log.
  std::string detail() const;
  friend bool operator==(const NetworkRouterError& a, const NetworkRouterError& b) {
    return a.kind == b.kind && a.name == b.name;
  }
};

}  // namespace vessora
