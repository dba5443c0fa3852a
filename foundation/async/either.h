#pragma once

#include <any>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/base/result.h"
#include "platform/coding/decoder.h"

namespace vessora {

// A type that states its own unqualified name for messages:
//   static constexpr std::string_view typeName = "ErrorResponse";
template <typename T>
concept NamedType = requires {
  { T::typeName } -> std::convertible_to<std::string_view>;
};

// One value of one of two types. Its job is decoding an answer that may come
// in either of two shapes; A is tried first, so input that fits both is an A.
template <typename A, typename B>
class Either {
 public:
  static Either firstType(A value) { return Either(std::in_place_index<0>, std::move(value)); }
  static Either secondType(B value) { return Either(std::in_place_index<1>, std::move(value)); }

  template <typename F, typename G, typename C = std::invoke_result_t<F&, const A&>>
    requires std::is_invocable_r_v<C, G&, const B&>
  C fold(F ifFirst, G ifSecond) const {
    if (storage_.index() == 0) return ifFirst(std::get<0>(storage_));
    return ifSecond(std::get<1>(storage_));
  }

  // The payload of whichever case.
  std::any value() const {
    return storage_.index() == 0 ? std::any(std::get<0>(storage_)) : std::any(std::get<1>(storage_));
  }

  // An A read without the tree is what the tree would have read first.
  static std::optional<Either> readQuickly(std::string_view text, const coding::JSONLimits& limits)
    requires coding::QuicklyReadable<A>
  {
    if (auto first = A::readQuickly(text, limits)) return firstType(std::move(*first));
    return std::nullopt;
  }

  // Both attempts read the same value; their errors are dropped in favour of
  // one that names both shapes.
  static Result<Either> decode(const coding::Decoder& decoder)
    requires coding::Decodable<A> && coding::Decodable<B> && NamedType<A> && NamedType<B>
  {
    if (auto first = decoder.decode<A>(); first.isSuccess()) return firstType(std::move(first).value());
    if (auto second = decoder.decode<B>(); second.isSuccess()) return secondType(std::move(second).value());
    return Error(decoder.error(coding::DecodingError::Kind::dataCorrupted,
                               "Cannot decode " + std::string(A::typeName) + " or " + std::string(B::typeName)));
  }

 private:
  template <std::size_t I, typename V>
  Either(std::in_place_index_t<I> index, V&& value) : storage_(index, std::forward<V>(value)) {}

  std::variant<A, B> storage_;
};

}  // namespace vessora
