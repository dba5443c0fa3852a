/*
 * Reads typed values out of a parsed JSON tree. Decoder::parse builds the tree once inside a
 * shared Document, and a Decoder is a pointer to one node plus a share of that Document, so moving
 * to an element or member copies no JSON value. The decode methods check the node's type and
 * report a misfit through mismatch or error. Those ask the Document for the path, which builds its
 * map of containers on first use and keeps it for later errors.
 */
#include "platform/coding/decoder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <unordered_map>


namespace vessora::coding {
namespace {

using Json = nlohmann::ordered_json;
using Kind = DecodingError::Kind;

// "a string", "an array", ... for error texts.
const char* describeType(const Json& node) {
  switch (node.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "a bool";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return "a number";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::object:
      return "a dictionary";
    default:
      return "an unsupported value";
  }
}

std::string integerName(bool isSigned, int bits) { return (isSigned ? "Int" : "UInt") + std::to_string(bits); }

// Whether `value` is a whole number in [low, high); the bounds are powers of
// two or zero, so they are exact as doubles.
bool isWholeIn(double value, double low, double high) {
  // Rejects 7.5 by the trunc test and, for Int64, 9223372036854775808.0 by the open upper bound.
  // Callers cast to an integer only after this passes, since casting a double outside the target's
  // range is undefined.
  return std::isfinite(value) && std::trunc(value) == value && value >= low && value < high;
}

}  // namespace

// The parsed document, and where each of its values sits in it. Values
// never move once parsed, so a value's address names it; the map from each
// value to its container is made at the first error only.
struct Decoder::Document {
  struct Step {
    const Json* container;
    std::variant<std::string_view, std::size_t> key;  // views into `root`'s keys
  };

  explicit Document(Json parsed) : root(std::move(parsed)) {}

  CodingPath pathOf(const Json* node) {
    // Decoders on several threads may share this document. call_once lets one of them fill the map
    // while the others wait; afterwards it is only read.
    std::call_once(stepsMade, [this] { makeSteps(); });
    CodingPath path;
    // Climbs from the node to the root, which has no entry in `steps` and so ends the loop. For
    // all[1].name it collects name, 1, all, hence the reversal below. The root itself gives an
    // empty path.
    for (auto step = steps.find(node); step != steps.end(); step = steps.find(step->second.container)) {
      if (const auto* key = std::get_if<std::string_view>(&step->second.key)) {
        path.emplace_back(std::string(*key));
      } else {
        path.emplace_back(std::get<std::size_t>(step->second.key));
      }
    }
    std::reverse(path.begin(), path.end());
    return path;
  }

  const Json root;

 private:
  // Iterative: a hostile document may nest deeper than the stack allows.
  void makeSteps() {
    std::vector<const Json*> pending{&root};
    while (!pending.empty()) {
      const Json* container = pending.back();
      pending.pop_back();
      if (container->is_object()) {
        for (auto member = container->begin(); member != container->end(); ++member) {
          steps.emplace(&*member, Step{container, std::string_view(member.key())});
          pending.push_back(&*member);
        }
      } else if (container->is_array()) {
        for (std::size_t index = 0; index < container->size(); ++index) {
          steps.emplace(&(*container)[index], Step{container, index});
          pending.push_back(&(*container)[index]);
        }
      }
    }
  }

