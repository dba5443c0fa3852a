#pragma once

#include <utility>
#include <variant>

#include "platform/base/error.h"

namespace vessora {

// The value of a result that carries nothing but success.
struct Void {
  friend bool operator==(Void, Void) { return true; }
};

// Either a value or an error. Errors are values: nothing in the project
// throws across a library boundary.
template <typename T>
class [[nodiscard]] Result {
 public:
  using Value = T;

  Result(T value) : storage_(std::in_place_index<0>, std::move(value)) {}  // NOLINT
  Result(Error error) : storage_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  template <typename E>
    requires(!std::is_convertible_v<E, T> && !std::is_same_v<std::decay_t<E>, Error> &&
             !std::is_same_v<std::decay_t<E>, Result>)
  Result(E&& error) : storage_(std::in_place_index<1>, Error(std::forward<E>(error))) {}  // NOLINT

  bool isSuccess() const { return storage_.index() == 0; }
  bool isFailure() const { return storage_.index() == 1; }
  explicit operator bool() const { return isSuccess(); }

  const T& value() const& { return std::get<0>(storage_); }
  T& value() & { return std::get<0>(storage_); }
  T&& value() && { return std::get<0>(std::move(storage_)); }
  const T* operator->() const { return &value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const { return std::get<1>(storage_); }

  const T* valueIfPresent() const { return isSuccess() ? &value() : nullptr; }
  const Error* errorIfPresent() const { return isFailure() ? &error() : nullptr; }

 private:
  std::variant<T, Error> storage_;
};

}  // namespace vessora
