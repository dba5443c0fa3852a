#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/result.h"
#include "platform/coding/decoding_error.h"
#include "platform/coding/json_tree.h"

namespace vessora::coding {

class Decoder;

// How a T is read from a Decoder. A type becomes decodable by declaring
//
//   static Result<T> decode(const Decoder& decoder);
//
// which the primary template calls; the built-in types (bool, integers,
// double, std::string, std::optional, std::vector, std::map keyed by string)
// are specialisations below. Decoding is strict: no value is converted from
// another JSON type, and numbers must fit the target exactly.
template <typename T>
struct Decoding {
  static Result<T> decode(const Decoder& decoder)
    requires requires(const Decoder& d) {
      { T::decode(d) } -> std::same_as<Result<T>>;
    }
  {
    return T::decode(decoder);
  }
};

template <typename T>
concept Decodable = requires(const Decoder& decoder) {
  { Decoding<T>::decode(decoder) } -> std::same_as<Result<T>>;
};

// One JSON value at a coding path. Decoders share the parsed document, so a
// decoder stays valid for as long as it is held.
class Decoder {
 public:
  // Parses one JSON text. Malformed JSON, text that is not UTF-8 and text
  // beyond `limits` fail with dataCorrupted.
  static Result<Decoder> parse(std::string_view data, JSONLimits limits = {});

  // Worked out from the document on demand: decoding that succeeds never
  // pays for paths.
  CodingPath codingPath() const;
  bool isNull() const;

  template <Decodable T>
  Result<T> decode() const {
    return Decoding<T>::decode(*this);
  }

  // A required key: missing fails with keyNotFound, null with valueNotFound
  // (unless T is an optional).
  template <Decodable T>
  Result<T> decode(std::string_view key) const {
    auto value = member(key);
    if (value.isFailure()) return value.error();
    return value->decode<T>();
  }

  // An optional key: missing or null gives an absent value.
  template <Decodable T>
  Result<std::optional<T>> decodeIfPresent(std::string_view key) const {
    auto value = memberIfPresent(key);
    if (value.isFailure()) return value.error();
    if (!value->has_value()) return Result<std::optional<T>>(std::optional<T>());
    auto decoded = (*value)->decode<T>();
    if (decoded.isFailure()) return decoded.error();
    return Result<std::optional<T>>(std::optional<T>(std::move(decoded).value()));
  }

  // Building blocks of the built-in decodings.
  Result<bool> decodeBool() const;
  Result<std::int64_t> decodeSigned(int bits) const;
  Result<std::uint64_t> decodeUnsigned(int bits) const;
  Result<double> decodeDouble() const;
  Result<std::string> decodeString() const;
  Result<std::vector<Decoder>> elements() const;
  Result<std::vector<std::pair<std::string, Decoder>>> members() const;
  Result<Decoder> member(std::string_view key) const;
  Result<std::optional<Decoder>> memberIfPresent(std::string_view key) const;

  // An error located at this decoder's path, for types with rules of their own.
  DecodingError error(DecodingError::Kind kind, std::string debugDescription) const;

 private:
  struct Document;

  Decoder(std::shared_ptr<Document> document, const nlohmann::ordered_json* node);
  Decoder child(const nlohmann::ordered_json& node) const { return Decoder(document_, &node); }
  DecodingError mismatch(std::string_view expected) const;

  std::shared_ptr<Document> document_;
  const nlohmann::ordered_json* node_;
};

// A type read from large answers may also read a whole text in one pass,
// without the tree, by declaring
//
//   static std::optional<T> readQuickly(std::string_view text, const JSONLimits& limits);
//
// It answers only with the value the tree's reading would give, and nothing
// at the least doubt (an error, a shape it does not expect): the tree then
// reads the text and has the last word, errors and all.
template <typename T>
concept QuicklyReadable = requires(std::string_view text, const JSONLimits& limits) {
  { T::readQuickly(text, limits) } -> std::same_as<std::optional<T>>;
};

// Parses `data` and decodes its top-level value as a T.
template <Decodable T>
Result<T> decodeJSON(std::string_view data, JSONLimits limits = {}) {
  if constexpr (QuicklyReadable<T>) {
    if (auto quick = T::readQuickly(data, limits)) return std::move(*quick);
  }
  auto root = Decoder::parse(data, limits);
  if (root.isFailure()) return root.error();
  return root->decode<T>();
}

template <>
struct Decoding<bool> {
  static Result<bool> decode(const Decoder& decoder) { return decoder.decodeBool(); }
};

template <>
struct Decoding<double> {
  static Result<double> decode(const Decoder& decoder) { return decoder.decodeDouble(); }
};

template <>
struct Decoding<std::string> {
  static Result<std::string> decode(const Decoder& decoder) { return decoder.decodeString(); }
};

template <typename T>
  requires(std::integral<T> && !std::same_as<T, bool>)
struct Decoding<T> {
  static Result<T> decode(const Decoder& decoder) {
    constexpr int bits = static_cast<int>(sizeof(T) * 8);
    if constexpr (std::is_signed_v<T>) {
      auto value = decoder.decodeSigned(bits);
      if (value.isFailure()) return value.error();
      return static_cast<T>(*value);
    } else {
      auto value = decoder.decodeUnsigned(bits);
      if (value.isFailure()) return value.error();
      return static_cast<T>(*value);
    }
  }
};

template <Decodable T>
struct Decoding<std::optional<T>> {
  static Result<std::optional<T>> decode(const Decoder& decoder) {
    if (decoder.isNull()) return Result<std::optional<T>>(std::optional<T>());
    auto value = decoder.decode<T>();
    if (value.isFailure()) return value.error();
    return Result<std::optional<T>>(std::optional<T>(std::move(value).value()));
  }
};

template <Decodable T>
struct Decoding<std::vector<T>> {
  static Result<std::vector<T>> decode(const Decoder& decoder) {
    auto elements = decoder.elements();
    if (elements.isFailure()) return elements.error();
    std::vector<T> values;
    values.reserve(elements->size());
    for (const auto& element : *elements) {
      auto value = element.template decode<T>();
      if (value.isFailure()) return value.error();
      values.push_back(std::move(value).value());
    }
    return values;
  }
};

template <Decodable T>
struct Decoding<std::map<std::string, T>> {
  static Result<std::map<std::string, T>> decode(const Decoder& decoder) {
    auto members = decoder.members();
    if (members.isFailure()) return members.error();
    std::map<std::string, T> values;
    for (const auto& [key, member] : *members) {
      auto value = member.template decode<T>();
      if (value.isFailure()) return value.error();
      values.emplace(key, std::move(value).value());
    }
    return values;
  }
};

}  // namespace vessora::coding
