#pragma once

#include <optional>
#include <string>

#include "platform/base/error.h"

namespace vessora {

// Why a tunnel failed. Compared by case only: two `message` errors are equal
// whatever their texts, two `extended` errors whatever they wrap.
struct VPNError {
  enum class Kind {
    message,
    extended,
    undefined,
    unsupportedConfiguration,
    requireGrantsUpdate,
    authFailed,
    duplicateConfiguration,
    notDisconnected,
    loadConfiguration,
    emptyConfiguration,
    saveConfiguration,
    communication,
    alreadyConnected,
  };

  Kind kind;
  // The console text (message only).
  std::string text;
  // The failure as it arrived (extended only); absent when nothing was given.
  std::optional<Error> wrapped;

  static VPNError of(Kind kind) { return {kind, {}, std::nullopt}; }
  static VPNError message(std::string text) { return {Kind::message, std::move(text), std::nullopt}; }
  static VPNError extended(std::optional<Error> error) { return {Kind::extended, {}, std::move(error)}; }

  std::string caseName() const;
  // The generic text of an error value: the type and the case number. It is
  // what analytics receive, so it never carries console text or a wrapped
  // error's words.
  std::string description() const;

  friend bool operator==(const VPNError& a, const VPNError& b) { return a.kind == b.kind; }
};

}  // namespace vessora
