#pragma once

#include <type_traits>
#include <utility>

#include "platform/base/result.h"

namespace vessora {

// Conveniences over Result. A failure always passes through as the same
// error object, and no transform runs for it.

// `transform` gives a value or a Result; a failed Result becomes the failure.
template <typename T, typename F, typename R = std::invoke_result_t<F&, const T&>>
auto tryMap(const Result<T>& result, F transform) {
  if constexpr (requires { typename R::Value; requires std::is_same_v<R, Result<typename R::Value>>; }) {
    if (result.isFailure()) return R(result.error());
    return transform(result.value());
  } else {
    if (result.isFailure()) return Result<R>(result.error());
    return Result<R>(transform(result.value()));
  }
}

// Observers return the result unchanged so calls can be chained.
template <typename T, typename F>
const Result<T>& onSuccess(const Result<T>& result, F callback) {
  if (result.isSuccess()) callback(result.value());
  return result;
}

template <typename T, typename F>
const Result<T>& onFailure(const Result<T>& result, F callback) {
  if (result.isFailure()) callback(result.error());
  return result;
}

}  // namespace vessora
