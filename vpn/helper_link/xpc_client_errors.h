#pragma once

#include <optional>
#include <string>

#include "platform/base/error.h"

namespace vessora {

// Why a call through a helper client failed before or around the helper.
// Compared by case.
struct XPCCommonClientError {
  enum class Kind { proxy, unowned, alreadyConnected, incorrectType, notConnected, emptyRemoteObject };

  Kind kind;
  // The link's error for the message, or the error the helper replied with
  // (proxy only).
  std::optional<Error> underlying;

  static XPCCommonClientError proxy(Error error) { return {Kind::proxy, std::move(error)}; }
  static XPCCommonClientError unowned() { return {Kind::unowned, std::nullopt}; }
  static XPCCommonClientError alreadyConnected() { return {Kind::alreadyConnected, std::nullopt}; }
  static XPCCommonClientError incorrectType() { return {Kind::incorrectType, std::nullopt}; }
  static XPCCommonClientError notConnected() { return {Kind::notConnected, std::nullopt}; }

  std::string description() const;
  friend bool operator==(const XPCCommonClientError& a, const XPCCommonClientError& b) { return a.kind == b.kind; }
};

// A packet-filter request the helper answered with an error, by operation;
// the helper's error rides along.
struct FirewallError {
  enum class Kind { enable, activate, deactivate, state };

  Kind kind;
  Error underlying;

  std::string description() const;
  friend bool operator==(const FirewallError& a, const FirewallError& b) { return a.kind == b.kind; }
};

}  // namespace vessora
