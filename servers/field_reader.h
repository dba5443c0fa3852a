#pragma once

#include <optional>
#include <utility>

#include "platform/base/result.h"

namespace vessora::servers_detail {

// Reads keys in a fixed order and stops at the first failure, so the error
// reported is the one of the first bad key:
//   FieldReader r;
//   r.read(d.decode<std::string>("city"), server->city) && r.read(...);
//   if (r.failure) return *r.failure;
struct FieldReader {
  std::optional<Error> failure;

  template <typename T, typename F>
  bool read(Result<T> result, F& field) {
    if (result.isFailure()) {
      failure = result.error();
      return false;
    }
    field = std::move(result).value();
    return true;
  }
};

}  // namespace vessora::servers_detail