  std::once_flag stepsMade;
  std::unordered_map<const Json*, Step> steps;
};

Decoder::Decoder(std::shared_ptr<Document> document, const Json* node) : document_(std::move(document)), node_(node) {}

Result<Decoder> Decoder::parse(std::string_view data, JSONLimits limits) {
  auto parsed = parseJSONTree(data, limits);
  if (parsed.isFailure()) return parsed.error();
  auto document = std::make_shared<Document>(std::move(parsed).value());
  // Taken before the call below, as the order in which its arguments are evaluated is open and the
  // move might already have emptied `document`.
  const Json* root = &document->root;
  return Decoder(std::move(document), root);
}

bool Decoder::isNull() const { return node_->is_null(); }

CodingPath Decoder::codingPath() const { return document_->pathOf(node_); }

DecodingError Decoder::error(Kind kind, std::string debugDescription) const {
  return DecodingError{kind, codingPath(), std::move(debugDescription)};
}

// Null is reported as a missing value and other wrong types as a mismatch: for a Bool, null gives
// valueNotFound and 1 gives typeMismatch.
DecodingError Decoder::mismatch(std::string_view expected) const {
  if (node_->is_null()) {
    return error(Kind::valueNotFound, "Expected " + std::string(expected) + " value but found null instead.");
  }
  return error(Kind::typeMismatch,
               "Expected to decode " + std::string(expected) + " but found " + describeType(*node_) + " instead.");
}

Result<bool> Decoder::decodeBool() const {
  if (!node_->is_boolean()) return mismatch("Bool");
  return node_->get<bool>();
}

Result<std::int64_t> Decoder::decodeSigned(int bits) const {
  const std::string name = integerName(true, bits);
  // For 32 bits limit is 2147483648.0 and max is 2147483647. For 64 bits limit is 2^63, which a
  // double holds exactly although it cannot hold 2^63 - 1.
  const double limit = std::ldexp(1.0, bits - 1);
  const auto max = static_cast<std::uint64_t>(limit) - 1;
  const auto doesNotFit = [&] {
    return error(Kind::dataCorrupted, "Parsed JSON number <" + node_->dump() + "> does not fit in " + name + ".");
  };
  switch (node_->type()) {
    case Json::value_t::number_integer: {
      const auto value = node_->get<std::int64_t>();
      // The lower bound is built as -max - 1, so that even -2^63 is reached without overflow; for
      // 8 bits it is -128. The value is cast to unsigned only once known to be positive.
      if (value < -static_cast<std::int64_t>(max) - 1 || (value > 0 && static_cast<std::uint64_t>(value) > max)) {
        return doesNotFit();
      }
      return value;
    }
    case Json::value_t::number_unsigned: {
      const auto value = node_->get<std::uint64_t>();
      if (value > max) return doesNotFit();
      return static_cast<std::int64_t>(value);
    }
    case Json::value_t::number_float: {
      const auto value = node_->get<double>();
      if (!isWholeIn(value, -limit, limit)) return doesNotFit();
      return static_cast<std::int64_t>(value);
    }
    default:
      return mismatch(name);
  }
}

Result<std::uint64_t> Decoder::decodeUnsigned(int bits) const {
  const std::string name = integerName(false, bits);
  const double limit = std::ldexp(1.0, bits);
  // Shifting a 64-bit one by 64 is undefined, so the full width takes its maximum directly; for 8
  // bits the shift gives 255.
  const std::uint64_t max = bits >= 64 ? std::numeric_limits<std::uint64_t>::max() : (std::uint64_t{1} << bits) - 1;
  const auto doesNotFit = [&] {
    return error(Kind::dataCorrupted, "Parsed JSON number <" + node_->dump() + "> does not fit in " + name + ".");
  };
  switch (node_->type()) {
    case Json::value_t::number_integer: {
      // The parser stores only negative integers as signed.
      const auto value = node_->get<std::int64_t>();
      if (value < 0 || static_cast<std::uint64_t>(value) > max) return doesNotFit();
      return static_cast<std::uint64_t>(value);
    }
    case Json::value_t::number_unsigned: {
      const auto value = node_->get<std::uint64_t>();
      if (value > max) return doesNotFit();
      return value;
    }
    case Json::value_t::number_float: {
      const auto value = node_->get<double>();
      // A whole number too large for 64 bits, such as 18446744073709551616, arrives here as a
      // double and fails against the limit of 2^64.
      if (!isWholeIn(value, 0, limit)) return doesNotFit();
      return static_cast<std::uint64_t>(value);
    }
    default:
      return mismatch(name);
  }
}

Result<double> Decoder::decodeDouble() const {
  // Integers are accepted too, so 1 reads as 1.0; above 2^53 they may round to a nearby double.
  if (!node_->is_number()) return mismatch("Double");
  return node_->get<double>();
}

Result<std::string> Decoder::decodeString() const {
  if (!node_->is_string()) return mismatch("String");
  return node_->get<std::string>();
}

Result<std::vector<Decoder>> Decoder::elements() const {
  if (!node_->is_array()) return mismatch("Array");
  std::vector<Decoder> elements;
  elements.reserve(node_->size());
  // child keeps the address of what it is given, so it needs the element inside the tree; a copy
  // would dangle and have no path.
  for (std::size_t index = 0; index < node_->size(); ++index) elements.push_back(child((*node_)[index]));
  return elements;
}

Result<std::vector<std::pair<std::string, Decoder>>> Decoder::members() const {
  if (!node_->is_object()) return mismatch("Dictionary");
  std::vector<std::pair<std::string, Decoder>> members;
  members.reserve(node_->size());
  for (const auto& [key, value] : node_->items()) members.emplace_back(key, child(value));
  return members;
}

Result<Decoder> Decoder::member(std::string_view key) const {
  if (!node_->is_object()) return mismatch("Dictionary");
  const auto it = node_->find(key);
  if (it == node_->end()) {
    // The absent member has no node to look up, so its path is the object's own with the key
    // added.
    CodingPath path = codingPath();
    path.emplace_back(std::string(key));
    return DecodingError{Kind::keyNotFound, std::move(path), "No value associated with key \"" + std::string(key) + "\"."};
  }
  // A null value is handed on: whether it is acceptable is the value type's call.
  return child(*it);
}

Result<std::optional<Decoder>> Decoder::memberIfPresent(std::string_view key) const {
  if (!node_->is_object()) return mismatch("Dictionary");
  const auto it = node_->find(key);
  if (it == node_->end() || it->is_null()) return Result<std::optional<Decoder>>(std::optional<Decoder>());
  return Result<std::optional<Decoder>>(std::optional<Decoder>(child(*it)));
}

}  // namespace vessora::coding
