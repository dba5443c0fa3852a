#pragma once

#include <optional>
#include <string>

#include "platform/base/error.h"

namespace vessora {

// Why the customer module could not give a record. Compared by case.
struct CustomerModuleError {
  enum class Kind { unknown, notAllowed, emptySession, empty };

  Kind kind;
  // The API's error body (unknown).
  std::optional<Error> underlying;

  static CustomerModuleError unknown(Error error) { return {Kind::unknown, std::move(error)}; }
  static CustomerModuleError notAllowed() { return {Kind::notAllowed}; }
  static CustomerModuleError emptySession() { return {Kind::emptySession}; }

  std::string description() const;
  friend bool operator==(const CustomerModuleError& a, const CustomerModuleError& b) { return a.kind == b.kind; }
};

}  // namespace vessora
